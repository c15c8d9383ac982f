// lumora._lumora: the library's codecs for the Python package. The package's
// modules (lumora, lumora.wsq, lumora.type8, lumora.pillow) check arguments
// and shape the results; this module makes the calls.
#include <cstring>
#include <new>

#include "binding.h"
#include "imagelib.h"

namespace lumora_python {

// Takes the export that the destructor gives back. When the request fails the constructor throws,
// so the destructor never runs and nothing is released that was not taken; the Python error
// already set by the call is what the caller sees.
ByteInput::ByteInput(const py::object &object)
{
    // PyBUF_SIMPLE: one contiguous run of bytes, or BufferError.
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
}

// Needs the GIL, like the constructor: declare the object outside the scope that releases the GIL,
// so that it goes only after the GIL is held again.
ByteInput::~ByteInput() { PyBuffer_Release(&view_); }

int ByteInput::int_size(const char *what) const
{
    // Compared as size_t before the cast: 2147483647 bytes still pass, 2147483648 would not fit an
    // int and raise ValueError.
    if (size() > static_cast<size_t>(INT32_MAX))
        throw py::value_error(std::string(what) + " is 2 GiB or larger");
    return static_cast<int>(size());
}

MallocBuffer allocate_pixels(size_t n)
{
    // malloc(0) may return null, which would look like a lack of memory, so an empty request asks
    // for one byte.
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return MallocBuffer(static_cast<uint8_t *>(p));
}

py::array_t<uint8_t> adopt_pixels(MallocBuffer pixels, int height, int width, int channels)
{
    std::vector<py::ssize_t> shape = {height, width};
    // Strides are in bytes. For height 2, width 3 and 3 channels the shape is (2, 3, 3) and the
    // strides (9, 3, 1); with one channel they are (2, 3) and (3, 1), without a third axis.
    std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(width) * channels, channels};
    if (channels > 1) {
        shape.push_back(channels);
        strides.push_back(1);
    }
    // Read before release() empties the pointer.
    uint8_t *data = pixels.get();
    py::capsule owner(pixels.release(), [](void *p) { std::free(p); });
    // Given an owner, the array uses the memory in place; without one pybind11 would copy it.
    return py::array_t<uint8_t>(shape, strides, data, owner);
}

ImageInput image_input(const py::array &image, const char *what)
{
    // Tested before ensure(), which would itself convert types that numpy casts without loss, such
    // as bool.
    if (!py::isinstance<py::array_t<uint8_t>>(image))
        throw py::type_error(std::string(what) + " must be a numpy array of dtype uint8");
    ImageInput in;
    // An array already in C order is used as it is; a view with gaps, such as image[:, ::2],
    // becomes a packed copy. Either way in.array holds the reference that keeps data() valid.
    in.array = py::array_t<uint8_t, py::array::c_style>::ensure(image);
    if (!in.array)
        throw py::error_already_set();
    const auto ndim = in.array.ndim();
    if (ndim != 2 && !(ndim == 3 && in.array.shape(2) == 3))
        throw py::value_error(std::string(what) + " must have the shape (height, width) or (height, width, 3)");
    // Numpy sizes are wider than int, so the range is checked before the casts below.
    if (in.array.shape(0) < 1 || in.array.shape(1) < 1 || in.array.shape(0) > INT32_MAX ||
        in.array.shape(1) > INT32_MAX)
        throw py::value_error(std::string(what) + " must have at least one row and one column");
    in.height = static_cast<int>(in.array.shape(0));
    in.width = static_cast<int>(in.array.shape(1));
    in.channels = ndim == 3 ? 3 : 1;
    return in;
}

// The result borrows the pixels of `in`: it must not outlive them, nor be put in a LibraryImage,
// whose deleter would treat it as the library's own.
lumora_image library_image(const ImageInput &in)
{
    lumora_image image;
    lumora_image_init(&image);
    image.width = in.width;
    image.height = in.height;
    image.channels = in.channels;
    image.pixels = const_cast<unsigned char *>(in.data());  // only read by the writers
    return image;
}

// The capsule owns the whole lumora_image, not just its pixels, and frees it with the last array
// that refers to it. Take whatever else is needed from the image first, as read_image does with
// the facts, because the caller's pointer is empty afterwards.
py::array_t<uint8_t> adopt_image(LibraryImage image)
{
    const int channels = image->channels;
    std::vector<py::ssize_t> shape = {image->height, image->width};
    std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(image->width) * channels, channels};
    if (channels > 1) {
        shape.push_back(channels);
        strides.push_back(1);
    }
    uint8_t *data = image->pixels;
    py::capsule owner(image.release(), [](void *p) { lumora_image_free(static_cast<lumora_image *>(p)); });
    return py::array_t<uint8_t>(shape, strides, data, owner);
}

