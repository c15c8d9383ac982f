// IFF ILBM reader: "FORM" files of type "ILBM" with 8 bit planes and ByteRun1
// compression, into an 8-bit palette record.
//
// Layout (big-endian): "FORM", the form length, "ILBM", then chunks, each a
// four-byte id, a 32-bit length, the data and a pad byte after odd lengths.
// BMHD (bitmap header) gives the size, plane count, masking, compression and
// transparent colour; CMAP the colour map (R, G, B triples; the record is
// allocated here); BODY holds, for each row from the top, 8 plane rows of
// 2 x ceil(width / 16) bytes, each packed by itself with ByteRun1; plane p
// gives bit p of the pixel's palette index. Every other chunk (CRNG, CAMG,
// DPPS, DPI, GRAB, ANNO, AUTH, DEST, ...) is skipped by its length and pad
// byte.
//
// Status codes as in codec_image.h: 9 without a record, 7 and 11 for the file,
// 11 when the data ends early or cannot hold the picture's BODY, 16 for a bad
// FORM or ILBM id, a short BMHD or one after the colour map,
// a BODY before the colour map, no colour map at all, a literal run past its
// plane row or a BODY whose length does not match its packets, 8 for other
// than 8 planes or an uncompressed BODY, and those of allocate_codec_image.
// On failure the record is emptied.
#pragma once

#include <cstdint>
#include <span>

#include "formats/codec_image.h"

namespace imagelib {

// The whole file in memory; read_iff_file reads the file and calls this.
int read_iff_mem(std::span<const uint8_t> bytes, codec_image *image);

}  // namespace imagelib
