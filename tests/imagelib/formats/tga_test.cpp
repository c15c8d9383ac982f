// TGA reading and writing, against files and decodes of ImageMagick and
// netpbm.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/codec_image.h"
#include "formats/tga.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// Tests the TGA reader on fixtures and on byte vectors from tga(), then the writer on planes and
// on codec_image records, whose files are checked byte by byte and through ImageMagick and netpbm.
// In-memory cases go through read(), which compares the returned status and the last error with
// the expected one. Records hold the bottom row first and pixels as blue, green, red, while a
// Picture holds red, green and blue planes from the top. Comparisons between the two therefore
// turn over both the rows and the channel order.
struct Fixture {
    const char *name;
    bool five_bit;  // 5-bit channels: the reference is scaled by 255/31
};

class TgaFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(TgaFixture, DecodesToThePeersPixels)
{
    const Fixture f = GetParam();
    Picture expected = load_reference(data_path(std::string("formats/tga/") + f.name + ".ref.ppm"));
    // The peers stretch 5-bit values so that 31 becomes 255, while our reader multiplies them by
    // 8. The reference is brought back to 0..31 with rounding and then scaled our way: 255 gives
    // 8032 / 255 = 31 and so 248, and 132 gives 16 and so 128.
    if (f.five_bit)
        for (auto &v : expected.planes)
            v = static_cast<uint8_t>(((v * 31 + 127) / 255) * 8);
    Picture got;
    ASSERT_EQ(read_picture(data_path(std::string("formats/tga/") + f.name + ".tga").string(), got), 1);
    EXPECT_EQ(get_last_image_error(), 0);
    EXPECT_TRUE(same_picture(got, expected));
}

