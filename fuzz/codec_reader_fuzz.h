// Common driver for the fuzz targets of the codec image readers: read arbitrary bytes
// into a codec_image, expand it to 24/32 bits, touch every output byte, free everything.
// The readers check the image size limit themselves (fuzz_limits.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/codec_image.h"
#include "fuzz_limits.h"

namespace lumora_fuzz {

inline unsigned touch(const imagelib::codec_image &image)
{
    unsigned sum = 0;
    for (uint8_t b : image.pixels)
        sum += b;
    for (uint8_t b : image.palette)
        sum += b;
    return sum;
}

// Runs `read(bytes, &image)` over inputs of at most `max_bytes` bytes; the last input byte
// chooses aligned or packed rows.
template <typename Reader>
int run_codec_reader(const uint8_t *data, size_t size, size_t max_bytes, Reader read)
{
    if (size > max_bytes)
        return 0;
    apply_limits();
    imagelib::codec_image image, rgb;
    imagelib::init_codec_image(&image);
    imagelib::init_codec_image(&rgb);
    image.rows_aligned = size > 0 ? (data[size - 1] & 1) : 0;
    unsigned sum = 0;
    if (read(std::span<const uint8_t>(data, size), &image) == 0) {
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

}  // namespace lumora_fuzz
