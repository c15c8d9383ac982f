// The image size limit: one process-wide ceiling on the pixels of a decoded
// image, checked by every reader from its header before anything large is
// allocated, so that a few hundred bytes cannot ask for gigabytes.
#pragma once

#include <cstdint>

namespace imagelib {

// 2^27 pixels: a 1000 ppi ten-print card or a scanned A3 page at 600 ppi fits.
inline constexpr long long kDefaultImagePixelLimit = 1LL << 27;

// The limit in force (set_image_pixel_limit); the same for every thread.
long long image_pixel_limit();

// True when an image of width x height pixels may be decoded. Otherwise
// writes one diagnostic line for `function` naming the size, the limit and
// how to raise it, and returns false. Sides below 1 are not judged here.
bool image_size_allowed(int64_t width, int64_t height, const char *function);

}  // namespace imagelib
