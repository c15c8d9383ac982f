// WSQ streams in memory: decode, header information and encode.
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "wsq/memory.h"
#include "wsq/nistcom.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace lumora_python {

namespace {

// Reads the segments up to the first block (the frame header, the comments
// and the ppi) without decoding any pixels.
int read_stream_facts(std::span<const uint8_t> stream, StreamFacts &facts)
{
    wsq::Reader in(stream);
    uint16_t marker = 0;
    if (int s = wsq::getc_marker_wsq(marker, wsq::kMarkerStart, in); s < 0)
        return s;
    bool have_frame = false;
    for (;;) {
        if (int s = wsq::getc_marker_wsq(marker, wsq::kMarkerAny, in); s < 0)
            return s;
        if (marker == wsq::SOB_WSQ)
            break;
        int s = 0;
        if (marker == wsq::SOF_WSQ) {
            wsq::FrameHeader frame;
            s = wsq::getc_sof_header(frame, in);
            facts.width = frame.width;
            facts.height = frame.height;
            facts.encoder = frame.wsq_encoder;
            facts.software = frame.software;
            have_frame = true;
        } else {
            s = wsq::getc_skip_marker_segment(marker, in);
        }
        if (s < 0)
            return s;
    }
    if (!have_frame)
        return -89;  // the status of a stream whose frame header is missing
    if (int s = wsq::read_ppi_wsq(facts.ppi, stream); s < 0)
        return s;
    read_comments(stream, facts);
    return 0;
}

py::tuple decode(const py::object &data)
{
    ByteInput in(data);
    const int length = in.int_size("the WSQ data");
    StreamFacts facts;
    MallocBuffer pixels;
    int status;
    {
        py::gil_scoped_release nogil;
        unsigned char *out = nullptr;
        int depth = 0, lossy = 0;
        status = wsq_decode_mem(&out, &facts.width, &facts.height, &depth, &facts.ppi, &lossy,
                                &facts.encoder, &facts.software, in.data(), length);
        pixels.reset(out);
        if (status >= 0)
            read_comments(std::span<const uint8_t>(in.data(), in.size()), facts);
    }
    if (status < 0)
        throw LibraryFailure(status, "the data could not be decoded as WSQ");
    py::array_t<uint8_t> image = adopt_pixels(std::move(pixels), facts.height, facts.width, 1);
    return py::make_tuple(image, facts_tuple(facts));
}

py::tuple info(const py::object &data)
{
    ByteInput in(data);
    StreamFacts facts;
    int status;
    {
        py::gil_scoped_release nogil;
        status = read_stream_facts(std::span<const uint8_t>(in.data(), in.size()), facts);
    }
    if (status < 0)
        throw LibraryFailure(status, "the data is not a readable WSQ stream");
    return facts_tuple(facts);
}

py::bytes encode(const py::array &image, double bitrate, int ppi, const std::string &comment)
{
    const ImageInput in = image_input(image, "the image");
    MallocBuffer stream;
    int length = 0;
    int status;
    {
        py::gil_scoped_release nogil;
        const GrayPixels gray = gray_of(in);
        unsigned char *out = nullptr;
        // The same call as the library's WSQ file writer: depth 8, the rate
        // in single precision and a comment text that is never null.
        status = wsq_encode_1(&out, &length, gray.data, in.width, in.height, 8,
                              static_cast<float>(bitrate), ppi, comment.c_str());
        stream.reset(out);
    }
    if (status < 0)
        throw LibraryFailure(status, "the image could not be encoded as WSQ");
    return py::bytes(reinterpret_cast<const char *>(stream.get()), static_cast<size_t>(length));
}

}  // namespace

void read_comments(std::span<const uint8_t> stream, StreamFacts &facts)
{
    facts.comments.clear();
    wsq::scan_comments(stream, [&](std::string &&text) { facts.comments.push_back(std::move(text)); });
    // A NISTCOM text that cannot be parsed counts as none (a decode that
    // succeeded has parsed it already).
    wsq::FetPtr fet;
    facts.nistcom.reset();
    if (wsq::read_nistcom_wsq(fet, stream) < 0 || !fet)
        return;
    facts.nistcom.emplace();
    for (int i = 0; i < fet->num(); ++i)
        facts.nistcom->emplace_back(fet->names[i], fet->values[i]);
}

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

void register_wsq(py::module_ &m)
{
    m.def("wsq_decode", &decode, py::arg("data"),
          "(pixels, (width, height, ppi, comments, nistcom, encoder, software))");
    m.def("wsq_info", &info, py::arg("data"),
          "(width, height, ppi, comments, nistcom, encoder, software) without decoding pixels");
    m.def("wsq_encode", &encode, py::arg("image"), py::arg("bitrate"), py::arg("ppi"),
          py::arg("comment"), "the WSQ stream of a gray (or averaged RGB) image");
}

}  // namespace lumora_python
