// Binary Netpbm codecs (P4 PBM, P5 PGM, P6 PPM) between a file's bytes and
// pixels, in memory: netpbm_decode_into and netpbm_encode for the library's
// own interface (a PBM or PGM picture is gray, one sample per pixel; a PPM
// picture R G B), the *_mem functions over the planar RGB raster.
//
// Decoders: 1 on success, -1 when the data is 2 bytes or shorter, its magic
// does not match, or its size fields cannot describe an image this library can
// hold (a dimension past INT32_MAX, a raster of 2 GiB or more, a maximum value
// outside 1..65535, or pixel data far shorter than a raster above 16 MiB
// claims), IMAGELIB_IMAGE_TOO_LARGE above the image size limit (checked
// before anything is allocated). On success *planes (freed first with free()
// when not null) is a new malloc'ed buffer of 3 x width x height bytes owned
// by the caller (null for an empty image). Pixels the data does not reach
// stay white (255). Header: a "#" comment may stand between the magic and the
// width; width and height are separated by exactly one space or newline.
// Samples of PGM and PPM are single bytes up to a maximum value of 255 and
// two bytes, most significant first, above it; each becomes
// round(v x 255 / maximum value) (values above the maximum count as the
// maximum), so 255 keeps the bytes as they are.
//
// Encoders: 0 with *out a new malloc'ed buffer holding the whole file (header
// with the fixed comment line, then the pixels) and *out_length its size;
// -1 for a negative size or a file of 2 GiB or more (with a diagnostic line).
// Gray is gray_of (pixels.h); PBM pixels below 128 are black, row padding
// bits are 0.
#pragma once

#include <cstdint>
#include <span>

#include "pixels.h"

namespace imagelib {

enum class NetpbmKind { pbm, pgm, ppm };

// The decoders' core: the picture goes where allocate says (pixels.h), with
// 1 (PBM, PGM) or 3 (PPM) channels; the statuses are those of the decoders.
int netpbm_decode_into(std::span<const uint8_t> bytes, NetpbmKind kind, const PixelAllocator &allocate,
                       DecodedFacts &facts, int *width, int *height);
// The encoders' core, from any picture (gray_of for PBM and PGM).
int netpbm_encode(const PixelView &view, NetpbmKind kind, unsigned char **out, int *out_length);

inline constexpr char kNetpbmComment[] = "# Created by Veltrano WSQ image library\n";

int pbm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height);
int pgm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height);
int ppm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height);

int pbm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length);
int pgm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length);
int ppm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length);

}  // namespace imagelib
