// What the info command lists from a WSQ stream beyond the decoded image:
// every comment text and the frame header's identification numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::cli {

struct WsqDetails {
    std::vector<std::string> comments;  // in stream order, each up to its first NUL
    int encoder = -1;                   // -1: no frame header seen
    int software = -1;
};

// Walks the segments of a WSQ stream: comment segments and the frame header
// anywhere before EOI; block data is skipped up to the next marker (a 0xFF
// byte followed by a nonzero byte, since a 0xFF data byte carries a stuffed
// zero). Stops quietly at the first malformed segment.
WsqDetails scanWsqDetails(const uint8_t *data, size_t size);

}  // namespace lumora::cli
