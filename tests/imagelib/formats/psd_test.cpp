// PSD reading: files written by ImageMagick and GIMP against their source
// pictures, and hand-made files for the rules of the format.
#include <gtest/gtest.h>

#include "formats/codec_image.h"
#include "formats/psd.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// Checks the PSD reader along two routes. Fixture files go through read_picture and
// read_codec_image_file and are compared with reference pictures, while bytes laid out by psd()
// from a Doc go straight to read_psd_mem. The Doc defaults describe a small gray picture, so a
// test changes just the fields its rule is about. Decoded records keep the bottom row at row(0),
// so in the two-row files the picture's top row is found at row(1). The refusal table draws on
// both sources, with fixtures patched or cut short and Docs that claim too much.
std::string fixture(const std::string &name) { return data_path("formats2/" + name + ".psd").string(); }

// One file and what it must decode to. The reference is a PPM and so has no alpha, which lets the
// RGB and RGBA files share one; a bits_per_pixel of 32 also turns on the separate alpha check.
struct Fixture {
    const char *name;
    const char *reference;
    int bits_per_pixel;
};

class PsdFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(PsdFixture, DecodesToTheSourcePicture)
{
    // The file is decoded twice: read_picture gives the planes to compare, and
    // read_codec_image_file gives the record, where the depth and the byte order within a pixel
    // can be seen.
    const Fixture f = GetParam();
    Picture expected = load_reference(data_path(std::string("formats2/") + f.reference + ".ppm"));
    Picture got;
    ASSERT_EQ(read_picture(fixture(f.name), got), 1);
    EXPECT_TRUE(same_picture(got, expected));

    codec_image record;
    ASSERT_EQ(read_codec_image_file(fixture(f.name).c_str(), &record), 0);
    EXPECT_EQ(record.bits_per_pixel, f.bits_per_pixel);
    if (f.bits_per_pixel == 32) {  // alpha in byte 3, rows from the bottom
        const Picture alpha = load_reference(data_path("formats2/ref_alpha.pgm"));
        // The reference plane starts with the top row, so its row y is compared with record row
        // height - 1 - y.
        for (uint32_t y = 0; y < record.height; ++y)
            for (uint32_t x = 0; x < record.width; ++x)
                ASSERT_EQ(record.row(record.height - 1 - y)[4 * x + 3], alpha.planes[y * record.width + x]);
    }
}

// Raw and RLE variants share a reference and must therefore decode alike. The name becomes part of
// the test's name, so it must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, PsdFixture,
    ::testing::Values(Fixture{"psd_gray_raw", "ref_gray", 8}, Fixture{"psd_gray_rle", "ref_gray", 8},
                      Fixture{"psd_indexed_raw", "ref_c256", 8}, Fixture{"psd_indexed_rle", "ref_c256", 8},
                      Fixture{"psd_rgb_raw", "ref_rgb", 24}, Fixture{"psd_rgb_rle", "ref_rgb", 24},
                      Fixture{"psd_rgba_raw", "ref_rgb", 32}, Fixture{"psd_rgba_rle", "ref_rgb", 32}),
    [](const auto &info) { return std::string(info.param.name); });

// The fields of a hand-made file: 3 wide, 2 high, one 8-bit gray channel, uncompressed. data
// starts empty, so a test that expects success has to supply it, 6 bytes for the defaults.
struct Doc {
    uint16_t channels = 1;
    uint32_t rows = 2;
    uint32_t columns = 3;
    uint16_t depth = 8;
    uint16_t mode = 1;
    std::vector<uint8_t> colour_data;
    uint16_t compression = 0;
    std::vector<uint8_t> data;  // counts and channel data
};

