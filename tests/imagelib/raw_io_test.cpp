// Whole-file reading and writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "raw_io.h"
#include "support/testing.h"

using lumora::testing::TempDir;

TEST(RawIo, RoundTripAndEmptyFile)
{
    TempDir dir;
    // The values include 0 and 255, which code that treats the data as text could cut short or
    // change.
    const std::vector<uint8_t> bytes = {0, 1, 2, 255};
    ASSERT_EQ(imagelib::write_raw_from_memsize(dir.file("a.raw").c_str(), bytes.data(), 4), 0);
    EXPECT_EQ(imagelib::filesize(dir.file("a.raw").c_str()), 4);
    std::vector<uint8_t> back;
    ASSERT_EQ(imagelib::read_raw_from_filesize(dir.file("a.raw").c_str(), back), 0);
    EXPECT_EQ(back, bytes);

    // A null pointer is accepted when the size is 0, and an empty file is created.
    ASSERT_EQ(imagelib::write_raw_from_memsize(dir.file("empty.raw").c_str(), nullptr, 0), 0);
    // The vector still holds the four bytes of the read before, so the check below also shows that
    // reading replaces old contents.
    ASSERT_EQ(imagelib::read_raw_from_filesize(dir.file("empty.raw").c_str(), back), 0);
    EXPECT_TRUE(back.empty());
}

TEST(RawIo, FailuresGiveTheirStatusAndLine)
{
    TempDir dir;
    const std::string missing = dir.file("missing.raw");
    testing::internal::CaptureStderr();
    EXPECT_EQ(imagelib::filesize(missing.c_str()), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR : filesize : file " + missing + " could not be opened\n");

    std::vector<uint8_t> data;
    EXPECT_EQ(imagelib::read_raw_from_filesize(missing.c_str(), data), -2);

    const std::string in_missing_dir = dir.file("no/such/dir.raw");
    testing::internal::CaptureStderr();
    // The size is 0, so the failure comes from the missing folder and not from writing any data.
    EXPECT_EQ(imagelib::write_raw_from_memsize(in_missing_dir.c_str(), data.data(), 0), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: write_raw_from_memsize : fopen : " + in_missing_dir + "\n");
}

TEST(RawIo, OnlyRegularFilesAreReadOrReplaced)
{
    // A named pipe would block the reader for ever; a device is never
    // replaced by a file. (A short write is tested under a file-size limit in
    // safe_output_test.)
    TempDir dir;
    const std::string pipe = dir.file("pipe.wsq");
    // Fatal, because without the pipe the read below would fail with the same status for a missing
    // file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<uint8_t> data;
    testing::internal::CaptureStderr();
    EXPECT_EQ(imagelib::read_raw_from_filesize(pipe.c_str(), data), -2);
    EXPECT_EQ(imagelib::filesize("/dev/zero"), -2);
    const std::vector<uint8_t> bytes(10, 7);
    // The device accepts being opened and fails on writing. Status -2, not the -3 of a failed
    // write, shows that it is refused before any data is sent.
    EXPECT_EQ(imagelib::write_raw_from_memsize("/dev/full", bytes.data(), 10), -2);
    // One capture spans the three calls, so this also checks that each gives one line, in order.
    // The read of the pipe reports through filesize, before it opens the pipe itself.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR : filesize : file " + pipe +
                                                          " could not be opened\n"
                                                          "ERROR : filesize : file /dev/zero could not be opened\n"
                                                          "ERROR: write_raw_from_memsize : fopen : /dev/full\n");
    // A rename over the path would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}
