// A ten-print transaction in memory, for benchmarks and tests that need one
// of realistic size: Type-1, Type-2 and one Type-4 record per WSQ print, in
// the traditional encoding tools/make_nist writes (its fixtures stay small).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::tools {

struct TenprintPrint {
    int position = 1;              // finger position (FGP)
    int width = 0, height = 0;
    std::vector<uint8_t> wsq;      // the WSQ stream
};

std::string make_tenprint(const std::vector<TenprintPrint> &prints);

// The prints of a card scanned at 500 ppi: ten rolled fingers of 800 x 750,
// the two plain thumbs of 500 x 750 and the two four-finger slaps of
// 1600 x 1000, made by make_fingerprint and coded at 0.75 bits per pixel.
std::vector<TenprintPrint> card_prints();

}  // namespace lumora::tools
