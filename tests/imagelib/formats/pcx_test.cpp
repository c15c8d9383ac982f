// PCX reading: files written by netpbm and ImageMagick against their sources,
// and hand-made headers for the rules of the format.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/codec_image.h"
#include "formats/pcx.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// Names a PCX file and its source picture without their extensions, with the depth the decoded
// record must report. Several files share a source, so different layouts have to give the same
// pixels.
struct Fixture {
    const char *name;
    const char *reference;
    int bits_per_pixel;
};

class PcxFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(PcxFixture, DecodesToTheSourcePicture)
{
    const Fixture f = GetParam();
    const std::string path = data_path(std::string("formats2/") + f.name + ".pcx").string();
    Picture expected = load_reference(data_path(std::string("formats2/") + f.reference + ".ppm"));
    Picture got;
    ASSERT_EQ(read_picture(path, got), 1);
    EXPECT_TRUE(same_picture(got, expected));

    // Reads the file a second time, as a codec_image, because a Picture does not show the depth or
    // the row layout.
    codec_image record;
    // Has to be set before the read, since it asks for the padded rows that the stride check below
    // expects.
    record.rows_aligned = 1;
    ASSERT_EQ(read_codec_image_file(path.c_str(), &record), 0);
    EXPECT_EQ(record.bits_per_pixel, f.bits_per_pixel);
    EXPECT_EQ(record.row_stride % 4, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, PcxFixture,
                         ::testing::Values(Fixture{"pcx_1bit", "ref_c2", 1}, Fixture{"pcx_4bit_planes", "ref_c16", 4},
                                           Fixture{"pcx_4bit_packed", "ref_c16", 4}, Fixture{"pcx_8bit", "ref_c256", 8},
                                           Fixture{"pcx_8bit_im", "ref_c256", 8}, Fixture{"pcx_24bit", "ref_rgb", 24},
                                           Fixture{"pcx_24bit_im", "ref_rgb", 24}),
                         [](const auto &info) { return std::string(info.param.name); });

// The defaults describe a small run-length coded picture with one 8-bit plane, and each test
// changes only the fields it is about. The window is inclusive, so x 0..3 and y 0..1 mean 4 x 2
// pixels.
struct Header {
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bits = 8;
    uint16_t x_min = 0, y_min = 0, x_max = 3, y_max = 1;
    uint8_t planes = 1;
    uint16_t bytes_per_line = 4;
    uint16_t palette_info = 1;
};

// Stores the low byte first, as PCX does: 0x1234 is written as 34 12. The vector must already
// reach at + 1.
void put16(std::vector<uint8_t> &d, size_t at, uint16_t v)
{
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A 128-byte header (header palette entry k = 10k+1, 10k+2, 10k+3) and body.
std::vector<uint8_t> pcx(const Header &h, const std::vector<uint8_t> &body)
{
    // Fields that are not set below stay zero.
    std::vector<uint8_t> d(128, 0);
    // PCX files start with the byte 10; a refusal case further down changes it to 11.
    d[0] = 10;
    d[1] = h.version;
    d[2] = h.encoding;
    d[3] = h.bits;
    put16(d, 4, h.x_min);
    put16(d, 6, h.y_min);
    put16(d, 8, h.x_max);
    put16(d, 10, h.y_max);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c)
            d[16 + 3 * k + c] = static_cast<uint8_t>(10 * k + c + 1);
    d[65] = h.planes;
    put16(d, 66, h.bytes_per_line);
    put16(d, 68, h.palette_info);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// A 256-colour tail: marker 12 and entry k = k, 255 - k, 7.
std::vector<uint8_t> with_palette(std::vector<uint8_t> d, uint8_t marker = 12)
{
    // The tail is 1 + 3 x 256 = 769 bytes and has to come last in the file, so the body must be
    // complete before this call.
    d.push_back(marker);
    for (int k = 0; k < 256; ++k) {
        d.push_back(static_cast<uint8_t>(k));
        d.push_back(static_cast<uint8_t>(255 - k));
        d.push_back(7);
    }
    return d;
}

// The record keeps its palette as blue, green, red; the order is turned round here so that tests
// can list colours as R, G, B. k is not checked and must lie within the palette.
std::vector<uint8_t> entry(const codec_image &r, unsigned k)
{
    const uint8_t *e = r.palette.data() + k * r.palette_entry_size;
    return {e[2], e[1], e[0]};  // R, G, B
}

TEST(PcxRead, ScanLinesFromTheTopAndThe256ColourPalette)
{
    // 4 x 2, RLE: top line 1, 2, 3, 3 (a run of two), bottom line a run of four 9s.
    const auto file = with_palette(pcx({}, {1, 2, 0xC2, 3, 0xC4, 9}));
    // A byte with both top bits set is a run whose low six bits give the count: C2 3 means two 3s
    // and C4 9 four 9s. Smaller bytes such as 1 and 2 stand for themselves.
    codec_image r;
    ASSERT_EQ(read_pcx_mem(file, &r), 0);
    EXPECT_EQ(r.width, 4u);
    EXPECT_EQ(r.height, 2u);
    // Record rows count from the bottom, so the first line of the file is row 1 and the last is
    // row 0.
    EXPECT_EQ(std::vector<uint8_t>(r.row(1), r.row(1) + 4), (std::vector<uint8_t>{1, 2, 3, 3}));
    EXPECT_EQ(std::vector<uint8_t>(r.row(0), r.row(0) + 4), (std::vector<uint8_t>{9, 9, 9, 9}));
    EXPECT_EQ(entry(r, 0), (std::vector<uint8_t>{0, 255, 7}));
    // Entry 200 of the tail is 200, 255 - 200 = 55 and 7. An entry this high cannot come from the
    // 16 colours in the header.
    EXPECT_EQ(entry(r, 200), (std::vector<uint8_t>{200, 55, 7}));
}

TEST(PcxRead, UncompressedLinesReadLikeEncodedOnes)
{
    Header raw;
    // Encoding 0 means that the bytes are stored as they are; the body therefore lists all 8
    // pixels, where the encoded version needs 6 bytes.
    raw.encoding = 0;
    codec_image a, b;
    ASSERT_EQ(read_pcx_mem(with_palette(pcx(raw, {1, 2, 3, 3, 9, 9, 9, 9})), &a), 0);
    ASSERT_EQ(read_pcx_mem(with_palette(pcx({}, {1, 2, 0xC2, 3, 0xC4, 9})), &b), 0);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(PcxRead, RunsAreCutAtTheEndOfTheirLine)
{
    // The first line's run claims 63 bytes; the second line starts afresh.
    const auto file = with_palette(pcx({}, {0xFF, 5, 0xC4, 6}));
    codec_image r;
    ASSERT_EQ(read_pcx_mem(file, &r), 0);
    EXPECT_EQ(std::vector<uint8_t>(r.row(1), r.row(1) + 4), (std::vector<uint8_t>{5, 5, 5, 5}));
    EXPECT_EQ(std::vector<uint8_t>(r.row(0), r.row(0) + 4), (std::vector<uint8_t>{6, 6, 6, 6}));
}

TEST(PcxRead, BlackAndWhiteRuleOfOneBitFiles)
{
    Header h;
    h.bits = 1;
    h.x_max = 7;
    h.y_max = 0;
    // Eight pixels need only one byte, so the second byte of the line is padding and must not
    // appear as pixels.
    h.bytes_per_line = 2;
    for (uint16_t info : {0, 1}) {
        h.palette_info = info;
        codec_image r;
        ASSERT_EQ(read_pcx_mem(pcx(h, {0x70, 0}), &r), 0) << info;
        EXPECT_EQ(r.bits_per_pixel, 1);
        EXPECT_EQ(r.row(0)[0], 0x70);
        // With palette_info 0 the colours are fixed black and white. With 1 they come from the
        // header's entries 0 and 1, which the helper filled with 1, 2, 3 and 11, 12, 13.
        if (info == 0) {
            EXPECT_EQ(entry(r, 0), (std::vector<uint8_t>{0, 0, 0}));
            EXPECT_EQ(entry(r, 1), (std::vector<uint8_t>{255, 255, 255}));
        } else {
            EXPECT_EQ(entry(r, 0), (std::vector<uint8_t>{1, 2, 3}));
            EXPECT_EQ(entry(r, 1), (std::vector<uint8_t>{11, 12, 13}));
        }
    }
}

TEST(PcxRead, EightBitFileOfVersionThreeHasABlackPalette)
{
    Header h;
    h.version = 3;
    codec_image r;
    // The file does carry a valid 256-colour tail, so black entries prove that it is not used for
    // this version.
    ASSERT_EQ(read_pcx_mem(with_palette(pcx(h, {1, 2, 3, 4, 5, 6, 7, 8})), &r), 0);
    for (unsigned k = 0; k < 256; ++k)
        ASSERT_EQ(entry(r, k), (std::vector<uint8_t>{0, 0, 0})) << k;
}

TEST(PcxRead, WidthComesFromTheWindow)
{
    Header h;
    // Both ends of the window count: 109 - 10 + 1 = 100 columns and 5 - 5 + 1 = 1 row. Using x_max
    // alone would give 110.
    h.x_min = 10;
    h.x_max = 109;
    h.y_min = 5;
    h.y_max = 5;
    h.bytes_per_line = 100;
    codec_image r;
    ASSERT_EQ(read_pcx_mem(with_palette(pcx(h, {0xC1, 0, 0xC1, 0})), &r), 0);  // tiny runs
    EXPECT_EQ(r.width, 100u);
    EXPECT_EQ(r.height, 1u);
}

TEST(PcxRead, RgbPlanesAndEgaBitPlanes)
{
    Header rgb;
    rgb.planes = 3;
    rgb.x_max = 1;
    rgb.y_max = 0;
    rgb.bytes_per_line = 2;
    codec_image r;
    // One scan line holds its planes in turn: red 10, 11, then green 20, 21, then blue 30, 31. The
    // record interleaves them as blue, green, red, so the first pixel is 30, 20, 10.
    ASSERT_EQ(read_pcx_mem(pcx(rgb, {10, 11, 20, 21, 30, 31}), &r), 0);
    EXPECT_EQ(r.bits_per_pixel, 24);
    EXPECT_EQ(std::vector<uint8_t>(r.row(0), r.row(0) + 6), (std::vector<uint8_t>{30, 20, 10, 31, 21, 11}));

    Header ega;
    ega.bits = 1;
    ega.planes = 4;
    ega.x_max = 1;
    ega.y_max = 0;
    ega.bytes_per_line = 1;
    // Pixel 0 has bits from planes 0 and 3 (index 9), pixel 1 from plane 1 (index 2).
    ASSERT_EQ(read_pcx_mem(pcx(ega, {0x80, 0x40, 0x00, 0x80}), &r), 0);
    EXPECT_EQ(r.bits_per_pixel, 4);
    // Plane p supplies bit p of the index, so pixel 0 is 1 + 8 = 9 and pixel 1 is 2. The left
    // pixel takes the high half of the byte, which gives 0x92.
    EXPECT_EQ(r.row(0)[0], 0x92);
    // The record still held the 24-bit picture, so this also shows that a second read replaces the
    // earlier content. Entry 9 in the header is 91, 92, 93.
    EXPECT_EQ(entry(r, 9), (std::vector<uint8_t>{91, 92, 93}));
}

class PcxRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PcxRefusal, EmptiesTheRecord)
{
    const Refusal &c = GetParam();
    codec_image r;
    // Puts an old value into the record, so that the test can tell a record that was emptied from
    // one that was never touched.
    r.width = 7;
    expect_refused(read_pcx_mem(c.file, &r), r, c.status);
}

// Applies one change to the default header. The parameter is a plain function pointer, so the
// lambdas passed in must not capture anything.
Header with(void (*change)(Header &))
{
    Header h;
    change(h);
    return h;
}

// Everything but the first byte is valid, so the refusal can only be due to that byte.
std::vector<uint8_t> bad_manufacturer()
{
    auto d = with_palette(pcx({}, {1, 2, 3, 4, 5, 6, 7, 8}));
    d[0] = 11;
    return d;
}

// Each case breaks one rule and names the status it must give. Three bytes per line cannot hold
// four 8-bit pixels, hence 16; x_min 5 lies beyond x_max 3, hence 4. The truncated case ends with
// C2, a run without its value, and has no palette tail whose bytes could be taken for pixel data.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcxRefusal,
    ::testing::Values(Refusal{"short_header", std::vector<uint8_t>(100, 10), 11},
                      Refusal{"manufacturer", bad_manufacturer(), 8},
                      Refusal{"palette_marker", with_palette(pcx({}, {1, 2, 3, 4, 5, 6, 7, 8}), 13), 8},
                      Refusal{"two_bits",
                              pcx(with([](Header &h) {
                                      h.bits = 2;
                                      h.version = 3;
                                  }),
                                  {1, 2, 3, 4, 5, 6, 7, 8}),
                              2},
                      Refusal{"encoding_two", with_palette(pcx(with([](Header &h) { h.encoding = 2; }), {})), 8},
                      Refusal{"four_8bit_planes", pcx(with([](Header &h) { h.planes = 4; }), {}), 8},
                      Refusal{"line_shorter_than_row",
                              with_palette(pcx(with([](Header &h) { h.bytes_per_line = 3; }), {})), 16},
                      Refusal{"reversed_window", with_palette(pcx(with([](Header &h) { h.x_min = 5; }), {})), 4},
                      Refusal{"truncated_runs", pcx(with([](Header &h) { h.version = 3; }), {1, 2, 0xC2}), 11},
                      // 65536 x 65536 pixels claimed by a few hundred bytes.
                      Refusal{"size_beyond_data",
                              with_palette(pcx(with([](Header &h) {
                                                   // The inclusive window makes 65535 columns and rows,
                                                   // over 4 billion pixels. The line length of 65535
                                                   // just covers such a row, so the refusal comes from
                                                   // the lack of data and not from the check for short
                                                   // lines.
                                                   h.x_max = h.y_max = 0xFFFE;
                                                   h.bytes_per_line = 0xFFFF;
                                               }),
                                               {})),
                              11}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(PcxRead, FileErrors)
{
    codec_image r;
    EXPECT_EQ(read_pcx_file("/nonexistent/a.pcx", &r), 7);
    // The file exists and is readable, so only the null record can be at fault.
    EXPECT_EQ(read_pcx_file(data_path("formats2/pcx_8bit.pcx").string().c_str(), nullptr), 9);
    // The input is empty as well, which alone would be a short header with status 11; 9 shows that
    // the null record is checked first.
    EXPECT_EQ(read_pcx_mem({}, nullptr), 9);
}

}  // namespace
