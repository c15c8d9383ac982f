// Autodesk CEL and FLI/FLC reading: FLC and FLI files exported by GIMP, a CEL
// file from our generator written from the CEL layout, and hand-made files
// for the chunk rules.
#include <gtest/gtest.h>

#include <string>

#include "formats/cel.h"
#include "formats/codec_image.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// FLI fixtures carry the .cel ending too, so the reader has to tell the kinds apart by their
// content.
std::string fixture(const std::string &name) { return data_path("formats2/" + name + ".cel").string(); }

// Both names are without folder and extension: name is a .cel file and reference a .ppm file in
// formats2.
struct Fixture {
    const char *name;
    const char *reference;
};

class CelFixture : public ::testing::TestWithParam<Fixture> {};

// Goes through read_picture, the general entry point, where 1 means success; read_cel_mem, used
// further down, returns 0 for it.
TEST_P(CelFixture, DecodesToTheSourcePicture)
{
    const Fixture f = GetParam();
    const Picture expected = load_reference(data_path(std::string("formats2/") + f.reference + ".ppm"));
    Picture got;
    ASSERT_EQ(read_picture(fixture(f.name), got), 1);
    EXPECT_TRUE(same_picture(got, expected));
}

INSTANTIATE_TEST_SUITE_P(Files, CelFixture,
                         ::testing::Values(Fixture{"cel_256", "ref_cel_256"}, Fixture{"fli_gimp", "ref_c256"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CelRead, GimpFli320x200WithA64LevelPalette)
{
    // GIMP wrote the 32 x 20 picture scaled by 10; its palette has 64 levels.
    const Picture small = load_reference(data_path("formats2/ref_fli_small.ppm"));
    Picture got;
    ASSERT_EQ(read_picture(fixture("fli_gimp_320x200"), got), 1);
    ASSERT_EQ(got.width, 320);
    ASSERT_EQ(got.height, 200);
    // n and m are the samples in one colour plane, and the planes follow one another. Pixel (319,
    // 199) is compared with (31, 19) of the small picture. The mask drops the two low bits that 64
    // levels can't hold, so 255 becomes 252.
    const size_t n = 320 * 200, m = size_t(small.width) * small.height;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(got.planes[c * n + y * 320 + x], small.planes[c * m + (y / 10) * 32 + x / 10] & 0xFC)
                    << c << " " << x << "," << y;
}

// CEL: 32-byte header, palette (entry k = k & 63, 63, 0), rows.
std::vector<uint8_t> cel(uint16_t w, uint16_t h, std::vector<uint8_t> rows, uint8_t compression = 0)
{
    std::vector<uint8_t> d;
    // Numbers are little-endian, so the file starts with the bytes 0x19, 0x91. The fields up to
    // the palette add up to 32 bytes.
    append_le16(d, 0x9119);
    append_le16(d, w);
    append_le16(d, h);
    append_le32(d, 0);
    d.insert(d.end(), {8, compression});
    // The cast comes first because two uint16_t values multiply as int, which 0xFFFF x 0xFFFF
    // would overflow; the product 4294836225 still fits 32 unsigned bits.
    append_le32(d, uint32_t{w} * h);
    d.insert(d.end(), 16, 0);
    for (int k = 0; k < 256; ++k)
        d.insert(d.end(), {static_cast<uint8_t>(k & 63), 63, 0});
    d.insert(d.end(), rows.begin(), rows.end());
    return d;
}

// One sub-chunk of a frame. size_change lets a test write a size field that disagrees with the
// data.
struct Sub {
    uint16_t type;
    std::vector<uint8_t> data;
    int size_change = 0;  // added to the size field
};

// The size field counts the 6-byte header as well as the data: ten data bytes give 16. The sum is
// made in int so that a negative size_change works: no data and -2 give 4, less than the header.
std::vector<uint8_t> sub(const Sub &s)
{
    std::vector<uint8_t> d;
    append_le32(d, static_cast<uint32_t>(static_cast<int>(s.data.size()) + 6 + s.size_change));
    append_le16(d, s.type);
    d.insert(d.end(), s.data.begin(), s.data.end());
    return d;
}

// Builds a chunk with a 16-byte header, which its size field includes. raw follows the sub-chunks
// and counts in the size but not in the sub-chunk count, so it can serve as filler or as the body
// of an unknown chunk.
std::vector<uint8_t> chunk(uint16_t type, const std::vector<Sub> &subs, std::vector<uint8_t> raw = {})
{
    std::vector<uint8_t> body;
    for (const Sub &s : subs) {
        const auto b = sub(s);
        body.insert(body.end(), b.begin(), b.end());
    }
    body.insert(body.end(), raw.begin(), raw.end());
    std::vector<uint8_t> d;
    append_le32(d, static_cast<uint32_t>(body.size() + 16));
    append_le16(d, type);
    append_le16(d, static_cast<uint16_t>(subs.size()));
    d.insert(d.end(), 8, 0);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// A 128-byte header followed by the chunks. The first four bytes stay 0, so these files do not
// state their real length. The defaults give an FLI file; 0xAF12 makes it an FLC.
std::vector<uint8_t> fli(uint16_t w, uint16_t h, const std::vector<std::vector<uint8_t>> &chunks,
                         uint16_t magic = 0xAF11, uint16_t depth = 8)
{
    std::vector<uint8_t> d(128, 0);
    d[4] = static_cast<uint8_t>(magic);
    d[5] = static_cast<uint8_t>(magic >> 8);
    d[6] = 1;
    d[8] = static_cast<uint8_t>(w);
    d[9] = static_cast<uint8_t>(w >> 8);
    d[10] = static_cast<uint8_t>(h);
    d[11] = static_cast<uint8_t>(h >> 8);
    d[12] = static_cast<uint8_t>(depth);
    for (const auto &c : chunks)
        d.insert(d.end(), c.begin(), c.end());
    return d;
}

// One packet: skip 0, two entries (63, 62, 61) and (1, 2, 3).
Sub palette(uint16_t type) { return {type, {1, 0, 0, 2, 63, 62, 61, 1, 2, 3}}; }
// 3 x 2 byte run: top row 5, 5, 5 (one run), bottom row 1, 2, 3 (literal).
Sub byte_run(std::vector<uint8_t> extra = {})
{
    // Each row starts with its packet count, here 1. A positive count repeats one value, so 3, 5
    // gives three fives; 0xFD is -3 as a signed byte and announces three literal pixels. extra
    // appends bytes behind the last row.
    Sub s{15, {1, 3, 5, 1, 0xFD, 1, 2, 3}};
    s.data.insert(s.data.end(), extra.begin(), extra.end());
    return s;
}

// The decoded palette is stored blue first, so the bytes are turned round to compare with the R,
// G, B order of the files.
std::vector<uint8_t> entry(const codec_image &r, unsigned k)
{
    const uint8_t *e = r.palette.data() + k * r.palette_entry_size;
    return {e[2], e[1], e[0]};  // R, G, B
}
// Copies exactly width bytes, so any padding behind a row stays out of the comparison. Row 0 is
// the bottom of the picture.
std::vector<uint8_t> row_of(const codec_image &r, uint32_t y) { return {r.row(y), r.row(y) + r.width}; }

// The first row in the file is the top one and must land in row 1, as decoded rows are stored from
// the bottom up. A level of 63 becomes 63 x 4 = 252.
TEST(CelRead, CelPaletteScalesSixtyThreeToTwoFiftyTwoAndRowsRunFromTheTop)
{
    codec_image r;
    ASSERT_EQ(read_cel_mem(cel(3, 2, {1, 2, 3, 4, 5, 6}), &r), 0);
    EXPECT_EQ(entry(r, 63), (std::vector<uint8_t>{252, 252, 0}));
    EXPECT_EQ(row_of(r, 1), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(row_of(r, 0), (std::vector<uint8_t>{4, 5, 6}));
}

// The same palette bytes are read under both sub-chunk types: 62 becomes 248 under type 11 and
// stays 62 under type 4.
TEST(CelRead, FliFrameWithPaletteAndByteRun)
{
    for (uint16_t type : {11, 4}) {
        codec_image r;
        ASSERT_EQ(read_cel_mem(fli(3, 2, {chunk(0xF1FA, {palette(type), byte_run()})}), &r), 0) << type;
        EXPECT_EQ(r.width, 3u);
        // 64 levels are scaled by 4, 256 levels kept.
        EXPECT_EQ(entry(r, 0), type == 11 ? (std::vector<uint8_t>{252, 248, 244}) : (std::vector<uint8_t>{63, 62, 61}));
        EXPECT_EQ(entry(r, 1), type == 11 ? (std::vector<uint8_t>{4, 8, 12}) : (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(row_of(r, 1), (std::vector<uint8_t>{5, 5, 5}));
        EXPECT_EQ(row_of(r, 0), (std::vector<uint8_t>{1, 2, 3}));
    }
}

// A 3 x 2 file and the two rows it must give. palette tells whether the file supplies one; if not,
// entry 0 must be black.
struct Layout {
    const char *what;
    std::vector<uint8_t> file;
    std::vector<uint8_t> top, bottom;
    bool palette;
};

class FliLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(FliLayout, ReadsTheFirstFrame)
{
    const Layout &c = GetParam();
    codec_image r;
    ASSERT_EQ(read_cel_mem(c.file, &r), 0);
    EXPECT_EQ(row_of(r, 1), c.top);
    EXPECT_EQ(row_of(r, 0), c.bottom);
    EXPECT_EQ(entry(r, 0), c.palette ? (std::vector<uint8_t>{252, 248, 244}) : (std::vector<uint8_t>{0, 0, 0}));
}

std::vector<uint8_t> v(std::initializer_list<uint8_t> l) { return l; }

// These cases fix what may surround the first picture. Delta sub-chunks before it are skipped, as
// are unknown chunks between header and frame. A run of 100 in a row of 3 stops at the row's end,
// and the next row is still read from its own packet count. A frame with neither pixels nor
// palette is passed over for the next one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FliLayout,
    ::testing::Values(
        Layout{"delta_before_byte_run",
               fli(3, 2, {chunk(0xF1FA, {Sub{12, {9, 9, 9, 9}}, Sub{7, {1}}, Sub{18, {}}, palette(11), byte_run()})}),
               v({5, 5, 5}), v({1, 2, 3}), true},
        Layout{"unknown_chunk_before_the_frame",
               fli(3, 2,
                   {chunk(0xF100, {}, {1, 2, 3, 4}), chunk(0x1234, {}, {7}), chunk(0xF1FA, {palette(11), byte_run()})},
                   0xAF12),
               v({5, 5, 5}), v({1, 2, 3}), true},
        Layout{"byte_run_with_pad_byte", fli(3, 2, {chunk(0xF1FA, {palette(11), byte_run({0})})}), v({5, 5, 5}),
               v({1, 2, 3}), true},
        Layout{"run_past_the_row_is_cut", fli(3, 2, {chunk(0xF1FA, {Sub{15, {1, 100, 5, 1, 0xFD, 1, 2, 3}}})}),
               v({5, 5, 5}), v({1, 2, 3}), false},
        Layout{"copy", fli(3, 2, {chunk(0xF1FA, {Sub{16, {1, 2, 3, 4, 5, 6}}})}), v({1, 2, 3}), v({4, 5, 6}), false},
        Layout{"black", fli(3, 2, {chunk(0xF1FA, {Sub{13, {}}})}), v({0, 0, 0}), v({0, 0, 0}), false},
        Layout{"frame_without_either_part_then_a_frame",
               fli(3, 2, {chunk(0xF1FA, {Sub{18, {1, 2}}}, {0, 0, 0}), chunk(0xF1FA, {palette(11), byte_run()})}),
               v({5, 5, 5}), v({1, 2, 3}), true},
        // A frame that only supplies the palette ends the reading: pixels stay 0.
        Layout{"palette_only_frame", fli(3, 2, {chunk(0xF1FA, {palette(11)}), chunk(0xF1FA, {byte_run()})}),
               v({0, 0, 0}), v({0, 0, 0}), true}),
    [](const auto &info) { return std::string(info.param.what); });

class CelRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CelRefusal, EmptiesTheRecord)
{
    const Refusal &c = GetParam();
    codec_image r;
    // A leftover value from an earlier use, so that the test notices a refusal that leaves the
    // record as it was.
    r.width = 3;
    expect_refused(read_cel_mem(c.file, &r), r, c.status);
}

std::vector<uint8_t> cut(const std::vector<uint8_t> &d, size_t drop) { return without_last(d, drop); }

// The status tells the kinds of refusal apart: 11 when the data ends too early or holds no frame,
// 8 for a kind of file or sub-chunk that is not read, 16 when a size contradicts the content. One
// spare byte after a byte run is accepted as padding in FliLayout, while the two here are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CelRefusal,
    ::testing::Values(
        Refusal{"empty", {}, 11}, Refusal{"one_byte", {0x19}, 11},
        Refusal{"neither_magic", std::vector<uint8_t>(200, 0), 8},
        Refusal{"cel_compressed", cel(3, 2, {1, 2, 3, 4, 5, 6}, 1), 8},
        Refusal{"cel_cut", cut(cel(3, 2, {1, 2, 3, 4, 5, 6}), 1), 11},
        Refusal{"cel_size_beyond_data", cel(0xFFFF, 0xFFFF, {}), 11},
        Refusal{"fli_depth_16", fli(3, 2, {chunk(0xF1FA, {byte_run()})}, 0xAF11, 16), 8},
        Refusal{"fli_short_header", cut(fli(3, 2, {}), 1), 11},
        Refusal{"copy_size", fli(3, 2, {chunk(0xF1FA, {Sub{16, {1, 2, 3, 4, 5, 6, 7}}})}), 16},
        Refusal{"unknown_sub_chunk", fli(3, 2, {chunk(0xF1FA, {Sub{25, {}}, byte_run()})}), 8},
        Refusal{"palette_size", fli(3, 2, {chunk(0xF1FA, {Sub{11, {1, 0, 0, 2, 63, 62, 61, 1, 2, 3, 0, 0}}})}), 16},
        Refusal{"byte_run_size", fli(3, 2, {chunk(0xF1FA, {byte_run({0, 0})})}), 16},
        Refusal{"byte_run_cut", cut(fli(3, 2, {chunk(0xF1FA, {byte_run()})}), 2), 11},
        Refusal{"chunk_size_below_header", fli(3, 2, {{4, 0, 0, 0, 0xFA, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}), 16},
        Refusal{"sub_chunk_size_below_header", fli(3, 2, {chunk(0xF1FA, {Sub{15, {}, -2}})}), 16},
        Refusal{"no_frame", fli(3, 2, {chunk(0xF100, {})}), 11}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(CelRead, FileErrors)
{
    codec_image r;
    EXPECT_EQ(read_cel_file("/nonexistent/a.cel", &r), 7);
    // The file exists, so status 9 can only come from the null record; the line above gets 7 for a
    // file that can't be opened.
    EXPECT_EQ(read_cel_file(fixture("cel_256").c_str(), nullptr), 9);
}

}  // namespace
