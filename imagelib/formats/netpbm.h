// Binary Netpbm codecs (P4 PBM, P5 PGM, P6 PPM) between a file's bytes and the
// planar RGB raster, in memory.
//
// Decoders: 1 on success, -1 when the data is 2 bytes or shorter, its magic
// does not match, or its size fields cannot describe an image this library can
// hold (a dimension past INT32_MAX, a raster of 2 GiB or more, or pixel data
// far shorter than a raster above 16 MiB claims). On success *planes (freed
// first with free() when not null) is a new malloc'ed buffer of
// 3 x width x height bytes owned by the caller (null for an empty image).
// Pixels the data does not reach stay white (255). Header: a "#" comment may
// stand between the magic and the width; width and height are separated by
// exactly one space or newline; the maximum value of PGM and PPM is skipped
// and samples are single bytes whatever it says.
//
// Encoders: 0 with *out a new malloc'ed buffer holding the whole file (header
// with the fixed comment line, then the pixels) and *out_length its size;
// -1 for a negative size or a file of 2 GiB or more. Gray is (R + G + B) / 3
// truncated; PBM pixels below 128 are black, row padding bits are 0.
#pragma once

#include <cstdint>

namespace imagelib {

inline constexpr char kNetpbmComment[] = "# Created by Veltrano WSQ image library\n";

int pbm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width,
                   int *height);
int pgm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width,
                   int *height);
int ppm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width,
                   int *height);

int pbm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out,
                   int *out_length);
int pgm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out,
                   int *out_length);
int ppm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out,
                   int *out_length);

}  // namespace imagelib