INSTANTIATE_TEST_SUITE_P(Files, TgaFixture,
                         ::testing::Values(Fixture{"true24_raw", false}, Fixture{"true24_rle", false},
                                           Fixture{"true24_topdown", false}, Fixture{"true24_topright", false},
                                           Fixture{"true24_with_map", false}, Fixture{"true32_alpha", false},
                                           Fixture{"true32_noalpha", false}, Fixture{"true16_raw", true},
                                           Fixture{"true16_rle", true}, Fixture{"cmap_raw", false},
                                           Fixture{"cmap_rle", false}, Fixture{"cmap16_raw", true},
                                           Fixture{"gray_raw", false}, Fixture{"gray_rle", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// An 18-byte header followed by body.
std::vector<uint8_t> tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                         std::vector<uint8_t> body, uint8_t map_type = 0, uint16_t map_length = 0, uint8_t map_bits = 0)
{
    // Two-byte fields are stored low byte first, unlike in the SGI files: a width of 257 or a
    // height of 500 becomes 1, 1 or 0xF4, 1. The first byte, the length of the ID text, is 0, so
    // the body follows at once: colour map entries if there is a map, then the pixels.
    std::vector<uint8_t> d = {0,
                              map_type,
                              type,
                              0,
                              0,
                              static_cast<uint8_t>(map_length),
                              static_cast<uint8_t>(map_length >> 8),
                              map_bits,
                              0,
                              0,
                              0,
                              0,
                              static_cast<uint8_t>(w),
                              static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h),
                              static_cast<uint8_t>(h >> 8),
                              depth,
                              descriptor};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

codec_image read(const std::vector<uint8_t> &bytes, int expected_status)
{
    codec_image image;
    // The record is initialised before its field is set, and a refused file must leave it without
    // pixels.
    init_codec_image(&image);
    image.rows_aligned = 1;
    EXPECT_EQ(read_tga_mem(bytes, &image), expected_status);
    EXPECT_EQ(get_last_image_error(), expected_status);
    if (expected_status != 0) {
        EXPECT_TRUE(image.pixels.empty());
    }
    return image;
}

}  // namespace

TEST(TgaReader, ThirtyTwoBitsKeepAlphaOnlyWithAlphaBits)
{
    const std::vector<uint8_t> pixel = {1, 2, 3, 4};
    // The low four bits of the descriptor count the alpha bits. With 8 of them the fourth byte is
    // kept; with 0 the same file gives a 24-bit record.
    codec_image with = read(tga(2, 1, 1, 32, 0x08, pixel), 0);
    EXPECT_EQ(with.bits_per_pixel, 32);
    EXPECT_EQ(std::vector<uint8_t>(with.row(0), with.row(0) + 4), pixel);
    codec_image without = read(tga(2, 1, 1, 32, 0x00, pixel), 0);
    EXPECT_EQ(without.bits_per_pixel, 24);
    EXPECT_EQ(std::vector<uint8_t>(without.row(0), without.row(0) + 3), (std::vector<uint8_t>{1, 2, 3}));
    // Run-length 32 bits read as 24: four bytes per file pixel, three kept.
    codec_image rle = read(tga(10, 3, 1, 32, 0x00, {0x82, 9, 8, 7, 6}), 0);
    // 0x82 has the high bit set, which marks a run, and its low bits hold the length less one, so
    // three pixels come from one. The 6 is read with the pixel and dropped.
    EXPECT_EQ(std::vector<uint8_t>(rle.row(0), rle.row(0) + 9), (std::vector<uint8_t>{9, 8, 7, 9, 8, 7, 9, 8, 7}));
}

TEST(TgaReader, OriginBitsPlaceRowsAndColumns)
{
    // Two rows of two pixels, file order: A B / C D (3 bytes each).
    const std::vector<uint8_t> body = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    struct Row {
        uint8_t descriptor;
        std::vector<uint8_t> bottom, top;  // first byte of each pixel
    };
    // Bit 0x20 says that the first file row is the top one, and bit 0x10 that rows run from right
    // to left. For 0x10, A B is still the bottom row, but B lands at the left, hence 2, 1.
    const Row rows[] = {
        {0x00, {1, 2}, {3, 4}},  // bottom-up, left to right
        {0x20, {3, 4}, {1, 2}},  // top-down
        {0x10, {2, 1}, {4, 3}},  // bottom-up, right to left
        {0x30, {4, 3}, {2, 1}},  // top-down, right to left
    };
    for (const auto &r : rows) {
        codec_image image = read(tga(2, 2, 2, 24, r.descriptor, body), 0);
        EXPECT_EQ(image.row(0)[0], r.bottom[0]) << int(r.descriptor);
        // Pixels take three bytes, so index 3 is the first byte of the second pixel.
        EXPECT_EQ(image.row(0)[3], r.bottom[1]) << int(r.descriptor);
        EXPECT_EQ(image.row(1)[0], r.top[0]) << int(r.descriptor);
        EXPECT_EQ(image.row(1)[3], r.top[1]) << int(r.descriptor);
    }
}

TEST(TgaReader, GrayFilesGetARampAndMapsKeepTheirColours)
{
    codec_image gray = read(tga(3, 2, 1, 8, 0, {0, 200}), 0);
    // A gray file carries no map, so the reader supplies the full 256-entry ramp, though the
    // picture uses just two values.
    ASSERT_EQ(gray.palette_count, 256);
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ(gray.palette[i * gray.palette_entry_size + 2], i);

    // First 24-bit map entry 0, 0, 255 (B, G, R): pure red.
    codec_image mapped = read(tga(1, 1, 1, 8, 0, {0, 0, 255, 9, 9, 9, 0}, 1, 2, 24), 0);
    // The palette keeps the map's own length and is not filled up to 256. The body holds two
    // 3-byte entries and then the single index 0.
    ASSERT_EQ(mapped.palette_count, 2);
    EXPECT_EQ(std::vector<uint8_t>(mapped.palette.begin(), mapped.palette.begin() + 3),
              (std::vector<uint8_t>{0, 0, 255}));

    // 16-bit map entries: 5-bit fields times 8.
    codec_image map16 = read(tga(1, 1, 1, 8, 0, {0xFF, 0x7F, 0}, 1, 1, 16), 0);
    // The entry bytes 0xFF, 0x7F make 0x7FFF, three fields of 31. Times 8 that is 248, so white
    // does not reach 255.
    EXPECT_EQ(std::vector<uint8_t>(map16.palette.begin(), map16.palette.begin() + 3),
              (std::vector<uint8_t>{248, 248, 248}));
}

TEST(TgaReader, RefusesBadHeadersAndBrokenData)
{
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        int status;
    };
    // Most cases keep the rest of the file plausible so that one cause remains. The map of 257 has
    // all its 771 bytes and an index, so its length is what is refused. The raw 2 x 2 picture
    // needs 12 bytes and has 11. The ID claims 40 bytes where 3 are left. 0x82 and 0x02 both stand
    // for three pixels in an image of two, once as a run and once as literals, while 0x81 fills
    // two pixels of four and then the data ends.
    const Row rows[] = {
        {"short header", {0, 0, 2, 0, 0}, codec_read_error},
        {"type 0", tga(0, 1, 1, 24, 0, {1, 2, 3}), codec_unsupported},
        {"type 4", tga(4, 1, 1, 24, 0, {1, 2, 3}), codec_unsupported},
        {"type 12", tga(12, 1, 1, 24, 0, {1, 2, 3}), codec_unsupported},
        {"depth 12", tga(2, 1, 1, 12, 0, {1, 2}), codec_unsupported},
        {"map of 257", tga(1, 1, 1, 8, 0, std::vector<uint8_t>(3 * 257 + 1), 1, 257, 24), codec_unsupported},
        {"colour-mapped 24-bit pixels", tga(1, 1, 1, 24, 0, {0, 0, 0, 1, 2, 3}, 1, 1, 24), codec_unsupported},
        {"raw pixels cut short", tga(2, 2, 2, 24, 0, std::vector<uint8_t>(11)), codec_read_error},
        {"map cut short", tga(1, 1, 1, 8, 0, {0, 0}, 1, 2, 24), codec_read_error},
        {"id cut short", {40, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}, codec_read_error},
        {"run past the image", tga(10, 2, 1, 24, 0, {0x82, 1, 2, 3}), codec_corrupt_file},
        {"literal past the image", tga(10, 2, 1, 24, 0, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}), codec_corrupt_file},
        {"run-length data cut short", tga(10, 4, 1, 24, 0, {0x81, 1, 2, 3}), codec_read_error},
        // 65535 x 65535 true colour in 30 bytes: refused before allocating.
        {"raw size lie", tga(2, 0xFFFF, 0xFFFF, 24, 0, std::vector<uint8_t>(30)), codec_read_error},
        {"run-length size lie", tga(10, 0xFFFF, 0xFFFF, 24, 0, {0xFF, 1, 2, 3}), codec_read_error},
        {"zero width", tga(2, 0, 5, 24, 0, {}), codec_bad_size},
    };
    for (const auto &r : rows) {
        // The cases share one loop, so the trace is what tells which of them failed.
        SCOPED_TRACE(r.what);
        read(r.bytes, r.status);
    }
    codec_image image;
    init_codec_image(&image);
    EXPECT_EQ(read_tga_file("/nonexistent/x.tga", &image), codec_cannot_open);
    // A null record is reported ahead of the file that does not exist.
    EXPECT_EQ(read_tga_file("/nonexistent/x.tga", nullptr), codec_no_record);
}

