// ZSoft PCX reader.
//
// A PCX file is a 128-byte little-endian header, the scan lines from the top
// of the picture down, and (version 5, one 8-bit plane) a 256-colour palette in
// the last 769 bytes: the marker byte 12 and 256 R, G, B triples.
//
// Layouts read:
//   - one plane of 1, 4 or 8 bits per pixel: a 1-, 4- or 8-bit palette record;
//   - three 8-bit planes (R, G and B scan lines in turn): a 24-bit record;
//   - two to four 1-bit planes (EGA style): a 4-bit palette record, plane p
//     giving bit p of each index.
// Scan lines are run-length encoded (encoding 1) or stored as they are
// (encoding 0).
//
// Status codes as in codec_image.h: 9 without a record, 7 and 11 for the file,
// 11 when the data ends early, 8 for a bad manufacturer byte, an unknown
// encoding, an unsupported plane layout or a missing palette marker, 16 when
// bytes per line cannot hold a row, and those of allocate_codec_image
// (2 bits per pixel gives 2). On failure the record is emptied.
#pragma once

#include <cstdint>
#include <span>

#include "formats/codec_image.h"

namespace imagelib {

// The whole file in memory; read_pcx_file reads the file and calls this.
int read_pcx_mem(std::span<const uint8_t> bytes, codec_image *image);

}  // namespace imagelib
