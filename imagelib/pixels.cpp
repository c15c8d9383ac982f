/*
 * Converts pictures between interleaved samples, separate colour planes and gray. For C callers,
 * decode_to_malloc_planes lets a decoder fill a temporary vector through an allocator callback,
 * has interleaved_to_planes spread the samples into a malloc'ed raster, and replaces the caller's
 * pointer last.
 */
#include "pixels.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace imagelib {

bool to_gray(const PixelView &view, std::vector<uint8_t> &gray)
{
    const size_t n = view.count();
    try {
        gray.resize(n);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (view.gray_only()) {
        std::copy(view.data, view.data + n, gray.begin());
    } else if (view.planar) {
        const uint8_t *r = view.data, *g = view.data + n, *b = view.data + 2 * n;
        for (size_t i = 0; i < n; ++i)
            gray[i] = gray_of(r[i], g[i], b[i]);
    } else {
        // The step is the channel count while only three samples are read, so alpha is skipped:
        // with 4 channels, pixel 2 starts at byte 8.
        const size_t c = static_cast<size_t>(view.channels);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t *p = view.data + i * c;
            gray[i] = gray_of(p[0], p[1], p[2]);
        }
    }
    return true;
}

void interleaved_to_planes(const uint8_t *pixels, size_t count, int channels, uint8_t *planes)
{
    uint8_t *r = planes, *g = planes + count, *b = planes + 2 * count;
    if (channels == 1) {
        std::copy(pixels, pixels + count, r);
        std::copy(pixels, pixels + count, g);
        std::copy(pixels, pixels + count, b);
        return;
    }
    const size_t c = static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i) {
        r[i] = pixels[i * c];
        g[i] = pixels[i * c + 1];
        b[i] = pixels[i * c + 2];
    }
}

int decode_to_malloc_planes(unsigned char **planes, const std::function<int(const PixelAllocator &)> &decode)
{
    std::vector<uint8_t> pixels;
    size_t count = 0;
    int channels = 0;
    int s;
    try {
        s = decode([&](size_t n, int c) -> uint8_t * {
            pixels.assign(n * static_cast<size_t>(c), 0);
            // The decoder returns only a status, so the picture's shape is noted here; channels
            // still 0 afterwards means no room was requested.
            count = n;
            channels = c;
            return pixels.data();
        });
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (s < 0)
        return s;
    // An empty picture (never allocated) hands out no planes.
    unsigned char *out = nullptr;
    if (channels != 0) {
        // malloc(0) may return null, which would look like a failure, so a zero count asks for one
        // byte.
        out = static_cast<unsigned char *>(std::malloc(count ? 3 * count : 1));
        if (!out)
            return -1;
        interleaved_to_planes(pixels.data(), count, channels, out);
    }
    // Comes after the last failing return, so an error leaves the caller's raster intact. *planes
    // must be null or malloc'ed.
    std::free(*planes);
    *planes = out;
    return s;
}

}  // namespace imagelib
