// Image files through the library's one-call interface: read by content
// (else by name), written exactly under the name asked for, through the
// library's safe output path.
#include <string>
#include <string_view>
#include <utility>

#include "binding.h"

namespace lumora_python {

namespace {

// The library's format of a file name's extension, or of a format's name
// ("bin-g4", "tiff"): (its name, "" for none; whether the library reads it;
// whether it writes it; whether the platform's readers and writers (Pillow's
// here) are meant for it).
py::tuple name_format(const std::string &path)
{
    lumora_format format = lumora_format_from_name(path.c_str());
    if (format == LUMORA_FORMAT_UNKNOWN)
        format = lumora_format_by_name(path.c_str());
    const unsigned abilities = lumora_format_abilities(format);
    return py::make_tuple(std::string(lumora_format_name(format)), (abilities & LUMORA_CAN_READ) != 0,
                          (abilities & LUMORA_CAN_WRITE) != 0, (abilities & LUMORA_PLATFORM) != 0);
}

// (pixels, format name, WSQ facts or None, Type-8 compression or None).
// width 0 reads a Type-8 file with its geometry file; compression -1 tells
// the compression by the data's size.
py::tuple read_image(const std::string &path, int width, int height, int compression)
{
    lumora_read_options options{};
    // Type-8 data has no signature: a ".bin" name is Type-8 whatever its bytes.
    if (lumora_format_from_name(path.c_str()) == LUMORA_FORMAT_TYPE8)
        options.format = LUMORA_FORMAT_TYPE8;
    if (width > 0) {
        options.type8_geometry = compression < 0    ? LUMORA_TYPE8_BY_SIZE
                                 : compression == 1 ? LUMORA_TYPE8_GROUP4
                                                    : LUMORA_TYPE8_UNCOMPRESSED;
        options.type8_width = width;
        options.type8_height = height;
    }
    lumora_image *raw = nullptr;
    lumora_status status;
    {
        py::gil_scoped_release nogil;
        status = lumora_read_file(path.c_str(), &options, &raw);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
    LibraryImage image(raw);
    const lumora_format format = image->format;
    const bool type8 = format == LUMORA_FORMAT_TYPE8 || format == LUMORA_FORMAT_TYPE8_G4;
    py::object wsq = format == LUMORA_FORMAT_WSQ ? py::object(facts_tuple(stream_facts(*image))) : py::none();
    py::object type8_compression = type8 ? py::object(py::int_(format == LUMORA_FORMAT_TYPE8_G4 ? 1 : 0)) : py::none();
    const std::string name = type8 ? "bin" : lumora_format_name(format);
    return py::make_tuple(adopt_image(std::move(image)), name, wsq, type8_compression);
}

void write_image(const std::string &path, const std::string &format, const py::array &image, double bitrate, int ppi,
                 const std::string &comment, bool invert)
{
    const ImageInput in = image_input(image, "the image");
    const lumora_image pixels = library_image(in);
    lumora_write_options options{};
    options.format = lumora_format_by_name(format.c_str());
    options.exact_name = 1;
    options.wsq_bitrate = bitrate;
    options.ppi = ppi;
    options.comment = comment.c_str();
    options.type8_invert = invert;
    lumora_status status;
    {
        py::gil_scoped_release nogil;
        status = lumora_write_file(path.c_str(), &pixels, &options);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
}

// The format of a file by its content (lumora_detect_file): its name, ""
// when nothing matches; lumora.Error for a file that cannot be read.
std::string detect(const std::string &path)
{
    lumora_format format = LUMORA_FORMAT_UNKNOWN;
    lumora_status status;
    {
        py::gil_scoped_release nogil;
        status = lumora_detect_file(path.c_str(), &format);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
    return lumora_format_name(format);
}

}  // namespace

void register_files(py::module_ &m)
{
    m.def("extension_key", &name_format, py::arg("path"),
          "(format name, library reads it, writes it, platform's) of a file name's extension or a format name");
    m.def("detect", &detect, py::arg("path"), "the format name of a file by its content, or ''");
    m.def(
        "detect_bytes",
        [](const py::bytes &data) {
            const std::string_view bytes = data;
            return std::string(lumora_format_name(lumora_detect(bytes.data(), bytes.size())));
        },
        py::arg("data"), "the format name of bytes by their content, or ''");
    m.def("read_image", &read_image, py::arg("path"), py::arg("width"), py::arg("height"), py::arg("compression"),
          "(pixels, format name, WSQ facts or None, Type-8 compression or None)");
    m.def("write_image", &write_image, py::arg("path"), py::arg("format"), py::arg("image"), py::arg("bitrate"),
          py::arg("ppi"), py::arg("comment"), py::arg("invert"),
          "writes the image exactly under path in the named format");
}

}  // namespace lumora_python
