// The PNG writer: ImageMagick and Pillow read our files back to the same
// pixels, colour type and resolution; one thread and two give the same bytes;
// pictures it cannot hold and files it cannot write fail cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "formats/png.h"
#include "imagelib.h"
#include "support/testing.h"

namespace {

using lumora::testing::read_file;
using lumora::testing::TempDir;

bool run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Debian's interpreter, which has Pillow (python3-pil).
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

enum Kind { kPrint, kPattern, kSkewed };

// A print, a busy pattern, or a flat picture with every other value once (a
// histogram whose rare values would get codes longer than deflate allows).
std::vector<uint8_t> picture(Kind kind, int w, int h, int channels)
{
    if (kind == kPrint)
        return lumora::tools::make_fingerprint(w, h, 9);
    std::vector<uint8_t> p(size_t(w) * h * channels);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = kind == kPattern ? uint8_t((i * 131 + i / 7 * 17) ^ (i >> 5)) : i * 97 % 4099 < 256 ? uint8_t(i) : 200;
    return p;
}

std::string text_of(const std::string &file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every colour type at sizes around the writer's edges (one pixel, one row,
// one column, rows of odd length, a print of several parts): ImageMagick's
// and Pillow's readings are our pixels, with the channels and the ppi we
// wrote.
TEST(PngWriter, PeersReadOurFilesToTheSamePixels)
{
    TempDir dir;
    const struct {
        Kind kind;
        int w, h, channels, ppi;
    } rows[] = {{kPattern, 1, 1, 1, 500},    {kPattern, 7, 1, 3, 0},      {kPattern, 1, 9, 4, 300},
                {kPattern, 13, 5, 1, 1000},  {kPattern, 257, 31, 3, 72},  {kPattern, 100, 77, 4, 500},
                {kSkewed, 700, 600, 1, 500}, {kPrint, 1600, 1500, 1, 500}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + "x" + std::to_string(row.channels));
        const std::vector<uint8_t> pixels = picture(row.kind, row.w, row.h, row.channels);
        const std::string out = dir.file("p.png");
        std::string error;
        ASSERT_EQ(imagelib::write_png_file(out, pixels.data(), row.w, row.h, row.channels, row.ppi, nullptr, error), 0)
            << error;

        const char *map = row.channels == 1 ? "gray" : row.channels == 3 ? "rgb" : "rgba";
        ASSERT_TRUE(run("convert " + out + " -depth 8 " + map + ":" + dir.file("magick.raw")));
        EXPECT_TRUE(read_file(dir.file("magick.raw")) == pixels) << "ImageMagick";
        if (row.ppi > 0) {
            ASSERT_TRUE(run("identify -units PixelsPerInch -format %x " + out + " > " + dir.file("ppi.txt")));
            EXPECT_NEAR(std::atof(text_of(dir.file("ppi.txt")).c_str()), row.ppi, 0.05);
        }

        const std::string script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                   "open(sys.argv[2], 'wb').write(im.tobytes()); "
                                   "open(sys.argv[3], 'w').write('%s %d %d %d' % (im.mode, im.size[0], im.size[1], "
                                   "round(im.info.get('dpi', (0, 0))[0])))";
        ASSERT_TRUE(
            run(python() + " -c \"" + script + "\" " + out + " " + dir.file("pil.raw") + " " + dir.file("pil.txt")));
        EXPECT_TRUE(read_file(dir.file("pil.raw")) == pixels) << "Pillow";
        std::string expected = row.channels == 1 ? "L" : row.channels == 3 ? "RGB" : "RGBA";
        for (int value : {row.w, row.h, row.ppi}) {
            expected += ' ';
            expected += std::to_string(value);
        }
        EXPECT_EQ(text_of(dir.file("pil.txt")), expected);
    }
}

// The parts a big picture is compressed in do not depend on the threads.
TEST(PngWriter, OneThreadAndTwoGiveTheSameBytes)
{
    const std::vector<uint8_t> print = lumora::tools::make_fingerprint(1200, 1100, 2);
    std::vector<uint8_t> one, two;
    std::string error;
    set_wsq_thread_count(1);
    ASSERT_EQ(imagelib::encode_png(one, print.data(), 1200, 1100, 1, 500, error), 0);
    set_wsq_thread_count(2);
    ASSERT_EQ(imagelib::encode_png(two, print.data(), 1200, 1100, 1, 500, error), 0);
    set_wsq_thread_count(0);
    EXPECT_TRUE(one == two);
}

TEST(PngWriter, RefusesWhatItCannotWrite)
{
    TempDir dir;
    const std::vector<uint8_t> pixels(64, 7);
    std::vector<uint8_t> out;
    std::string error;
    const struct {
        const uint8_t *pixels;
        int w, h, channels;
    } bad[] = {{nullptr, 4, 4, 1},
               {pixels.data(), 0, 4, 1},
               {pixels.data(), 4, -1, 1},
               {pixels.data(), 4, 4, 2},
               {pixels.data(), 1 << 30, 1, 3}};
    for (const auto &b : bad) {
        EXPECT_EQ(imagelib::encode_png(out, b.pixels, b.w, b.h, b.channels, 0, error), imagelib::kPngBadImage);
        EXPECT_TRUE(out.empty());
    }
    // A folder that does not exist: no file, the reason given; an existing
    // file of that name is left as it was when the write fails.
    EXPECT_EQ(imagelib::write_png_file(dir.file("none/p.png"), pixels.data(), 8, 8, 1, 0, nullptr, error),
              imagelib::kPngWrite);
    EXPECT_NE(error.find("none"), std::string::npos) << error;
    const std::string kept = dir.file("kept.png");
    lumora::testing::write_file(kept, {1, 2, 3});
    EXPECT_EQ(imagelib::write_png_file(kept, nullptr, 8, 8, 1, 0, nullptr, error), imagelib::kPngBadImage);
    EXPECT_EQ(read_file(kept), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
