// Photoshop PSD reader: the merged image of 8-bit grayscale, indexed, RGB(A)
// and duotone documents.
//
// Layout (big-endian): a 26-byte header ("8BPS", version 1, 6 reserved bytes,
// channels, rows, columns, bits per channel, colour mode), then three
// length-prefixed sections (colour mode data, image resources, layer and mask
// information; layers are skipped), then the image data: a 16-bit compression
// value (0 raw, otherwise PackBits) and the channels one after another, each
// rows x columns samples, first row at the top. PackBits data starts with a
// table of rows x channels 16-bit byte counts.
//
// Records: RGB gives 24 bits (32 with a fourth, alpha, channel; R, G, B, A land
// in bytes 2, 1, 0, 3); the other modes give an 8-bit palette record (the
// indexed colour table, or a gray ramp) holding the first channel.
//
// Status codes as in codec_image.h: 9 without a record, 7 and 11 for the file,
// 11 when the data ends early, 16 for a bad signature or version, a PackBits
// row that does not match its byte count or a short colour table, 8 for CMYK,
// bitmap, multichannel, Lab, 16-bit and other unsupported variants, and those
// of allocate_codec_image. On failure the record is emptied.
#pragma once

#include <cstdint>
#include <span>

#include "formats/codec_image.h"

namespace imagelib {

// The whole file in memory; read_psd_file reads the file and calls this.
int read_psd_mem(std::span<const uint8_t> bytes, codec_image *image);

}  // namespace imagelib
