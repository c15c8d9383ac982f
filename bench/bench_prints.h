// What the WSQ benchmark programs share: the synthetic prints they time, made
// once per size, and the quality of a round trip.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "fingerprint.h"

namespace lumora::bench {

struct Size {
    int width, height;
};

// The benchmark prints: 800 x 750, 1600 x 1500 and 4000 x 4000.
inline constexpr Size kPrintSizes[] = {{800, 750}, {1600, 1500}, {4000, 4000}};

// The print of kPrintSizes[index], made on first use.
inline const std::vector<uint8_t> &print(int index)
{
    static std::map<int, std::vector<uint8_t>> cache;
    auto it = cache.find(index);
    if (it == cache.end()) {
        const Size s = kPrintSizes[index];
        it = cache.emplace(index, lumora::tools::make_fingerprint(s.width, s.height)).first;
    }
    return it->second;
}

// Peak signal-to-noise ratio of b against a in dB (99 when equal, 0 when the
// sizes differ or there is nothing).
inline double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace lumora::bench
