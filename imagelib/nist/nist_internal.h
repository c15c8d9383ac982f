// Pieces shared by the units of the transaction reader.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "nist/transaction.h"

namespace imagelib::nist {

// Big-endian numbers of binary headers and embedded streams.
inline uint32_t be32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// printf into a std::string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The width and height an embedded stream states in its own header (WSQ SOF,
// JPEG SOFn, PNG IHDR, JP2 image header box or code stream SIZ). False when
// the header cannot be found; the stream is not decoded.
bool stream_size(Compression c, std::span<const uint8_t> data, int &width, int &height);

// True when the bytes are a JP2 file (signature box), false for a bare code
// stream.
bool is_jp2_file(std::span<const uint8_t> data);

// The extension and companion text for keeping a record's bytes, and its
// one-line description; filled in once the record is read.
KeptStream kept_stream(const Transaction &t, const Record &r);
std::string describe(const Record &r);
std::string summarise(const Transaction &t);

}  // namespace imagelib::nist
