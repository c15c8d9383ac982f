// Image files through the library's read_image_file and write_image_file.
//
// The settings these routes use (WSQ bit rate, ppi and comment text, Type-8
// geometry) live in the calling thread's library state; every call here sets
// all of them first, so nothing one call sets reaches the next.
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "formats/codec_image.h"
#include "imagelib.h"
#include "raw_io.h"
#include "routes.h"
#include "state.h"

namespace lumora_python {

namespace {

std::string path_text(const std::string &path) { return "'" + path + "'"; }

// The result of a read, gathered without the GIL.
struct ReadResult {
    int status = 0;
    int width = 0;
    int height = 0;
    int channels = 1;
    MallocBuffer pixels;
    int last_error = 0;
    // WSQ files: what the library reports after the read, and the comments
    // and NISTCOM fields of the file's stream.
    std::optional<StreamFacts> wsq;
};

// Planes to pixels: gray (one plane) when the three planes are equal, else
// interleaved R, G, B.
void take_planes(const uint8_t *planes, ReadResult &r)
{
    const size_t n = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
    const uint8_t *red = planes, *green = planes + n, *blue = planes + 2 * n;
    const bool gray = std::memcmp(red, green, n) == 0 && std::memcmp(red, blue, n) == 0;
    r.channels = gray ? 1 : 3;
    r.pixels = allocate_pixels(n * r.channels);
    uint8_t *out = r.pixels.get();
    if (gray) {
        std::memcpy(out, red, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        out[3 * i] = red[i];
        out[3 * i + 1] = green[i];
        out[3 * i + 2] = blue[i];
    }
}

void read_wsq_facts(const char *path, ReadResult &r)
{
    StreamFacts &facts = r.wsq.emplace();
    facts.width = r.width;
    facts.height = r.height;
    facts.ppi = get_wsq_ppi();
    facts.software = get_wsq_implementation_number();
    facts.encoder = imagelib::state().wsq_encoder_number;
    // The comments and the NISTCOM fields come from the file's stream; the
    // route keeps only the last comment.
    std::vector<uint8_t> bytes;
    if (imagelib::read_raw_from_filesize(path, bytes) >= 0)
        read_comments(bytes, facts);
    else if (const char *comment = get_wsq_comment())
        facts.comments.emplace_back(comment);
}

py::tuple read_image(const std::string &path, int bin_width, int bin_height, int bin_compression)
{
    ReadResult r;
    const std::string key = imagelib::extension_key(path.c_str());
    {
        py::gil_scoped_release nogil;
        set_bin_image_params(bin_width, bin_height, bin_compression);
        unsigned char *planes = nullptr;
        r.status = read_image_file(path.c_str(), &r.width, &r.height, &planes);
        r.last_error = get_last_image_error();
        if (r.status == 1 && planes && r.width > 0 && r.height > 0) {
            take_planes(planes, r);
            if (key == "WSQ")
                read_wsq_facts(path.c_str(), r);
        }
    }
    if (r.status < 0)
        throw LibraryFailure(r.status, "cannot read " + path_text(path) +
                                           ": the file could not be read or decoded");
    if (r.status != 1)
        throw LibraryFailure(r.status, "cannot read " + path_text(path) +
                                           ": the name has no extension");
    if (!r.pixels) {
        // The further formats report their failure through the last image
        // error (a positive code with a text).
        const char *text = imagelib::image_error_text(r.last_error);
        throw LibraryFailure(r.last_error, "cannot read " + path_text(path) + ": " +
                                               (text && *text ? text : "no image in the file"));
    }
    py::object wsq = r.wsq ? py::object(facts_tuple(*r.wsq)) : py::none();
    py::array_t<uint8_t> image = adopt_pixels(std::move(r.pixels), r.height, r.width, r.channels);
    return py::make_tuple(image, key, wsq);
}

void write_image(const std::string &path, int code, const py::array &image, double bitrate, int ppi,
                 const std::string &comment)
{
    const ImageInput in = image_input(image, "the image");
    int status;
    int last_error = 0;
    {
        py::gil_scoped_release nogil;
        const size_t n = static_cast<size_t>(in.width) * static_cast<size_t>(in.height);
        std::vector<uint8_t> planes(3 * n);
        const uint8_t *p = in.data();
        for (size_t i = 0; i < n; ++i) {
            const size_t c = in.channels == 1 ? i : 3 * i;
            const size_t step = in.channels == 1 ? 0 : 1;
            planes[i] = p[c];
            planes[n + i] = p[c + step];
            planes[2 * n + i] = p[c + 2 * step];
        }
        set_wsq_bitrate(bitrate);
        set_wsq_ppi(ppi);
        set_wsq_comment(comment.c_str());
        status = write_image_file(path.c_str(), code, in.width, in.height, planes.data());
        last_error = get_last_image_error();
    }
    // write_image_file's statuses: -2 and -3 from the file output, any other
    // negative one from the encoder.
    if (status == -2)
        throw LibraryFailure(status, "cannot write " + path_text(path) + ": the file could not be opened");
    if (status == -3)
        throw LibraryFailure(status, "cannot write " + path_text(path) + ": the file was not written completely");
    if (status < 0)
        throw LibraryFailure(status, "cannot write " + path_text(path) + ": the image could not be encoded");
    if (status != 1)
        throw LibraryFailure(status, "cannot write " + path_text(path) + ": unknown format code " +
                                         std::to_string(code));
    if ((code == IMAGELIB_FORMAT_SGI || code == IMAGELIB_FORMAT_TGA) && last_error != 0)
        throw LibraryFailure(last_error, "cannot write " + path_text(path) + ": " +
                                             imagelib::image_error_text(last_error));
}

}  // namespace

void register_files(py::module_ &m)
{
    m.def("extension_key", [](const std::string &path) { return imagelib::extension_key(path.c_str()); },
          py::arg("path"), "the library's extension key of a file name");
    m.def("read_image", &read_image, py::arg("path"), py::arg("bin_width"), py::arg("bin_height"),
          py::arg("bin_compression"), "(pixels, extension key, WSQ facts or None)");
    m.def("write_image", &write_image, py::arg("path"), py::arg("code"), py::arg("image"),
          py::arg("bitrate"), py::arg("ppi"), py::arg("comment"),
          "writes the image in the format of the output code");
}

}  // namespace lumora_python
