// Shared pieces of the extension module: the failure that becomes
// lumora.Error, byte inputs held while the GIL is released, and arrays that
// take over the library's malloc'ed results.
//
// Every library call runs with the GIL released (the library keeps its state
// per thread, so Python threads decode side by side). Inputs are pinned
// before the release: numpy arrays and buffer views stay referenced, and a
// buffer export keeps a bytearray from being resized meanwhile.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lumora.h"

namespace lumora_python {

namespace py = pybind11;

// A failure reported by the library: raised in Python as lumora.Error with
// the status and the message.
struct LibraryFailure : std::exception {
    int status;
    std::string message;
    LibraryFailure(int s, std::string m) : status(s), message(std::move(m)) {}
    const char *what() const noexcept override { return message.c_str(); }
};

// The failure of the calling thread's last lumora_ call: the failing codec's
// own status (status.h; the lumora_status when no codec failed) and the
// library's message.
LibraryFailure last_failure(lumora_status status);

// The lines the library wrote on this thread since the last call of this
// function, for the failures of the calls outside lumora.h (the Group 4
// coder, the geometry file): the module keeps them from stderr.
std::string take_library_lines();

// A read-only view of the bytes of any contiguous object with the buffer
// protocol (bytes, bytearray, memoryview, mmap, numpy arrays), taken with the
// GIL held. The export lasts as long as this object.
class ByteInput {
public:
    explicit ByteInput(const py::object &object);
    ~ByteInput();
    ByteInput(const ByteInput &) = delete;
    ByteInput &operator=(const ByteInput &) = delete;
    const uint8_t *data() const { return static_cast<const uint8_t *>(view_.buf); }
    size_t size() const { return static_cast<size_t>(view_.len); }
    // The length as the library's int; ValueError from 2 GiB up.
    int int_size(const char *what) const;

private:
    Py_buffer view_{};
};

// A malloc'ed buffer owned until it is handed to an array or freed.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// A C-contiguous uint8 array of shape (height, width) or (height, width,
// channels) that takes over `pixels` (freed with free when the array goes).
py::array_t<uint8_t> adopt_pixels(MallocBuffer pixels, int height, int width, int channels);

// A new malloc'ed buffer of n bytes (std::bad_alloc when memory is short).
MallocBuffer allocate_pixels(size_t n);

// The pixels of an image argument: a C-contiguous uint8 array of shape
// (height, width) or (height, width, 3). TypeError or ValueError otherwise.
struct ImageInput {
    py::array_t<uint8_t, py::array::c_style> array;
    int width = 0;
    int height = 0;
    int channels = 1;
    const uint8_t *data() const { return array.data(); }
};
ImageInput image_input(const py::array &image, const char *what);

// The image argument as the library's writers take it (its pixels, read
// only, valid while the argument lives).
lumora_image library_image(const ImageInput &in);

// An image the library returned, freed with lumora_image_free.
struct ImageDeleter {
    void operator()(lumora_image *image) const { lumora_image_free(image); }
};
using LibraryImage = std::unique_ptr<lumora_image, ImageDeleter>;

// A uint8 array of shape (height, width) or (height, width, channels) over
// the image's pixels; the array keeps the image until it goes.
py::array_t<uint8_t> adopt_image(LibraryImage image);

// What a WSQ stream says about itself besides its pixels.
struct StreamFacts {
    using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;
    int width = 0;
    int height = 0;
    int ppi = -1;
    int encoder = 0;
    int software = 0;
    std::vector<std::string> comments;  // every COM segment before the first block
    std::optional<Fields> nistcom;      // none without a NISTCOM comment
};

// What the library read from a WSQ stream: size, ppi (-1 when it states
// none), comments, NISTCOM fields (a field without a value as none) and the
// frame header's numbers.
StreamFacts stream_facts(const lumora_image &image);

// (width, height, ppi, comments, NISTCOM fields or None, encoder, software),
// texts as bytes.
py::tuple facts_tuple(const StreamFacts &facts);

// Registration of each part of the module.
void register_wsq(py::module_ &m);
void register_files(py::module_ &m);
void register_type8(py::module_ &m);
void register_batch(py::module_ &m);

}  // namespace lumora_python