TEST(TgaReader, ARunMayCrossRows)
{
    // 0x83 covers four pixels, both rows of two, so the decoder has to carry a run over the row
    // end. The value checked is the last pixel's first byte.
    codec_image image = read(tga(10, 2, 2, 24, 0, {0x83, 5, 6, 7}), 0);
    EXPECT_EQ(image.row(1)[3], 5);
}

TEST(TgaRoute, IndicesBeyondTheMapShowBlack)
{
    TempDir dir;
    // The map has one entry, blue 10, green 20, red 30, and the two pixels use indices 0 and 5.
    write_file(dir.path() / "m.tga", tga(1, 2, 1, 8, 0, {10, 20, 30, 0, 5}, 1, 1, 24));
    Picture got;
    ASSERT_EQ(read_picture(dir.file("m.tga"), got), 1);
    // Planes come as red, green, blue: index 0 gives 30, 20, 10, and index 5, which has no entry,
    // gives 0 in each plane.
    EXPECT_EQ(got.planes, (std::vector<uint8_t>{30, 0, 20, 0, 10, 0}));
}

TEST(TgaWriter, TwoByTwoGivesHeaderAndTopRowFirst)
{
    TempDir dir;
    // Planes R, G, B of a 2 x 2 raster.
    const std::vector<uint8_t> planes = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24};
    ASSERT_EQ(write_image_file(dir.file("out").c_str(), IMAGELIB_FORMAT_TGA, 2, 2, planes.data()), 1);
    EXPECT_EQ(get_last_image_error(), 0);
    // The name was given without an extension; the writer has added .tga.
    const auto bytes = read_file(dir.path() / "out.tga");
    ASSERT_EQ(bytes.size(), 18u + 12u);
    // Type 2 is uncompressed true colour. Width and height are 2, 0 with the low byte first, the
    // depth is 24, and descriptor 0x20 marks the first row as the top one.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18),
              (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20}));
    // The planes are interleaved as blue, green, red: the first pixel has red 1, green 11 and blue
    // 21 and is written as 21, 11, 1.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()),
              (std::vector<uint8_t>{21, 11, 1, 22, 12, 2, 23, 13, 3, 24, 14, 4}));
}

