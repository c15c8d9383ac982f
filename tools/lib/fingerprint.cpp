// Synthetic fingerprint-like gray images.
#include "fingerprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace lumora::tools {

namespace {

// One ridge period is kCosSteps table steps.
constexpr int kCosSteps = 4096;
constexpr int kCosOne = 1 << 14;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRidgePeriod = 9.0;

// cos(2 pi i / kCosSteps) in Q14, from a Taylor series on the first quarter
// and the symmetries of the cosine (plain arithmetic only: the same table on
// every build).
std::array<int32_t, kCosSteps> build_cos_table()
{
    std::array<int32_t, kCosSteps> table{};
    constexpr int quarter = kCosSteps / 4;
    std::array<int32_t, quarter + 1> first{};
    for (int i = 0; i <= quarter; ++i) {
        const double x = 2.0 * kPi * i / kCosSteps;
        double term = 1.0;
        double sum = 1.0;
        for (int k = 1; k < 16; ++k) {
            term = -term * x * x / ((2.0 * k - 1.0) * (2.0 * k));
            sum += term;
        }
        first[static_cast<size_t>(i)] = static_cast<int32_t>(std::floor(sum * kCosOne + 0.5));
    }
    for (int i = 0; i < kCosSteps; ++i) {
        const int q = i / quarter;
        const int r = i % quarter;
        int32_t v = 0;
        switch (q) {
        case 0: v = first[static_cast<size_t>(r)]; break;
        case 1: v = -first[static_cast<size_t>(quarter - r)]; break;
        case 2: v = -first[static_cast<size_t>(r)]; break;
        default: v = first[static_cast<size_t>(quarter - r)]; break;
        }
        table[static_cast<size_t>(i)] = v;
    }
    return table;
}

const std::array<int32_t, kCosSteps> &cos_table()
{
    static const std::array<int32_t, kCosSteps> table = build_cos_table();
    return table;
}

// Cosine of a phase given in table steps (any integer, taken modulo a period).
int32_t cos_steps(int64_t steps) { return cos_table()[static_cast<size_t>(steps & (kCosSteps - 1))]; }

// Cosine of 2 pi * t / period for a real t: the phase is truncated to steps.
double wave(double t, double period, int64_t offset)
{
    const double steps = std::floor(t * kCosSteps / period);
    return static_cast<double>(cos_steps(static_cast<int64_t>(steps) + offset)) / kCosOne;
}

double smoothstep(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return v * v * (3.0 - 2.0 * v);
}

uint32_t next_random(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

std::vector<uint8_t> make_fingerprint(int width, int height, uint32_t seed)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<uint8_t> gray(static_cast<size_t>(width) * static_cast<size_t>(height));

    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    if (state == 0)
        state = 1;
    const int64_t warp_a = next_random(state) % kCosSteps;
    const int64_t warp_b = next_random(state) % kCosSteps;
    const int64_t warp_c = next_random(state) % kCosSteps;

    const double w = width;
    const double h = height;
    // Print area: an ellipse; the ridges fade out into a light border.
    const double cx = 0.5 * w, cy = 0.5 * h;
    const double rx = 0.44 * w, ry = 0.46 * h;
    // Loop core (its ridges open downwards) and whorl centre.
    const double loop_x = 0.40 * w, loop_y = 0.36 * h;
    const double whorl_x = 0.62 * w, whorl_y = 0.50 * h;
    const double scale = std::max(w, h);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A gentle warp of a few pixels.
            const double xw = x + 2.5 * wave(y, 157.0, warp_a) + 1.5 * wave(x + y, 263.0, warp_b);
            const double yw = y + 2.5 * wave(x, 181.0, warp_c) + 1.5 * wave(x - y, 229.0, warp_a);

            // Loop: distance to the ray running down from the core, rounded
            // off over half a period so that the ridges turn smoothly round a
            // valley along the ray (a plain distance has a crease there).
            const double ray_dx = xw - loop_x;
            const double ray_dy = yw < loop_y ? yw - loop_y : 0.0;
            constexpr double round_off = 0.5 * kRidgePeriod;
            const double loop_d = std::sqrt(ray_dx * ray_dx + ray_dy * ray_dy + round_off * round_off);
            // Whorl: slightly elliptic rings.
            const double wx = xw - whorl_x, wy = (yw - whorl_y) * 1.15;
            const double whorl_d = std::sqrt(wx * wx + wy * wy);
            // Arches: bent horizontal lines near the bottom.
            const double ax = xw - cx;
            const double arch_d = (h - yw) + 0.5 * ax * ax / scale;

            const double t = smoothstep((xw - 0.30 * w) / (0.45 * w));
            const double u = smoothstep((yw - 0.66 * h) / (0.30 * h));
            const double d = (1.0 - u) * ((1.0 - t) * loop_d + t * whorl_d) + u * arch_d;

            // Ridges dark, valleys light.
            const int32_t c = static_cast<int32_t>(std::floor(wave(d, kRidgePeriod, 0) * kCosOne));
            int ridge = 128 - (72 * c) / kCosOne;

            // Fade into the border between 85% and 100% of the ellipse.
            const double ex = (x - cx) / rx, ey = (y - cy) / ry;
            const double e = ex * ex + ey * ey;
            const int mask = static_cast<int>(std::floor(256.0 * std::clamp((1.0 - e) / 0.15, 0.0, 1.0)));
            constexpr int background = 232;
            int value = (ridge * mask + background * (256 - mask)) / 256;

            const int noise = static_cast<int>(next_random(state) >> 24) % 13 - 6;
            value = std::clamp(value + noise, 0, 255);
            gray[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(value);
        }
    }
    return gray;
}

std::vector<uint8_t> to_pgm(const std::vector<uint8_t> &gray, int width, int height)
{
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), gray.begin(), gray.end());
    return out;
}

bool from_pgm(const std::vector<uint8_t> &bytes, std::vector<uint8_t> &gray, int &width, int &height)
{
    size_t pos = 0;
    auto skip_space = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t') {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](long &value) {
        skip_space();
        value = 0;
        const size_t start = pos;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && value < 100000000)
            value = value * 10 + (bytes[pos++] - '0');
        return pos > start;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5')
        return false;
    pos = 2;
    long w = 0, h = 0, maxval = 0;
    if (!number(w) || !number(h) || !number(maxval) || maxval != 255)
        return false;
    if (pos >= bytes.size() || w <= 0 || h <= 0)
        return false;
    ++pos;  // the single white-space byte before the samples
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (bytes.size() - pos < size)
        return false;
    gray.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace lumora::tools
