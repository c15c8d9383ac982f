// The WebAssembly module's own calls, for the npm package's JavaScript
// (web/package/lumora.js): flat arguments and results that JavaScript reads
// from the module's memory, over the library's C interfaces (lumora.h,
// nist.h, grp4.h). Each call returns a status; what it hands out it
// allocates with malloc, and the package frees it (free, lumora_image_free)
// before it returns to its caller, so nothing stays in the module between
// two calls of the package.
//
// Layouts the package reads (32-bit integers unless named):
//   lw_image_describe: width, height, channels, format, bits_per_pixel, ppi,
//     ppi_source, comment_count, nistcom_count, wsq_encoder_number,
//     wsq_software_number, scale, full_width, full_height, pixels (pointer).
//   lw_nist_record: ints type, idc, status, field_count, warning_count,
//     is_image, compression, width, height, bits_per_pixel, ppi_x, ppi_y,
//     impression, position; doubles offset, length, data_offset,
//     data_length; strings error, description, compression_text, image_type.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_limit.h"
#include "imagelib.h"
#include "lumora.h"
#include "nist/transaction.h"
#include "status.h"
#include "type8/grp4.h"
#include "type8/type8_internal.h"

#define EXPORT extern "C" EMSCRIPTEN_KEEPALIVE

namespace {

// The library's diagnostic lines (nist_ and grp4 calls write one when they
// fail): the last one is kept for the package's error message, nothing is
// printed.
std::string g_last_line;

void keep_line(const char *line, void *) { g_last_line = line != nullptr ? line : ""; }

struct DiagnosticsKept {
    DiagnosticsKept() { set_diagnostic_handler(keep_line, nullptr); }
} g_diagnostics_kept;

}  // namespace

// The last diagnostic line of a nist_ or grp4 call, and its reset before one.
EXPORT const char *lw_last_diagnostic() { return g_last_line.c_str(); }
EXPORT void lw_clear_diagnostic() { g_last_line.clear(); }

// ---- Settings -------------------------------------------------------------

// The image size limit in pixels (doubles: exact up to 2^53, and no 64-bit
// integers cross to JavaScript).
EXPORT void lw_set_pixel_limit(double pixels) { lumora_set_pixel_limit(static_cast<long long>(pixels)); }
EXPORT double lw_get_pixel_limit() { return static_cast<double>(lumora_get_pixel_limit()); }

// ---- Reading --------------------------------------------------------------

EXPORT int lw_read(const void *bytes, size_t length, const char *name_hint, int format, double max_pixels, int scale,
                   int preview_side, int type8_geometry, int type8_width, int type8_height, int details_only,
                   lumora_image **out)
{
    lumora_read_options options{};
    options.format = static_cast<lumora_format>(format);
    options.max_pixels = static_cast<long long>(max_pixels);
    options.scale = scale;
    options.preview_side = preview_side;
    options.threads = 1;
    options.type8_geometry = type8_geometry;
    options.type8_width = type8_width;
    options.type8_height = type8_height;
    options.details_only = details_only;
    return lumora_read_memory(bytes, length, name_hint, &options, out);
}

EXPORT void lw_image_describe(const lumora_image *image, int32_t *out)
{
    const int32_t values[] = {image->width,
                              image->height,
                              image->channels,
                              image->format,
                              image->bits_per_pixel,
                              image->ppi,
                              image->ppi_source,
                              image->comment_count,
                              image->nistcom_count,
                              image->wsq_encoder_number,
                              image->wsq_software_number,
                              image->scale,
                              image->full_width,
                              image->full_height,
                              static_cast<int32_t>(reinterpret_cast<uintptr_t>(image->pixels))};
    std::memcpy(out, values, sizeof values);
}

EXPORT const char *lw_image_comment(const lumora_image *image, int k) { return image->comments[k]; }
EXPORT const char *lw_image_nistcom_name(const lumora_image *image, int k) { return image->nistcom[k].name; }
EXPORT const char *lw_image_nistcom_value(const lumora_image *image, int k) { return image->nistcom[k].value; }

// ---- Writing --------------------------------------------------------------

EXPORT int lw_write(const unsigned char *pixels, int width, int height, int channels, int image_ppi, int format,
                    double bitrate, int ppi, const char *comment, int type8_invert, unsigned char **out, size_t *length)
{
    lumora_image image;
    lumora_image_init(&image);
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels = const_cast<unsigned char *>(pixels);
    image.ppi = image_ppi;
    lumora_write_options options{};
    options.format = static_cast<lumora_format>(format);
    options.wsq_bitrate = bitrate;
    options.ppi = ppi;
    options.comment = comment;
    options.type8_invert = type8_invert;
    options.threads = 1;
    return lumora_write_memory(&image, &options, out, length);
}

// ---- Group 4 --------------------------------------------------------------

// Codes a packed bilevel image; *out holds *length bytes. A noisy image codes
// to more than its packed size, so the buffer grows until the stream fits.
EXPORT int lw_g4_encode(const unsigned char *packed, int bytes, int width, int height, unsigned char **out, int *length)
{
    *out = nullptr;
    *length = 0;
    long long capacity = static_cast<long long>(bytes) * 2 + 1024;
    for (;;) {
        if (capacity > 0x7FFFFFFF)
            return GRP4_OUTPUT_FULL;
        auto *buffer = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(capacity)));
        if (buffer == nullptr)
            return GRP4_NO_MEMORY;
        const int status = grp4comp(packed, bytes, width, height, buffer, static_cast<int>(capacity), length);
        if (status == GRP4_OK) {
            *out = buffer;
            return status;
        }
        std::free(buffer);
        if (status != GRP4_OUTPUT_FULL)
            return status;
        capacity *= 2;
    }
}

