// Synthetic fingerprint-like gray images for tests, benchmarks and the bundled
// sample.
//
// Dark ridges of about 9 pixels period follow an orientation field with a
// loop (ridges bending around a core and opening downwards), a whorl
// (concentric rings) and arches towards the bottom; a gentle warp and slight
// noise break the regularity, and a light border surrounds the print.
//
// The output depends only on the size and the seed: the math uses integer
// arithmetic, a cosine table built with plain arithmetic, and double
// additions, multiplications, divisions and square roots (exact IEEE
// operations; the tools are built without contraction), so every build gives
// the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora::tools {

// width x height bytes, rows top to bottom, 0 black and 255 white. Width and
// height must be positive.
std::vector<uint8_t> make_fingerprint(int width, int height, uint32_t seed = 1);

// Binary PGM (P5, maxval 255) of a gray image, and its reader (false when the
// bytes are not such a file).
std::vector<uint8_t> to_pgm(const std::vector<uint8_t> &gray, int width, int height);
bool from_pgm(const std::vector<uint8_t> &bytes, std::vector<uint8_t> &gray, int &width, int &height);

}  // namespace lumora::tools
