// Pixels between the codecs and the two interfaces: the decoders write
// interleaved samples (1 gray, 3 R G B) into room their caller gives; the
// encoders read a PixelView, which is either such an interleaved picture
// (lumora.h) or the planar RGB raster of imagelib.h. Colour becomes gray in
// one place, gray_of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace imagelib {

// The one gray value of a colour pixel: the truncated mean of R, G and B.
inline uint8_t gray_of(unsigned r, unsigned g, unsigned b) { return static_cast<uint8_t>((r + g + b) / 3); }

// Room for a decoded picture of `pixels` pixels of `channels` interleaved
// samples each, or null when there is none (the decoder then fails).
using PixelAllocator = std::function<uint8_t *(size_t pixels, int channels)>;

// What a decoder tells about the picture besides its pixels.
struct DecodedFacts {
    int channels = 0;        // 1 gray, 3 RGB: what it asked the allocator for
    int bits_per_pixel = 0;  // as the file stores the picture; 0 unknown
};

// A picture to encode: width x height pixels, either `channels` (1, 3 or 4)
// interleaved samples per pixel, or (planar) the planar RGB raster, three
// planes of width x height bytes. Alpha is ignored by every encoder.
struct PixelView {
    int width = 0;
    int height = 0;
    int channels = 0;
    bool planar = false;
    const uint8_t *data = nullptr;

    static PixelView planes(int width, int height, const uint8_t *planes) { return {width, height, 3, true, planes}; }
    static PixelView interleaved(int width, int height, int channels, const uint8_t *pixels)
    {
        return {width, height, channels, false, pixels};
    }

    size_t count() const
    {
        return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    }
    // True when the picture is gray as it stands (one sample per pixel).
    bool gray_only() const { return !planar && channels == 1; }
    void rgb(size_t i, uint8_t &r, uint8_t &g, uint8_t &b) const
    {
        if (planar) {
            const size_t n = count();
            r = data[i];
            g = data[n + i];
            b = data[2 * n + i];
        } else if (channels == 1) {
            r = g = b = data[i];
        } else {
            const uint8_t *p = data + i * static_cast<size_t>(channels);
            r = p[0];
            g = p[1];
            b = p[2];
        }
    }
    uint8_t gray(size_t i) const
    {
        if (gray_only())
            return data[i];
        uint8_t r, g, b;
        rgb(i, r, g, b);
        return gray_of(r, g, b);
    }
};

// The gray picture of view, gray_of per pixel (a copy also for a gray view).
// False when memory is short.
bool to_gray(const PixelView &view, std::vector<uint8_t> &gray);

// Interleaved gray or RGB samples to the planar RGB raster: 3 x pixels
// bytes at planes.
void interleaved_to_planes(const uint8_t *pixels, size_t count, int channels, uint8_t *planes);

// The C-style planar decoders' hand-over: runs decode with an allocator of
// its own and, when it succeeds (a status of 0 or more), frees what *planes
// held and stores there a new malloc'ed planar RGB raster of the picture (the
// caller's to free; null for an empty picture). On failure *planes is left
// as it was. decode's status is returned.
int decode_to_malloc_planes(unsigned char **planes, const std::function<int(const PixelAllocator &)> &decode);

}  // namespace imagelib
