// Silicon Graphics image files (".rgb"): reading verbatim and run-length
// files of one byte per channel into a codec image, writing a codec image as
// a verbatim file. Declarations live in codec_image.h (read_sgi_file,
// read_sgi_mem, write_sgi_file).
//
// Header, 512 bytes, big-endian:
//   0 magic 474 (2) | 2 storage: 0 verbatim, 1 run-length | 3 bytes per
//   channel | 4 dimension (2) | 6 x size (2) | 8 y size (2) | 10 z size,
//   the channel count (2) | 12 minimum (4) | 16 maximum (4) | 20 unused (4)
//   | 24 image name (80) | 104 colour map kind (4) | 108 unused (404).
// Channels follow one after the other (red or gray, green, blue, alpha), each
// height rows of width bytes, bottom row first. The run-length form starts
// with two tables of height x channels 32-bit numbers (row offsets, then row
// lengths, indexed channel x height + row); a row's packets are: n with bit 7
// set, then n & 0x7F literal bytes; n > 0 with bit 7 clear, then one byte
// repeated n times; a 0 byte ends the row.
#pragma once

#include "formats/codec_image.h"

namespace imagelib {

inline constexpr size_t kSgiHeaderSize = 512;
inline constexpr uint16_t kSgiMagic = 474;

}  // namespace imagelib
