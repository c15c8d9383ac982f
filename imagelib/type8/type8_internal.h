// Type-8 conversion pieces shared by the ".bin" route, the tests and the
// fuzz targets.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace imagelib::type8 {

// Decodes Type-8 data of a compression type (0 uncompressed, 1 Group 4) into
// the library's Type-8 gray image slot. 0 with *gray set, or a negative
// status: the Group 4 decoder's own, -1 for invalid geometry or no memory,
// -6 for an unknown compression type.
constexpr int kUnknownCompression = -6;
int decode_type8(const uint8_t *data, int length, int width, int height, int compression,
                 const uint8_t **gray);

// The geometry file's name for a ".bin" path.
std::string geometry_path(const char *bin_path);

// Reads the three values of a geometry file's text (compression, width,
// height): 0, or TYPE8_GEOMETRY_INPUT_ERROR with values untouched.
int parse_geometry(std::span<const uint8_t> text, int values[3]);

}  // namespace imagelib::type8
