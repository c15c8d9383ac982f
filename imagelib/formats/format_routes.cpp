// The routes of the further formats through read_image_file and
// write_image_file: JPEG 2000, Netpbm, the codec image readers and the TGA and
// SGI RGB writers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "diag.h"
#include "formats/codec_image.h"
#include "formats/jpeg2000.h"
#include "formats/netpbm.h"
#include "imagelib.h"
#include "routes.h"
#include "state.h"

namespace imagelib {

namespace {

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Moves a decoder's malloc'ed planes into the route's vector.
void take_planes(MallocBuffer &buffer, int width, int height, std::vector<uint8_t> &planes)
{
    const size_t size = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
    if (buffer && size > 0)
        planes.assign(buffer.get(), buffer.get() + size);
    else
        planes.clear();
}

// The 24-bit record of a planar raster, rows aligned to 4 bytes, bottom row
// first, B, G, R per pixel.
int record_from_planes(int width, int height, const uint8_t *planes, codec_image &record)
{
    init_codec_image(&record);
    if (width < 0 || height < 0)
        return codec_bad_size;
    record.width = static_cast<uint32_t>(width);
    record.height = static_cast<uint32_t>(height);
    record.bits_per_pixel = 24;
    record.rows_aligned = 1;
    if (int s = allocate_codec_image(&record); s != codec_ok)
        return s;
    const size_t plane = size_t{record.width} * record.height;
    for (uint32_t y = 0; y < record.height; ++y) {
        uint8_t *row = record.row(record.height - 1 - y);
        for (uint32_t x = 0; x < record.width; ++x) {
            const size_t i = size_t{y} * record.width + x;
            row[3 * x + 0] = planes[2 * plane + i];
            row[3 * x + 1] = planes[plane + i];
            row[3 * x + 2] = planes[i];
        }
    }
    return codec_ok;
}

}  // namespace

int read_jpeg2000_route(const std::vector<uint8_t> &bytes, const char *format_name, int &width,
                        int &height, std::vector<uint8_t> &planes)
{
    unsigned char *raw = nullptr;
    const int s = jpeg2000_decode_mem(bytes.data(), static_cast<int>(bytes.size()), &raw, &width,
                                      &height, format_name);
    MallocBuffer buffer(raw);
    if (s < 0)
        return s;
    take_planes(buffer, width, height, planes);
    return 1;
}

int read_netpbm_route(const std::vector<uint8_t> &bytes, const std::string &key, int &width,
                      int &height, std::vector<uint8_t> &planes)
{
    unsigned char *raw = nullptr;
    const int length = static_cast<int>(bytes.size());
    int s = -1;
    if (key == "PBM")
        s = pbm_decode_mem(bytes.data(), length, &raw, &width, &height);
    else if (key == "PGM")
        s = pgm_decode_mem(bytes.data(), length, &raw, &width, &height);
    else if (key == "PPM")
        s = ppm_decode_mem(bytes.data(), length, &raw, &width, &height);
    MallocBuffer buffer(raw);
    if (s < 0)
        return s;
    take_planes(buffer, width, height, planes);
    return 1;
}

int read_codec_route(const char *path, const std::string &key, int &width, int &height,
                     std::vector<uint8_t> &planes)
{
    codec_image first, second;
    init_codec_image(&first);
    init_codec_image(&second);
    first.rows_aligned = 1;
    if (key != "TIF" && read_codec_image_file(path, &first, nullptr) == codec_ok)
        expand_to_rgb_image(&second, first);
    else
        free_codec_image(&second);

    const unsigned bpp = second.bits_per_pixel;
    if (bpp != 8 && bpp != 24)
        imagelib::diag("ERROR: image depth = %d not 8 or 24\n", static_cast<int>(bpp));

    width = static_cast<int>(second.width);
    height = static_cast<int>(second.height);
    planes.clear();
    // A 32-bit record keeps its colours: the first three bytes of each pixel.
    const unsigned pixel_bytes = bpp == 32 ? 4 : 3;
    if ((bpp == 24 || bpp == 32) && second.width > 0 && second.height > 0) {
        const size_t plane = size_t{second.width} * second.height;
        planes.assign(3 * plane, 0);
        for (uint32_t y = 0; y < second.height; ++y) {
            const uint8_t *row = second.row(second.height - 1 - y);
            for (uint32_t x = 0; x < second.width; ++x) {
                const uint8_t *p = row + size_t{x} * pixel_bytes;
                const size_t i = size_t{y} * second.width + x;
                planes[i] = p[2];
                planes[plane + i] = p[1];
                planes[2 * plane + i] = p[0];
            }
        }
    } else {
        width = height = 0;
    }
    free_codec_image(&first);
    free_codec_image(&second);
    return 1;
}

int write_codec_route(const char *path, int format_code, int width, int height,
                      const uint8_t *planes)
{
    codec_image record;
    int s = record_from_planes(width, height, planes, record);
    if (s == codec_ok)
        s = format_code == IMAGELIB_FORMAT_SGI ? write_sgi_file(path, record)
                                               : write_tga_file(path, record);
    free_codec_image(&record);
    set_last_image_error(s);
    return 1;
}

int encode_route(int format_code, int width, int height, const uint8_t *planes,
                 std::vector<uint8_t> &out)
{
    unsigned char *raw = nullptr;
    int length = 0;
    int s;
    switch (format_code) {
    case IMAGELIB_FORMAT_JP2:
        s = jpeg2000_encode_mem(planes, width, height, &raw, &length, "jp2");
        break;
    case IMAGELIB_FORMAT_JPC:
        s = jpeg2000_encode_mem(planes, width, height, &raw, &length, "jpc");
        break;
    case IMAGELIB_FORMAT_PBM:
        s = pbm_encode_mem(planes, width, height, &raw, &length);
        break;
    case IMAGELIB_FORMAT_PGM:
        s = pgm_encode_mem(planes, width, height, &raw, &length);
        break;
    case IMAGELIB_FORMAT_PPM:
        s = ppm_encode_mem(planes, width, height, &raw, &length);
        break;
    default:
        return -1;
    }
    MallocBuffer buffer(raw);
    if (s < 0)
        return s;
    out.assign(buffer.get(), buffer.get() + length);
    return 0;
}

}  // namespace imagelib

extern "C" const char *get_image_error_text(int code) { return imagelib::image_error_text(code); }
