// read_image_file and write_image_file: the older interface's choice of codec
// by extension key or output format code, its planar RGB raster and its
// per-thread settings, over the codecs of codecs.h.
#include <cstring>
#include <new>
#include <string>

#include "codecs.h"
#include "diag.h"
#include "formats/codec_image.h"
#include "imagelib.h"
#include "raw_io.h"
#include "routes.h"
#include "state.h"

namespace imagelib {

std::string extension_key(const char *file_name)
{
    const char *dot = std::strrchr(file_name, '.');
    if (!dot)
        return {};
    std::string key;
    for (const char *p = dot + 1; *p && key.size() < 3; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        key.push_back(c);
    }
    return key;
}

namespace {

struct KeyedFormat {
    const char *key;
    lumora_format format;
};

// The formats read_image_file decodes, by extension key.
constexpr KeyedFormat kReadKeys[] = {
    {"WSQ", LUMORA_FORMAT_WSQ}, {"JP2", LUMORA_FORMAT_JP2}, {"JPC", LUMORA_FORMAT_JPC},   {"PBM", LUMORA_FORMAT_PBM},
    {"PGM", LUMORA_FORMAT_PGM}, {"PPM", LUMORA_FORMAT_PPM}, {"BIN", LUMORA_FORMAT_TYPE8}, {"TGA", LUMORA_FORMAT_TGA},
    {"CEL", LUMORA_FORMAT_CEL}, {"RGB", LUMORA_FORMAT_SGI}, {"GIF", LUMORA_FORMAT_GIF},   {"PSD", LUMORA_FORMAT_PSD},
    {"IFF", LUMORA_FORMAT_IFF}, {"PCX", LUMORA_FORMAT_PCX},
};

lumora_format read_format(const std::string &key)
{
    for (const auto &k : kReadKeys)
        if (key == k.key)
            return k.format;
    return LUMORA_FORMAT_UNKNOWN;
}

bool is_record_format(lumora_format f)
{
    return f == LUMORA_FORMAT_TGA || f == LUMORA_FORMAT_CEL || f == LUMORA_FORMAT_SGI || f == LUMORA_FORMAT_GIF ||
           f == LUMORA_FORMAT_PSD || f == LUMORA_FORMAT_IFF || f == LUMORA_FORMAT_PCX;
}

struct OutputFormat {
    int code;
    const char *key;
    const char *extension;
    lumora_format format;
};

constexpr OutputFormat kOutputFormats[] = {
    {IMAGELIB_FORMAT_WSQ, "WSQ", ".wsq", LUMORA_FORMAT_WSQ},   {IMAGELIB_FORMAT_BMP, "BMP", ".bmp", LUMORA_FORMAT_BMP},
    {IMAGELIB_FORMAT_TIFF, "TIF", ".tif", LUMORA_FORMAT_TIFF}, {IMAGELIB_FORMAT_PNG, "PNG", ".png", LUMORA_FORMAT_PNG},
    {IMAGELIB_FORMAT_JPEG, "JPG", ".jpg", LUMORA_FORMAT_JPEG}, {IMAGELIB_FORMAT_SGI, "RGB", ".rgb", LUMORA_FORMAT_SGI},
    {IMAGELIB_FORMAT_TGA, "TGA", ".tga", LUMORA_FORMAT_TGA},   {IMAGELIB_FORMAT_JP2, "JP2", ".jp2", LUMORA_FORMAT_JP2},
    {IMAGELIB_FORMAT_JPC, "JPC", ".jpc", LUMORA_FORMAT_JPC},   {IMAGELIB_FORMAT_PBM, "PBM", ".pbm", LUMORA_FORMAT_PBM},
    {IMAGELIB_FORMAT_PGM, "PGM", ".pgm", LUMORA_FORMAT_PGM},   {IMAGELIB_FORMAT_PPM, "PPM", ".ppm", LUMORA_FORMAT_PPM},
};

const OutputFormat *find_output_format(int code)
{
    for (const auto &f : kOutputFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

// The WSQ route: the library's WSQ state (frame numbers, comment text, ppi)
// follows the file; planes null only checks the coded data.
int read_wsq(const char *path, int &width, int &height, std::vector<uint8_t> *planes)
{
    std::vector<uint8_t> bytes;
    if (int status = read_raw_from_filesize(path, bytes); status < 0)
        return status;
    auto &s = state();
    DecodeRequest request;
    request.format = LUMORA_FORMAT_WSQ;
    request.details_only = planes == nullptr;
    Picture picture;
    int subsystem = 0;
    const int status = decode_picture(bytes, request, picture, subsystem);
    s.wsq_encoder_number = picture.wsq_encoder;
    s.wsq_implementation_number = picture.wsq_software;
    if (status < 0)
        return status;

    // The held comment becomes the text of the last COM segment before the
    // first block, and an empty text when the file has none: a comment read
    // earlier from another file never stays.
    s.wsq_comment = picture.comments.empty() ? std::string() : picture.comments.back();
    s.has_wsq_comment = true;
    if (planes && !picture_to_planes(picture, *planes)) {
        imagelib::diag("ERROR : read_image_file : malloc : planes\n");
        return -1;
    }
    width = picture.width;
    height = picture.height;
    s.wsq_ppi = picture.ppi;
    return 1;
}

// JPEG 2000, Netpbm and Type-8 (with the geometry of set_bin_image_params):
// the whole file decoded from memory.
int read_from_bytes(const char *path, lumora_format format, int &width, int &height, std::vector<uint8_t> &planes)
{
    std::vector<uint8_t> bytes;
    if (int s = read_raw_from_filesize(path, bytes); s < 0)
        return s;
    const auto &s = state();
    DecodeRequest request;
    request.format = format;
    request.type8_width = s.bin_width;
    request.type8_height = s.bin_height;
    request.type8_compression = s.bin_compression;
    Picture picture;
    int subsystem = 0;
    if (int status = decode_picture(bytes, request, picture, subsystem); status < 0)
        return status;
    if (!picture_to_planes(picture, planes)) {
        imagelib::diag("ERROR : read_image_file : malloc : planes\n");
        return -1;
    }
    width = picture.width;
    height = picture.height;
    return 1;
}

// The codec image route: TGA, CEL, RGB, GIF, PSD, IFF, PCX; "TIF" and
// unknown keys give an empty image. Always 1, or IMAGELIB_IMAGE_TOO_LARGE;
// the reader's status is the last image error, and a picture that is not
// 24 bits (or none) adds the depth line.
int read_record_format(const char *path, const std::string &key, lumora_format format, int &width, int &height,
                       std::vector<uint8_t> &planes)
{
    width = height = 0;
    planes.clear();
    Picture picture;
    int status = codec_unknown_extension;
    if (is_record_format(format)) {
        set_last_image_error(codec_ok);
        std::vector<uint8_t> bytes;
        status = read_codec_file_bytes(path, bytes);
        if (status != codec_ok) {
            set_last_image_error(status);
        } else {
            DecodeRequest request;
            request.format = format;
            int subsystem = 0;
            status = decode_picture(bytes, request, picture, subsystem);
        }
    } else if (key != "TIF" && key != "PNG" && key != "JPG" && key != "BMP") {
        set_last_image_error(codec_unknown_extension);
    }
    // Above the image size limit the reader has said so and allocated
    // nothing: no image, and no further line.
    if (status == codec_image_too_large)
        return IMAGELIB_IMAGE_TOO_LARGE;

    const int bpp = status == codec_ok ? picture.record_bits : 0;
    bool made = false;
    if (bpp == 24 || bpp == 32) {
        made = picture_to_planes(picture, planes);
        if (!made) {
            std::vector<uint8_t>().swap(planes);
            set_last_image_error(codec_no_memory);
        }
    }
    if (!made || bpp != 24)
        imagelib::diag("ERROR: image depth = %d not 8 or 24\n", made ? bpp : 0);
    if (made) {
        width = picture.width;
        height = picture.height;
    }
    return 1;
}

int read_image(const char *file_name, int *width, int *height, unsigned char **planes)
{
    auto &s = state();
    std::vector<uint8_t>().swap(s.read_planes);
    s.last_image_error = 0;

    if (!std::strchr(file_name, '.'))
        return 8;
    const std::string key = extension_key(file_name);
    const lumora_format format = read_format(key);

    int w = 0, h = 0;
    std::vector<uint8_t> out;
    int status;
    if (format == LUMORA_FORMAT_WSQ)
        status = read_wsq(file_name, w, h, &out);
    else if (format != LUMORA_FORMAT_UNKNOWN && !is_record_format(format))
        status = read_from_bytes(file_name, format, w, h, out);
    else
        status = read_record_format(file_name, key, format, w, h, out);

    if (status < 0) {
        *width = 0;
        *height = 0;
        *planes = nullptr;
        return status;
    }
    s.read_planes = std::move(out);
    *width = w;
    *height = h;
    *planes = s.read_planes.empty() ? nullptr : s.read_planes.data();
    return 1;
}

int write_image(const char *file_name, int format_code, int width, int height, const unsigned char *planes,
                const char *mode_source)
{
    const OutputFormat *format = find_output_format(format_code);
    if (!format)
        return 0;

    // The output path: the name, with the format's extension appended when the
    // name's own key differs.
    std::string path = file_name;
    if (extension_key(file_name) != format->key)
        path += format->extension;

    auto &s = state();
    EncodeRequest request;
    request.format = format->format;
    request.name = path.c_str();
    const PixelView view = PixelView::planes(width, height, planes);
    std::vector<uint8_t> bytes;
    int subsystem = 0;
    switch (format_code) {
    case IMAGELIB_FORMAT_SGI:
    case IMAGELIB_FORMAT_TGA: {
        // The writer's status is only kept as the last image error.
        int status = encode_picture(view, request, bytes, subsystem);
        if (status == codec_ok)
            status = write_codec_file_bytes(format_code == IMAGELIB_FORMAT_SGI ? "write_sgi_file" : "write_tga_file",
                                            path.c_str(), bytes, mode_source);
        set_last_image_error(status);
        return 1;
    }
    case IMAGELIB_FORMAT_WSQ:
        if (!s.has_wsq_comment) {
            s.wsq_comment.clear();
            s.has_wsq_comment = true;
        }
        request.bitrate = s.wsq_bitrate;
        request.ppi = s.wsq_ppi;
        request.comment = s.wsq_comment.c_str();
        [[fallthrough]];
    case IMAGELIB_FORMAT_JP2:
    case IMAGELIB_FORMAT_JPC:
    case IMAGELIB_FORMAT_PBM:
    case IMAGELIB_FORMAT_PGM:
    case IMAGELIB_FORMAT_PPM: {
        if (int status = encode_picture(view, request, bytes, subsystem); status < 0)
            return status;
        if (int status =
                write_raw_from_memsize(path.c_str(), bytes.data(), static_cast<int>(bytes.size()), mode_source);
            status < 0)
            return status;
        return 1;
    }
    default:
        // BMP, TIFF, PNG and JPEG are written by the viewer's picture writer.
        return 1;
    }
}

}  // namespace

int check_image_file(const char *file_name, int &width, int &height)
{
    width = 0;
    height = 0;
    if (!std::strchr(file_name, '.') || extension_key(file_name) != "WSQ")
        return 0;
    auto &s = state();
    std::vector<uint8_t>().swap(s.read_planes);
    s.last_image_error = 0;
    try {
        return read_wsq(file_name, width, height, nullptr);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

}  // namespace imagelib

extern "C" {

int read_image_file(const char *file_name, int *width, int *height, unsigned char **planes)
{
    try {
        return imagelib::read_image(file_name, width, height, planes);
    } catch (const std::bad_alloc &) {
        *width = 0;
        *height = 0;
        *planes = nullptr;
        return -1;
    }
}

int write_image_file_from(const char *file_name, int format_code, int width, int height, const unsigned char *planes,
                          const char *source_name)
{
    try {
        return imagelib::write_image(file_name, format_code, width, height, planes, source_name);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int write_image_file(const char *file_name, int format_code, int width, int height, const unsigned char *planes)
{
    return write_image_file_from(file_name, format_code, width, height, planes, nullptr);
}

const char *get_image_error_text(int code) { return imagelib::image_error_text(code); }

}  // extern "C"
