// WSQ streams in memory: decode, header information and encode, through the
// library's one-call interface.
#include <string>
#include <utility>

#include "binding.h"

namespace lumora_python {

namespace {

// The stream read as WSQ: pixels (or only what the stream says, for
// details), or lumora.Error.
LibraryImage read_wsq(const py::object &data, bool details, int scale = 1)
{
    ByteInput in(data);
    lumora_read_options options{};
    options.format = LUMORA_FORMAT_WSQ;
    // With details set the caller may use only the facts of the result, not its pixels.
    options.details_only = details;
    options.scale = scale;
    lumora_image *image = nullptr;
    lumora_status status;
    {
        // Other Python threads run while the stream is decoded; the GIL is back before
        // last_failure is thrown.
        py::gil_scoped_release nogil;
        status = lumora_read_memory(in.data(), in.size(), nullptr, &options, &image);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
    return LibraryImage(image);
}

py::tuple decode(const py::object &data, int scale)
{
    LibraryImage image = read_wsq(data, false, scale);
    // The facts are taken in a statement of their own because the next one moves image away, and
    // C++ does not fix the order in which the arguments of make_tuple are evaluated.
    const StreamFacts facts = stream_facts(*image);
    return py::make_tuple(adopt_image(std::move(image)), facts_tuple(facts));
}

// The temporary image lives until the end of the full expression, so it is still there while both
// calls run.
py::tuple info(const py::object &data) { return facts_tuple(stream_facts(*read_wsq(data, true))); }

py::bytes encode(const py::array &image, double bitrate, int ppi, const std::string &comment)
{
    const ImageInput in = image_input(image, "the image");
    const lumora_image pixels = library_image(in);
    lumora_write_options options{};
    options.format = LUMORA_FORMAT_WSQ;
    options.wsq_bitrate = bitrate;
    options.ppi = ppi;
    // A comment text that is never null, as the viewer and lumora-cli give.
    options.comment = comment.c_str();
    unsigned char *out = nullptr;
    size_t length = 0;
    lumora_status status;
    {
        py::gil_scoped_release nogil;
        status = lumora_write_memory(&pixels, &options, &out, &length);
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
    // Holds the malloc buffer while py::bytes copies it, so it is not lost if the copy throws.
    const MallocBuffer stream(out);
    return py::bytes(reinterpret_cast<const char *>(stream.get()), length);
}

}  // namespace

void register_wsq(py::module_ &m)
{
    // The default scale of 1 reads the picture at full size.
    m.def("wsq_decode", &decode, py::arg("data"), py::arg("scale") = 1,
          "(pixels, (width, height, ppi, comments, nistcom, encoder, software)); scale 2 to 32 reads the "
          "picture reduced by that divisor on each side");
    m.def("wsq_info", &info, py::arg("data"),
          "(width, height, ppi, comments, nistcom, encoder, software) without forming pixels");
    m.def("wsq_encode", &encode, py::arg("image"), py::arg("bitrate"), py::arg("ppi"), py::arg("comment"),
          "the WSQ stream of a gray (or colour, made gray) image");
}

}  // namespace lumora_python
