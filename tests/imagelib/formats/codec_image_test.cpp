// The codec image record: allocation, copies, expansion, packing, the status
// texts and the reader dispatch.
#include <gtest/gtest.h>

#include "formats/codec_image.h"
#include "imagelib.h"
#include "support/testing.h"

using namespace imagelib;

namespace {

// Fills in the fields that allocate_codec_image reads before calling it, since stride, palette
// size and buffers are derived from them. A palette of 0 leaves the count to the allocation, which
// takes the full 256, 16 or 2 entries for 8, 4 or 1 bits. The check is an EXPECT because gtest's
// ASSERT macros can't be used in a function that returns a value.
codec_image make(uint32_t w, uint32_t h, uint8_t bpp, int32_t aligned = 0, uint16_t palette = 0)
{
    codec_image image;
    init_codec_image(&image);
    image.width = w;
    image.height = h;
    image.bits_per_pixel = bpp;
    image.rows_aligned = aligned;
    image.palette_count = palette;
    EXPECT_EQ(allocate_codec_image(&image), codec_ok);
    return image;
}

}  // namespace

TEST(AllocateCodecImage, StrideAndPaletteFollowTheLayoutRules)
{
    struct Row {
        uint32_t width, height;
        uint8_t bpp;
        int32_t aligned;
        uint32_t stride;
        uint16_t palette_count;
        uint8_t entry_size;
    };
    // The stride is the row's bits rounded up to whole bytes, then to a multiple of 4 when rows
    // are aligned: 3 pixels of 24 bits take 9 bytes, or 12 aligned, and 9 pixels of 1 bit take 2,
    // or 4 aligned. Alignment also sets the palette entry size, 4 bytes instead of 3. Depths above
    // 8 bits get no palette.
    const Row rows[] = {
        {3, 2, 24, 1, 12, 0, 0}, {3, 2, 24, 0, 9, 0, 0},  {5, 1, 8, 0, 5, 256, 3},
        {5, 1, 8, 1, 8, 256, 4}, {5, 3, 4, 0, 3, 16, 3},  {9, 2, 1, 0, 2, 2, 3},
        {9, 2, 1, 1, 4, 2, 4},   {7, 1, 16, 0, 14, 0, 0}, {2, 2, 32, 0, 8, 0, 0},
    };
    for (const auto &r : rows) {
        codec_image image = make(r.width, r.height, r.bpp, r.aligned);
        EXPECT_EQ(image.row_stride, r.stride) << r.width << "x" << int(r.bpp);
        EXPECT_EQ(image.palette_count, r.palette_count);
        EXPECT_EQ(image.palette_entry_size, r.entry_size);
        EXPECT_EQ(image.pixels.size(), size_t{r.stride} * r.height);
        EXPECT_EQ(image.palette.size(), size_t{r.palette_count} * r.entry_size);
    }
}