// Writes the sections in file order, numbers high byte first. Nothing is checked against doc.data,
// so a header may claim far more samples than follow; the size refusals depend on that.
std::vector<uint8_t> psd(const Doc &doc)
{
    // The header takes 26 bytes. The version sits at offset 4, the channel count at 12 and the
    // mode at 24, which are the offsets the patched refusals overwrite.
    std::vector<uint8_t> d = {'8', 'B', 'P', 'S'};
    append_be16(d, 1);
    d.insert(d.end(), 6, 0);
    append_be16(d, doc.channels);
    append_be32(d, doc.rows);
    append_be32(d, doc.columns);
    append_be16(d, doc.depth);
    append_be16(d, doc.mode);
    append_be32(d, static_cast<uint32_t>(doc.colour_data.size()));
    d.insert(d.end(), doc.colour_data.begin(), doc.colour_data.end());
    // The section is not empty, so a reader that ignored its length would take these bytes for
    // what follows.
    append_be32(d, 4);  // image resources
    d.insert(d.end(), {1, 2, 3, 4});
    append_be32(d, 0);  // layer and mask information
    append_be16(d, doc.compression);
    d.insert(d.end(), doc.data.begin(), doc.data.end());
    return d;
}

// Gray 3 x 2 with PackBits rows (count table first).
Doc packed_gray(std::vector<uint8_t> top, std::vector<uint8_t> bottom)
{
    Doc doc;
    doc.compression = 1;
    // Both counts come before any row bytes. Rows {2, 1, 2, 3} and {0xFE, 7} give 0, 4, 0, 2 and
    // then the six packed bytes.
    append_be16(doc.data, static_cast<uint16_t>(top.size()));
    append_be16(doc.data, static_cast<uint16_t>(bottom.size()));
    doc.data.insert(doc.data.end(), top.begin(), top.end());
    doc.data.insert(doc.data.end(), bottom.begin(), bottom.end());
    return doc;
}

// n counts bytes, not pixels, and keeps any padding at the end of the row out of the comparison.
std::vector<uint8_t> row_of(const codec_image &r, uint32_t y, size_t n) { return {r.row(y), r.row(y) + n}; }