TEST(TgaWriter, RefusesSidesItsHeaderCannotHold)
{
    // 65535 fits the 16-bit width field; 65536 would be written as 0.
    TempDir dir;
    for (uint32_t width : {65535u, 65536u}) {
        codec_image image;
        init_codec_image(&image);
        image.width = width;
        image.height = 1;
        image.bits_per_pixel = 24;
        ASSERT_EQ(allocate_codec_image(&image), 0);
        const std::string out = dir.file("wide" + std::to_string(width) + ".tga");
        ::testing::internal::CaptureStderr();
        const int status = write_tga_file(out.c_str(), image);
        // This also ends the capture, which has to happen before the next one starts, as gtest
        // allows one at a time.
        const std::string line = ::testing::internal::GetCapturedStderr();
        if (width == 65535) {
            EXPECT_EQ(status, 0);
            const auto bytes = read_file(out);
            // Bytes 12 and 13 are the low and high half of the width.
            EXPECT_EQ(bytes[12], 0xFF);
            EXPECT_EQ(bytes[13], 0xFF);
        } else {
            EXPECT_EQ(status, codec_format_too_small);
            // The refusal has to come before the file is opened, or an empty one would be left
            // behind.
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_EQ(line, "ERROR : write_tga_file : " + out +
                                " : image of 65536 x 1 pixels: the format holds at most 65535 x 65535\n");
        }
    }
    // One pixel fits the format easily, so the next failure can come just from the path.
    codec_image small;
    init_codec_image(&small);
    small.width = small.height = 1;
    small.bits_per_pixel = 24;
    ASSERT_EQ(allocate_codec_image(&small), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(write_tga_file("/nonexistent/dir/x.tga", small), codec_cannot_open);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("/nonexistent/dir/x.tga"), std::string::npos);
}