// Decodes a stream into a packed bilevel image of ceil(width / 8) * height
// bytes. 1 when the image exceeds the image size limit (with its diagnostic
// line), before anything is allocated for it.
EXPORT int lw_g4_decode(const unsigned char *stream, int bytes, int width, int height, unsigned char **out, int *length)
{
    *out = nullptr;
    *length = 0;
    if (width < 1 || height < 1)
        return GRP4_INVALID_ARGUMENT;
    if (!imagelib::image_size_allowed(width, height, "group4.decode"))
        return 1;
    const long long packed = (static_cast<long long>(width) + 7) / 8 * height;
    auto *buffer = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(packed), 1));
    if (buffer == nullptr)
        return GRP4_NO_MEMORY;
    const int status = grp4decomp(stream, bytes, width, height, buffer, static_cast<int>(packed), length);
    if (status != GRP4_OK) {
        std::free(buffer);
        return status;
    }
    *out = buffer;
    return status;
}

// ---- Transactions ---------------------------------------------------------

// nist_read_memory with a 32-bit length.
EXPORT int lw_nist_open(const unsigned char *bytes, size_t length, nist_transaction **out)
{
    return nist_read_memory(bytes, static_cast<long long>(length), out);
}

EXPORT int lw_nist_record(const nist_transaction *t, int record, int32_t *ints, double *numbers, const char **texts)
{
    nist_record_info info{};
    const int status = nist_get_record(t, record, &info);
    if (status != NIST_OK)
        return status;
    const int32_t values[] = {info.type,     info.idc,         info.status,     info.field_count, info.warning_count,
                              info.is_image, info.compression, info.width,      info.height,      info.bits_per_pixel,
                              info.ppi_x,    info.ppi_y,       info.impression, info.position};
    std::memcpy(ints, values, sizeof values);
    numbers[0] = static_cast<double>(info.offset);
    numbers[1] = static_cast<double>(info.length);
    numbers[2] = static_cast<double>(info.data_offset);
    numbers[3] = static_cast<double>(info.data_length);
    texts[0] = info.error;
    texts[1] = info.description;
    texts[2] = info.compression_text;
    texts[3] = info.image_type;
    return NIST_OK;
}

// Field k of a record: *number, *binary and the value's bytes (*length).
EXPORT const unsigned char *lw_nist_field(const nist_transaction *t, int record, int k, int32_t *number,
                                          int32_t *binary, double *length)
{
    int n = 0, b = 0;
    const unsigned char *value = nullptr;
    long long size = 0;
    if (nist_get_field(t, record, k, &n, &value, &size, &b) != NIST_OK)
        return nullptr;
    *number = n;
    *binary = b;
    *length = static_cast<double>(size);
    return value;
}

// The name of a finger or palm position ("right thumb"); "" when unknown.
EXPORT const char *lw_nist_position_name(int position) { return imagelib::nist::position_name(position); }

// The name of a compression ("WSQ", "JPEG 2000", "none").
EXPORT const char *lw_nist_compression_name(int compression)
{
    return imagelib::nist::compression_name(static_cast<imagelib::nist::Compression>(compression));
}

// The standard's mnemonic of a field ("LEN", "FGP"); "" when not known.
EXPORT const char *lw_nist_field_name(int type, int number) { return imagelib::nist::field_name(type, number); }

// A record's stream as the file holds it; texts[0] its extension, texts[1]
// the companion text.
EXPORT const unsigned char *lw_nist_stream(const nist_transaction *t, int record, double *length, const char **texts)
{
    const unsigned char *bytes = nullptr;
    long long size = 0;
    if (nist_get_stream(t, record, &bytes, &size, &texts[0], &texts[1]) != NIST_OK)
        return nullptr;
    *length = static_cast<double>(size);
    return bytes;
}

// A record's image, interleaved: one channel when its three planes are equal
// (gray), else R G B. *out is the caller's (free); the status as
// nist_decode_image gives it, NIST_NO_MEMORY when the interleaving cannot
// get its buffer.
EXPORT int lw_nist_decode(const nist_transaction *t, int record, int32_t *size, unsigned char **out)
{
    *out = nullptr;
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    const int status = nist_decode_image(t, record, &width, &height, &planes);
    if (status != NIST_OK)
        return status;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    const bool gray = std::memcmp(planes, planes + n, n) == 0 && std::memcmp(planes, planes + 2 * n, n) == 0;
    size[0] = width;
    size[1] = height;
    size[2] = gray ? 1 : 3;
    if (gray) {
        // The first plane is the picture: keep it, drop the rest.
        auto *shrunk = static_cast<unsigned char *>(std::realloc(planes, n));
        *out = shrunk != nullptr ? shrunk : planes;
        return NIST_OK;
    }
    auto *rgb = static_cast<unsigned char *>(std::malloc(3 * n));
    if (rgb == nullptr) {
        std::free(planes);
        return NIST_NO_MEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        rgb[3 * i] = planes[i];
        rgb[3 * i + 1] = planes[n + i];
        rgb[3 * i + 2] = planes[2 * n + i];
    }
    std::free(planes);
    *out = rgb;
    return NIST_OK;
}

// ---- Type-8 geometry ------------------------------------------------------

// The three values of a geometry file's text (compression, width, height),
// read as read_type8_geometry reads the file: 0, or
// TYPE8_GEOMETRY_INPUT_ERROR.
EXPORT int lw_type8_parse_geometry(const unsigned char *text, size_t length, int32_t *values)
{
    int v[3] = {0, 0, 0};
    const int status = imagelib::type8::parse_geometry({text, length}, v);
    if (status == 0)
        std::memcpy(values, v, sizeof v);
    return status;
}