TEST(PsdRead, PackBitsRowsFromTheTop)
{
    // Top: literal 1, 2, 3. Bottom: 0xFE repeats 7 three times.
    codec_image r;
    // A control byte below 128 is followed by that many literals plus one, so 2 brings three. From
    // 128 up, the next byte is repeated 257 minus the control byte times: 257 - 254 = 3 for 0xFE.
    ASSERT_EQ(read_psd_mem(psd(packed_gray({2, 1, 2, 3}, {0xFE, 7})), &r), 0);
    EXPECT_EQ(row_of(r, 1, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(row_of(r, 0, 3), (std::vector<uint8_t>{7, 7, 7}));
    // The gray ramp.
    EXPECT_EQ(r.palette[200 * r.palette_entry_size], 200);
}

TEST(PsdRead, TrailingNoOpBytesCountedInTheRowAreAccepted)
{
    // ImageMagick closes rows with a 128 that the count table includes.
    codec_image r;
    // The counts are 5 and 4, though 4 and 2 bytes already fill the rows. Just 128 may be left
    // over: the refusal cases with a spare 0 expect status 16.
    ASSERT_EQ(read_psd_mem(psd(packed_gray({2, 1, 2, 3, 128}, {0xFE, 7, 128, 128})), &r), 0);
    EXPECT_EQ(row_of(r, 1, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(row_of(r, 0, 3), (std::vector<uint8_t>{7, 7, 7}));
}

TEST(PsdRead, PackBitsRunsAreCutAtTheRowEnd)
{
    // 0x80 repeats 129 times and 0x7F is followed by 128 literals: both are
    // read whole and stored only as far as the row reaches.
    std::vector<uint8_t> literal = {0x7F};
    literal.insert(literal.end(), 128, 9);
    codec_image r;
    // 0x80 is a no-op once the row is full, but here the row still needs bytes, so it starts a
    // run. The literal row counts 129 bytes, of which 125 values are dropped.
    ASSERT_EQ(read_psd_mem(psd(packed_gray({0x80, 5}, literal)), &r), 0);
    EXPECT_EQ(row_of(r, 1, 3), (std::vector<uint8_t>{5, 5, 5}));
    EXPECT_EQ(row_of(r, 0, 3), (std::vector<uint8_t>{9, 9, 9}));
}

TEST(PsdRead, IndexedColourTableHoldsRedsThenGreensThenBlues)
{
    Doc doc;
    doc.mode = 2;
    // 256 reds, 256 greens, 256 blues: entry i has its parts at i, 256 + i and 512 + i, hence 1,
    // 257 and 513 for entry 1.
    doc.colour_data.assign(768, 0);
    doc.colour_data[0] = 255;  // entry 0: red 255, green 0, blue 0
    doc.colour_data[1] = 10;   // entry 1: 10, 20, 30
    doc.colour_data[257] = 20;
    doc.colour_data[513] = 30;
    doc.data = {0, 1, 0, 1, 1, 0};
    codec_image r;
    r.rows_aligned = 1;
    ASSERT_EQ(read_psd_mem(psd(doc), &r), 0);
    // The comparison below takes 8 bytes as two entries of blue, green, red and 0, which holds
    // just for 4-byte entries.
    ASSERT_EQ(r.palette_entry_size, 4);
    EXPECT_EQ(std::vector<uint8_t>(r.palette.begin(), r.palette.begin() + 8),
              (std::vector<uint8_t>{0, 0, 255, 0, 30, 20, 10, 0}));
}

TEST(PsdRead, DuotoneSkipsItsColourDataAndShowsGray)
{
    Doc doc;
    doc.mode = 8;
    // Five bytes fit no colour table. They have to be passed over by their length, or the sections
    // behind them would be read from the wrong place.
    doc.colour_data = {1, 2, 3, 4, 5};
    doc.data = {10, 20, 30, 40, 50, 60};
    codec_image r;
    ASSERT_EQ(read_psd_mem(psd(doc), &r), 0);
    EXPECT_EQ(row_of(r, 1, 3), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(row_of(r, 0, 3), (std::vector<uint8_t>{40, 50, 60}));
    const uint8_t *e = r.palette.data() + 77 * r.palette_entry_size;
    EXPECT_EQ(std::vector<uint8_t>(e, e + 3), (std::vector<uint8_t>{77, 77, 77}));
}

TEST(PsdRead, GrayWithAlphaKeepsTheFirstChannel)
{
    for (uint16_t compression : {0, 1}) {
        Doc doc;
        doc.channels = 2;
        doc.compression = compression;
        if (compression == 0) {
            // Channels are stored one after the other, not interleaved: six gray samples, then six
            // of alpha.
            doc.data = {1, 2, 3, 4, 5, 6, 200, 200, 200, 200, 200, 200};
        } else {
            // The count table covers both channels before any data: 4 and 4 for the gray rows, 2
            // and 2 for alpha.
            doc.data = {0, 4, 0, 4, 0, 2, 0, 2};
            doc.data.insert(doc.data.end(), {2, 1, 2, 3, 2, 4, 5, 6, 0xFE, 200, 0xFE, 200});
        }
        codec_image r;
        ASSERT_EQ(read_psd_mem(psd(doc), &r), 0) << compression;
        EXPECT_EQ(r.bits_per_pixel, 8);
        EXPECT_EQ(row_of(r, 1, 3), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(row_of(r, 0, 3), (std::vector<uint8_t>{4, 5, 6}));
    }
}

std::vector<uint8_t> patched(const char *name, size_t at, const std::vector<uint8_t> &bytes)
{
    return patched_bytes(read_file(fixture(name)), at, bytes);
}

// drop counts from the end. The short_header case drops all but 20 bytes, fewer than the header
// needs.
std::vector<uint8_t> cut(const char *name, size_t drop) { return without_last(read_file(fixture(name)), drop); }

// Lets a table entry alter a Doc inside an expression. The parameter is a plain function pointer,
// so the lambdas passed to it cannot capture anything.
Doc with(Doc doc, void (*change)(Doc &))
{
    change(doc);
    return doc;
}

class PsdRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PsdRefusal, EmptiesTheRecord)
{
    const Refusal &c = GetParam();
    codec_image r;
    // A width set beforehand makes a record that was left untouched differ from an emptied one.
    r.width = 3;
    expect_refused(read_psd_mem(c.file, &r), r, c.status);
}

// Status 8 goes with modes, depths and channel counts the reader does not take, 16 with a wrong
// signature, version or inner structure, and 11 with data that ends too early.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsdRefusal,
    ::testing::Values(
        Refusal{"cmyk", read_file(fixture("psd_cmyk")), 8}, Refusal{"rgb_16_bit", read_file(fixture("psd_rgb16")), 8},
        Refusal{"version_2", patched("psd_rgb_raw", 4, {0, 2}), 16},
        Refusal{"signature", patched("psd_rgb_raw", 0, {'8', 'B', 'P', 'T'}), 16},
        Refusal{"five_channels", patched("psd_rgb_raw", 12, {0, 5}), 8},
        Refusal{"bitmap_mode", patched("psd_gray_raw", 24, {0, 0}), 8},
        Refusal{"lab_mode", patched("psd_gray_raw", 24, {0, 9}), 8},
        Refusal{"short_header", cut("psd_gray_raw", read_file(fixture("psd_gray_raw")).size() - 20), 11},
        Refusal{"raw_data_cut", cut("psd_rgb_raw", 1), 11}, Refusal{"packbits_data_cut", cut("psd_rgb_rle", 10), 11},
        Refusal{"packbits_row_uses_more", psd(packed_gray({2, 1, 2, 3, 0}, {0xFE, 7})), 16},
        Refusal{"packbits_row_uses_fewer", psd(packed_gray({0xFE, 1}, {0xFE, 7, 0})), 16},
        Refusal{"packbits_count_too_small", psd(packed_gray({2, 1, 2}, {0xFE, 7})), 16},
        Refusal{"rgb_two_channels",
                psd(with({},
                         [](Doc &d) {
                             d.mode = 3;
                             d.channels = 2;
                         })),
                8},
        Refusal{"gray_with_colour_data",
                psd(with({},
                         [](Doc &d) {
                             // Gray must come with an empty colour section, whereas duotone is
                             // accepted with one.
                             d.colour_data = {1, 2};
                         })),
                8},
        Refusal{"short_colour_table",
                psd(with({},
                         [](Doc &d) {
                             // A full table has 768 bytes; 300 hold the reds and just 44 greens.
                             d.mode = 2;
                             d.colour_data.assign(300, 0);
                         })),
                16},
        // 100000 x 100000 samples claimed by a few bytes, raw and packed.
        Refusal{"size_beyond_data", psd(with({}, [](Doc &d) { d.rows = d.columns = 100000; })), 11},
        // 2^31 x 2^31 samples of 8 bits: 2^65 bits, which must not wrap round
        // to nothing.
        Refusal{"size_past_2_to_64_bits", psd(with({}, [](Doc &d) { d.rows = d.columns = 0x80000000u; })), 11},
        Refusal{"packed_size_beyond_data",
                psd(with({},
                         [](Doc &d) {
                             // The count table alone would take 200000 bytes, and no data follows
                             // the compression field.
                             d.rows = d.columns = 100000;
                             d.compression = 1;
                         })),
                11},
        // Found by fuzzing: 1-bit RGB would make a 4-bit record written as 32-bit pixels.
        Refusal{"crasher_rgb_one_bit", read_file(data_path("crashers/psd_rgb_one_bit.psd")), 8}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(PsdRead, FileErrors)
{
    codec_image r;
    EXPECT_EQ(read_psd_file("/nonexistent/a.psd", &r), 7);
    // The file exists, so status 9 can come just from the missing record.
    EXPECT_EQ(read_psd_file(fixture("psd_gray_raw").c_str(), nullptr), 9);
}

}  // namespace
