// lumora._lumora: the library's codecs for the Python package. The package's
// modules (lumora, lumora.wsq, lumora.type8, lumora.pillow) check arguments
// and shape the results; this module makes the calls.
#include <cstring>
#include <new>

#include "binding.h"
#include "imagelib.h"

namespace lumora_python {

ByteInput::ByteInput(const py::object &object)
{
    // PyBUF_SIMPLE: one contiguous run of bytes, or BufferError.
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
}

ByteInput::~ByteInput() { PyBuffer_Release(&view_); }

int ByteInput::int_size(const char *what) const
{
    if (size() > static_cast<size_t>(INT32_MAX))
        throw py::value_error(std::string(what) + " is 2 GiB or larger");
    return static_cast<int>(size());
}

MallocBuffer allocate_pixels(size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return MallocBuffer(static_cast<uint8_t *>(p));
}

py::array_t<uint8_t> adopt_pixels(MallocBuffer pixels, int height, int width, int channels)
{
    std::vector<py::ssize_t> shape = {height, width};
    std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(width) * channels, channels};
    if (channels > 1) {
        shape.push_back(channels);
        strides.push_back(1);
    }
    uint8_t *data = pixels.get();
    py::capsule owner(pixels.release(), [](void *p) { std::free(p); });
    return py::array_t<uint8_t>(shape, strides, data, owner);
}

ImageInput image_input(const py::array &image, const char *what)
{
    if (!py::isinstance<py::array_t<uint8_t>>(image))
        throw py::type_error(std::string(what) + " must be a numpy array of dtype uint8");
    ImageInput in;
    in.array = py::array_t<uint8_t, py::array::c_style>::ensure(image);
    if (!in.array)
        throw py::error_already_set();
    const auto ndim = in.array.ndim();
    if (ndim != 2 && !(ndim == 3 && in.array.shape(2) == 3))
        throw py::value_error(std::string(what) +
                              " must have the shape (height, width) or (height, width, 3)");
    if (in.array.shape(0) < 1 || in.array.shape(1) < 1 || in.array.shape(0) > INT32_MAX ||
        in.array.shape(1) > INT32_MAX)
        throw py::value_error(std::string(what) + " must have at least one row and one column");
    in.height = static_cast<int>(in.array.shape(0));
    in.width = static_cast<int>(in.array.shape(1));
    in.channels = ndim == 3 ? 3 : 1;
    return in;
}

GrayPixels gray_of(const ImageInput &image)
{
    GrayPixels gray;
    const uint8_t *p = image.data();
    if (image.channels == 1) {
        gray.data = p;
        return gray;
    }
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    gray.storage.resize(n);
    for (size_t i = 0; i < n; ++i)
        gray.storage[i] = static_cast<uint8_t>((p[3 * i] + p[3 * i + 1] + p[3 * i + 2]) / 3);
    gray.data = gray.storage.data();
    return gray;
}

}  // namespace lumora_python

PYBIND11_MODULE(_lumora, m)
{
    namespace py = pybind11;
    using namespace lumora_python;
    m.doc() = "Lumora's image library: WSQ, Type-8, Group 4 and the file formats it reads "
              "and writes. Use it through the lumora package.";
    m.attr("version") = LUMORA_VERSION;

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const LibraryFailure &e) {
            py::object error = py::module_::import("lumora._errors").attr("Error");
            // Messages may carry file names, which need not be UTF-8.
            py::object message = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
                e.message.data(), static_cast<py::ssize_t>(e.message.size()), "surrogateescape"));
            if (!message)
                throw py::error_already_set();
            py::object instance = error(e.status, message);
            PyErr_SetObject(error.ptr(), instance.ptr());
        }
    });

    m.def(
        "set_image_pixel_limit",
        [](long long pixels) { set_image_pixel_limit(pixels); }, py::arg("pixels"));
    m.def("get_image_pixel_limit", [] { return get_image_pixel_limit(); });

    register_wsq(m);
    register_files(m);
    register_type8(m);
    register_batch(m);
}
