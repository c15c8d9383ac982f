// Autodesk Animator readers behind the key CEL: still CEL pictures and the
// first frame of FLI and FLC animations, each into an 8-bit record with a
// 256-entry palette.
//
// CEL (little-endian): a 32-byte header (magic 0x9119, width, height, x and y
// offset, bits per pixel 8, compression 0, image size, 16 reserved bytes),
// 256 R, G, B entries of 0 to 63 (scaled by 4) and the rows from the top.
//
// FLI/FLC (little-endian): a 128-byte header (magic 0xAF11 or 0xAF12 at byte
// 4, width, height, depth 8), then chunks of a 16-byte header (size including
// the header, type, sub-chunk count, 8 reserved bytes). Chunks are read until
// a frame (0xF1FA) supplies the palette or the pixels; other chunk types are
// skipped. A frame's sub-chunks have a 6-byte header (size, type): 4 and 11
// palette packets (256 and 64 levels), 13 black, 15 byte run, 16 copy; the
// delta and postage-stamp types 7, 12 and 18 are skipped.
//
// Status codes as in codec_image.h: 9 without a record, 7 and 11 for the file,
// 11 when the data ends early, 8 for an unknown magic, a depth other than 8,
// a compressed CEL or an unknown sub-chunk type, 16 when a chunk or
// sub-chunk's size does not match its content, and those of
// allocate_codec_image. On failure the record is emptied.
#pragma once

#include <cstdint>
#include <span>

#include "formats/codec_image.h"

namespace imagelib {

// The whole file in memory; read_cel_file reads the file and calls this.
int read_cel_mem(std::span<const uint8_t> bytes, codec_image *image);

}  // namespace imagelib
