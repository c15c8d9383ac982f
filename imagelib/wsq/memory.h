// WSQ encoding and decoding in memory (encode_wsq_to_memory and
// decode_wsq_from_memory of imagelib.h), and the comment scan they share with
// the WSQ file route.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace wsq {

// Walks the segments of a stream from SOI up to the first SOB and calls
// `on_comment` with the text of each COM segment in order (so the last call
// carries the last comment before the first block). Returns the negative
// status of the first two marker reads (SOI, then the first segment); any
// later failure only ends the scan, and 0 is returned.
int scan_comments(std::span<const uint8_t> stream, const std::function<void(std::string &&text)> &on_comment);

}  // namespace wsq
