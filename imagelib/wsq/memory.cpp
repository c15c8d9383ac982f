// WSQ encoding and decoding in memory.
#include "wsq/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag.h"
#include "imagelib.h"
#include "state.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace wsq {

int scan_comments(std::span<const uint8_t> stream,
                  const std::function<void(std::string &&text)> &on_comment)
{
    Reader in(stream);
    uint16_t marker = 0;
    if (int status = getc_marker_wsq(marker, kMarkerStart, in); status < 0) return status;
    if (int status = getc_marker_wsq(marker, kMarkerAny, in); status < 0) return status;
    while (marker != SOB_WSQ) {
        if (marker == COM_WSQ) {
            std::string text;
            if (getc_comment(text, in) < 0) return 0;
            on_comment(std::move(text));
        } else if (getc_skip_marker_segment(marker, in) < 0) {
            return 0;
        }
        if (getc_marker_wsq(marker, kMarkerAny, in) < 0) return 0;
    }
    return 0;
}

}  // namespace wsq

extern "C" {

int encode_wsq_to_memory(const unsigned char *gray, int width, int height, int ppi,
                         const char *comment, unsigned char **out, double bitrate, int *out_length)
{
    // The caller's places change only on success.
    unsigned char *bytes = nullptr;
    int length = 0;
    const int status = wsq_encode_1(&bytes, &length, gray, width, height, 8,
                                    static_cast<float>(bitrate), ppi, comment);
    if (status != 0) return status;
    *out = bytes;
    *out_length = length;
    return 0;
}

int decode_wsq_from_memory(const unsigned char *wsq, int length, unsigned char **gray, int *width,
                           int *height, int *ppi, char **comment)
{
    auto &state = imagelib::state();
    state.wsq_encoder_number = 0;
    state.wsq_implementation_number = 0;

    int depth = 0;
    int lossy = 0;
    const int status = wsq_decode_mem(gray, width, height, &depth, ppi, &lossy,
                                      &state.wsq_encoder_number, &state.wsq_implementation_number,
                                      wsq, length);
    if (status < 0) {
        *gray = nullptr;
        *width = 0;
        *height = 0;
        *ppi = -1;
        return status;
    }

    // The comment handed back is the text of the last COM segment before the
    // first block, an empty text when the stream has none.
    std::string last;
    const int scan = wsq::scan_comments(std::span<const uint8_t>(wsq, static_cast<size_t>(length)),
                                        [&](std::string &&text) { last = std::move(text); });
    if (scan < 0) return scan;
    char *copy = static_cast<char *>(std::malloc(last.size() + 1));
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
