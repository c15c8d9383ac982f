// The image size limit and the decompression bombs of tools/lib/bombs.h:
// above the limit every reader refuses from the file's header with one line
// naming the size, the limit and how to raise it, and hands out nothing; the
// same files within the limit decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bombs.h"
#include "imagelib.h"
#include "support/testing.h"

using lumora::testing::TempDir;
using lumora::testing::write_file;
namespace bombs = lumora::bombs;

namespace {

// Restores the default limit however a test ends.
struct LimitGuard {
    ~LimitGuard() { set_image_pixel_limit(0); }
};

struct Bomb {
    const char *name;
    const char *file;  // the extension picks the reader
    std::function<bombs::Bytes(int side)> make;
    int sample;  // the value of every sample once decoded
};

const Bomb kBombs[] = {
    {"WSQ, nothing coded", "flat.wsq", [](int s) { return bombs::wsq_flat(s, s); }, 128},
    {"FLI, one black chunk", "black_fli.cel", [](int s) { return bombs::fli_black(s, s); }, 0},
    {"GIF, 1 x 1 image on the screen", "screen.gif", [](int s) { return bombs::gif_tiny_image(s, s); }, 0},
    {"SGI, rows sharing one row", "rows.rgb", [](int s) { return bombs::sgi_shared_rows(s, s); }, 200},
    {"Type-8 Group 4, one byte", "one_byte.bin", [](int) { return bombs::g4_one_byte(); }, 255},
    {"JPEG 2000, nothing coded", "empty.jpc",
     [](int s) {
         return bombs::jpc_empty({static_cast<uint32_t>(s), static_cast<uint32_t>(s)});
     },
     128},
};

struct Read {
    int status;
    int width, height;
    const unsigned char *planes;
    std::string lines;
};

Read read(const TempDir &dir, const Bomb &bomb, int side)
{
    const std::string path = dir.file(bomb.file);
    write_file(path, bomb.make(side));
    set_bin_image_params(side, side, 1);
    Read r{};
    r.width = r.height = -1;
    unsigned char *planes = reinterpret_cast<unsigned char *>(1);
    ::testing::internal::CaptureStderr();
    r.status = read_image_file(path.c_str(), &r.width, &r.height, &planes);
    r.lines = ::testing::internal::GetCapturedStderr();
    r.planes = planes;
    return r;
}

TEST(ImageLimit, BombsAboveTheLimitAreRefusedFromTheirHeader)
{
    TempDir dir;
    for (const Bomb &bomb : kBombs) {
        SCOPED_TRACE(bomb.name);
        const Read r = read(dir, bomb, 16000);
        EXPECT_EQ(r.status, IMAGELIB_IMAGE_TOO_LARGE);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
        EXPECT_EQ(r.planes, nullptr);
        // One line: the size, the limit, how to raise it.
        EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), '\n'), 1) << r.lines;
        EXPECT_NE(r.lines.find("image of 16000 x 16000 pixels exceeds the limit of 134217728 pixels "
                               "(raise it with set_image_pixel_limit)"),
                  std::string::npos)
            << r.lines;
    }
    // The further-format codecs keep their own status as the last image error.
    EXPECT_EQ(read(dir, kBombs[2], 16000).status, IMAGELIB_IMAGE_TOO_LARGE);
    EXPECT_EQ(get_last_image_error(), 17);
    EXPECT_STREQ(get_image_error_text(17), "Image exceeds the image size limit");
}

TEST(ImageLimit, TheSameFilesDecodeWithinTheLimit)
{
    LimitGuard guard;
    TempDir dir;
    std::vector<Bomb> files(std::begin(kBombs), std::end(kBombs));
    files.push_back({"PGM", "ramp.pgm", [](int s) { return bombs::pgm(s, s); }, -1});
    for (const Bomb &bomb : files) {
        SCOPED_TRACE(bomb.name);
        // 300 x 300 pixels: one pixel above a limit of 89999, within 90000.
        set_image_pixel_limit(300 * 300 - 1);
        EXPECT_EQ(read(dir, bomb, 300).status, IMAGELIB_IMAGE_TOO_LARGE);
        EXPECT_EQ(get_image_pixel_limit(), 300 * 300 - 1);
        set_image_pixel_limit(300 * 300);
        const Read r = read(dir, bomb, 300);
        ASSERT_EQ(r.status, 1) << r.lines;
        EXPECT_EQ(r.width, 300);
        EXPECT_EQ(r.height, 300);
        ASSERT_NE(r.planes, nullptr);
        if (bomb.sample >= 0) {
            const std::vector<uint8_t> planes(r.planes, r.planes + 3 * 300 * 300);
            EXPECT_EQ(std::count(planes.begin(), planes.end(), bomb.sample), 3 * 300 * 300);
        }
    }
    set_image_pixel_limit(-5);
    EXPECT_EQ(get_image_pixel_limit(), 1LL << 27);
}

}  // namespace
