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

using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What a stream says about itself besides its pixels.
struct StreamFacts {
    int width = 0;
    int height = 0;
    int ppi = -1;
    int encoder = 0;
    int software = 0;
    std::vector<std::string> comments;
    std::optional<Fields> nistcom;
};

// The NISTCOM fields in their order, or none when the stream has no NISTCOM
// comment (or its text cannot be parsed, which a successful decode rules out).
std::optional<Fields> nistcom_fields(std::span<const uint8_t> stream)
{
    wsq::FetPtr fet;
    if (wsq::read_nistcom_wsq(fet, stream) < 0 || !fet)
        return std::nullopt;
    Fields fields;
    for (int i = 0; i < fet->num(); ++i)
        fields.emplace_back(fet->names[i], fet->values[i]);
    return fields;
}

// The comments of the stream (every COM segment before the first block).
std::vector<std::string> comments_of(std::span<const uint8_t> stream)
{
    std::vector<std::string> comments;
    wsq::scan_comments(stream, [&](std::string &&text) { comments.push_back(std::move(text)); });
    return comments;
}

// Reads the segments up to the first block: the frame header, the comments
// and the ppi, without decoding any pixels.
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
        } else if (marker == wsq::COM_WSQ) {
            std::string text;
            s = wsq::getc_comment(text, in);
            facts.comments.push_back(std::move(text));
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
    facts.nistcom = nistcom_fields(stream);
    return 0;
}

py::object fields_object(const std::optional<Fields> &fields)
{
    if (!fields)
        return py::none();
    py::list list;
    for (const auto &[name, value] : *fields)
        list.append(py::make_tuple(py::bytes(name), value ? py::object(py::bytes(*value)) : py::none()));
    return list;
}

py::list comments_object(const std::vector<std::string> &comments)
{
    py::list list;
    for (const auto &text : comments)
        list.append(py::bytes(text));
    return list;
}

py::tuple facts_tuple(const StreamFacts &f)
{
    return py::make_tuple(f.width, f.height, f.ppi, comments_object(f.comments),
                          fields_object(f.nistcom), f.encoder, f.software);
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
        if (status >= 0) {
            const std::span<const uint8_t> stream(in.data(), in.size());
            facts.comments = comments_of(stream);
            facts.nistcom = nistcom_fields(stream);
        }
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
        const std::vector<uint8_t> gray = gray_of(in);
        unsigned char *out = nullptr;
        // The same call as the library's WSQ file writer: depth 8, the rate
        // in single precision and a comment text that is never null.
        status = wsq_encode_1(&out, &length, gray.data(), in.width, in.height, 8,
                              static_cast<float>(bitrate), ppi, comment.c_str());
        stream.reset(out);
    }
    if (status < 0)
        throw LibraryFailure(status, "the image could not be encoded as WSQ");
    return py::bytes(reinterpret_cast<const char *>(stream.get()), static_cast<size_t>(length));
}

}  // namespace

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
