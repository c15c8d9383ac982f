// Type-8 and Type-6 conversion, the geometry file and ".bin" files through
// read_image_file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../../../tools/lib/bilevel_samples.h"
#include "imagelib.h"
#include "support/testing.h"
#include "tiff_oracle.h"
#include "type8/grp4.h"
#include "type8/type8.h"
#include "type8/type8_internal.h"

using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

// A caller-owned encoder buffer, freed at the end of the scope.
struct Encoded {
    // Starts as null because the encoders take its address, release the buffer they find there and
    // store a new one. What it holds must therefore be null or come from malloc.
    unsigned char *data = nullptr;
    int length = 0;
    ~Encoded() { std::free(data); }
    // Copies the result, so it can be compared or kept after the buffer is gone. With null data
    // and length 0 it is an empty vector.
    Bytes bytes() const { return Bytes(data, data + length); }
};

// The decoders return a pointer into a slot that a later call of the same type refills, so results
// are copied at once. The callers do not free it. Null becomes an empty vector, which turns a
// failed decode into a plain mismatch.
Bytes gray_copy(const unsigned char *gray, int width, int height)
{
    if (!gray)
        return {};
    return Bytes(gray, gray + static_cast<size_t>(width) * height);
}

// A gray image with values all over 0..255 (so thresholding matters).
Bytes gray_pattern(int width, int height, uint32_t seed)
{
    // The product is formed in size_t, so large sizes do not overflow an int.
    Bytes g(static_cast<size_t>(width) * height);
    uint32_t s = seed;
    for (auto &v : g)
        v = static_cast<uint8_t>(lumora::samples::next_random(s));
    return g;
}

// The tests' own model of what a round trip must return, kept apart from the encoders: 129 and
// above become 255, 128 and below become 0.
Bytes thresholded(const Bytes &gray)
{
    Bytes t(gray.size());
    for (size_t i = 0; i < gray.size(); ++i)
        t[i] = gray[i] > 128 ? 255 : 0;
    return t;
}

}  // namespace

// One byte is one row at width 8: 0xFF gives eight pixels of 255 and 0x00 eight of 0. Encoding
// that picture has to give the two bytes back.
TEST(Type8Uncompressed, DecodesAndEncodesTheBitsOneIsWhite)
{
    const Bytes data = {0xFF, 0x00};
    const Bytes gray = gray_copy(decode_type8_uncompressed(data.data(), 2, 8, 2), 8, 2);
    Bytes expected(8, 255);
    expected.insert(expected.end(), 8, 0);
    EXPECT_EQ(gray, expected);

    Encoded out;
    ASSERT_EQ(encode_type8_uncompressed(gray.data(), 8, 2, &out.data, &out.length), 1);
    EXPECT_EQ(out.bytes(), data);
}

TEST(Type8, ThresholdIsAbove128InBothForms)
{
    // One row: 128, 129, 0, 255, 127, 200, 128, 129.
    const Bytes gray = {128, 129, 0, 255, 127, 200, 128, 129};
    Encoded plain, g4;
    // The values sit on both sides of the limit. 129, 255, 200 and 129 are white, at positions 1,
    // 3, 5 and 7; the two 128s count as black.
    ASSERT_EQ(encode_type8_uncompressed(gray.data(), 8, 1, &plain.data, &plain.length), 1);
    EXPECT_EQ(plain.bytes(), Bytes{0b01010101});  // 1 is white

    ASSERT_EQ(encode_type8_g4(gray.data(), 8, 1, &g4.data, &g4.length), 1);
    Bytes packed(1);
    int n = 0;
    // Decoded with grp4decomp and not decode_type8_g4, to see the raw bits before a polarity is
    // applied to them.
    ASSERT_EQ(grp4decomp(g4.data, g4.length, 8, 1, packed.data(), 1, &n), GRP4_OK);
    EXPECT_EQ(packed, Bytes{0b10101010});  // 1 is black: the same picture, inverted bits
}

// Both forms round-trip every width to the thresholded image, the padding of
// rows included, and the two forms carry opposite bits for the same picture.
class Type8RoundTrip : public ::testing::TestWithParam<int> {};

