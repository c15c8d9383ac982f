// Whole-file reading and writing.
#include <gtest/gtest.h>

#include "raw_io.h"
#include "support/testing.h"

using lumora::testing::TempDir;

TEST(RawIo, RoundTripAndEmptyFile)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = {0, 1, 2, 255};
    ASSERT_EQ(imagelib::write_raw_from_memsize(dir.file("a.raw").c_str(), bytes.data(), 4), 0);
    EXPECT_EQ(imagelib::filesize(dir.file("a.raw").c_str()), 4);
    std::vector<uint8_t> back;
    ASSERT_EQ(imagelib::read_raw_from_filesize(dir.file("a.raw").c_str(), back), 0);
    EXPECT_EQ(back, bytes);

    ASSERT_EQ(imagelib::write_raw_from_memsize(dir.file("empty.raw").c_str(), nullptr, 0), 0);
    ASSERT_EQ(imagelib::read_raw_from_filesize(dir.file("empty.raw").c_str(), back), 0);
    EXPECT_TRUE(back.empty());
}

TEST(RawIo, FailuresGiveTheirStatusAndLine)
{
    TempDir dir;
    const std::string missing = dir.file("missing.raw");
    testing::internal::CaptureStderr();
    EXPECT_EQ(imagelib::filesize(missing.c_str()), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR : filesize : file " + missing + " could not be opened\n");

    std::vector<uint8_t> data;
    EXPECT_EQ(imagelib::read_raw_from_filesize(missing.c_str(), data), -2);

    const std::string in_missing_dir = dir.file("no/such/dir.raw");
    testing::internal::CaptureStderr();
    EXPECT_EQ(imagelib::write_raw_from_memsize(in_missing_dir.c_str(), data.data(), 0), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: write_raw_from_memsize : fopen : " + in_missing_dir + "\n");
}

TEST(RawIo, ShortWriteIsReported)
{
    // /dev/full accepts the open and fails every write.
    const std::vector<uint8_t> bytes(10, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(imagelib::write_raw_from_memsize("/dev/full", bytes.data(), 10), -3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("of 10 bytes written from file /dev/full"),
              std::string::npos);
}
