// Every codec of the library behind one pair of calls: the bytes of a format
// to a picture, a picture to the bytes of a format. lumora.h is written on
// these, and so are the older routes of imagelib.h (read_image_file,
// write_image_file), which keep their extension keys, planes and statuses.
//
// Statuses: each call returns the codec's own status, as the older interface
// has always returned it (status.h names them), and sets `subsystem` to the
// subsystem that status belongs to:
//   WSQ                       IMAGELIB_SUBSYSTEM_WSQ, 0 or an imagelib_wsq_status
//   JPEG 2000, Netpbm, Type-8 IMAGELIB_SUBSYSTEM_FILE, 1 or 0 / -1 / -6 /
//                             IMAGELIB_IMAGE_TOO_LARGE (Group 4 failures:
//                             IMAGELIB_SUBSYSTEM_GROUP4)
//   TGA, SGI, PCX, GIF, PSD,  IMAGELIB_SUBSYSTEM_CODEC_IMAGE, 0 or an
//   IFF, CEL                  imagelib_codec_status (also the last image error)
// Each failure writes the codec's diagnostic lines (diag.h) and nothing else.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lumora.h"
#include "pixels.h"
#include "status.h"

namespace imagelib {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

// A decoded picture and what its file says about it.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;        // 1 gray, 3 RGB
    MallocBytes pixels;      // width x height x channels; null after a details-only read
    int bits_per_pixel = 0;  // as the file stores the picture, 0 unknown
    int ppi = -1;            // -1: the file states none
    lumora_ppi_source ppi_source = LUMORA_PPI_NONE;

    // WSQ: every comment before the first block, the first NISTCOM comment's
    // fields (when asked for) and the frame header's numbers.
    std::vector<std::string> comments;
    std::vector<std::pair<std::string, std::string>> nistcom;
    int wsq_encoder = 0;
    int wsq_software = 0;
    // The divisor the picture was read at and its full size.
    int scale = 1;
    int full_width = 0;
    int full_height = 0;

    // TGA, SGI, PCX, GIF, PSD, IFF, CEL: the bits per pixel the codec image
    // record expands to (24, or 32 for a palette with a transparent index and
    // for 32-bit records; 0 for an empty record).
    int record_bits = 0;
};

// True when status is a success in subsystem (the codec image layer's
// success is 0, its failures positive; every other codec fails below 0).
inline bool codec_succeeded(int status, int subsystem)
{
    return subsystem == IMAGELIB_SUBSYSTEM_CODEC_IMAGE ? status == 0 : status >= 0;
}

struct DecodeRequest {
    lumora_format format = LUMORA_FORMAT_UNKNOWN;
    // WSQ: check the coded data and fill in everything but the pixels.
    bool details_only = false;
    // WSQ: parse the NISTCOM comment into Picture::nistcom.
    bool nistcom_fields = false;
    // WSQ: the divisor of a reduced read (1: full size), formed by
    // decode_wsq; the other formats are read at full size. With scale 1,
    // preview_side > 0 chooses the divisor from the frame's size (the
    // largest that keeps the shorter side at least that long).
    int scale = 1;
    int preview_side = 0;
    // WSQ, with scale 1 and no preview side: the smallest reduced picture
    // still at least cover_width x cover_height (0: none).
    int cover_width = 0;
    int cover_height = 0;
    // Type-8: the geometry (compression 0 uncompressed, 1 Group 4).
    int type8_width = 0;
    int type8_height = 0;
    int type8_compression = 0;
    // Type-8: 255 - v of every pixel (type8_invert).
    bool type8_invert = false;
};

// Decodes bytes as request.format (WSQ, JP2, JPC, PBM, PGM, PPM, Type-8 of
// either form, TGA, SGI, PCX, GIF, PSD, IFF, CEL). A picture of width or
// height 0 (an empty Netpbm file) succeeds with no pixels. Formats the
// library does not decode give IMAGELIB_CODEC_UNKNOWN_EXTENSION in the codec
// image subsystem, without a line.
int decode_picture(std::span<const uint8_t> bytes, const DecodeRequest &request, Picture &picture, int &subsystem);

struct EncodeRequest {
    lumora_format format = LUMORA_FORMAT_UNKNOWN;
    // WSQ
    double bitrate = 0.75;
    int ppi = 500;
    const char *comment = nullptr;
    // Type-8: 255 - v before the black and white threshold.
    bool invert = false;
    // The file's name, for messages and the SGI RGB header's name field.
    const char *name = "";
};

// Encodes view as request.format into bytes (Type-8: the ".bin" data only).
// Colour pictures are made gray with gray_of for WSQ, Type-8, PBM and PGM; a
// gray picture goes to TGA and SGI RGB as a gray image, a colour one as 24
// bits (the planar raster always as 24 bits). Formats the library does not
// write give IMAGELIB_CODEC_UNKNOWN_EXTENSION in the codec image subsystem.
int encode_picture(const PixelView &view, const EncodeRequest &request, std::vector<uint8_t> &bytes, int &subsystem);

// The one invert of Type-8 pictures, on reading and on writing: 255 - v of
// every pixel (before the black and white threshold when writing, so that
// gray strokes stay strokes).
void type8_invert(uint8_t *gray, size_t count);

// The gray picture a Type-8 image is made of: gray_of per pixel, then
// type8_invert when inverting. False when memory is short.
bool type8_gray(const PixelView &view, bool invert, std::vector<uint8_t> &gray);

// The compression a Type-8 file of file_size bytes has by its size: shorter
// than the uncompressed size (ceil(width / 8) x height bytes) means Group 4
// (1), otherwise uncompressed (0).
int type8_compression_by_size(long long file_size, int width, int height);

// The geometry file's name for a ".bin" path (its extension replaced by
// ".txt").
std::string type8_geometry_name(const char *bin_path);

// The planar RGB raster of a picture (3 x width x height bytes). False when
// memory is short.
bool picture_to_planes(const Picture &picture, std::vector<uint8_t> &planes);

}  // namespace imagelib
