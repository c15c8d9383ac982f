// JPEG 2000 through OpenJPEG, in memory: JP2 files ("jp2") and bare code
// streams ("jpc") to and from the planar RGB raster.
//
// jpeg2000_decode_mem: 0 on success, -1 on any failure (unknown format name,
// data OpenJPEG cannot decode, a colour space other than gray or RGB such as
// YCbCr or CMYK, signed, sub-sampled or offset components, more than four
// components, or headers that ask OpenJPEG for more than the stream can
// justify: tiles averaging under 4096 pixels, more packets than the stream
// has bytes, tiles of code-blocks averaging under 32 samples that the stream
// cannot fill), IMAGELIB_IMAGE_TOO_LARGE above the image size limit. The
// headers are checked (jpeg2000_header.h) before OpenJPEG reads them; each
// refusal writes one diagnostic line. Gray images (one or two
// components, or a gray colour space) come back as three equal planes; RGB
// images take components 0, 1 and 2. Samples of precision p map to 0..255 as
// round(v x 255 / (2^p - 1)). On success *planes (freed first with free()
// when not null) is a new malloc'ed buffer of 3 x width x height bytes owned
// by the caller. width and height are stored as soon as the header is read.
//
// jpeg2000_encode_mem: three 8-bit unsigned sRGB components (red, green,
// blue). Images of at most 2500 pixels, and every image whose rate reaches 1,
// are coded losslessly (reversible 5/3 wavelet and colour transform); larger
// ones with the rate 100/225 + 834 / (9 x width x height), the fraction of
// the raw size, that is the compression ratio 1 / rate. 0 on success; -1
// when the raster cannot be set up (nothing is returned); -2 when the
// encoder fails. On 0 and -2, *out is a new malloc'ed buffer of *out_length
// bytes owned by the caller. OpenJPEG's own messages are not shown.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pixels.h"

namespace imagelib {

int jpeg2000_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height,
                        const char *format_name);
int jpeg2000_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length,
                        const char *format_name);

// The encoder's rate for a raster and the option text that names it
// ("rate=%g").
double jpeg2000_rate(int width, int height);
std::string jpeg2000_rate_option(int width, int height);
// Resolution levels the encoder uses for a raster (at most 6, fewer when a
// side is too short for them).
int jpeg2000_resolution_levels(int width, int height);

// The decoder's core: the picture goes where allocate says (pixels.h), one
// channel for a gray stream, three for RGB; bits_per_pixel is the sum of the
// components' precisions.
int jpeg2000_decode_into(std::span<const uint8_t> bytes, const char *format_name, const PixelAllocator &allocate,
                         DecodedFacts &facts, int *width, int *height);
// The encoder's core, from any picture (a gray one is coded as three equal
// components, as the planar raster always was).
int jpeg2000_encode(const PixelView &view, unsigned char **out, int *out_length, const char *format_name);

}  // namespace imagelib
