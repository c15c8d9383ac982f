/*
 * A single reader moves through the stream from marker to marker. Each branch has to consume its
 * whole segment, or the next marker read would start inside it. Details gathered before a break
 * are still returned.
 */
#include "wsq_details.h"

#include "wsq/stream.h"

namespace lumora::cli {

WsqDetails scanWsqDetails(const uint8_t *data, size_t size)
{
    WsqDetails details;
    wsq::Reader in(data, size);
    uint16_t marker = 0;
    if (wsq::getc_marker_wsq(marker, wsq::kMarkerStart, in) != 0)
        return details;
    while (in.remaining() >= 2) {
        if (wsq::getc_marker_wsq(marker, wsq::kMarkerAny, in) != 0 || marker == wsq::EOI_WSQ)
            break;
        if (marker == wsq::COM_WSQ) {
            std::string text;
            if (wsq::getc_comment(text, in) != 0)
                break;
            details.comments.push_back(text.c_str());
        } else if (marker == wsq::SOF_WSQ) {
            wsq::FrameHeader frame;
            if (wsq::getc_sof_header(frame, in) != 0)
                break;
            details.encoder = frame.wsq_encoder;
            details.software = frame.software;
        } else if (marker == wsq::SOB_WSQ) {
            uint8_t table = 0;
            if (wsq::getc_sob_header(table, in) != 0)
                break;
            // In 12 FF 00 FF A1 this stops at the second FF, leaving the marker for the outer loop
            // to read. A lone last byte ends both loops.
            while (in.remaining() >= 2 && !(in.cur[0] == 0xFF && in.cur[1] != 0x00))
                ++in.cur;
        } else if (wsq::getc_skip_marker_segment(marker, in) != 0) {
            break;
        }
    }
    return details;
}

}  // namespace lumora::cli
