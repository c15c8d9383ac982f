// WSQ encoding and decoding in memory.
#include "wsq/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs.h"
#include "diag.h"
#include "imagelib.h"
#include "state.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace wsq {

// Runs WSQ coding on memory buffers and collects the comments of a WSQ stream. The two C entry
// points wrap the general picture encoder and decoder: encoding builds the stream in a vector and
// copies it into a malloc block for the caller, while decoding fills a Picture whose pixels and
// last comment pass to the caller. The comment scan works separately on the marker segments and
// needs no picture.
int scan_comments(std::span<const uint8_t> stream, const std::function<void(std::string &&text)> &on_comment)
{
    Reader in(stream);
    uint16_t marker = 0;
    if (int status = getc_marker_wsq(marker, kMarkerStart, in); status < 0)
        return status;
    if (int status = getc_marker_wsq(marker, kMarkerAny, in); status < 0)
        return status;
    while (marker != SOB_WSQ) {
        if (marker == COM_WSQ) {
            std::string text;
            if (getc_comment(text, in) < 0)
                return 0;
            on_comment(std::move(text));
        } else if (getc_skip_marker_segment(marker, in) < 0) {
            return 0;
        }
        if (getc_marker_wsq(marker, kMarkerAny, in) < 0)
            return 0;
    }
    return 0;
}

}  // namespace wsq

extern "C" {

int encode_wsq_to_memory(const unsigned char *gray, int width, int height, int ppi, const char *comment,
                         unsigned char **out, double bitrate, int *out_length)
{
    // The caller's places change only on success.
    imagelib::EncodeRequest request;
    request.format = LUMORA_FORMAT_WSQ;
    request.bitrate = bitrate;
    request.ppi = ppi;
    request.comment = comment;
    std::vector<uint8_t> stream;
    int subsystem = 0;
    int status;
    try {
        status = imagelib::encode_picture(imagelib::PixelView::interleaved(width, height, 1, gray), request, stream,
                                          subsystem);
    } catch (const std::bad_alloc &) {
        return IMAGELIB_WSQ_ENCODE_OUTPUT_NO_MEMORY;
    }
    if (status != 0)
        return status;
    // One byte is asked for when the stream is empty, since malloc(0) may return null and would be
    // taken for lack of memory.
    auto *bytes = static_cast<unsigned char *>(std::malloc(stream.empty() ? 1 : stream.size()));
    if (!bytes) {
        imagelib::diag("ERROR : wsq_encode_1 : malloc : wsq_data\n");
        return IMAGELIB_WSQ_ENCODE_OUTPUT_NO_MEMORY;
    }
    std::memcpy(bytes, stream.data(), stream.size());
    *out = bytes;
    *out_length = static_cast<int>(stream.size());
    return 0;
}

// Returns 1 on success and a negative status on failure. On entry *comment must be null or a
// malloc block, because a new comment frees the old one; a failed decode leaves it as it was.
int decode_wsq_from_memory(const unsigned char *wsq, int length, unsigned char **gray, int *width, int *height,
                           int *ppi, char **comment)
{
    auto &state = imagelib::state();
    imagelib::DecodeRequest request;
    request.format = LUMORA_FORMAT_WSQ;
    imagelib::Picture picture;
    int subsystem = 0;
    int status;
    try {
        // A null pointer or a length of 0 or less becomes an empty span; cast directly, -1 would
        // turn into a huge size.
        status =
            imagelib::decode_picture(std::span<const uint8_t>(wsq, length > 0 && wsq ? static_cast<size_t>(length) : 0),
                                     request, picture, subsystem);
    } catch (const std::bad_alloc &) {
        status = IMAGELIB_WSQ_DECODE_NO_MEMORY;
    }
    // Stored ahead of the status check, so a failed decode replaces the numbers of the previous
    // picture too.
    state.wsq_encoder_number = picture.wsq_encoder;
    state.wsq_implementation_number = picture.wsq_software;
    if (status < 0) {
        *gray = nullptr;
        *width = 0;
        *height = 0;
        *ppi = -1;
        return status;
    }
    *gray = picture.pixels.release();
    *width = picture.width;
    *height = picture.height;
    *ppi = picture.ppi;

    // The comment handed back is the text of the last COM segment before the
    // first block, an empty text when the stream has none.
    const std::string last = picture.comments.empty() ? std::string() : picture.comments.back();
    char *copy = static_cast<char *>(std::malloc(last.size() + 1));
    // Lack of memory here costs only the comment: the pixels are already handed over, *comment
    // keeps its old block and the result is still 1.
    if (copy == nullptr) {
        imagelib::diag("ERROR : getc_comment : malloc : comment\n");
    } else {
        std::memcpy(copy, last.data(), last.size());
        copy[last.size()] = '\0';
        std::free(*comment);
        *comment = copy;
    }
    return 1;
}

}  // extern "C"