TEST(AllocateCodecImage, RefusesBadSizesAndDepthsAndRecordsTheError)
{
    struct Row {
        uint32_t width, height;
        uint8_t bpp;
        int status;
    };
    // In the last row the stride of 0x40000 still fits in 32 bits, but stride times height is
    // 2^34, which would wrap to 0 in 32-bit arithmetic. The size therefore has to be computed in a
    // wider type before it can be refused.
    const Row rows[] = {
        {0, 5, 24, codec_bad_size},
        {5, 0, 8, codec_bad_size},
        {5, 5, 2, codec_bad_bits_per_pixel},
        {5, 5, 12, codec_bad_bits_per_pixel},
        {0x10000, 0x10000, 32, codec_no_memory},  // 16 GiB: refused, not attempted
    };
    for (const auto &r : rows) {
        codec_image image;
        init_codec_image(&image);
        image.width = r.width;
        image.height = r.height;
        image.bits_per_pixel = r.bpp;
        EXPECT_EQ(allocate_codec_image(&image), r.status);
        EXPECT_EQ(get_last_image_error(), r.status);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(FreeCodecImage, EmptiesTheRecordLikeInit)
{
    // An aligned 8-bit image gives every layout field a nonzero value, palette included, so each
    // zero below must come from the free.
    codec_image image = make(4, 4, 8, 1);
    image.transparent_index = 3;
    free_codec_image(&image);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_EQ(image.bits_per_pixel, 0);
    EXPECT_EQ(image.row_stride, 0u);
    EXPECT_EQ(image.rows_aligned, 0);
    EXPECT_EQ(image.palette_count, 0);
    EXPECT_EQ(image.palette_entry_size, 0);
    EXPECT_EQ(image.transparent_index, -1);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.palette.empty());
}

TEST(ExpandToRgbImage, PaletteImagesBecomeColoursWithTransparencyAsAlpha)
{
    // 1-bit, 2 colours, index 1 transparent: 32 bits, alpha 0 on index 1.
    codec_image source = make(10, 2, 1, 0, 2);
    // Entries are stored B, G, R and are 3 bytes each because the rows are not aligned.
    const uint8_t palette[] = {10, 20, 30, 40, 50, 60};
    std::copy(palette, palette + 6, source.palette.begin());
    // The highest bit is the leftmost pixel: 0xA0 is 1010 0000, which sets pixels 0 and 2. In the
    // next line, 0x40 in byte 1 sets pixel 8 + 1.
    source.row(0)[0] = 0xA0;  // pixels 0 and 2 are index 1
    source.row(1)[1] = 0x40;  // pixel 9 is index 1
    source.transparent_index = 1;
    codec_image dest;
    init_codec_image(&dest);
    ASSERT_EQ(expand_to_rgb_image(&dest, source), codec_ok);
    ASSERT_EQ(dest.bits_per_pixel, 32);
    const uint8_t *r0 = dest.row(0);
    // Pixel 0 keeps the colour of its palette entry, 40 50 60, although its alpha is 0.
    // Transparency changes the fourth byte only.
    EXPECT_EQ(std::vector<uint8_t>(r0, r0 + 8), (std::vector<uint8_t>{40, 50, 60, 0, 10, 20, 30, 255}));
    EXPECT_EQ(dest.row(1)[9 * 4 + 3], 0);
    EXPECT_EQ(dest.row(1)[8 * 4 + 3], 255);

    // 4-bit without transparency: 24 bits, high nibble first.
    codec_image four = make(3, 1, 4, 0, 16);
    four.palette[3 * 5 + 2] = 200;   // entry 5: R 200
    four.palette[3 * 10 + 0] = 100;  // entry 10: B 100
    // 0x5A holds indices 5 and 10. 0xA0 holds index 10, and its low nibble is padding, as the row
    // has just three pixels.
    four.row(0)[0] = 0x5A;
    four.row(0)[1] = 0xA0;
    // dest still holds the 32-bit result from above, so the expansion must replace the old depth
    // and buffers, not build on them.
    ASSERT_EQ(expand_to_rgb_image(&dest, four), codec_ok);
    EXPECT_EQ(dest.bits_per_pixel, 24);
    EXPECT_EQ(std::vector<uint8_t>(dest.row(0), dest.row(0) + 9),
              (std::vector<uint8_t>{0, 0, 200, 100, 0, 0, 100, 0, 0}));
}

TEST(ExpandToRgbImage, IndicesBeyondThePaletteGiveBlack)
{
    // The given count of 4 is kept at 8 bits, so the pixel type can hold indices that the palette
    // lacks. Index 200 would lie at byte 600 of a 12-byte palette, hence the need for a check per
    // pixel.
    codec_image source = make(2, 1, 8, 0, 4);
    std::fill(source.palette.begin(), source.palette.end(), 77);
    source.row(0)[0] = 3;    // last entry
    source.row(0)[1] = 200;  // beyond the 4 entries
    codec_image dest;
    init_codec_image(&dest);
    ASSERT_EQ(expand_to_rgb_image(&dest, source), codec_ok);
    EXPECT_EQ(std::vector<uint8_t>(dest.row(0), dest.row(0) + 6), (std::vector<uint8_t>{77, 77, 77, 0, 0, 0}));
}

TEST(ExpandToRgbImage, SixteenBitWordsWidenByShiftingFiveBitFields)
{
    struct Row {
        uint16_t word;
        uint8_t b, g, r;
    };
    // Blue is in bits 0 to 4, green in 5 to 9 and red in 10 to 14. Each field is shifted left by
    // 3, so full intensity 31 becomes 248, not 255. 0x8421 has a 1 in each field, giving 8, and
    // its top bit has no effect.
    const Row rows[] = {
        {0x7FFF, 248, 248, 248}, {0x001F, 248, 0, 0}, {0x03E0, 0, 248, 0}, {0x7C00, 0, 0, 248}, {0x8421, 8, 8, 8}};
    for (const auto &row : rows) {
        codec_image source = make(1, 1, 16, 1);
        // Words are stored low byte first, whatever the byte order of the machine running the
        // test.
        source.row(0)[0] = static_cast<uint8_t>(row.word & 0xFF);
        source.row(0)[1] = static_cast<uint8_t>(row.word >> 8);
        codec_image dest;
        init_codec_image(&dest);
        ASSERT_EQ(expand_to_rgb_image(&dest, source), codec_ok);
        EXPECT_EQ(dest.bits_per_pixel, 24);
        // One 24-bit pixel is 3 bytes; the stride of 4 shows that the aligned rows of the source
        // carry over to the result.
        EXPECT_EQ(dest.row_stride, 4u);
        EXPECT_EQ(dest.row(0)[0], row.b) << std::hex << row.word;
        EXPECT_EQ(dest.row(0)[1], row.g);
        EXPECT_EQ(dest.row(0)[2], row.r);
    }
}

TEST(ExpandToRgbImage, EmptySourceFailsWith4AndEmptiesTheDestination)
{
    codec_image source;
    init_codec_image(&source);
    // The destination starts with a real picture, so the checks below can tell an emptied record
    // from one that was left alone.
    codec_image dest = make(2, 2, 24);
    EXPECT_EQ(expand_to_rgb_image(&dest, source), codec_bad_size);
    EXPECT_EQ(get_last_image_error(), codec_bad_size);
    EXPECT_EQ(dest.width, 0u);
    EXPECT_TRUE(dest.pixels.empty());
}

TEST(CopyCodecImage, CopiesPixelsAndPaletteButNotTheTransparentIndex)
{
    codec_image source = make(3, 2, 8, 1, 4);
    // Three pixels in a stride of 4 leave a padding byte in each row. It gets a value too, so the
    // comparison covers whole buffers.
    for (size_t i = 0; i < source.pixels.size(); ++i)
        source.pixels[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < source.palette.size(); ++i)
        source.palette[i] = static_cast<uint8_t>(100 + i);
    source.transparent_index = 2;
    codec_image dest;
    init_codec_image(&dest);
    ASSERT_EQ(copy_codec_image(&dest, source), codec_ok);
    EXPECT_EQ(dest.pixels, source.pixels);
    EXPECT_EQ(dest.palette, source.palette);
    EXPECT_EQ(dest.row_stride, source.row_stride);
    // A caller that needs the transparency after a copy has to carry the index over itself.
    EXPECT_EQ(dest.transparent_index, -1);
}

TEST(CompressCodecImage, PacksSmallPalettesToFourOrOneBit)
{
    struct Row {
        uint16_t palette_count;
        uint8_t bpp;
        std::vector<uint8_t> packed;
    };
    // The palette count alone picks the depth. All three rows hold the same pixels, indices 0 and
    // 1, yet only the 2-entry palette leads to 1 bit.
    const Row rows[] = {
        {16, 4, {0x10, 0x10, 0x10, 0x00}},  // indices 1 0 1 0 1 0: 3 bytes, padded to 4
        {2, 1, {0xA8, 0, 0, 0}},            // 101010 in the high bits
        {17, 8, {1, 0, 1, 0, 1, 0, 0, 0}},  // more than 16 entries: untouched
    };
    for (const auto &r : rows) {
        codec_image image = make(6, 1, 8, 1, r.palette_count);
        for (uint32_t x = 0; x < 6; ++x)
            image.row(0)[x] = (x % 2 == 0) ? 1 : 0;
        ASSERT_EQ(compress_codec_image(&image), codec_ok);
        EXPECT_EQ(image.bits_per_pixel, r.bpp);
        // Compares the whole buffer, so the padding bytes after the packed pixels must be zero as
        // well.
        EXPECT_EQ(image.pixels, r.packed) << r.palette_count;
    }
}

TEST(ReadCodecImageFile, DispatchByExtensionKey)
{
    lumora::testing::TempDir dir;
    struct Row {
        const char *name;
        int status;
    };
    // None of these files is created. Status 10 therefore means the extension was rejected before
    // any open, while 7 means a reader was chosen and failed to open the file. "missing.RGB"
    // reaching 7 shows that case is ignored.
    const Row rows[] = {
        {"picture.bmp", 10}, {"picture.xyz", 10}, {"picture.TIFF", 10}, {"picture.jp2", 10},
        {"no_dot_here", 8},  {"missing.tga", 7},  {"missing.RGB", 7},
    };
    for (const auto &r : rows) {
        codec_image image = make(2, 2, 24);
        // The name without a dot is passed bare, so no dot in the directory path can be taken for
        // an extension.
        const std::string path =
            std::string(r.name).find('.') == std::string::npos ? std::string(r.name) : dir.file(r.name);
        EXPECT_EQ(read_codec_image_file(path.c_str(), &image), r.status) << r.name;
        if (r.status == 10) {  // the record stays as it was
            EXPECT_EQ(image.width, 2u) << r.name;
        }
    }
    // Depends on the row order: the last row is a failed open, and its code is what remains.
    EXPECT_EQ(get_last_image_error(), codec_cannot_open);
}

TEST(ImageErrorText, EveryCodeHasItsText)
{
    // The last four codes have no text and must give an empty string. EXPECT_STREQ tells that
    // apart from a null pointer, so callers can print the result unchecked.
    const std::pair<int, const char *> rows[] = {
        {0, "No Error"},
        {1, "Corrupted file or invalid file format"},
        {2, "Invalid bits per pixel for this file format"},
        {3, "Memory allocation error"},
        {4, "Invalid requested image size"},
        {7, "Unable to open file"},
        {8, "Unsupported file format option"},
        {10, "Unsupported file extension"},
        {11, "Error reading file"},
        {12, "Error writing to the output file"},
        {16, "Corrupt File"},
        {17, "Image exceeds the image size limit"},
        {18, "Image too large for this file format"},
        {9, ""},
        {5, ""},
        {19, ""},
        {-1, ""},
    };
    for (const auto &[code, text] : rows)
        EXPECT_STREQ(get_image_error_text(code), text) << code;
}
