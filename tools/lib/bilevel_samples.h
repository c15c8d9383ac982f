// Packed bilevel sample images for the Group 4 tests and benchmarks: rows of
// ceil(width / 8) bytes, most significant bit leftmost, 1 black, padding
// bits 0. Header-only so that tests and benchmarks share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumora::samples {

enum class Pattern { White, Black, Checkerboard, Noise, Signature };

inline const char *pattern_name(Pattern p)
{
    switch (p) {
    case Pattern::White: return "white";
    case Pattern::Black: return "black";
    case Pattern::Checkerboard: return "checkerboard";
    case Pattern::Noise: return "noise";
    case Pattern::Signature: return "signature";
    }
    return "?";
}

// The image starts all white and set() can only turn pixels black, so nothing needs clearing.
// Padding bits stay 0 because set() refuses x at or beyond the width.
class PackedImage {
public:
    // Width 10 gives a stride of (10 + 7) / 8 = 2 bytes. Members are initialised in declaration
    // order, so stride_ must stay declared before bits_, whose size uses it.
    PackedImage(int width, int height)
        : width_(width), height_(height), stride_((static_cast<size_t>(width) + 7) / 8),
          bits_(stride_ * static_cast<size_t>(height))
    {}
    void set(int x, int y)
    {
        // Clipping here lets the pen run over the page edge without checks in the drawing code.
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return;
        // For x = 10 this is byte 1 of the row and mask 0x80 >> 2 = 0x20.
        bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::vector<uint8_t> &bits() { return bits_; }

private:
    int width_, height_;
    size_t stride_;
    std::vector<uint8_t> bits_;
};

// A small deterministic generator (xorshift32).
inline uint32_t next_random(uint32_t &s)
{
    // A state of 0 would stay 0 for good, so the callers replace a seed of 0 by 1.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A pen drawing: a few looping strokes of a round pen, like a handwritten
// signature across the page, plus a baseline.
inline void draw_signature(PackedImage &img, int width, int height, uint32_t seed)
{
    const double pi = 3.14159265358979323846;
    // The pen radius grows with the shorter side: 1 below 300 pixels, 2 from 300, 3 from 600.
    const int pen = std::max(1, std::min(width, height) / 300 + 1);
    uint32_t s = seed ? seed : 1;
    for (int stroke = 0; stroke < 5; ++stroke) {
        const double cx = width * (0.15 + 0.17 * stroke);
        // The random term runs from -1 to 1 in steps of 0.5, which puts the stroke's centre
        // between 40% and 50% of the height.
        const double cy = height * (0.45 + 0.05 * ((next_random(s) % 5) - 2.0) / 2.0);
        const double rx = width * 0.08, ry = height * 0.2;
        const double fx = 1 + next_random(s) % 3, fy = 2 + next_random(s) % 3;
        // With this many steps the pen centre moves at most about 1.3 pixels along either axis
        // each time, less than the pen's width, so the discs overlap into an unbroken line.
        const int steps = 4 * (width + height);
        for (int i = 0; i < steps; ++i) {
            const double t = 2 * pi * i / steps;
            const int x = static_cast<int>(cx + rx * std::sin(fx * t) + width * 0.05 * t / (2 * pi));
            const int y = static_cast<int>(cy + ry * std::sin(fy * t + stroke));
            for (int dy = -pen; dy <= pen; ++dy)
                for (int dx = -pen; dx <= pen; ++dx)
                    if (dx * dx + dy * dy <= pen * pen)
                        img.set(x + dx, y + dy);
        }
    }
    for (int x = width / 10; x < width * 9 / 10; ++x)
        for (int d = 0; d < pen; ++d)
            img.set(x, height * 3 / 4 + d);
}

inline std::vector<uint8_t> packed_pattern(Pattern p, int width, int height, uint32_t seed = 1)
{
    PackedImage img(width, height);
    uint32_t s = seed ? seed : 1;
    // The signature is drawn as strokes after this loop, not decided pixel by pixel, so the loop
    // is skipped for it.
    for (int y = 0; y < height && p != Pattern::Signature; ++y) {
        for (int x = 0; x < width; ++x) {
            bool black = false;
            switch (p) {
            case Pattern::White: break;
            case Pattern::Black: black = true; break;
            case Pattern::Checkerboard: black = ((x + y) & 1) != 0; break;
            // One draw per pixel in row order: the same seed and size give the same noise.
            case Pattern::Noise: black = (next_random(s) & 1) != 0; break;
            case Pattern::Signature: break;
            }
            if (black)
                img.set(x, y);
        }
    }
    if (p == Pattern::Signature)
        draw_signature(img, width, height, seed);
    // bits() returns a reference to a member, so without the move the whole buffer would be
    // copied.
    return std::move(img.bits());
}

}  // namespace lumora::samples
