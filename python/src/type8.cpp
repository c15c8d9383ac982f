// Type-8 signature data, the Group 4 coder and the Type-8 geometry file.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "codecs.h"
#include "type8/grp4.h"
#include "type8/type8.h"

namespace lumora_python {

namespace {

// Gives Python the Type-8 image conversions, the bare Group 4 coder and the geometry file. The
// functions that code data or touch files take their Python arguments apart first, release the GIL
// only around the library call, and hold it again before they throw or build a Python result.
// decode and encode go through the library's memory read and write and report errors with
// last_failure. The Group 4 and geometry functions use int statuses, negative for failure, and
// report through failure. Packed rows are padded to whole bytes, so 10 x 3 pixels take (10 + 7) /
// 8 * 3 = 6 bytes.
size_t packed_size(int width, int height) { return (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height); }

py::array_t<uint8_t> decode(const py::object &data, int width, int height, int compression)
{
    ByteInput in(data);
    lumora_read_options options{};
    options.format = LUMORA_FORMAT_TYPE8;
    // Any value other than TYPE8_GROUP4 is read as uncompressed; no compression code is rejected
    // here.
    options.type8_geometry = compression == TYPE8_GROUP4 ? LUMORA_TYPE8_GROUP4 : LUMORA_TYPE8_UNCOMPRESSED;
    options.type8_width = width;
    options.type8_height = height;
    lumora_image *image = nullptr;
    lumora_status status;
    {
        // The inner scope ends before the status check, because the exception and the array are
        // made with the GIL held.
        py::gil_scoped_release nogil;
        status = lumora_read_memory(in.data(), in.size(), nullptr, &options, &image);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
    return adopt_image(LibraryImage(image));
}

py::bytes encode(const py::array &image, int compression, bool invert)
{
    const ImageInput in = image_input(image, "the image");
    const lumora_image pixels = library_image(in);
    lumora_write_options options{};
    options.format = compression == TYPE8_GROUP4 ? LUMORA_FORMAT_TYPE8_G4 : LUMORA_FORMAT_TYPE8;
    options.type8_invert = invert;
    unsigned char *out = nullptr;
    size_t length = 0;
    lumora_status status;
    {
        py::gil_scoped_release nogil;
        status = lumora_write_memory(&pixels, &options, &out, &length);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
    // py::bytes copies the stream, so the library's buffer is needed only until the return; the
    // holder also covers a throw while the copy is made.
    const MallocBuffer packed(out);
    return py::bytes(reinterpret_cast<const char *>(packed.get()), length);
}

// A failure of a call outside lumora.h, with the library's line.
LibraryFailure failure(int status, const std::string &what)
{
    const std::string lines = take_library_lines();
    // Only the first library line is quoted. With no line feed find gives npos and substr keeps
    // the whole text; with no lines at all the message is what alone.
    return LibraryFailure(status, lines.empty() ? what : what + ": " + lines.substr(0, lines.find('\n')));
}

py::bytes g4_encode(const py::object &data, int width, int height)
{
    ByteInput in(data);
    // The coder takes its lengths as int, so the size is obtained as one before any work starts.
    const int length = in.int_size("the packed image");
    std::vector<uint8_t> stream;
    int written = 0;
    int status;
    {
        py::gil_scoped_release nogil;
        // Drops lines left by earlier calls, so that failure quotes only what this call reported.
        take_library_lines();
        // A noisy image codes to more than twice its packed size: grow the
        // buffer until the stream fits (a row of width pixels never needs
        // more than 8 bits per pixel plus its codes).
        size_t capacity = 2 * packed_size(width, height) + 64;
        // The ceiling that ends the growth. For 100 x 10 pixels the packed size is 130: the buffer
        // starts at 324 bytes, doubles to 648 and 1296, and the next doubling to 2592 is cut to
        // 1744.
        const size_t most = 8 * packed_size(width, height) + 64 * static_cast<size_t>(height) + 64;
        for (;;) {
            // The cut to INT_MAX keeps the cast to int below exact.
            capacity = std::min({capacity, most, static_cast<size_t>(INT_MAX)});
            stream.resize(capacity);
            status = grp4comp(in.data(), length, width, height, stream.data(), static_cast<int>(capacity), &written);
            // Only a full buffer is worth another try, and only while it can still grow. Each try
            // codes the whole image again from its first row, so nothing of a shorter attempt is
            // kept.
            if (status != GRP4_OUTPUT_FULL || capacity >= most || capacity >= static_cast<size_t>(INT_MAX))
                break;
            capacity *= 2;
        }
    }
    if (status < 0)
        throw failure(status, "the packed image could not be coded with Group 4");
    // The buffer is usually larger than the stream; written, not its size, sets the length of the
    // result.
    return py::bytes(reinterpret_cast<const char *>(stream.data()), static_cast<size_t>(written));
}

py::bytes g4_decode(const py::object &data, int width, int height)
{
    ByteInput in(data);
    const int length = in.int_size("the Group 4 stream");
    std::vector<uint8_t> packed;
    int written = 0;
    int status;
    {
        py::gil_scoped_release nogil;
        take_library_lines();
        // Rows the stream does not reach stay white (0 bits).
        packed.assign(packed_size(width, height), 0);
        status = grp4decomp(in.data(), length, width, height, packed.data(), static_cast<int>(packed.size()), &written);
    }
    if (status < 0)
        throw failure(status, "the Group 4 stream could not be decoded");
    return py::bytes(reinterpret_cast<const char *>(packed.data()), static_cast<size_t>(written));
}

py::tuple read_geometry(const std::string &bin_path)
{
    int compression = 0, width = 0, height = 0;
    int status;
    {
        py::gil_scoped_release nogil;
        take_library_lines();
        status = read_type8_geometry(bin_path.c_str(), &compression, &width, &height);
    }
    // A bad number in the file gets its own message; every other negative status is reported as a
    // file that cannot be read. Both name the geometry file derived from bin_path, not the .bin
    // path the caller gave.
    if (status < 0)
        throw failure(status, status == TYPE8_GEOMETRY_INPUT_ERROR
                                  ? "a line of the geometry file " + imagelib::type8_geometry_name(bin_path.c_str()) +
                                        " is not a valid integer value"
                                  : "cannot read the geometry file " + imagelib::type8_geometry_name(bin_path.c_str()));
    return py::make_tuple(compression, width, height);
}

void write_geometry(const std::string &bin_path, int compression, int width, int height)
{
    int status;
    {
        py::gil_scoped_release nogil;
        take_library_lines();
        status = write_type8_geometry(bin_path.c_str(), compression, width, height);
    }
    if (status < 0)
        throw failure(status, "cannot write the geometry file " + imagelib::type8_geometry_name(bin_path.c_str()));
}

}  // namespace

void register_type8(py::module_ &m)
{
    m.def("type8_decode", &decode, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("compression"),
          "Type-8 data to a gray image (0 and 255)");
    m.def("type8_encode", &encode, py::arg("image"), py::arg("compression"), py::arg("invert"),
          "a gray (or colour, made gray) image to Type-8 data; invert: 255 - v first");
    m.def("g4_encode", &g4_encode, py::arg("packed"), py::arg("width"), py::arg("height"),
          "a packed bilevel image (1 black) to a Group 4 stream");
    m.def("g4_decode", &g4_decode, py::arg("stream"), py::arg("width"), py::arg("height"),
          "a Group 4 stream to a packed bilevel image");
    m.def("read_type8_geometry", &read_geometry, py::arg("bin_path"),
          "(compression, width, height) of the geometry file beside a .bin path");
    m.def("write_type8_geometry", &write_geometry, py::arg("bin_path"), py::arg("compression"), py::arg("width"),
          py::arg("height"), "writes the geometry file beside a .bin path");
    m.def("type8_compression_by_size", &imagelib::type8_compression_by_size, py::arg("length"), py::arg("width"),
          py::arg("height"), "the compression data of length bytes has by its size (shorter than packed: Group 4)");
    // The path goes back as bytes because pybind11 would decode a std::string as UTF-8 and raise
    // an error for a file name that is not valid UTF-8.
    m.def(
        "type8_geometry_path",
        [](const std::string &bin_path) { return py::bytes(imagelib::type8_geometry_name(bin_path.c_str())); },
        py::arg("bin_path"), "the geometry file's path for a .bin path");
}

}  // namespace lumora_python
