// Small files that ask a reader for far more memory than they hold
// (decompression bombs), and images a writer's format cannot hold. Each
// generator takes the size the file claims, so that tests can make the same
// file at a size their image size limit refuses and at one it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::bombs {

using Bytes = std::vector<uint8_t>;

// WSQ: one-tap filters, every subband uncoded (all bin widths 0): a frame of
// width x height flat gray from a few hundred bytes.
Bytes wsq_flat(int width, int height);

// FLI: the 128-byte header and one frame whose only sub-chunk is "black".
Bytes fli_black(int width, int height);

// GIF: a logical screen of width x height with a 1 x 1 image on it.
Bytes gif_tiny_image(int width, int height);

// SGI RGB, run-length: every row of the one channel points at one shared
// row of runs.
Bytes sgi_shared_rows(int width, int height);

// Type-8 Group 4 ".bin": one byte (six 0 bits are EOFB: a white picture of
// whatever geometry the ".txt" beside it gives) and that geometry file.
Bytes g4_one_byte();
std::string g4_geometry(int width, int height);

// A bare JPEG 2000 code stream of 8-bit components without any coded
// data: SIZ, COD (levels, code-block exponents, one precinct exponent for
// every resolution, 15 for none), QCD, one tile-part per tile, EOC.
struct Jpc {
    uint32_t width = 0, height = 0;
    uint32_t tile_width = 0, tile_height = 0;  // 0: one tile
    int levels = 5;
    int code_block_exponent = 6;  // 2 to 10: code-blocks of 2^e x 2^e
    int precinct_exponent = 15;
    int components = 1;
};
Bytes jpc_empty(const Jpc &stream);

// Binary PGM of width x height (gray ramp), for writers whose format cannot
// hold the size.
Bytes pgm(int width, int height);

}  // namespace lumora::bombs