StreamFacts stream_facts(const lumora_image &image)
{
    StreamFacts facts;
    // The frame's size, also for a reduced read.
    facts.width = image.scale > 1 ? image.full_width : image.width;
    facts.height = image.scale > 1 ? image.full_height : image.height;
    facts.ppi = image.ppi > 0 ? image.ppi : -1;
    facts.encoder = image.wsq_encoder_number;
    facts.software = image.wsq_software_number;
    for (int i = 0; i < image.comment_count; ++i)
        facts.comments.emplace_back(image.comments[i]);
    // Without fields nistcom stays unset, which facts_tuple turns into None rather than an empty
    // list.
    if (image.nistcom_count > 0) {
        facts.nistcom.emplace();
        for (int i = 0; i < image.nistcom_count; ++i) {
            const lumora_text_field &f = image.nistcom[i];
            // An empty value counts as no value.
            facts.nistcom->emplace_back(f.name, *f.value ? std::optional<std::string>(f.value) : std::nullopt);
        }
    }
    return facts;
}

// Texts go out as bytes because pybind11 would decode a std::string as UTF-8 and raise on other
// encodings.
py::tuple facts_tuple(const StreamFacts &f)
{
    py::list comments;
    for (const auto &text : f.comments)
        comments.append(py::bytes(text));
    py::object nistcom = py::none();
    if (f.nistcom) {
        py::list fields;
        for (const auto &[name, value] : *f.nistcom)
            fields.append(py::make_tuple(py::bytes(name), value ? py::object(py::bytes(*value)) : py::none()));
        nistcom = fields;
    }
    return py::make_tuple(f.width, f.height, f.ppi, comments, nistcom, f.encoder, f.software);
}

namespace {

// The library's lines of this thread (the calls outside lumora.h write
// them; lumora.h's own calls keep theirs).
thread_local std::string t_lines;

void keep_line(const char *line, void *)
{
    // Tested before appending, so the text can pass 65536 by the one line that crosses it.
    if (t_lines.size() > 65536)
        return;  // a failure needs its first lines, not thousands
    if (!t_lines.empty())
        t_lines += '\n';
    t_lines += line;
}

}  // namespace

std::string take_library_lines()
{
    std::string lines;
    // The swap also empties the thread's store, so the next failure does not repeat these lines.
    // Call it on the thread that made the library call.
    lines.swap(t_lines);
    return lines;
}

LibraryFailure last_failure(lumora_status status)
{
    // A codec status wins over the general one: with codec status -20 Python sees -20, with 0 it
    // sees `status`. Call this before another lumora_ call on the thread.
    const int codec = lumora_last_codec_status();
    return LibraryFailure(codec != 0 ? codec : status, lumora_last_error());
}

}  // namespace lumora_python

PYBIND11_MODULE(_lumora, m)
{
    namespace py = pybind11;
    using namespace lumora_python;
    m.doc() = "Lumora's image library: WSQ, Type-8, Group 4 and the file formats it reads "
              "and writes. Use it through the lumora package.";
    m.attr("version") = lumora_version();
    m.attr("wsq_comment_max") = LUMORA_WSQ_COMMENT_MAX;

    // Only LibraryFailure is handled here; other exceptions leave the rethrow and pass to
    // pybind11's remaining translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const LibraryFailure &e) {
            py::object error = py::module_::import("lumora._errors").attr("Error");
            // Messages may carry file names, which need not be UTF-8.
            py::object message = py::reinterpret_steal<py::object>(
                PyUnicode_DecodeUTF8(e.message.data(), static_cast<py::ssize_t>(e.message.size()), "surrogateescape"));
            // Null means that building the string itself failed; that Python error is raised
            // instead.
            if (!message)
                throw py::error_already_set();
            py::object instance = error(e.status, message);
            PyErr_SetObject(error.ptr(), instance.ptr());
        }
    });

    // Nothing of the library reaches stderr: its lines go with the failure
    // they belong to.
    set_diagnostic_handler(keep_line, nullptr);

    m.def(
        "set_image_pixel_limit", [](long long pixels) { lumora_set_pixel_limit(pixels); }, py::arg("pixels"));
    m.def("get_image_pixel_limit", [] { return lumora_get_pixel_limit(); });
    m.def(
        "check_pixel_limit",
        [](const std::string &name, long long width, long long height) {
            if (lumora_check_pixel_limit(name.c_str(), width, height, 0) != LUMORA_OK)
                throw last_failure(LUMORA_ERROR_TOO_LARGE);
        },
        py::arg("name"), py::arg("width"), py::arg("height"),
        "lumora.Error when width x height exceeds the image size limit");

    // All parts share one module, and pybind11 makes a second def of the same name an overload,
    // not a replacement, so names must differ across them.
    register_wsq(m);
    register_files(m);
    register_type8(m);
    register_batch(m);
}
