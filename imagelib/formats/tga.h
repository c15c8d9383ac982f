// Truevision TGA: reading colour-mapped, true-colour and gray files, raw or
// run-length encoded, into a codec image, and writing a codec image as an
// uncompressed file. Declarations live in codec_image.h (read_tga_file,
// read_tga_mem, write_tga_file); this header only names the layout.
//
// File header, 18 bytes, little-endian:
//   0 id length | 1 colour map type | 2 image type (1, 2, 3; +8 run-length)
//   3 first map entry (2) | 5 map length (2) | 7 map entry bits
//   8 x origin (2) | 10 y origin (2) | 12 width (2) | 14 height (2)
//   16 pixel depth | 17 descriptor: bits 0-3 alpha bits, bit 4 right to left,
//   bit 5 top to bottom.
// Then the image id, the colour map, the pixels. A run-length packet header h
// with bit 7 set repeats the next pixel (h & 0x7F) + 1 times; otherwise
// h + 1 literal pixels follow.
#pragma once

#include "formats/codec_image.h"

namespace imagelib {

inline constexpr size_t kTgaHeaderSize = 18;

}  // namespace imagelib
