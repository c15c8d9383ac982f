// What a JPEG 2000 code stream asks of its decoder, read from its marker
// segments before OpenJPEG sees it: the image size, the samples of all
// components and the number of tiles, precincts and code-blocks OpenJPEG
// builds structures for. The decoder refuses streams whose demands the image
// size limit or their own length cannot justify.
//
// Code stream layout (ITU-T T.800 Annex A): SOC, SIZ (image and tile grid,
// components with their sub-sampling), further main header segments (COD and
// COC give the decomposition levels, code-block and precinct sizes), then
// tile-parts, each SOT (tile index, tile-part length), its own header segments
// (COD and COC again, for that tile) and SOD followed by the data. A JP2 file
// holds the code stream in its "jp2c" box.
#pragma once

#include <cstdint>
#include <span>

namespace imagelib {

struct Jpeg2000Plan {
    uint64_t width = 0;   // Xsiz - XOsiz
    uint64_t height = 0;  // Ysiz - YOsiz
    uint32_t components = 0;
    uint64_t tiles = 0;
    uint64_t samples = 0;  // over all components, sub-sampling applied
    // Packets of one layer: one per precinct of every tile, component and
    // resolution. Each takes at least a byte of a complete code stream.
    uint64_t packets = 0;
    // The largest code-block count of a tile (OpenJPEG holds one tile's
    // structures at a time) and the samples of that tile.
    uint64_t tile_code_blocks = 0;
    uint64_t tile_samples = 0;
    uint64_t codestream_bytes = 0;
    // True when every marker segment up to the data could be read and the
    // packets and code-blocks were counted (not done for a tile grid or
    // component count that already refuses the stream).
    bool counted = false;
};

// Reads the plan of a JP2 file (jp2 true) or a bare code stream. False when
// not even the SIZ segment can be read (OpenJPEG then judges the stream
// itself); the figures of SIZ are there whenever it returns true.
bool read_jpeg2000_plan(std::span<const uint8_t> bytes, bool jp2, Jpeg2000Plan &plan);

}  // namespace imagelib