TEST(TgaWriter, PeersReadOurFilesToTheSamePixels)
{
    TempDir dir;
    for (auto [w, h] : {std::pair{13, 5}, std::pair{1, 1}, std::pair{64, 3}}) {
        const Picture p = test_pattern(w, h);
        const std::string out = dir.file("peer.tga");
        ASSERT_EQ(write_image_file(out.c_str(), IMAGELIB_FORMAT_TGA, w, h, p.planes.data()), 1);
        // The header marks the rows as top-down, and -auto-orient makes convert follow that mark,
        // so the PPM can be compared plane by plane without turning it.
        for (const std::string &tool :
             {"convert " + out + " -auto-orient -strip -depth 8 ppm:", "tgatoppm " + out + " >"}) {
            ASSERT_TRUE(run(tool + dir.file("back.ppm"))) << tool;
            Picture back = load_reference(dir.path() / "back.ppm");
            EXPECT_EQ(back.planes, p.planes) << tool << " " << w << "x" << h;
        }
        Picture ours;
        // Our own reader has to agree as well, since the peers' readings say nothing about how we
        // read the file back.
        ASSERT_EQ(read_picture(out, ours), 1);
        EXPECT_EQ(ours.planes, p.planes);
    }
}

TEST(TgaWriter, PaletteRecordsBecomeColourMappedOrGrayFiles)
{
    TempDir dir;
    struct Row {
        uint8_t bpp;
        uint16_t count;
        bool gray;
        uint8_t type;
    };
    // Gray type 3 is expected just for the complete 256-entry ramp. The 4-entry ramp is gray too,
    // yet its file stays colour-mapped, type 1, like the 16-entry and 2-entry palettes.
    const Row rows[] = {{4, 16, false, 1}, {8, 256, true, 3}, {8, 4, true, 1}, {1, 2, false, 1}};
    for (const auto &r : rows) {
        codec_image image;
        init_codec_image(&image);
        image.width = 9;
        image.height = 3;
        image.bits_per_pixel = r.bpp;
        // The palette length is chosen before allocating, which is how the 8-bit record gets 4
        // entries in one row and 256 in another.
        image.palette_count = r.count;
        image.rows_aligned = 1;
        ASSERT_EQ(allocate_codec_image(&image), 0);
        // In the coloured palettes the three parts of an entry differ, for example 40, 110 and 180
        // for entry 1, so channels written in the wrong order would show up.
        for (unsigned i = 0; i < r.count; ++i)
            for (unsigned c = 0; c < 3; ++c)
                image.palette[i * 4 + c] = static_cast<uint8_t>(r.gray ? i : (i * 40 + c * 70) & 0xFF);
        // Whole rows are filled, padding included. The 8-bit values are reduced to stay inside the
        // palette; the 1-bit and 4-bit ones need no such step, because their palettes cover every
        // index those bits can form.
        for (uint32_t y = 0; y < 3; ++y)
            for (size_t b = 0; b < image.row_stride; ++b)
                image.row(y)[b] = static_cast<uint8_t>(r.bpp == 8 ? (b * 37 + y * 11) % r.count : b * 37 + y * 11);
        // The label joins depth and length, 8256 or 8004 for instance, since the depth alone would
        // not tell the two 8-bit rows apart.
        SCOPED_TRACE(int(r.bpp) * 1000 + r.count);
        const std::string out = dir.file("pal.tga");
        ASSERT_EQ(write_tga_file(out.c_str(), image), 0);
        EXPECT_EQ(read_file(out)[2], r.type);
        // ImageMagick sees the colours our expansion gives.
        codec_image rgb;
        init_codec_image(&rgb);
        ASSERT_EQ(expand_to_rgb_image(&rgb, image), 0);
        ASSERT_TRUE(run("convert " + out + " -auto-orient -strip -depth 8 ppm:" + dir.file("b.ppm")));
        Picture back = load_reference(dir.path() / "b.ppm");
        // Pixels in one plane, 9 x 3: green starts at 27 and blue at 54.
        const size_t n = 27;
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 9; ++x) {
                // The PPM runs from the top and the expanded record from the bottom, so y = 0 is
                // compared with row(2). Within the pixel px[2] is red and px[0] blue.
                const uint8_t *px = rgb.row(2 - y) + 3 * x;
                const size_t i = y * 9 + x;
                EXPECT_EQ(back.planes[i], px[2]) << int(r.bpp) << " " << x << "," << y;
                EXPECT_EQ(back.planes[n + i], px[1]);
                EXPECT_EQ(back.planes[2 * n + i], px[0]);
            }
    }
}
