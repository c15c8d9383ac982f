// The PNG writer: 8-bit gray, RGB or RGBA pictures as PNG (ISO/IEC 15948)
// files, fast enough to keep up with the disk when an archive of prints is
// converted.
//
// The file is laid out by libpng (signature, IHDR, pHYs with the resolution,
// IDAT, IEND, each chunk with its CRC); the image data is ours: every row is
// filtered with the Paeth predictor, which suits scanned prints (their rows
// and columns are both smooth between ridges), and the filtered rows are
// compressed by zlib with Huffman coding alone (no search for repeated
// strings, which the noise of a scan seldom has). On prints that gives files
// about as small as zlib's own searching levels at a fraction of the time.
// Big pictures are compressed in parts on several threads (the thread count
// setting of imagelib.h, as the WSQ codec uses it): each part ends on a byte
// boundary and carries on the one zlib stream, so the file is one ordinary
// PNG whatever the number of threads, and the same bytes.
//
// Statuses: 0, or
//   kPngBadImage   -1 width or height outside 1..2^31 - 1, a row above
//                     2^31 - 2 bytes, channels not 1, 3 or 4, no pixels
//   kPngNoMemory   -2
//   kPngLibrary    -3 libpng or zlib refused (the message says why)
//   kPngWrite      -4 the file could not be written (SafeOutput's message)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagelib {

inline constexpr int kPngBadImage = -1;
inline constexpr int kPngNoMemory = -2;
inline constexpr int kPngLibrary = -3;
inline constexpr int kPngWrite = -4;

// width x height pixels of `channels` interleaved 8-bit samples (1 gray, 3
// RGB, 4 RGBA), rows top to bottom without padding. ppi > 0 is written as the
// pHYs chunk (pixels per metre, rounded). `error` receives the reason of a
// failure.
int encode_png(std::vector<uint8_t> &out, const uint8_t *pixels, int width, int height, int channels, int ppi,
               std::string &error);

// encode_png into a file through the safe output path (safe_output.h):
// mode_source as there.
int write_png_file(const std::string &path, const uint8_t *pixels, int width, int height, int channels, int ppi,
                   const char *mode_source, std::string &error);

}  // namespace imagelib
