// Type-8 signature data, the Group 4 coder and the Type-8 geometry file.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "type8/grp4.h"
#include "type8/type8.h"
#include "type8/type8_internal.h"

namespace lumora_python {

namespace {

size_t packed_size(int width, int height)
{
    return (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height);
}

py::array_t<uint8_t> decode(const py::object &data, int width, int height, int compression)
{
    ByteInput in(data);
    const int length = in.int_size("the Type-8 data");
    MallocBuffer pixels;
    int status;
    {
        py::gil_scoped_release nogil;
        const uint8_t *gray = nullptr;
        status = imagelib::type8::decode_type8(in.data(), length, width, height, compression, &gray);
        if (status >= 0) {
            // The library's slot is refilled by the next decode: copy it.
            const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
            pixels = allocate_pixels(n);
            std::memcpy(pixels.get(), gray, n);
        }
    }
    if (status < 0)
        throw LibraryFailure(status, compression == TYPE8_GROUP4
                                         ? "the Group 4 Type-8 data could not be decoded"
                                         : "the Type-8 data could not be decoded");
    return adopt_pixels(std::move(pixels), height, width, 1);
}

py::bytes encode(const py::array &image, int compression, bool invert)
{
    const ImageInput in = image_input(image, "the image");
    MallocBuffer packed;
    int length = 0;
    int done;
    {
        py::gil_scoped_release nogil;
        GrayPixels gray = gray_of(in);
        if (invert) {
            // Pure black becomes white, everything else black.
            const size_t n = static_cast<size_t>(in.width) * static_cast<size_t>(in.height);
            std::vector<uint8_t> inverted(n);
            for (size_t i = 0; i < n; ++i)
                inverted[i] = gray.data[i] == 0 ? 255 : 0;
            gray.storage = std::move(inverted);
            gray.data = gray.storage.data();
        }
        unsigned char *out = nullptr;
        done = compression == TYPE8_GROUP4
                   ? encode_type8_g4(gray.data, in.width, in.height, &out, &length)
                   : encode_type8_uncompressed(gray.data, in.width, in.height, &out, &length);
        packed.reset(out);
    }
    if (done != 1)
        throw LibraryFailure(-1, "the image could not be encoded as Type-8 data");
    return py::bytes(reinterpret_cast<const char *>(packed.get()), static_cast<size_t>(length));
}

py::bytes g4_encode(const py::object &data, int width, int height)
{
    ByteInput in(data);
    const int length = in.int_size("the packed image");
    std::vector<uint8_t> stream;
    int written = 0;
    int status;
    {
        py::gil_scoped_release nogil;
        // A noisy image codes to more than twice its packed size: grow the
        // buffer until the stream fits (a row of width pixels never needs
        // more than 8 bits per pixel plus its codes).
        size_t capacity = 2 * packed_size(width, height) + 64;
        const size_t most = 8 * packed_size(width, height) + 64 * static_cast<size_t>(height) + 64;
        for (;;) {
            capacity = std::min({capacity, most, static_cast<size_t>(INT_MAX)});
            stream.resize(capacity);
            status = grp4comp(in.data(), length, width, height, stream.data(),
                              static_cast<int>(capacity), &written);
            if (status != GRP4_OUTPUT_FULL || capacity >= most || capacity >= static_cast<size_t>(INT_MAX))
                break;
            capacity *= 2;
        }
    }
    if (status < 0)
        throw LibraryFailure(status, "the packed image could not be coded with Group 4");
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
        // Rows the stream does not reach stay white (0 bits).
        packed.assign(packed_size(width, height), 0);
        status = grp4decomp(in.data(), length, width, height, packed.data(),
                            static_cast<int>(packed.size()), &written);
    }
    if (status < 0)
        throw LibraryFailure(status, "the Group 4 stream could not be decoded");
    return py::bytes(reinterpret_cast<const char *>(packed.data()), static_cast<size_t>(written));
}

py::tuple read_geometry(const std::string &bin_path)
{
    int compression = 0, width = 0, height = 0;
    int status;
    {
        py::gil_scoped_release nogil;
        status = read_type8_geometry(bin_path.c_str(), &compression, &width, &height);
    }
    if (status < 0)
        throw LibraryFailure(status, status == TYPE8_GEOMETRY_INPUT_ERROR
                                         ? "a line of the geometry file " +
                                               imagelib::type8::geometry_path(bin_path.c_str()) +
                                               " is not a valid integer value"
                                         : "cannot read the geometry file " +
                                               imagelib::type8::geometry_path(bin_path.c_str()));
    return py::make_tuple(compression, width, height);
}

void write_geometry(const std::string &bin_path, int compression, int width, int height)
{
    int status;
    {
        py::gil_scoped_release nogil;
        status = write_type8_geometry(bin_path.c_str(), compression, width, height);
    }
    if (status < 0)
        throw LibraryFailure(status, "cannot write the geometry file " +
                                         imagelib::type8::geometry_path(bin_path.c_str()));
}

}  // namespace

void register_type8(py::module_ &m)
{
    m.def("type8_decode", &decode, py::arg("data"), py::arg("width"), py::arg("height"),
          py::arg("compression"), "Type-8 data to a gray image (0 and 255)");
    m.def("type8_encode", &encode, py::arg("image"), py::arg("compression"), py::arg("invert"),
          "a gray (or averaged RGB) image to Type-8 data");
    m.def("g4_encode", &g4_encode, py::arg("packed"), py::arg("width"), py::arg("height"),
          "a packed bilevel image (1 black) to a Group 4 stream");
    m.def("g4_decode", &g4_decode, py::arg("stream"), py::arg("width"), py::arg("height"),
          "a Group 4 stream to a packed bilevel image");
    m.def("read_type8_geometry", &read_geometry, py::arg("bin_path"),
          "(compression, width, height) of the geometry file beside a .bin path");
    m.def("write_type8_geometry", &write_geometry, py::arg("bin_path"), py::arg("compression"),
          py::arg("width"), py::arg("height"), "writes the geometry file beside a .bin path");
    m.def(
        "type8_geometry_path",
        [](const std::string &bin_path) { return py::bytes(imagelib::type8::geometry_path(bin_path.c_str())); },
        py::arg("bin_path"), "the geometry file's path for a .bin path");
}

}  // namespace lumora_python
