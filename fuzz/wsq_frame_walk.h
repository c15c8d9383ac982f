// The start of a WSQ stream as a decoder walks it, shared by the WSQ fuzz
// targets: SOI, then tables and comments up to SOF, then the frame header.
#pragma once

#include "wsq/stream.h"

namespace lumora_fuzz {

// True when the stream reads cleanly up to and including the frame header;
// `in` then stands just past it and `tables.frame` holds it.
inline bool read_up_to_frame(wsq::Reader &in, wsq::DecoderTables &tables)
{
    uint16_t marker = 0;
    if (wsq::getc_marker_wsq(marker, wsq::kMarkerStart, in) != 0)
        return false;
    for (;;) {
        if (wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrFrame, in) != 0)
            return false;
        if (marker == wsq::SOF_WSQ)
            break;
        if (wsq::getc_table_wsq(marker, tables, in) != 0)
            return false;
    }
    return wsq::getc_sof_header(tables.frame, in) == 0;
}

}  // namespace lumora_fuzz
