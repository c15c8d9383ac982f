// GIF reading through giflib: files written by ImageMagick against the pixels
// netpbm's giftopnm decodes, and edited copies for the screen rules.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/codec_image.h"
#include "formats/gif.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

std::string fixture(const std::string &name) { return data_path("formats2/" + name + ".gif").string(); }

struct Fixture {
    const char *name;
    const char *reference;
    // Expected depth of the record as the reader delivers it, before any expansion to colours.
    int bits_per_pixel;
};

class GifFixture : public ::testing::TestWithParam<Fixture> {};

// Reads each file twice: through the public route for the pixels, then into a codec image for the
// palette depth, which the finished picture no longer shows.
TEST_P(GifFixture, DecodesToThePeersPixels)
{
    const Fixture f = GetParam();
    Picture expected = load_reference(data_path(std::string("formats2/") + f.reference + ".ppm"));
    Picture got;
    ASSERT_EQ(read_picture(fixture(f.name), got), 1);
    EXPECT_TRUE(same_picture(got, expected));

    codec_image record;
    record.rows_aligned = 1;
    ASSERT_EQ(read_codec_image_file(fixture(f.name).c_str(), &record), 0);
    EXPECT_EQ(record.bits_per_pixel, f.bits_per_pixel);
}

// Files that differ only in storage share a reference, such as the plain and interlaced 256-colour
// ones. gif_4 expects 4 bits because the record has no 2-bit depth, so four colours go to the next
// larger one. gif_animation must match the same still picture as gif_16.
INSTANTIATE_TEST_SUITE_P(Files, GifFixture,
                         ::testing::Values(Fixture{"gif_256", "ref_c256", 8},
                                           Fixture{"gif_256_interlaced", "ref_c256", 8},
                                           Fixture{"gif_16", "ref_c16", 4}, Fixture{"gif_4", "ref_c4", 4},
                                           Fixture{"gif_2", "ref_c2", 1}, Fixture{"gif_animation", "ref_c16", 4},
                                           Fixture{"gif_16_transparent", "ref_gif_16_transparent", 4},
                                           Fixture{"gif_offset", "ref_gif_offset", 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GifRead, InterlacedAndPlainFilesGiveTheSameRecord)
{
    codec_image plain, interlaced;
    ASSERT_EQ(read_gif_file(fixture("gif_256").c_str(), &plain), 0);
    ASSERT_EQ(read_gif_file(fixture("gif_256_interlaced").c_str(), &interlaced), 0);
    EXPECT_EQ(plain.pixels, interlaced.pixels);
    EXPECT_EQ(plain.palette, interlaced.palette);
}

TEST(GifRead, TransparencyGivesAnAlphaChannel)
{
    codec_image record, rgba;
    ASSERT_EQ(read_gif_file(fixture("gif_16_transparent").c_str(), &record), 0);
    ASSERT_GE(record.transparent_index, 0);
    ASSERT_EQ(expand_to_rgb_image(&rgba, record), 0);
    ASSERT_EQ(rgba.bits_per_pixel, 32);
    const Picture alpha = load_reference(data_path("formats2/ref_gif_16_transparent_alpha.pgm"));
    ASSERT_EQ(alpha.width, static_cast<int>(rgba.width));
    int transparent = 0;
    for (uint32_t y = 0; y < rgba.height; ++y)
        for (uint32_t x = 0; x < rgba.width; ++x) {
            // Record rows run from the bottom up and the reference from the top down, so the row
            // index is mirrored. Byte 3 of each 4-byte pixel is the alpha.
            const uint8_t a = rgba.row(rgba.height - 1 - y)[4 * x + 3];
            ASSERT_EQ(a, alpha.planes[y * rgba.width + x]) << x << "," << y;
            transparent += a == 0;
        }
    // Makes sure the loop met at least one transparent pixel; a fully opaque pair would otherwise
    // pass.
    EXPECT_GT(transparent, 0);
}

// GIF block surgery on the committed files.
struct Blocks {
    std::vector<uint8_t> head;  // signature and screen descriptor
    std::vector<uint8_t> global_map;
    size_t image_at = 0;  // offset of the first 0x2C in the file
};

// Finds the block boundaries the edits below need. It expects a complete file: the walk stops on
// the block bytes alone, not at the end of the vector.
Blocks split(const std::vector<uint8_t> &gif)
{
    Blocks b;
    b.head.assign(gif.begin(), gif.begin() + 13);
    // Bit 7 of byte 10 says that a global map follows, and the low three bits n give 2^(n+1)
    // entries of 3 bytes. With n = 3 that is 3 << 4 = 48 bytes, or 16 colours.
    const size_t map = (gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0;
    b.global_map.assign(gif.begin() + 13, gif.begin() + 13 + map);
    size_t pos = 13 + map;
    while (gif[pos] == 0x21) {  // extensions: label, then sub-blocks
        pos += 2;
        // Each sub-block starts with its length, so the step is length + 1. A length of 0 ends the
        // extension and is skipped after the loop.
        while (gif[pos] != 0)
            pos += gif[pos] + 1;
        ++pos;
    }
    b.image_at = pos;
    return b;
}

TEST(GifRead, WithoutAGlobalMapTheFirstImagesLocalMapIsUsed)
{
    const auto gif = read_file(fixture("gif_16"));
    const Blocks b = split(gif);
    ASSERT_FALSE(b.global_map.empty());
    // Move the global map behind the image descriptor as a local one.
    std::vector<uint8_t> local(b.head);
    const uint8_t size_bits = gif[10] & 7;
    // Clears the global map flag. Without this, the reader would take the bytes that follow for a
    // map.
    local[10] &= 0x7F;
    // Copies the extensions and the 10-byte image descriptor, leaving out the global map. The
    // descriptor's flag byte is now last, which is why the next line can set it through back().
    local.insert(local.end(), gif.begin() + 13 + b.global_map.size(), gif.begin() + b.image_at + 10);
    // 0x80 announces a local map, and the size bits are those of the moved map. The interlace bit
    // 0x40 ends up clear.
    local.back() = static_cast<uint8_t>(0x80 | size_bits);
    local.insert(local.end(), b.global_map.begin(), b.global_map.end());
    // The local map has to sit between the descriptor and the raster data, so the rest of the file
    // is added last.
    local.insert(local.end(), gif.begin() + b.image_at + 10, gif.end());

    codec_image a, c;
    ASSERT_EQ(read_gif_mem(gif, &a), 0);
    ASSERT_EQ(read_gif_mem(local, &c), 0);
    EXPECT_EQ(a.pixels, c.pixels);
    EXPECT_EQ(a.palette, c.palette);
}

TEST(GifRead, AnInterlacedFirstImageBeforeAPlainSecondOne)
{
    // The interlaced 256-colour file with gif_4's image appended as a second,
    // non-interlaced image carrying its own colour map.
    auto two = read_file(fixture("gif_256_interlaced"));
    ASSERT_EQ(two.back(), 0x3B);
    // Drops the trailer byte 0x3B, which would end the file before the second image. The appended
    // tail of the other file brings its own.
    two.pop_back();
    const auto second = read_file(fixture("gif_4"));
    const Blocks b = split(second);
    two.insert(two.end(), second.begin() + b.image_at, second.begin() + b.image_at + 10);
    two.back() = static_cast<uint8_t>(0x80 | (second[10] & 7));
    two.insert(two.end(), b.global_map.begin(), b.global_map.end());
    two.insert(two.end(), second.begin() + b.image_at + 10, second.end());

    codec_image plain, first;
    ASSERT_EQ(read_gif_file(fixture("gif_256").c_str(), &plain), 0);
    ASSERT_EQ(read_gif_mem(two, &first), 0);
    // The first image supplies the pixels, and its own interlace flag must be applied. Taking the
    // flag from the last image read would leave the rows in storage order.
    EXPECT_EQ(plain.pixels, first.pixels);
}

TEST(GifRead, AnImageBeyondTheScreenIsClipped)
{
    // The offset file's 29 x 40 image sits at (7, 9); shrink the screen to 20 x 30.
    auto gif = read_file(fixture("gif_offset"));
    // Bytes 6 to 9 are the screen width and height, low byte first. At (7, 9) on a 20 x 30 screen,
    // 13 columns and 21 rows of the image remain visible.
    gif[6] = 20;
    gif[7] = 0;
    gif[8] = 30;
    gif[9] = 0;
    codec_image clipped, whole, rgb;
    ASSERT_EQ(read_gif_mem(gif, &clipped), 0);
    ASSERT_EQ(read_gif_file(fixture("gif_offset").c_str(), &whole), 0);
    ASSERT_EQ(clipped.width, 20u);
    ASSERT_EQ(clipped.height, 30u);
    // The clipped record is the top-left corner of the whole screen.
    codec_image a, b;
    ASSERT_EQ(expand_to_rgb_image(&a, clipped), 0);
    ASSERT_EQ(expand_to_rgb_image(&b, whole), 0);
    for (uint32_t y = 0; y < 30; ++y)
        ASSERT_EQ(0, std::memcmp(a.row(29 - y), b.row(whole.height - 1 - y), 60)) << y;
}

class GifRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(GifRefusal, EmptiesTheRecord)
{
    const Refusal &c = GetParam();
    codec_image r;
    // A nonzero width beforehand shows whether the refusal really emptied the record.
    r.width = 3;
    expect_refused(read_gif_mem(c.file, &r), r, c.status);
}

// keep must be below the file's length, since resize would otherwise add zeros to the end.
std::vector<uint8_t> cut(const char *name, size_t keep)
{
    auto d = read_file(fixture(name));
    d.resize(keep);
    return d;
}

// The first image claims 40000 x 40000 pixels with its few data bytes.
std::vector<uint8_t> huge_image()
{
    auto d = read_file(fixture("gif_4"));
    const size_t at = split(d).image_at;
    // Width is at offsets 5 and 6 of the descriptor and height at 7 and 8, low byte first: 0x9C40
    // is 40000.
    d[at + 5] = d[at + 7] = 0x40;
    d[at + 6] = d[at + 8] = 0x9C;
    return d;
}

std::vector<uint8_t> no_colour_map()
{
    auto d = read_file(fixture("gif_4"));
    const Blocks b = split(d);
    std::vector<uint8_t> out(b.head);
    // The flag is cleared and the map's bytes are left out as well, so the file stays well formed
    // and lacks nothing but its colours.
    out[10] &= 0x7F;
    out.insert(out.end(), d.begin() + 13 + b.global_map.size(), d.end());
    return out;
}

// Data that does not start as a GIF gives 7, the code of a failed open, even when read from
// memory. Damage after a valid start gives 1, and an intact file without any colour map gives 8.
INSTANTIATE_TEST_SUITE_P(Cases, GifRefusal,
                         ::testing::Values(Refusal{"not_a_gif", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, 7},
                                           Refusal{"empty", {}, 7},
                                           Refusal{"cut_in_the_raster", cut("gif_256", 1000), 1},
                                           Refusal{"no_image", cut("gif_4", 13 + 12), 1},
                                           Refusal{"image_beyond_its_data", huge_image(), 1},
                                           Refusal{"no_colour_map", no_colour_map(), 8}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(GifRead, FileErrors)
{
    codec_image r;
    EXPECT_EQ(read_gif_file("/nonexistent/a.gif", &r), 7);
    // The file exists, so status 9 can come only from the null record.
    EXPECT_EQ(read_gif_file(fixture("gif_4").c_str(), nullptr), 9);
}

}  // namespace
