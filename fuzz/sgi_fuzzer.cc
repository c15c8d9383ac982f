// SGI RGB reading of arbitrary bytes, then expansion to 24/32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/codec_image.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (64u << 10))
        return 0;
    // Skip pictures above 4 Msamples (x, y and z sizes at offsets 6, 8, 10).
    if (size >= 12) {
        const uint64_t x = (data[6] << 8) | data[7], y = (data[8] << 8) | data[9];
        const uint64_t z = (data[10] << 8) | data[11];
        if (x * y * (z ? z : 1) > (1u << 22))
            return 0;
    }
    imagelib::codec_image image, rgb;
    imagelib::init_codec_image(&image);
    imagelib::init_codec_image(&rgb);
    image.rows_aligned = size > 0 ? (data[size - 1] & 1) : 0;
    unsigned sum = 0;
    if (imagelib::read_sgi_mem({data, size}, &image) == 0) {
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
