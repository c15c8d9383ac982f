// SGI RGB reading and writing, against files and decodes of ImageMagick and
// netpbm.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/codec_image.h"
#include "formats/sgi.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// Exercises the SGI reader and writer from both ends. Fixtures are compared with reference
// pictures, and files built by header() and rle_file() go through read(), which checks the status
// and the last error together. The writer is fed either planes in R, G, B order with the top row
// first, or a codec_image, and its output is checked byte by byte or handed to convert and
// sgitopnm. The file and the record both start with the bottom row, so file row 0 is row(0), while
// planes have to be turned over.
class SgiFixture : public ::testing::TestWithParam<const char *> {};

TEST_P(SgiFixture, DecodesToThePeersPixels)
{
    const std::string name = GetParam();
    const Picture expected = load_reference(data_path("formats/sgi/" + name + ".ref.ppm"));
    Picture got;
    // read_picture answers 1 for success, unlike the codec calls, which answer 0; the reason for a
    // failure is held by get_last_image_error.
    ASSERT_EQ(read_picture(data_path("formats/sgi/" + name + ".rgb").string(), got), 1);
    EXPECT_EQ(get_last_image_error(), 0);
    EXPECT_TRUE(same_picture(got, expected));
}

INSTANTIATE_TEST_SUITE_P(Files, SgiFixture,
                         ::testing::Values("rgb_rle", "rgb_verbatim", "gray_rle", "gray_verbatim", "rgba_rle",
                                           "rgba_verbatim", "gray_alpha_verbatim", "one_row"));

// Stores v high byte first, so 474 becomes 1, 218. It overwrites in place, so the vector must
// already reach at + 1.
void put16(std::vector<uint8_t> &d, size_t at, unsigned v)
{
    d[at] = static_cast<uint8_t>(v >> 8);
    d[at + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    // The shifts run 24, 16, 8, 0: 100000 becomes 0, 1, 0x86, 0xA0.
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Storage 0 means plain samples and 1 run-length rows; x, y and z are width, height and channels.
// Whatever is not set stays 0, including the colour map field at offset 104, which one refusal
// case changes.
std::vector<uint8_t> header(uint8_t storage, uint16_t dimension, uint16_t x, uint16_t y, uint16_t z)
{
    std::vector<uint8_t> d(512, 0);
    put16(d, 0, 474);
    d[2] = storage;
    d[3] = 1;
    put16(d, 4, dimension);
    put16(d, 6, x);
    put16(d, 8, y);
    put16(d, 10, z);
    return d;
}

// A run-length file of one channel whose rows are given.
std::vector<uint8_t> rle_file(uint16_t width, const std::vector<std::vector<uint8_t>> &rows)
{
    const uint16_t height = static_cast<uint16_t>(rows.size());
    std::vector<uint8_t> d = header(1, 2, width, height, 1);
    // Two tables follow the header, all row offsets and then all row lengths, at 4 bytes an entry.
    // With two rows the offsets start at 512, the lengths at 520 and the first row at 528.
    d.resize(512 + 8 * height);
    uint32_t offset = static_cast<uint32_t>(d.size());
    for (uint16_t i = 0; i < height; ++i) {
        put32(d, 512 + 4 * i, offset);
        put32(d, 512 + 4 * (height + i), static_cast<uint32_t>(rows[i].size()));
        d.insert(d.end(), rows[i].begin(), rows[i].end());
        // Offsets count from the start of the file. A first row of 5 bytes at 528 puts the second
        // at 533.
        offset += static_cast<uint32_t>(rows[i].size());
    }
    return d;
}

codec_image read(const std::vector<uint8_t> &bytes, int expected_status)
{
    codec_image image;
    init_codec_image(&image);
    // Set after init_codec_image, so that the initialisation cannot undo it.
    image.rows_aligned = 1;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
    // caller therefore carries on after a mismatch.
    EXPECT_EQ(read_sgi_mem(bytes, &image), expected_status);
    EXPECT_EQ(get_last_image_error(), expected_status);
    if (expected_status != 0) {
        EXPECT_TRUE(image.pixels.empty());
    }
    return image;
}

}  // namespace

TEST(SgiReader, ChannelsFillTheirBytes)
{
    // 1 x 1 verbatim, channel values 10, 20, 30, 40.
    struct Row {
        uint16_t channels;
        uint8_t bpp;
        std::vector<uint8_t> pixel;
    };
    // The file holds red, green, blue, alpha as 10, 20, 30, 40. The record turns the colours round
    // to blue, green, red, keeps alpha last, and drops the second channel of a gray file with
    // alpha.
    const Row rows[] = {
        {1, 8, {10}},
        {2, 8, {10}},
        {3, 24, {30, 20, 10}},
        {4, 32, {30, 20, 10, 40}},
    };
    for (const auto &r : rows) {
        std::vector<uint8_t> d = header(0, 3, 1, 1, r.channels);
        // With a single pixel each channel plane is one byte, so the planes are simply consecutive
        // bytes.
        for (unsigned c = 0; c < r.channels; ++c)
            d.push_back(static_cast<uint8_t>(10 * (c + 1)));
        codec_image image = read(d, 0);
        EXPECT_EQ(image.bits_per_pixel, r.bpp) << r.channels;
        EXPECT_EQ(std::vector<uint8_t>(image.row(0), image.row(0) + r.pixel.size()), r.pixel);
        if (r.bpp == 8) {
            EXPECT_EQ(image.palette[200 * image.palette_entry_size], 200);
        }
    }
}

TEST(SgiReader, DimensionOneReadsOneRow)
{
    // The header claims 500 rows, but dimension 1 means one row, and three bytes are then enough.
    std::vector<uint8_t> d = header(0, 1, 3, 500, 1);
    d.insert(d.end(), {7, 8, 9});
    codec_image image = read(d, 0);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.row(0)[2], 9);
}

