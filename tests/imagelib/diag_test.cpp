// The library's diagnostic lines: stderr by default, a program's handler when
// one is set.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "imagelib.h"
#include "raw_io.h"
#include "support/testing.h"

namespace {

struct Received {
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

void collect(const char *line, void *user)
{
    auto *r = static_cast<Received *>(user);
    r->lines.emplace_back(line);
    r->threads.push_back(std::this_thread::get_id());
}

TEST(Diagnostics, AHandlerGetsEachLineOnTheThreadThatProducedIt)
{
    lumora::testing::TempDir dir;
    const std::string missing = dir.file("missing.wsq");
    const std::string long_name = dir.file(std::string(600, 'n') + ".wsq");
    Received got;
    set_diagnostic_handler(collect, &got);
    int w = 0, h = 0;
    unsigned char *planes = nullptr;
    EXPECT_EQ(read_image_file(missing.c_str(), &w, &h, &planes), -2);
    std::thread worker([&] { EXPECT_EQ(imagelib::filesize(long_name.c_str()), -2); });
    const std::thread::id worker_id = worker.get_id();
    worker.join();
    set_diagnostic_handler(nullptr, nullptr);

    // One line per failure, without its newline, long ones whole.
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.lines[0], "ERROR : filesize : file " + missing + " could not be opened");
    EXPECT_EQ(got.lines[1], "ERROR : filesize : file " + long_name + " could not be opened");
    EXPECT_EQ(got.threads[0], std::this_thread::get_id());
    EXPECT_EQ(got.threads[1], worker_id);

    // Without a handler the same line goes to stderr, newline included.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_image_file(missing.c_str(), &w, &h, &planes), -2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR : filesize : file " + missing + " could not be opened\n");
    EXPECT_EQ(got.lines.size(), 2u);
}

}  // namespace
