// The routes of the further formats through read_image_file and
// write_image_file: JPEG 2000, Netpbm, the codec image readers and the TGA and
// SGI RGB writers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diag.h"
#include "formats/codec_image.h"
#include "formats/jpeg2000.h"
#include "formats/netpbm.h"
#include "formats/planes.h"
#include "imagelib.h"
#include "routes.h"
#include "state.h"

namespace imagelib {

namespace {

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Room in the route's planes vector (empty when there is no memory).
PlanesAllocator vector_planes(std::vector<uint8_t> &planes)
{
    return [&planes](size_t bytes) -> uint8_t * {
        try {
            planes.assign(bytes, 0);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        return planes.data();
    };
}

// The bits per pixel expand_to_rgb_image gives a record: 24, or 32 for a
// palette with a transparent index and for 32-bit records; 0 when empty.
unsigned expanded_bits(const codec_image &record)
{
    if (record.width == 0 || record.height == 0)
        return 0;
    const unsigned bpp = record.bits_per_pixel;
    if (bpp == 1 || bpp == 4 || bpp == 8)
        return record.transparent_index >= 0 ? 32 : 24;
    return bpp == 32 ? 32 : 24;
}

// The planes of a record, pixel for pixel what expanding it to 24 or 32 bits
// and taking B, G, R of each pixel gives, without the expanded copy: palette
// indices at or beyond the palette are black, 16-bit pixels widen each 5-bit
// value by 3 bits.
void record_to_planes(const codec_image &record, uint8_t *planes)
{
    const size_t plane = size_t{record.width} * record.height;
    uint8_t *r = planes, *g = planes + plane, *b = planes + 2 * plane;
    const unsigned bpp = record.bits_per_pixel;
    const unsigned entry = record.palette_entry_size;
    const size_t count =
        std::min<size_t>(record.palette_count, entry ? record.palette.size() / entry : 0);
    for (uint32_t y = 0; y < record.height; ++y) {
        const uint8_t *row = record.row(record.height - 1 - y);
        const size_t at = size_t{y} * record.width;
        for (uint32_t x = 0; x < record.width; ++x) {
            uint8_t pb = 0, pg = 0, pr = 0;
            if (bpp <= 8) {
                const unsigned index = palette_index(row, bpp, x);
                if (index < count) {
                    const uint8_t *e = record.palette.data() + size_t{index} * entry;
                    pb = e[0];
                    pg = e[1];
                    pr = e[2];
                }
            } else if (bpp == 16) {
                const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
                pb = static_cast<uint8_t>((w * 8) & 0xFF);
                pg = static_cast<uint8_t>(((w >> 5) & 31) * 8);
                pr = static_cast<uint8_t>(((w >> 10) & 31) * 8);
            } else {
                const uint8_t *p = row + size_t{x} * (bpp / 8);
                pb = p[0];
                pg = p[1];
                pr = p[2];
            }
            r[at + x] = pr;
            g[at + x] = pg;
            b[at + x] = pb;
        }
    }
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
    const int s = jpeg2000_decode_into(bytes, format_name, vector_planes(planes), &width, &height);
    if (s < 0) {
        std::vector<uint8_t>().swap(planes);
        return s;
    }
    return 1;
}

int read_netpbm_route(const std::vector<uint8_t> &bytes, const std::string &key, int &width,
                      int &height, std::vector<uint8_t> &planes)
{
    const NetpbmKind kind = key == "PBM" ? NetpbmKind::pbm
                            : key == "PGM" ? NetpbmKind::pgm
                                           : NetpbmKind::ppm;
    const int s = netpbm_decode_into(bytes, kind, vector_planes(planes), &width, &height);
    if (s < 0) {
        std::vector<uint8_t>().swap(planes);
        return s;
    }
    return 1;
}

int read_codec_route(const char *path, const std::string &key, int &width, int &height,
                     std::vector<uint8_t> &planes)
{
    codec_image record;
    init_codec_image(&record);
    record.rows_aligned = 1;
    const int status =
        key != "TIF" ? read_codec_image_file(path, &record, nullptr) : codec_unknown_extension;
    width = height = 0;
    planes.clear();
    // Above the image size limit the reader has said so and allocated
    // nothing: no image, and no further line.
    if (status == codec_image_too_large)
        return IMAGELIB_IMAGE_TOO_LARGE;

    // The depth a 24-bit expansion of the record would have; the planes come
    // from the record itself, so that only it and the planes are ever held.
    const unsigned bpp = status == codec_ok ? expanded_bits(record) : 0;
    bool made = false;
    if (bpp == 24 || bpp == 32) {
        try {
            planes.resize(3 * size_t{record.width} * record.height);
            record_to_planes(record, planes.data());
            made = true;
        } catch (const std::bad_alloc &) {
            std::vector<uint8_t>().swap(planes);
            set_last_image_error(codec_no_memory);
        }
    }
    if (!made || bpp != 24)
        imagelib::diag("ERROR: image depth = %d not 8 or 24\n", made ? static_cast<int>(bpp) : 0);
    if (made) {
        width = static_cast<int>(record.width);
        height = static_cast<int>(record.height);
    }
    free_codec_image(&record);
    return 1;
}

int write_codec_route(const char *path, int format_code, int width, int height,
                      const uint8_t *planes, const char *mode_source)
{
    // Refused before the record is built: the format's sizes are 16-bit.
    const char *function = format_code == IMAGELIB_FORMAT_SGI ? "write_sgi_file" : "write_tga_file";
    if (width > 0 && height > 0 && !sides_fit_16_bits(function, path, static_cast<uint64_t>(width),
                                                      static_cast<uint64_t>(height))) {
        set_last_image_error(codec_format_too_small);
        return 1;
    }
    codec_image record;
    int s = record_from_planes(width, height, planes, record);
    if (s == codec_ok)
        s = format_code == IMAGELIB_FORMAT_SGI ? write_sgi_file(path, record, mode_source)
                                               : write_tga_file(path, record, mode_source);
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
