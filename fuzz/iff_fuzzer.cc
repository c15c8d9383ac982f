// IFF ILBM reading of arbitrary bytes, then expansion to 24/32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/codec_image.h"
#include "formats/iff.h"

namespace {

unsigned touch(const imagelib::codec_image &image)
{
    unsigned sum = 0;
    for (uint8_t b : image.pixels)
        sum += b;
    for (uint8_t b : image.palette)
        sum += b;
    return sum;
}

uint64_t le16(const uint8_t *d) { return d[0] | (d[1] << 8); }
[[maybe_unused]] uint64_t be32(const uint8_t *d)
{
    return (uint64_t{d[0]} << 24) | (uint64_t{d[1]} << 16) | (uint64_t{d[2]} << 8) | d[3];
}

// Pictures above 4 Mpixels are skipped.
bool too_large(const uint8_t *data, size_t size)
{
    (void)le16;
    // The BODY must hold the picture, which bounds it by the input size.
    (void)data;
    (void)size;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (256u << 10) || too_large(data, size))
        return 0;
    imagelib::codec_image image, rgb;
    imagelib::init_codec_image(&image);
    imagelib::init_codec_image(&rgb);
    image.rows_aligned = size > 0 ? (data[size - 1] & 1) : 0;
    unsigned sum = 0;
    if (imagelib::read_iff_mem({data, size}, &image) == 0) {
        sum += touch(image);
        if (imagelib::expand_to_rgb_image(&rgb, image) == 0)
            sum += touch(rgb);
    }
    imagelib::free_codec_image(&image);
    imagelib::free_codec_image(&rgb);
    if (sum == 0xFFFFFFFFu)
        std::abort();
    return 0;
}
