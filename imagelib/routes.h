// The codec routes behind read_image_file and write_image_file. The dispatcher
// picks a route by the extension key or the output format code; each route
// lives with its codec.
//
// Read routes fill width, height and the planar RGB raster and return 1, or
// return a negative status (the dispatcher then hands out width 0, height 0
// and no planes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagelib {

// Extension key: the text after the last "." of the name (directories
// included), at most three characters, a to z upper-cased. Empty when the name
// has no ".".
std::string extension_key(const char *file_name);

// WSQ: reads the file itself (its segments are scanned twice).
int read_wsq_route(const char *path, int &width, int &height, std::vector<uint8_t> &planes);
// WSQ without the picture: the same reading, checks, statuses, lines and
// library state as read_wsq_route, and the size the picture would have.
int check_wsq_route(const char *path, int &width, int &height);
// JPEG 2000 file ("jp2") or code stream ("jpc").
int read_jpeg2000_route(const std::vector<uint8_t> &bytes, const char *format_name, int &width,
                        int &height, std::vector<uint8_t> &planes);
// PBM, PGM or PPM by key.
int read_netpbm_route(const std::vector<uint8_t> &bytes, const std::string &key, int &width,
                      int &height, std::vector<uint8_t> &planes);
// Type-8 ".bin" with the geometry of set_bin_image_params.
int read_bin_route(const std::vector<uint8_t> &bytes, int &width, int &height,
                   std::vector<uint8_t> &planes);
// Codec image route (TGA, CEL, RGB, GIF, PSD, IFF, PCX; "TIF" and unknown
// keys give an empty image). Always 1; an empty image has width and height 0.
int read_codec_route(const char *path, const std::string &key, int &width, int &height,
                     std::vector<uint8_t> &planes);

// read_image_file without the picture, for the files whose coded data can be
// checked without forming it (WSQ): 1 with the size the picture would have,
// or the read's negative status, with the same lines and library state as
// the read (the held planes are released). 0, with nothing read, for a file of
// any other format.
int check_image_file(const char *file_name, int &width, int &height);

// Writers: mode_source (may be null) is the file whose permission bits a new
// file takes.
// WSQ writing: 1, or the encoder's or the file writer's negative status.
int write_wsq_route(const char *path, int width, int height, const uint8_t *planes,
                    const char *mode_source);
// SGI RGB (code 6) and TGA (code 7) through the codec image writers: always 1,
// the writer's status kept as the last image error.
int write_codec_route(const char *path, int format_code, int width, int height,
                      const uint8_t *planes, const char *mode_source);
// JP2, JPC, PBM, PGM, PPM (codes 8 to 12) encoded into memory: 0 or the
// encoder's negative status.
int encode_route(int format_code, int width, int height, const uint8_t *planes,
                 std::vector<uint8_t> &out);

}  // namespace imagelib
