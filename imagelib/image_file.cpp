// read_image_file and write_image_file: the choice of codec by extension key
// or output format code.
#include <cstring>
#include <new>
#include <string>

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

struct OutputFormat {
    int code;
    const char *key;
    const char *extension;
};

constexpr OutputFormat kOutputFormats[] = {
    {IMAGELIB_FORMAT_WSQ, "WSQ", ".wsq"}, {IMAGELIB_FORMAT_BMP, "BMP", ".bmp"},
    {IMAGELIB_FORMAT_TIFF, "TIF", ".tif"}, {IMAGELIB_FORMAT_PNG, "PNG", ".png"},
    {IMAGELIB_FORMAT_JPEG, "JPG", ".jpg"}, {IMAGELIB_FORMAT_SGI, "RGB", ".rgb"},
    {IMAGELIB_FORMAT_TGA, "TGA", ".tga"}, {IMAGELIB_FORMAT_JP2, "JP2", ".jp2"},
    {IMAGELIB_FORMAT_JPC, "JPC", ".jpc"}, {IMAGELIB_FORMAT_PBM, "PBM", ".pbm"},
    {IMAGELIB_FORMAT_PGM, "PGM", ".pgm"}, {IMAGELIB_FORMAT_PPM, "PPM", ".ppm"},
};

const OutputFormat *find_output_format(int code)
{
    for (const auto &f : kOutputFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

// Routes that decode the whole file from memory.
int read_from_bytes(const char *path, const std::string &key, int &width, int &height,
                    std::vector<uint8_t> &planes)
{
    std::vector<uint8_t> bytes;
    if (int s = read_raw_from_filesize(path, bytes); s < 0)
        return s;
    if (key == "JP2")
        return read_jpeg2000_route(bytes, "jp2", width, height, planes);
    if (key == "JPC")
        return read_jpeg2000_route(bytes, "jpc", width, height, planes);
    if (key == "BIN")
        return read_bin_route(bytes, width, height, planes);
    return read_netpbm_route(bytes, key, width, height, planes);
}

int read_image(const char *file_name, int *width, int *height, unsigned char **planes)
{
    auto &s = state();
    std::vector<uint8_t>().swap(s.read_planes);
    s.last_image_error = 0;

    if (!std::strchr(file_name, '.'))
        return 8;
    const std::string key = extension_key(file_name);

    int w = 0, h = 0;
    std::vector<uint8_t> out;
    int status;
    if (key == "WSQ")
        status = read_wsq_route(file_name, w, h, out);
    else if (key == "JP2" || key == "JPC" || key == "PBM" || key == "PGM" || key == "PPM" ||
             key == "BIN")
        status = read_from_bytes(file_name, key, w, h, out);
    else
        status = read_codec_route(file_name, key, w, h, out);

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

int write_image(const char *file_name, int format_code, int width, int height,
                const unsigned char *planes, const char *mode_source)
{
    const OutputFormat *format = find_output_format(format_code);
    if (!format)
        return 0;

    // The output path: the name, with the format's extension appended when the
    // name's own key differs.
    std::string path = file_name;
    if (extension_key(file_name) != format->key)
        path += format->extension;

    switch (format_code) {
    case IMAGELIB_FORMAT_WSQ:
        return write_wsq_route(path.c_str(), width, height, planes, mode_source);
    case IMAGELIB_FORMAT_SGI:
    case IMAGELIB_FORMAT_TGA:
        return write_codec_route(path.c_str(), format_code, width, height, planes, mode_source);
    case IMAGELIB_FORMAT_JP2:
    case IMAGELIB_FORMAT_JPC:
    case IMAGELIB_FORMAT_PBM:
    case IMAGELIB_FORMAT_PGM:
    case IMAGELIB_FORMAT_PPM: {
        std::vector<uint8_t> bytes;
        if (int s = encode_route(format_code, width, height, planes, bytes); s < 0)
            return s;
        if (int s = write_raw_from_memsize(path.c_str(), bytes.data(),
                                           static_cast<int>(bytes.size()), mode_source);
            s < 0)
            return s;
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
        return check_wsq_route(file_name, width, height);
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

int write_image_file_from(const char *file_name, int format_code, int width, int height,
                          const unsigned char *planes, const char *source_name)
{
    try {
        return imagelib::write_image(file_name, format_code, width, height, planes, source_name);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int write_image_file(const char *file_name, int format_code, int width, int height,
                     const unsigned char *planes)
{
    return write_image_file_from(file_name, format_code, width, height, planes, nullptr);
}

}  // extern "C"
