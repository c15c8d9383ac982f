// The image size limit: one process-wide ceiling on the pixels of a decoded
// image, checked by every reader from its header before anything large is
// allocated, so that a few hundred bytes cannot ask for gigabytes.
#pragma once

#include <cstdint>

namespace imagelib {

// 2^27 pixels: a 1000 ppi ten-print card or a scanned A3 page at 600 ppi fits.
inline constexpr long long kDefaultImagePixelLimit = 1LL << 27;

// The limit in force: the calling thread's own while a PixelLimitScope
// lives, else the process's (set_image_pixel_limit).
long long image_pixel_limit();

// A lumora_ call's own limit (lumora_read_options.max_pixels) for the
// calling thread, while the scope lives; 0 or less keeps the process's.
class PixelLimitScope {
public:
    explicit PixelLimitScope(long long pixels);
    ~PixelLimitScope();
    PixelLimitScope(const PixelLimitScope &) = delete;
    PixelLimitScope &operator=(const PixelLimitScope &) = delete;

private:
    long long outer_;
};

// The last image the calling thread refused by the limit: its size and the
// limit (all 0 before any; clear_refused_size() empties it).
struct RefusedSize {
    long long width = 0;
    long long height = 0;
    long long limit = 0;
};
RefusedSize last_refused_size();
void clear_refused_size();

// True when an image of width x height pixels may be decoded. Otherwise
// writes one diagnostic line for `function` naming the size, the limit and
// how to raise it, and returns false. Sides below 1 are not judged here.
bool image_size_allowed(int64_t width, int64_t height, const char *function);

}  // namespace imagelib