// Encodes one image in both forms, decodes each, then compares the packed bits themselves and last
// reads the same data as Type-6.
TEST_P(Type8RoundTrip, GivesBackTheThresholdedImage)
{
    const int width = GetParam(), height = 37;
    const Bytes gray = gray_pattern(width, height, 11u + static_cast<uint32_t>(width));
    const Bytes expected = thresholded(gray);
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;

    Encoded plain, g4;
    ASSERT_EQ(encode_type8_uncompressed(gray.data(), width, height, &plain.data, &plain.length), 1);
    // ASSERT, because the loop below indexes plain.data up to this many bytes.
    ASSERT_EQ(static_cast<size_t>(plain.length), stride * height);
    EXPECT_EQ(gray_copy(decode_type8_uncompressed(plain.data, plain.length, width, height), width, height), expected);

    ASSERT_EQ(encode_type8_g4(gray.data(), width, height, &g4.data, &g4.length), 1);
    EXPECT_EQ(gray_copy(decode_type8_g4(g4.data, g4.length, width, height), width, height), expected);

    Bytes packed(stride * height);
    int n = 0;
    ASSERT_EQ(grp4decomp(g4.data, g4.length, width, height, packed.data(), static_cast<int>(packed.size()), &n),
              GRP4_OK);
    // Ones for the bits of a row's last byte that are pixels. Width 9 leaves one: 0xFF << 7 is
    // 0x7F80, cut to 0x80. A multiple of 8 needs its own branch, since a shift by 8 would leave 0
    // after the cut.
    const uint8_t pad_mask = static_cast<uint8_t>(width % 8 ? 0xFF << (8 - width % 8) : 0xFF);
    for (size_t i = 0; i < packed.size(); ++i) {
        const uint8_t mask = (i % stride == stride - 1) ? pad_mask : 0xFF;
        // ~ works on int, hence the cast back to a byte. The mask is needed because padding is 0
        // in both forms: inverting the uncompressed byte alone would turn its padding into ones.
        ASSERT_EQ(packed[i], static_cast<uint8_t>(~plain.data[i] & mask)) << "byte " << i;
        ASSERT_EQ(plain.data[i] & ~mask, 0) << "padding bits of byte " << i;
    }

    // Type-6: the uncompressed form has the opposite polarity, the Group 4
    // form the same.
    Bytes inverted(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        inverted[i] = static_cast<uint8_t>(255 - expected[i]);
    // The bytes made by the Type-8 encoder are read as Type-6, where a 1 bit is black, so the
    // picture comes out as the negative.
    EXPECT_EQ(gray_copy(decode_type6_uncompressed(plain.data, plain.length, width, height), width, height), inverted);
    EXPECT_EQ(gray_copy(decode_type6_g4(g4.data, g4.length, width, height), width, height), expected);
}

// 7 and 15 leave one padding bit, 1 and 9 leave seven, and 8, 64 and 1728 leave none.
INSTANTIATE_TEST_SUITE_P(Widths, Type8RoundTrip, ::testing::Values(1, 7, 8, 9, 15, 64, 1728));

TEST(Type8, LibtiffSeesTheSamePictureInBothForms)
{
    // Uncompressed Type-8 data is a min-is-black bilevel image, the Group 4
    // form a min-is-white one; libtiff's RGBA reader must see the same pixels.
    type8_testing::quiet_libtiff();
    TempDir dir;
    // 203 pixels take 26 bytes with 5 padding bits, so a reader that took padding for pixels would
    // get the rows wrong.
    const int width = 203, height = 41;
    const Bytes gray = gray_pattern(width, height, 5);
    Encoded plain, g4;
    ASSERT_EQ(encode_type8_uncompressed(gray.data(), width, height, &plain.data, &plain.length), 1);
    ASSERT_EQ(encode_type8_g4(gray.data(), width, height, &g4.data, &g4.length), 1);
    type8_testing::write_raw_tiff(dir.file("plain.tif"), plain.bytes(), width, height, COMPRESSION_NONE,
                                  PHOTOMETRIC_MINISBLACK);
    type8_testing::write_raw_tiff(dir.file("g4.tif"), g4.bytes(), width, height, COMPRESSION_CCITTFAX4,
                                  PHOTOMETRIC_MINISWHITE);
    const auto a = type8_testing::libtiff_black_pixels(dir.file("plain.tif"));
    const auto b = type8_testing::libtiff_black_pixels(dir.file("g4.tif"));
    // Has to hold before the loop below, which indexes both by the same i.
    ASSERT_EQ(a.size(), gray.size());
    EXPECT_EQ(a, b);
    // a equal to b would also hold if both forms were wrong in the same way, so the pixels are
    // checked against the source as well.
    for (size_t i = 0; i < gray.size(); ++i)
        ASSERT_EQ(a[i], gray[i] <= 128) << i;

    // And a Group 4 strip written by libtiff decodes to the same gray image.
    Bytes packed(((width + 7) / 8) * height);
    // Packs straight from the gray pixels, without the library's encoders, so that the check below
    // depends on libtiff's stream and our decoder alone. 1 is black, as libtiff_encode_g4 expects.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (gray[static_cast<size_t>(y) * width + x] <= 128)
                packed[y * ((width + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    const Bytes theirs = type8_testing::libtiff_encode_g4(dir.file("theirs.tif"), packed, width, height);
    EXPECT_EQ(gray_copy(decode_type8_g4(theirs.data(), static_cast<int>(theirs.size()), width, height), width, height),
              thresholded(gray));
}

// The two forms differ on purpose. Rows that the data does not reach come out as zero bits would
// read: black in the uncompressed form, white in the Group 4 form.
TEST(Type8, ShortDataLeavesBlackRowsAndEarlyEofbWhiteRows)
{
    // 10 bytes for an 8 x 16 image: rows 10 to 15 are black.
    Bytes data(10);
    // Ten different bytes, 0x0F to 0x18, so that a row decoded in the wrong place shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x0F + i);
    const Bytes gray = gray_copy(decode_type8_uncompressed(data.data(), 10, 8, 16), 8, 16);
    ASSERT_EQ(gray.size(), 128u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            // Bit 7 is the leftmost pixel. Row 0 holds 0x0F, so its pixels 0 to 3 are 0 and 4 to 7
            // are 255.
            const int expected = y < 10 ? ((data[y] >> (7 - x)) & 1 ? 255 : 0) : 0;
            ASSERT_EQ(gray[y * 8 + x], expected) << x << "," << y;
        }

    // A stream whose EOFB comes after 5 rows of a 16-row image.
    const Bytes five = gray_pattern(8, 5, 3);
    Encoded g4;
    ASSERT_EQ(encode_type8_g4(five.data(), 8, 5, &g4.data, &g4.length), 1);
    // The stream was coded for 5 rows but is decoded with height 16: this gives an image, not an
    // error.
    const Bytes tall = gray_copy(decode_type8_g4(g4.data, g4.length, 8, 16), 8, 16);
    ASSERT_EQ(tall.size(), 128u);
    const Bytes top = thresholded(five);
    EXPECT_TRUE(std::equal(top.begin(), top.end(), tall.begin()));
    for (size_t i = top.size(); i < tall.size(); ++i)
        ASSERT_EQ(tall[i], 255) << i;

    // Extra data is ignored.
    Bytes longer = {0xF0, 0x0F, 0xAA, 0x55};
    // The length passed is 4 although an 8 x 1 image uses 1 byte. The result shows 0xF0 alone:
    // four white pixels, then four black.
    EXPECT_EQ(gray_copy(decode_type8_uncompressed(longer.data(), 4, 8, 1), 8, 1),
              (Bytes{255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(Type8, NoisyImagesGrowTheStreamBuffer)
{
    // A one-pixel checkerboard codes to about three times its packed size.
    const int width = 512, height = 64;
    Bytes gray(static_cast<size_t>(width) * height);
    // The values are 0 and 255 only, so thresholding changes nothing and the decoded image can be
    // compared with gray itself.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gray[static_cast<size_t>(y) * width + x] = ((x + y) & 1) ? 0 : 255;
    Encoded g4;
    ASSERT_EQ(encode_type8_g4(gray.data(), width, height, &g4.data, &g4.length), 1);
    // The packed image is 64 x 64 = 4096 bytes, so the stream has to pass 8192, and a buffer of
    // the packed size would be too small.
    EXPECT_GT(g4.length, 2 * (width / 8) * height);
    EXPECT_EQ(gray_copy(decode_type8_g4(g4.data, g4.length, width, height), width, height), gray);

    // The caller's previous buffer is released by the next call (a leak here
    // would show under the sanitizer).
    ASSERT_EQ(encode_type8_g4(gray.data(), width, height, &g4.data, &g4.length), 1);
    ASSERT_EQ(encode_type8_uncompressed(gray.data(), width, height, &g4.data, &g4.length), 1);
    EXPECT_EQ(g4.length, (width / 8) * height);
}

// The decoders answer bad input with null; the encoders answer with 0 and also clear the caller's
// buffer and length.
TEST(Type8, BadInputGivesNoImage)
{
    const Bytes data = {0x00, 0x00};
    const Bytes corrupt = {0x60, 0x00};  // VR1 past the width of 8
    struct Row {
        const char *name;
        unsigned char *result;
    };
    // The decoders run while this table is built and the pointers are only compared with null, so
    // it does not matter that the calls share a slot. The huge geometry is 2^40 pixels, beyond
    // what an int can count. The truncated stream has eight white rows where nine are asked for.
    const Row rows[] = {
        {"width 0", decode_type8_uncompressed(data.data(), 2, 0, 1)},
        {"height 0", decode_type8_g4(data.data(), 2, 8, 0)},
        {"negative length", decode_type8_uncompressed(data.data(), -1, 8, 1)},
        {"huge geometry", decode_type8_uncompressed(data.data(), 2, 1 << 20, 1 << 20)},
        {"corrupt stream", decode_type8_g4(corrupt.data(), 2, 8, 2)},
        {"truncated stream", decode_type8_g4(Bytes{0xFF}.data(), 1, 8, 9)},
        {"type-6 corrupt stream", decode_type6_g4(corrupt.data(), 2, 8, 2)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.result, nullptr) << row.name;

    Encoded out;
    // Stands for the result of an earlier call. It comes from malloc because the encoder frees it.
    out.data = static_cast<unsigned char *>(std::malloc(4));
    EXPECT_EQ(encode_type8_g4(nullptr, 8, 1, &out.data, &out.length), 0);
    EXPECT_EQ(out.data, nullptr);  // the held buffer is released even on failure
    EXPECT_EQ(out.length, 0);
    // out.data is null by now, so this failure is met with no buffer held.
    EXPECT_EQ(encode_type8_uncompressed(data.data(), -3, 1, &out.data, &out.length), 0);

    // A Type-8 record's line length and count are 16-bit: wider images are
    // refused with a line saying so, not cut.
    const Bytes wide(70000, 255);
    // Both encoders have the same signature, so the list is one of function pointers and one body
    // serves both.
    for (auto encode : {encode_type8_uncompressed, encode_type8_g4}) {
        ::testing::internal::CaptureStderr();
        // The capture started above has to be ended by GetCapturedStderr before the next pass
        // starts another.
        EXPECT_EQ(encode(wide.data(), 70000, 1, &out.data, &out.length), 0);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                      "image of 70000 x 1 pixels: a Type-8 record holds at most 65535 x 65535"),
                  std::string::npos);
    }
}

// As the table shows, each of the three values is the first thing on a line that is not blank, and
// the rest of that line is ignored. Values with no line left for them become 0. A bad value fails
// the whole read.
TEST(Type8Geometry, ReadsValuesByTheLineRule)
{
    struct Row {
        const char *name;
        std::string text;
        int status;
        // Expected contents afterwards. 7, 7, 7 goes with the errors: the caller's variables keep
        // their preset, even if an earlier line was good.
        int values[3];
    };
    const Row rows[] = {
        {"three lines", "1\n512\n256\n", TYPE8_GEOMETRY_OK, {1, 512, 256}},
        {"only the compression", "0", TYPE8_GEOMETRY_OK, {0, 0, 0}},
        {"empty file", "", TYPE8_GEOMETRY_OK, {0, 0, 0}},
        {"blanks, empty lines, CRLF, rest of line ignored",
         "  \n\n 1 junk 9\r\n\t+512\r\n256 px",
         TYPE8_GEOMETRY_OK,
         {1, 512, 256}},
        {"signed values", "-1\n-20\n+30\n", TYPE8_GEOMETRY_OK, {-1, -20, 30}},
        {"two values on one line", "1 512\n256\n", TYPE8_GEOMETRY_OK, {1, 256, 0}},
        {"letters", "x\n512\n256\n", TYPE8_GEOMETRY_INPUT_ERROR, {7, 7, 7}},
        {"letters on a later line", "1\nwide\n256\n", TYPE8_GEOMETRY_INPUT_ERROR, {7, 7, 7}},
        {"sign without digits", "1\n-\n", TYPE8_GEOMETRY_INPUT_ERROR, {7, 7, 7}},
        {"outside int", "1\n99999999999\n5\n", TYPE8_GEOMETRY_INPUT_ERROR, {7, 7, 7}},
        {"4096 bytes", "1\n8\n2\n" + std::string(4090, ' '), TYPE8_GEOMETRY_OK, {1, 8, 2}},
        {"larger than 4096 bytes: not a geometry file",
         "1\n8\n2\n" + std::string(4091, ' '),
         TYPE8_GEOMETRY_INPUT_ERROR,
         {7, 7, 7}},
    };
    TempDir dir;
    for (const auto &row : rows) {
        // The text goes to sig.txt while the read below names sig.bin: the reader works out the
        // name of the geometry file from that of the image.
        write_file(dir.path() / "sig.txt", Bytes(row.text.begin(), row.text.end()));
        int v[3] = {7, 7, 7};
        EXPECT_EQ(read_type8_geometry(dir.file("sig.bin").c_str(), &v[0], &v[1], &v[2]), row.status) << row.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v[k], row.values[k]) << row.name << " value " << k;
    }
    // Only regular files are read: a named pipe would block for ever.
    ASSERT_EQ(::mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
    // POSIX lets a directory be opened for reading, so a successful open alone would not turn this
    // one away.
    std::filesystem::create_directory(dir.path() / "folder.txt");
    // These are image names; what exists or is missing is the .txt beside each.
    for (const char *name : {"missing.bin", "pipe.bin", "folder.bin"}) {
        int v[3];
        EXPECT_EQ(read_type8_geometry(dir.file(name).c_str(), &v[0], &v[1], &v[2]), TYPE8_GEOMETRY_OPEN_FAILED) << name;
    }
}

TEST(Type8Geometry, WritesThreeLinesBesideTheImage)
{
    TempDir dir;
    ASSERT_EQ(write_type8_geometry(dir.file("sig.bin").c_str(), 1, 512, 256), TYPE8_GEOMETRY_OK);
    const Bytes text = read_file(dir.path() / "sig.txt");
    // The order in the file is compression, width, height, one to a line, with a newline after the
    // last as well.
    EXPECT_EQ(std::string(text.begin(), text.end()), "1\n512\n256\n");
    int c = 0, w = 0, h = 0;
    ASSERT_EQ(read_type8_geometry(dir.file("sig.bin").c_str(), &c, &w, &h), TYPE8_GEOMETRY_OK);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);

    // Missing folders are not created; the write reports that it could not open the file.
    EXPECT_EQ(write_type8_geometry(dir.file("no/such/folder/sig.bin").c_str(), 0, 1, 1), TYPE8_GEOMETRY_OPEN_FAILED);

    struct Row {
        const char *bin;
        const char *txt;
    };
    // Just the last extension of the last path part is replaced, in upper or lower case.
    // "a.v1/sig" has its dot in a folder name, so .txt is appended and the folder keeps its name.
    const Row names[] = {
        {"a/sig.bin", "a/sig.txt"}, {"sig", "sig.txt"},         {"a.v1/sig", "a.v1/sig.txt"},
        {"x.tar.bin", "x.tar.txt"}, {"a/sig.BIN", "a/sig.txt"},
    };
    for (const auto &row : names)
        EXPECT_EQ(imagelib::type8::geometry_path(row.bin), row.txt) << row.bin;
}

TEST(Type8Files, WritesTheImageAndItsGeometryForBothForms)
{
    TempDir dir;
    const int width = 21, height = 5;
    const Bytes gray = gray_pattern(width, height, 7);
    // Both passes use the same sig.bin, so the second has to replace the image and the geometry of
    // the first.
    for (int compression : {TYPE8_UNCOMPRESSED, TYPE8_GROUP4}) {
        SCOPED_TRACE(compression);
        const std::string bin = dir.file("sig.bin");
        ASSERT_EQ(write_type8_files(bin.c_str(), gray.data(), width, height, compression, nullptr), TYPE8_GEOMETRY_OK);
        // -1 is neither form, so a read that left c alone would not pass the comparison below.
        int c = -1, w = 0, h = 0;
        ASSERT_EQ(read_type8_geometry(bin.c_str(), &c, &w, &h), TYPE8_GEOMETRY_OK);
        EXPECT_EQ(c, compression);
        // read_image_file takes no geometry argument, so it has to be set before the call. Mind
        // the order: here compression comes last, while read_type8_geometry gives it first.
        set_bin_image_params(w, h, c);
        int rw = 0, rh = 0;
        unsigned char *planes = nullptr;
        ASSERT_EQ(read_image_file(bin.c_str(), &rw, &rh, &planes), 1);
        // Compares the first plane; GivesThreeEqualPlanesOfTheGeometrySet covers the other two.
        EXPECT_EQ(Bytes(planes, planes + gray.size()), thresholded(gray));
    }
    // An image the encoders refuse writes neither file.
    const Bytes wide(70000, 0);
    ::testing::internal::CaptureStderr();
    // 70000 is over the 65535 limit of a record, and the compression 2 of the next call is neither
    // form. Both calls run under the capture, which keeps their messages out of the output.
    EXPECT_EQ(write_type8_files(dir.file("wide.bin").c_str(), wide.data(), 70000, 1, 1, nullptr), TYPE8_ENCODE_FAILED);
    EXPECT_EQ(write_type8_files(dir.file("odd.bin").c_str(), gray.data(), width, height, 2, nullptr),
              TYPE8_ENCODE_FAILED);
    ::testing::internal::GetCapturedStderr();
    // Encoding comes before the files are created, so a refused image cannot leave a geometry file
    // without its image.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "wide.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "wide.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "odd.txt"));
}

TEST(ReadImageFileBin, GivesThreeEqualPlanesOfTheGeometrySet)
{
    TempDir dir;
    const int width = 12, height = 3;
    // Nothing but 0 and 255, so the planes can be compared with gray directly. 12 pixels take 2
    // bytes with 4 padding bits, so rows do not end on a byte boundary.
    const Bytes gray = {0,   255, 0,   255, 0,   255, 0, 255, 0, 255, 0,   255,  //
                        255, 255, 255, 255, 255, 255, 0, 0,   0, 0,   255, 255,  //
                        0,   0,   0,   0,   0,   0,   0, 0,   0, 0,   0,   0};
    Encoded plain, g4;
    ASSERT_EQ(encode_type8_uncompressed(gray.data(), width, height, &plain.data, &plain.length), 1);
    ASSERT_EQ(encode_type8_g4(gray.data(), width, height, &g4.data, &g4.length), 1);
    write_file(dir.path() / "plain.bin", plain.bytes());
    // The upper-case extension checks that ".bin" is recognised without regard to case.
    write_file(dir.path() / "g4.BIN", g4.bytes());
    write_file(dir.path() / "bad.bin", {0x60, 0x00});  // VR1 past the width

    for (int compression : {0, 1}) {
        set_bin_image_params(width, height, compression);
        const std::string path = dir.file(compression ? "g4.BIN" : "plain.bin");
        int w = 0, h = 0;
        unsigned char *planes = nullptr;
        ASSERT_EQ(read_image_file(path.c_str(), &w, &h, &planes), 1) << compression;
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        ASSERT_NE(planes, nullptr);
        const size_t n = gray.size();
        // The planes follow one another in a single block of 3 * n bytes, here 3 x 36, and are not
        // interleaved by pixel.
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_EQ(Bytes(planes + plane * n, planes + (plane + 1) * n), gray)
                << "compression " << compression << " plane " << plane;
    }

    // A compression type other than 0 or 1, a corrupt stream and a missing
    // geometry give a negative status and no image.
    struct Row {
        const char *name;
        const char *file;
        int width, height, compression;
    };
    const Row bad[] = {
        {"compression 2", "plain.bin", width, height, 2},
        {"compression -1", "plain.bin", width, height, -1},
        {"corrupt Group 4 stream", "bad.bin", width, height, 1},
        {"width 0", "g4.BIN", 0, 0, 1},
    };
    // The geometry is set anew for each row, because the parameters stay in force from one read to
    // the next.
    for (const auto &row : bad) {
        set_bin_image_params(row.width, row.height, row.compression);
        int w = 5, h = 5;
        unsigned char sentinel = 0;
        // Starts at a real address, as w and h start at 5, so that the zeros and the null below
        // prove that the failing call cleared all three.
        unsigned char *planes = &sentinel;
        EXPECT_LT(read_image_file(dir.file(row.file).c_str(), &w, &h, &planes), 0) << row.name;
        EXPECT_EQ(w, 0) << row.name;
        EXPECT_EQ(h, 0) << row.name;
        EXPECT_EQ(planes, nullptr) << row.name;
    }
}

TEST(Type8, CrashersFromFuzzingAreRefused)
{
    // Files named MODE_WIDTHxHEIGHT_anything under tests/data/crashers/type8,
    // MODE 0 uncompressed or 1 Group 4; each must decode or fail cleanly.
    const auto dir = lumora::testing::data_path("crashers/type8");
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no crashers";
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        int mode = 0, width = 0, height = 0;
        // All three numbers have to be found: 1_8x16_a reads as mode 1, width 8, height 16. A
        // stray file with another kind of name fails the test instead of being skipped.
        ASSERT_EQ(std::sscanf(name.c_str(), "%d_%dx%d", &mode, &width, &height), 3) << name;
        const Bytes data = read_file(entry.path());
        const uint8_t *gray = nullptr;
        // Goes through the internal entry point, which takes the mode as an argument, so one call
        // serves both forms.
        EXPECT_LE(imagelib::type8::decode_type8(data.data(), static_cast<int>(data.size()), width, height, mode, &gray),
                  0)
            << name;
    }
}

TEST(Type8, Type6ResultsHaveTheirOwnSlots)
{
    const Bytes data = {0xF0};
    // Keeps the decoder's pointer itself, not a copy, because the test is about whether that
    // memory survives later calls.
    const unsigned char *six = decode_type6_uncompressed(data.data(), 1, 8, 1);
    ASSERT_NE(six, nullptr);
    const Bytes before = gray_copy(six, 8, 1);
    // Type-8 calls refill only the Type-8 slot.
    ASSERT_NE(decode_type8_uncompressed(Bytes{0x0F}.data(), 1, 8, 1), nullptr);
    // This stream is one white row with its EOFB. It decodes to eight pixels of 255, so a slot
    // shared with Type-6 would change the first four pixels behind six.
    ASSERT_NE(decode_type8_g4(Bytes{0x80, 0x08, 0x00, 0x80}.data(), 4, 8, 1), nullptr);
    EXPECT_EQ(gray_copy(six, 8, 1), before);
    // A 1 bit is black in uncompressed Type-6 data, so 0xF0 gives four pixels of 0 and then four
    // of 255.
    EXPECT_EQ(before, (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
}
