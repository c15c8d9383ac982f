// GIF reader: the first image of a GIF file, placed on its logical screen.
//
// The GIF stream (blocks, LZW, extensions) is decoded by giflib 5; the reader
// composes an 8-bit palette record the size of the logical screen, filled with
// the background index, with the first image placed at its position (clipped
// to the screen). The palette is the global colour map, or the first image's
// local map when the file has no global one. A graphic control extension
// before the first image with its transparency flag set gives the record's
// transparent_index. Palettes of at most 16 entries end as 4- or 1-bit
// records (compress_codec_image).
//
// Status codes as in codec_image.h: 9 without a record, 7 when the file
// cannot be opened or giflib does not take it as a GIF, 1 when giflib cannot
// read or close it (also when the first image claims more pixels than its
// data can code), 8 without any colour map, 17 when the logical screen
// exceeds the image size limit (checked before anything is allocated), and
// those of allocate_codec_image and compress_codec_image. On failure the
// record is emptied. Only the blocks up to the end of the first image are
// read: later images are neither decoded nor held.
#pragma once

#include <cstdint>
#include <span>

#include "formats/codec_image.h"

namespace imagelib {

// The whole file in memory; read_gif_file reads the file and calls this.
int read_gif_mem(std::span<const uint8_t> bytes, codec_image *image);

}  // namespace imagelib
