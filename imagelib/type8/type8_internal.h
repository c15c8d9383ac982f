// Type-8 conversion pieces shared by the ".bin" route, the tests and the
// fuzz targets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imagelib::type8 {

// Decodes Type-8 data of a compression type (0 uncompressed, 1 Group 4) into
// the library's Type-8 gray image slot. 0 with *gray set, or a negative
// status: the Group 4 decoder's own, -1 for invalid geometry or no memory,
// -6 for an unknown compression type.
constexpr int kUnknownCompression = -6;
int decode_type8(const uint8_t *data, int length, int width, int height, int compression, const uint8_t **gray);

// A decode in two steps, so that the caller allocates the gray image only
// once the data is known to decode: prepare() checks the input, the geometry
// and the image size limit and, for Group 4 data, decodes the stream into a
// packed image (an eighth of a byte per pixel); expand() then writes the
// width x height gray pixels. Uncompressed data is read in expand(), so it
// must stay valid in between.
class Decoder {
public:
    // 0, or -1 (invalid input or geometry, no memory), IMAGELIB_IMAGE_TOO_LARGE,
    // kUnknownCompression or the Group 4 decoder's status, after one
    // diagnostic line. function names the caller in the lines; the messages
    // are the lines for a missing gray image and a missing packed image.
    int prepare(const char *function, const char *gray_message, const char *packed_message, const uint8_t *data,
                int length, int width, int height, int compression);
    // prepare() with the Type-8 decoders' names and messages.
    int prepare(const uint8_t *data, int length, int width, int height, int compression);
    // Polarity of the uncompressed form: a 1 bit is white in Type-8 data (the
    // default), black in Type-6 data.
    void set_one_is_black() { one_is_black_ = true; }
    void expand(uint8_t *gray) const;

private:
    const uint8_t *data_ = nullptr;
    size_t used_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool group4_ = false;
    bool one_is_black_ = false;
    std::vector<uint8_t> packed_;
};

// The geometry file's name for a ".bin" path.
std::string geometry_path(const char *bin_path);

// Reads the three values of a geometry file's text (compression, width,
// height): 0, or TYPE8_GEOMETRY_INPUT_ERROR with values untouched.
int parse_geometry(std::span<const uint8_t> text, int values[3]);

}  // namespace imagelib::type8