// The low seven bits of a control byte are a count. With the high bit set that many literals
// follow, with it clear the next byte is repeated, and 0 closes the row. So 3, 5 gives three
// fives, 0x81 one literal and 0x84 four.
TEST(SgiReader, RunLengthRows)
{
    // Row 0: run of 3 x 5, literal 6; row 1: literal 1 2 3 4. Bottom row first.
    codec_image image = read(rle_file(4, {{3, 5, 0x81, 6, 0}, {0x84, 1, 2, 3, 4, 0}}), 0);
    EXPECT_EQ(std::vector<uint8_t>(image.row(0), image.row(0) + 4), (std::vector<uint8_t>{5, 5, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(image.row(1), image.row(1) + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(SgiReader, RefusesBadHeadersAndBrokenData)
{
    std::vector<uint8_t> two_bytes = header(0, 3, 1, 1, 1);
    two_bytes[3] = 2;
    // Two bytes are enough for one two-byte sample, so the refusal cannot come from missing data.
    two_bytes.insert(two_bytes.end(), {0, 0});
    std::vector<uint8_t> colour_map = header(0, 3, 1, 1, 1);
    put32(colour_map, 104, 1);
    colour_map.push_back(0);
    std::vector<uint8_t> bad_magic = header(0, 3, 1, 1, 1);
    bad_magic[1] = 0;
    bad_magic.push_back(0);
    std::vector<uint8_t> table_out = rle_file(2, {{2, 9, 0}});
    put32(table_out, 512, 100000);  // row offset past the data
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        int status;
    };
    // The run-length cases overrun in different ways: a run of 3 in a row of 2, 0x83 with three
    // literals for the same width, and 0x84, whose four literals would fit the row but have just
    // three bytes left.
    const Row rows[] = {
        {"short header", std::vector<uint8_t>(100, 0), codec_read_error},
        {"bad magic", bad_magic, codec_unsupported},
        {"two bytes per channel", two_bytes, codec_unsupported},
        {"colour map", colour_map, codec_unsupported},
        {"five channels",
         [] {
             auto d = header(0, 3, 1, 1, 5);
             // All five samples are present, which leaves the channel count as the reason.
             d.resize(517);
             return d;
         }(),
         codec_bad_bits_per_pixel},
        {"verbatim cut short",
         [] {
             auto d = header(0, 3, 4, 4, 3);
             // 4 x 4 x 3 needs 48 bytes; one is missing.
             d.resize(512 + 47);
             return d;
         }(),
         codec_read_error},
        {"verbatim size lie", header(0, 3, 0xFFFF, 0xFFFF, 4), codec_read_error},
        {"tables cut short",
         [] {
             auto d = header(1, 3, 4, 4, 3);
             // Four rows of three channels need 12 offsets and 12 lengths, 96 bytes; again one is
             // missing.
             d.resize(512 + 95);
             return d;
         }(),
         codec_read_error},
        {"row without closing 0", rle_file(2, {{2, 9, 7}}), codec_unsupported},
        {"empty row", rle_file(2, {{}}), codec_unsupported},
        {"run past the row", rle_file(2, {{3, 9, 0}}), codec_corrupt_file},
        {"literal past the row", rle_file(2, {{0x83, 1, 2, 3, 0}}), codec_corrupt_file},
        {"literal past the row's bytes", rle_file(4, {{0x84, 1, 2, 0}}), codec_corrupt_file},
        {"row offset past the data", table_out, codec_read_error},
        {"zero width",
         [] {
             auto d = header(0, 3, 0, 4, 1);
             d.resize(600);
             return d;
         }(),
         codec_bad_size},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        read(r.bytes, r.status);
    }
    codec_image image;
    init_codec_image(&image);
    EXPECT_EQ(read_sgi_file("/nonexistent/x.rgb", &image), codec_cannot_open);
    // The file is missing as well, yet the absent record is what gets reported.
    EXPECT_EQ(read_sgi_file("/nonexistent/x.rgb", nullptr), codec_no_record);
}

TEST(SgiWriter, HeaderPlanesAndSize)
{
    TempDir dir;
    const Picture p = test_pattern(5, 3);
    // A path of 100 characters: the name keeps its first 79.
    std::string path = dir.file("");
    // The 4 leaves room for the extension. The folder's path must have at most 96 characters for
    // the subtraction to work.
    path += std::string(100 - path.size() - 4, 'n') + ".rgb";
    ASSERT_EQ(path.size(), 100u);
    ASSERT_EQ(write_image_file(path.c_str(), IMAGELIB_FORMAT_SGI, 5, 3, p.planes.data()), 1);
    EXPECT_EQ(get_last_image_error(), 0);
    const auto bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 512u + 3u * 5u * 3u);
    // In order: magic 474, verbatim storage, one byte per sample, dimension 3, sizes 5, 3 and 3,
    // then the smallest and largest sample value, 0 and 255.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20),
              (std::vector<uint8_t>{1, 218, 0, 1, 0, 3, 0, 5, 0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 255}));
    // The string is read up to the first 0 byte, so equality also proves that a 0 follows the 79
    // characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + 24)), path.substr(0, 79));
    // Red plane, bottom row first.
    EXPECT_EQ(bytes[512], p.planes[2 * 5]);
    // Green starts after 15 red bytes, and its last byte is the right end of the top row, index 4
    // of the green plane.
    EXPECT_EQ(bytes[512 + 15 + 14], p.planes[15 + 4]);

    // The call still returns 1 for a path that cannot be opened; the last error tells of the
    // failure.
    EXPECT_EQ(write_image_file("/nonexistent/dir/x.rgb", IMAGELIB_FORMAT_SGI, 5, 3, p.planes.data()), 1);
    EXPECT_EQ(get_last_image_error(), codec_cannot_open);
}

TEST(SgiWriter, PeersReadOurFilesToTheSamePixels)
{
    TempDir dir;
    for (auto [w, h] : {std::pair{13, 5}, std::pair{1, 1}, std::pair{40, 2}}) {
        const Picture p = test_pattern(w, h);
        const std::string out = dir.file("peer.rgb");
        ASSERT_EQ(write_image_file(out.c_str(), IMAGELIB_FORMAT_SGI, w, h, p.planes.data()), 1);
        // Each command ends where the output path belongs, after ppm: or after the redirection, so
        // the path can be appended to either.
        for (const std::string &tool : {"convert sgi:" + out + " -strip -depth 8 ppm:", "sgitopnm " + out + " >"}) {
            ASSERT_TRUE(run(tool + dir.file("back.ppm"))) << tool;
            const Picture back = load_reference(dir.path() / "back.ppm");
            EXPECT_EQ(back.planes, p.planes) << tool << " " << w << "x" << h;
        }
        Picture ours;
        ASSERT_EQ(read_picture(out, ours), 1);
        EXPECT_EQ(ours.planes, p.planes);
    }
}

TEST(SgiWriter, PaletteAndAlphaRecords)
{
    TempDir dir;
    struct Row {
        uint8_t bpp;
        bool gray;
        uint16_t z;
        size_t size;
    };
    // A plane has 3 x 2 = 6 bytes. A gray palette needs one plane, a coloured one three, and
    // 32-bit pixels four.
    const Row rows[] = {{8, true, 1, 512 + 6}, {4, false, 3, 512 + 18}, {32, false, 4, 512 + 24}};
    for (const auto &r : rows) {
        codec_image image;
        init_codec_image(&image);
        image.width = 3;
        image.height = 2;
        image.bits_per_pixel = r.bpp;
        image.rows_aligned = 1;
        // Size and depth must be set first, because the allocation depends on them; the palette
        // filled below exists just afterwards.
        ASSERT_EQ(allocate_codec_image(&image), 0);
        for (unsigned i = 0; i < image.palette_count; ++i)
            for (unsigned c = 0; c < 3; ++c)
                image.palette[i * 4 + c] = static_cast<uint8_t>(r.gray ? i : i * 10 + c);
        for (auto &b : image.pixels)
            b = 0x21;
        const std::string out = dir.file("p.rgb");
        ASSERT_EQ(write_sgi_file(out.c_str(), image), 0);
        const auto bytes = read_file(out);
        ASSERT_EQ(bytes.size(), r.size) << int(r.bpp);
        // Bytes 11 and 5 are the low halves of the channel count and of the dimension.
        EXPECT_EQ(bytes[11], r.z);
        EXPECT_EQ(bytes[5], r.gray ? 2 : 3);
        if (r.bpp == 8) {
            EXPECT_EQ(bytes[512], 0x21);
        }
        if (r.bpp == 4) {  // index 2 (high nibble of 0x21): R = 22, G = 21, B = 20
            EXPECT_EQ(bytes[512], 22);
            EXPECT_EQ(bytes[512 + 6], 21);
            EXPECT_EQ(bytes[512 + 12], 20);
        }
        if (r.bpp == 32) {
            EXPECT_EQ(bytes[512 + 18], 0x21);  // alpha plane
        }
    }
}
