// The WSQ byte stream: bounded field reading and writing, markers, and the
// readers and writers of the table, frame, block and comment segments.
#include "wsq/stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diag.h"
#include "lumora.h"

namespace wsq {

namespace {

// The 16-bit scaled-decimal fields (SOF, DQT) and the 32-bit DTT magnitudes
// are scaled up while below these limits.
constexpr float kLimit16 = 65535.0f;
// The literal 4294967295 has no exact float and rounds up to 2^32, so the checks against this
// limit admit floats up to 4294967040, the next one below.
constexpr float kLimit32 = 4294967295.0f;  // 2^32 in single precision

// Scaled decimal of x: the largest power-of-ten scaling that keeps the value
// below `limit`. The scaling loop multiplies in single precision; the final
// division by ten is made in double and rounded half away from zero.
// A scale of at most 255 ends the loop for values that never reach the limit
// (negative or infinite input); the value is clamped to the field's range.
void encode_scaled_decimal(float x, float limit, uint32_t max_value, uint8_t &scale, uint32_t &value)
{
    // With x = 0.44 and the 16-bit limit, the loop runs 4.4, 44, 440, 4400, 44000 and stops at
    // 440000 with e = 6. Stepping back one factor of ten gives scale 5 and value 44000.
    int e = 0;
    while (x < limit && e < 256) {
        ++e;
        x = x * 10.0f;
    }
    // The loop ends one multiplication past the wanted scaling. The exponent is taken back here
    // and the value by the division below; the two must stay paired.
    --e;
    const double q = static_cast<double>(x) / 10.0;
    double r = q < 0.0 ? std::trunc(q - 0.5) : std::trunc(q + 0.5);
    // Written as a negated comparison so that NaN becomes 0 as well as negative results. A
    // negative width from putc_quant_width therefore ends up as scale 255, value 0.
    if (!(r >= 0.0))
        r = 0.0;
    if (r > static_cast<double>(max_value))
        r = static_cast<double>(max_value);
    // e is at most 255 here, because the loop stops at 256 and one was taken off, so the scale
    // fits its byte.
    scale = static_cast<uint8_t>(e);
    value = static_cast<uint32_t>(r);
}

// +1 for k = 0 and even k, -1 for odd k.
float alternating_sign(int k) { return (k % 2 == 0) ? 1.0f : -1.0f; }

// One filter coefficient of a DTT segment: sign, scale, 32-bit magnitude.
int getc_filter_coefficient(float &value, Reader &in)
{
    uint8_t sign = 0;
    uint8_t scale = 0;
    uint32_t magnitude = 0;
    if (int s = getc_byte(sign, in); s < 0)
        return s;
    if (int s = getc_byte(scale, in); s < 0)
        return s;
    if (int s = getc_uint32(magnitude, in); s < 0)
        return s;
    // The magnitude is unsigned and the sign travels in its own byte, where any nonzero value
    // means negative.
    value = scaled_decimal_value(scale, magnitude);
    if (sign != 0)
        value = -value;
    return 0;
}

// A scaled decimal with a 16-bit value: scale byte, then the value.
int getc_scaled16(float &value, Reader &in)
{
    uint8_t scale = 0;
    uint16_t raw = 0;
    if (int s = getc_byte(scale, in); s < 0)
        return s;
    if (int s = getc_uint16(raw, in); s < 0)
        return s;
    // The output is assigned only after both fields have been read, so a short buffer leaves the
    // caller's value as it was.
    value = scaled_decimal_value(scale, raw);
    return 0;
}

// Counterpart of getc_scaled16. The value must already fit 16 bits, since the cast drops higher
// bits; encode_scaled_decimal keeps to that when given 0xFFFF as its maximum.
int putc_scaled16(uint8_t scale, uint32_t value, Writer &out)
{
    if (int s = putc_byte(scale, out); s < 0)
        return s;
    return putc_uint16(static_cast<uint16_t>(value), out);
}

// DTT entries for taps size/2 .. size-1 of one analysis filter.
int putc_filter_half(const float *taps, int size, int too_high_status, const char *name, Writer &out)
{
    // Only the upper half is stored, because the reader restores the other half by symmetry. Nine
    // taps give indices 4 to 8, five entries; seven taps give 3 to 6, four entries. The count must
    // agree with the length putc_transform_table computes.
    for (int i = size / 2; i < size; ++i) {
        float x = taps[i];
        uint8_t sign = 0;
        // NaN also takes this branch, since every comparison with it is false. It stays NaN
        // through fabs and is then refused by the limit check below.
        if (!(x >= 0.0f)) {
            sign = 1;
            x = std::fabs(x);
        }
        uint8_t scale = 0;
        uint32_t value = 0;
        // Zero is kept away from the scaling loop: multiplying it by ten never reaches the limit,
        // so it would come out with scale 255 instead of the plain 0, 0 written here.
        if (x != 0.0f) {
            if (!(x < kLimit32)) {
                imagelib::diag("ERROR: putc_transform_table : %s[%d] to high at %f\n", name, i, static_cast<double>(x));
                return too_high_status;
            }
            // The check above guarantees that the loop runs at least once, which the step back of
            // the exponent relies on.
            encode_scaled_decimal(x, kLimit32, 0xFFFFFFFFu, scale, value);
        }
        if (int s = putc_byte(sign, out); s < 0)
            return s;
        if (int s = putc_byte(scale, out); s < 0)
            return s;
        if (int s = putc_uint32(value, out); s < 0)
            return s;
    }
    return 0;
}

// One DQT width (Q or Z) of subband i: checked against the 16-bit limit.
int putc_quant_width(float x, int index, int too_high_status, const char *name, Writer &out)
{
    uint8_t scale = 0;
    uint32_t value = 0;
    // As with the filter taps, an exact zero bypasses the scaling loop and is stored as scale 0,
    // value 0.
    if (x != 0.0f) {
        // The negated test refuses NaN along with widths of 65535 and above. Nothing of this width
        // has been written at that point, but earlier entries of the table already are in the
        // stream.
        if (!(x < kLimit16)) {
            imagelib::diag("ERROR : putc_quantization_table : %s[%d] to high at %f\n", name, index,
                           static_cast<double>(x));
            return too_high_status;
        }
        encode_scaled_decimal(x, kLimit16, 0xFFFFu, scale, value);
    }
    return putc_scaled16(scale, value, out);
}

// SOF fields are written only for positive values.
int putc_frame_real(float x, Writer &out)
{
    uint8_t scale = 0;
    uint32_t value = 0;
    // Zero, negative and NaN inputs all fail this test and are stored as scale 0, value 0, which
    // reads back as 0.
    if (x > 0.0f)
        encode_scaled_decimal(x, kLimit16, 0xFFFFu, scale, value);
    return putc_scaled16(scale, value, out);
}

}  // namespace

// Divides by ten step by step in single precision, rounding each time: scale 2, value 44 goes 44,
// 4.4, 0.44. A single division by a power of ten could round differently and change the decoded
// tables. Values above 2^24 may already be rounded by the conversion to float.
float scaled_decimal_value(uint8_t scale, uint32_t value)
{
    float x = static_cast<float>(value);
    for (int i = 0; i < scale; ++i)
        x = x / 10.0f;
    return x;
}

// ---------------------------------------------------------------------------
// Plain fields.

int getc_byte(uint8_t &value, Reader &in)
{
    // The bound is tested before the read, so on failure neither the cursor nor the output
    // changes.
    if (in.cur >= in.end) {
        imagelib::diag("ERROR : getc_byte : premature End Of Buffer\n");
        return -39;
    }
    value = *in.cur++;
    return 0;
}

// Reads all n bytes or none: on failure the cursor stays where it was. The multi-byte field
// readers are built on this, so a field cut off by the end of the buffer is never half consumed.
int getc_bytes(uint8_t *out, int n, Reader &in)
{
    // The sign is tested first because a negative n cast to size_t would turn into a huge count.
    if (n < 0 || static_cast<size_t>(n) > in.remaining()) {
        imagelib::diag("ERROR : getc_bytes : premature End Of Buffer\n");
        return -40;
    }
    // memcpy needs valid pointers even for a length of 0, so an empty read skips it.
    if (n > 0)
        std::memcpy(out, in.cur, static_cast<size_t>(n));
    in.cur += n;
    return 0;
}

// Fields are stored high byte first, whatever the byte order of the machine: the bytes 01 02 give
// 258.
int getc_uint16(uint16_t &value, Reader &in)
{
    uint8_t b[2];
    if (int s = getc_bytes(b, 2, in); s < 0)
        return s;
    value = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return 0;
}

int getc_uint32(uint32_t &value, Reader &in)
{
    uint8_t b[4];
    if (int s = getc_bytes(b, 4, in); s < 0)
        return s;
    // Each byte is widened to uint32_t before the shift. As a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
            (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
    return 0;
}

// Makes a writer that owns a malloc buffer and enlarges it on demand. A failed first allocation is
// not reported here: buf stays null, and the realloc in reserve then acts as malloc when something
// is written.
Writer Writer::growing(size_t capacity)
{
    // At least one byte, because malloc(0) may return null, and at most INT_MAX, because alloc is
    // an int.
    const size_t bytes = std::min<size_t>(std::max<size_t>(capacity, 1), INT_MAX);
    Writer out(static_cast<uint8_t *>(std::malloc(bytes)), 0);
    if (out.buf != nullptr)
        out.alloc = static_cast<int>(bytes);
    // This flag also marks ownership: the destructor frees buf only when it is set.
    out.grows_ = true;
    return out;
}

Writer::Writer(Writer &&other) noexcept : buf(other.buf), alloc(other.alloc), len(other.len), grows_(other.grows_)
{
    // The source gives up both the buffer and the growing flag. Otherwise the two destructors
    // would free the same memory.
    other.buf = nullptr;
    other.alloc = 0;
    other.len = 0;
    other.grows_ = false;
}

Writer::~Writer()
{
    // A writer over a fixed buffer leaves that memory to whoever supplied it. After release() buf
    // is null and the free does nothing.
    if (grows_)
        std::free(buf);
}

// Makes room for `more` bytes beyond len and returns whether they fit. It may move the buffer, so
// pointers into buf taken earlier must not be used afterwards. A fixed writer gets false with no
// diagnostic, while a growing one gets a line for a failed or oversized request.
bool Writer::reserve(int64_t more)
{
    // Computed in 64 bits, so that a length near INT_MAX plus the new bytes does not wrap as an
    // int would.
    const int64_t request = int64_t{len} + more;
    if (more < 0)
        return false;
    if (request <= alloc)
        return true;
    if (!grows_)
        return false;
    // Offsets and capacity are ints, so a stream cannot grow past INT_MAX bytes. The limit is
    // reported like a failed allocation.
    if (request > INT_MAX) {
        imagelib::diag("ERROR : wsq_encode_1 : malloc : wsq_data\n");
        return false;
    }
    // Doubling keeps the copies linear in the stream.
    const int64_t bytes = std::min<int64_t>(std::max<int64_t>(request, int64_t{alloc} * 2), INT_MAX);
    // The result goes into a separate pointer because realloc leaves the old block allocated when
    // it fails: buf still points to it and the destructor can free it. For sizes, alloc 100, len
    // 90 and 20 more bytes give request 110, and the buffer becomes 200.
    void *grown = std::realloc(buf, static_cast<size_t>(bytes));
    if (grown == nullptr) {
        imagelib::diag("ERROR : wsq_encode_1 : malloc : wsq_data\n");
        return false;
    }
    buf = static_cast<uint8_t *>(grown);
    alloc = static_cast<int>(bytes);
    return true;
}

// Hands the malloc buffer to the caller, who must free it with std::free. The length is reset too,
// so it has to be read from len before this call.
uint8_t *Writer::release()
{
    uint8_t *p = buf;
    buf = nullptr;
    alloc = 0;
    len = 0;
    return p;
}

int putc_byte(uint8_t value, Writer &out)
{
    // Growth is tried only when the buffer is full. Its failure has already been reported by
    // reserve, so -12 comes without a second line; a full fixed buffer gets its own line and -32
    // below.
    if (out.len >= out.alloc && out.grows()) {
        if (!out.reserve(1))
            return -12;
    }
    if (out.len >= out.alloc) {
        imagelib::diag("ERROR : putc_byte : buffer overlow : alloc = %d, request = %d\n", out.alloc, out.len);
        return -32;
    }
    out.buf[out.len++] = value;
    return 0;
}

// Appends all n bytes or none. A growing writer is enlarged first and fails with -12; a fixed one
// without room, or a negative n, fails with -33 and len unchanged.
int putc_bytes(const uint8_t *bytes, int n, Writer &out)
{
    const int64_t request = static_cast<int64_t>(out.len) + n;
    // A negative n is kept out of reserve and left to the check below, which reports it.
    if (n >= 0 && request > out.alloc && out.grows()) {
        if (!out.reserve(n))
            return -12;
    }
    if (n < 0 || request > out.alloc) {
        imagelib::diag("ERROR : putc_bytes : buffer overlow : alloc = %d, request = %d\n", out.alloc,
                       static_cast<int>(request));
        return -33;
    }
    if (n > 0)
        std::memcpy(out.buf + out.len, bytes, static_cast<size_t>(n));
    out.len += n;
    return 0;
}

int putc_uint16(uint16_t value, Writer &out)
{
    // High byte first, matching getc_uint16: 389 is written as 01 85.
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return putc_bytes(b, 2, out);
}

int putc_uint32(uint32_t value, Writer &out)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return putc_bytes(b, 4, out);
}

// ---------------------------------------------------------------------------
// Markers.

int getc_marker_wsq(uint16_t &marker, int kind, Reader &in)
{
    // The marker is read into a local and handed over only once accepted. The cursor has moved
    // past the two bytes even when the marker is refused.
    uint16_t m = 0;
    if (int s = getc_uint16(m, in); s < 0)
        return s;

    // `kind` says which markers the grammar allows at this point of the stream. Each case has its
    // own status, so the caller can tell what was expected.
    switch (kind) {
    case kMarkerStart:
        if (m != SOI_WSQ) {
            imagelib::diag("ERROR : getc_marker_wsq : No SOI marker. {%04X}\n", m);
            return -88;
        }
        break;
    case kMarkerTablesOrFrame:
        if (m != DTT_WSQ && m != DQT_WSQ && m != DHT_WSQ && m != SOF_WSQ && m != COM_WSQ) {
            imagelib::diag("ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n");
            return -89;
        }
        break;
    case kMarkerTablesOrBlock:
        if (m != DTT_WSQ && m != DQT_WSQ && m != DHT_WSQ && m != SOB_WSQ && m != COM_WSQ) {
            imagelib::diag("ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{%04X}\n", m);
            return -90;
        }
        break;
    case kMarkerAny:
        // The high byte is tested before the range, so bytes that form no marker at all get a
        // different status from a marker outside the SOI to COM range.
        if ((m & 0xFF00) != 0xFF00) {
            imagelib::diag("ERROR : getc_marker_wsq : no marker found {%04X}\n", m);
            return -91;
        }
        if (m < SOI_WSQ || m > COM_WSQ) {
            imagelib::diag("ERROR : getc_marker_wsq : {%04X} not a valid marker\n", m);
            return -92;
        }
        break;
    default: imagelib::diag("ERROR : getc_marker_wsq : Invalid marker -> {%4X}\n", m); return -93;
    }
    marker = m;
    return 0;
}

// ---------------------------------------------------------------------------
// Segment readers.

int getc_table_wsq(uint16_t marker, DecoderTables &tables, Reader &in)
{
    switch (marker) {
    case DTT_WSQ: return getc_transform_table(tables.dtt, in);
    case DQT_WSQ: return getc_dqt_table(tables.dqt, in);
    case DHT_WSQ: return getc_dht_tables(tables.dht, in);
    case COM_WSQ: {
        // A comment between tables carries nothing for decoding, but it must be read to bring the
        // cursor to the next marker.
        std::string discarded;
        return getc_comment(discarded, in);
    }
    default:
        imagelib::diag("ERROR: getc_table_wsq : Invalid table defined -> {%u}\n", static_cast<unsigned>(marker));
        return -93;
    }
}

// DTT: length, two size bytes, then two groups of (sign, scale, magnitude)
// entries. The first size and group describe the analysis lowpass, from
// which the synthesis highpass (hifilt) is built; the second describe the
// analysis highpass, giving the synthesis lowpass (lofilt).
int getc_transform_table(TransformTable &dtt, Reader &in)
{
    uint16_t length = 0;
    uint8_t hisize = 0;
    uint8_t losize = 0;
    if (int s = getc_uint16(length, in); s < 0)
        return s;
    if (int s = getc_byte(hisize, in); s < 0)
        return s;
    if (int s = getc_byte(losize, in); s < 0)
        return s;

    // Filters of an earlier DTT are replaced.
    dtt.lofilt.clear();
    dtt.lofilt.shrink_to_fit();
    dtt.hifilt.clear();
    dtt.hifilt.shrink_to_fit();
    // The sizes go to 0 along with the vectors, so an allocation failure below never leaves a size
    // larger than its filter.
    dtt.losize = 0;
    dtt.hisize = 0;
    try {
        dtt.lofilt.assign(losize, 0.0f);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : getc_transform_table : calloc : lofilt\n");
        return -94;
    }
    try {
        dtt.hifilt.assign(hisize, 0.0f);
    } catch (const std::bad_alloc &) {
        dtt.lofilt.clear();
        imagelib::diag("ERROR : getc_transform_table : calloc : hifilt\n");
        return -95;
    }
    dtt.losize = losize;
    dtt.hisize = hisize;

    // First group: the synthesis highpass.
    {
        // Number of stored entries, the size halved and rounded up: 9 taps give a = 5 and m = 4, 8
        // taps give a = 4 and m = 3. A size of 0 gives m = -1 and the loop reads nothing.
        const int a = (hisize % 2 != 0) ? (hisize + 1) / 2 : hisize / 2;
        const int m = a - 1;
        for (int k = 0; k <= m; ++k) {
            float c = 0.0f;
            if (int s = getc_filter_coefficient(c, in); s < 0)
                return s;
            if (hisize % 2 != 0) {
                // Odd length: entry 0 is the centre tap and the others are mirrored around it.
                // With 9 taps, entry 1 goes negated to indices 5 and 3. Flipping the sign of every
                // other tap is what turns a lowpass into a highpass.
                dtt.hifilt[m + k] = alternating_sign(k) * c;
                if (k > 0)
                    dtt.hifilt[m - k] = dtt.hifilt[m + k];
            } else {
                // Even length: there is no centre tap, and the lower half is the upper half
                // negated. With 8 taps, entry 0 goes to index 4 and its negative to index 3.
                dtt.hifilt[m + k + 1] = alternating_sign(k) * c;
                dtt.hifilt[m - k] = -dtt.hifilt[m + k + 1];
            }
        }
    }
    // Second group: the synthesis lowpass.
    {
        const int a = (losize % 2 != 0) ? (losize + 1) / 2 : losize / 2;
        const int m = a - 1;
        for (int k = 0; k <= m; ++k) {
            float c = 0.0f;
            if (int s = getc_filter_coefficient(c, in); s < 0)
                return s;
            if (losize % 2 != 0) {
                // Same mirroring as for the highpass: with 7 taps, m = 3, entry 0 goes to index 3
                // and entry 3, negated, to indices 6 and 0.
                dtt.lofilt[m + k] = alternating_sign(k) * c;
                if (k > 0)
                    dtt.lofilt[m - k] = dtt.lofilt[m + k];
            } else {
                // For even lengths the signs start at -1, and both halves are equal, unlike the
                // antisymmetric highpass above: with 8 taps, entry 0 goes negated to indices 4 and
                // 3.
                dtt.lofilt[m + k + 1] = alternating_sign(k + 1) * c;
                dtt.lofilt[m - k] = dtt.lofilt[m + k + 1];
            }
        }
    }
    // Set only after both groups have been read, so a truncated first DTT does not count as
    // defined.
    dtt.lo_defined = true;
    dtt.hi_defined = true;
    return 0;
}

// DQT: length, bin centre, then Q and Z of the 64 subbands.
int getc_dqt_table(QuantTable &dqt, Reader &in)
{
    uint16_t length = 0;
    if (int s = getc_uint16(length, in); s < 0)
        return s;
    if (int s = getc_scaled16(dqt.center, in); s < 0)
        return s;
    // All 64 pairs are present in the segment even though only the first 60 subbands are coded, so
    // the loop must run to the end to reach the next marker.
    for (int i = 0; i < kMaxSubbands; ++i) {
        if (int s = getc_scaled16(dqt.q[i], in); s < 0)
            return s;
        if (int s = getc_scaled16(dqt.z[i], in); s < 0)
            return s;
    }
    // Set last: a first table cut short by the end of the buffer stays undefined.
    dqt.defined = true;
    return 0;
}

// Reads one table of a DHT segment. bytes_left is the caller's running count of the segment: it is
// set from the length field when read_length is true and carried from call to call otherwise. The
// output arrays change only when the whole table has been read.
int getc_huffman_table(uint8_t &table_id, std::array<uint8_t, kMaxHuffBits> &huffbits,
                       std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, int max_huffcounts, Reader &in,
                       bool read_length, int &bytes_left)
{
    if (read_length) {
        uint16_t length = 0;
        if (int s = getc_uint16(length, in); s < 0)
            return s;
        // The length field counts its own two bytes. A segment with one table of 12 values has
        // length 31: 29 bytes remain, then 28 after the id, 12 after the counts and 0 after the
        // values.
        bytes_left = static_cast<int>(length) - 2;
    }
    // Also ends a segment whose table ran past the declared length: the count is then negative,
    // getc_dht_tables asks for another table, and the call stops here with -2.
    if (bytes_left <= 0) {
        imagelib::diag("ERROR : getc_huffman_table : no huffman table bytes remaining\n");
        return -2;
    }

    if (int s = getc_byte(table_id, in); s < 0)
        return s;
    bytes_left -= 1;

    std::array<uint8_t, kMaxHuffBits> bits{};
    if (int s = getc_bytes(bits.data(), kMaxHuffBits, in); s < 0)
        return s;
    int num_hufvals = 0;
    for (uint8_t count : bits)
        num_hufvals += count;
    bytes_left -= kMaxHuffBits;

    // Never more than the value array holds, whatever limit the caller passes. The check is needed
    // before reading, as sixteen byte-sized counts can add up to 4080.
    const int max_values = std::min(max_huffcounts, kMaxHuffCounts) + 1;
    if (num_hufvals > max_values) {
        imagelib::diag("ERROR : getc_huffman_table : num_hufvals (%d) is largerthan MAX_HUFFCOUNTS (%d)\n", num_hufvals,
                       max_values);
        return -4;
    }

    std::array<uint8_t, kMaxHuffCounts + 1> values{};
    if (int s = getc_bytes(values.data(), num_hufvals, in); s < 0)
        return s;
    bytes_left -= num_hufvals;

    huffbits = bits;
    huffvalues = values;
    return 0;
}

// DHT: one or more tables (id, 16 counts, values) in one segment. The first
// table replaces whatever its slot held; a further table of the same segment
// must name a slot that is still undefined.
int getc_dht_tables(std::array<HuffTable, kMaxHuffTables> &dht, Reader &in)
{
    int bytes_left = 0;
    bool first = true;
    do {
        uint8_t table_id = 0;
        std::array<uint8_t, kMaxHuffBits> huffbits{};
        std::array<uint8_t, kMaxHuffCounts + 1> huffvalues{};
        // `first` doubles as read_length, so the segment length is read once, before the first
        // table.
        if (int s = getc_huffman_table(table_id, huffbits, huffvalues, kMaxHuffCounts, in, first, bytes_left); s < 0)
            return s;
        if (table_id >= kMaxHuffTables) {
            imagelib::diag("ERROR : getc_dht_tables : huffman table id {%d} out of range\n", table_id);
            return -2;
        }
        HuffTable &slot = dht[table_id];
        // A repeated slot is refused with a status alone; no diagnostic line is printed.
        if (!first && slot.defined)
            return -2;
        slot.huffbits = huffbits;
        slot.huffvalues = huffvalues;
        slot.defined = true;
        // From here on the remaining tables of the segment are held to the undefined-slot rule,
        // which also rejects the same id twice in one segment.
        first = false;
    } while (bytes_left != 0);
    return 0;
}

// SOF: length, black, white, height, width, m_shift, r_scale, encoder
// number, software implementation number. Nothing is validated here.
int getc_sof_header(FrameHeader &frame, Reader &in)
{
    uint16_t length = 0;
    if (int s = getc_uint16(length, in); s < 0)
        return s;
    if (int s = getc_byte(frame.black, in); s < 0)
        return s;
    if (int s = getc_byte(frame.white, in); s < 0)
        return s;
    if (int s = getc_uint16(frame.height, in); s < 0)
        return s;
    if (int s = getc_uint16(frame.width, in); s < 0)
        return s;
    if (int s = getc_scaled16(frame.m_shift, in); s < 0)
        return s;
    if (int s = getc_scaled16(frame.r_scale, in); s < 0)
        return s;
    if (int s = getc_byte(frame.wsq_encoder, in); s < 0)
        return s;
    return getc_uint16(frame.software, in);
}

// Gives the id of the Huffman table the block uses. Whether that table is defined is not checked
// here.
int getc_sob_header(uint8_t &table_id, Reader &in)
{
    uint16_t length = 0;
    if (int s = getc_uint16(length, in); s < 0)
        return s;
    return getc_byte(table_id, in);
}

int getc_comment(std::string &text, Reader &in)
{
    uint16_t length = 0;
    if (int s = getc_uint16(length, in); s < 0)
        return s;
    if (length < 2) {
        imagelib::diag("ERROR : getc_comment : invalid segment length %d\n", length);
        return -2;
    }
    // A length of 2 is an empty comment, which is accepted.
    const int n = length - 2;
    std::string body;
    try {
        body.assign(static_cast<size_t>(n), '\0');
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : getc_comment : malloc : comment\n");
        return -2;
    }
    if (int s = getc_bytes(reinterpret_cast<uint8_t *>(body.data()), n, in); s < 0)
        return s;
    // The caller's string is replaced only after the whole body has been read.
    text = std::move(body);
    return 0;
}

int getc_skip_marker_segment(uint16_t marker, Reader &in)
{
    uint16_t length = 0;
    if (int s = getc_uint16(length, in); s < 0)
        return s;
    if (length < 2) {
        imagelib::diag("ERROR : getc_skip_marker_segment : invalid length %d of marker %d segment\n", length, marker);
        return -2;
    }
    // The length counts its own two bytes, already consumed; the check above keeps this
    // subtraction from going negative.
    const size_t body = static_cast<size_t>(length - 2);
    // Something must follow the segment: its end lies strictly before the
    // end of the buffer.
    if (body >= in.remaining()) {
        imagelib::diag("ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing "
                       "marker %d segment of length %d\n",
                       marker, length - 2);
        return -2;
    }
    in.cur += body;
    return 0;
}

// ---------------------------------------------------------------------------
// Segment writers.

int putc_transform_table(const float *lofilt, int lo_size, const float *hifilt, int hi_size, Writer &out)
{
    // Each filter contributes its upper half, centre tap included, as
    // 6-byte entries after the two size bytes: 58 bytes for the 9/7 pair.
    const int lo_entries = lo_size - lo_size / 2;
    const int hi_entries = hi_size - hi_size / 2;
    // The 4 stands for the length field and the two size bytes. The marker is not counted: (5 + 4)
    // entries of 6 bytes plus 4 is 58.
    const int length = 4 + 6 * (lo_entries + hi_entries);

    if (int s = putc_uint16(DTT_WSQ, out); s < 0)
        return s;
    if (int s = putc_uint16(static_cast<uint16_t>(length), out); s < 0)
        return s;
    // The lowpass comes first, both here and in the tap groups below. getc_transform_table reads
    // this byte as its hisize, since it builds the synthesis highpass from these taps, so the
    // order must not be swapped.
    if (int s = putc_byte(static_cast<uint8_t>(lo_size), out); s < 0)
        return s;
    if (int s = putc_byte(static_cast<uint8_t>(hi_size), out); s < 0)
        return s;
    if (int s = putc_filter_half(lofilt, lo_size, -82, "lofilt", out); s < 0)
        return s;
    return putc_filter_half(hifilt, hi_size, -83, "hifilt", out);
}

int putc_quantization_table(std::span<const float, kMaxSubbands> qbss, std::span<const float, kMaxSubbands> zbss,
                            Writer &out)
{
    constexpr uint16_t kLength = 389;  // 2 + 3 + 64 * 6
    constexpr int kCodedSubbands = 60;

    if (int s = putc_uint16(DQT_WSQ, out); s < 0)
        return s;
    if (int s = putc_uint16(kLength, out); s < 0)
        return s;
    // Bin centre C = 0.44: scale 2, value 44.
    if (int s = putc_scaled16(2, 44, out); s < 0)
        return s;
    for (int i = 0; i < kMaxSubbands; ++i) {
        // A subband with bin width 0 is uncoded and gets two zero fields, whatever its zero-bin
        // width. Zero pairs are written rather than left out, because the segment length is fixed.
        if (i < kCodedSubbands && qbss[i] != 0.0f) {
            if (int s = putc_quant_width(qbss[i], i, -86, "Q", out); s < 0)
                return s;
            if (int s = putc_quant_width(zbss[i], i, -87, "Z", out); s < 0)
                return s;
        } else {
            if (int s = putc_scaled16(0, 0, out); s < 0)
                return s;
            if (int s = putc_scaled16(0, 0, out); s < 0)
                return s;
        }
    }
    return 0;
}

// Writes a segment holding exactly one table, although the reader accepts several. `huffvalues`
// must hold as many bytes as the 16 counts add up to.
int putc_dht_table(uint16_t marker, int table_id, const uint8_t *huffbits, const uint8_t *huffvalues, Writer &out)
{
    int num_hufvals = 0;
    for (int i = 0; i < kMaxHuffBits; ++i)
        num_hufvals += huffbits[i];
    // Two length bytes, one id byte, the counts and the values: 12 values give 31.
    const int length = 3 + kMaxHuffBits + num_hufvals;

    if (int s = putc_uint16(marker, out); s < 0)
        return s;
    if (int s = putc_uint16(static_cast<uint16_t>(length), out); s < 0)
        return s;
    if (int s = putc_byte(static_cast<uint8_t>(table_id), out); s < 0)
        return s;
    if (int s = putc_bytes(huffbits, kMaxHuffBits, out); s < 0)
        return s;
    return putc_bytes(huffvalues, num_hufvals, out);
}

int putc_sof_header(int width, int height, float m_shift, float r_scale, int software, Writer &out)
{
    // 2 for the length, 1 + 1 for black and white, 2 + 2 for height and width, 3 + 3 for the two
    // scaled decimals, 1 for the encoder number and 2 for the software number.
    constexpr uint16_t kLength = 17;
    constexpr uint8_t kBlack = 0;
    constexpr uint8_t kWhite = 255;
    constexpr uint8_t kEncoderNumber = 2;

    if (int s = putc_uint16(SOF_WSQ, out); s < 0)
        return s;
    if (int s = putc_uint16(kLength, out); s < 0)
        return s;
    if (int s = putc_byte(kBlack, out); s < 0)
        return s;
    if (int s = putc_byte(kWhite, out); s < 0)
        return s;
    // Height precedes width in the stream, the reverse of the parameter order. Both fields are 16
    // bits wide, so sizes above 65535 cannot be represented.
    if (int s = putc_uint16(static_cast<uint16_t>(height), out); s < 0)
        return s;
    if (int s = putc_uint16(static_cast<uint16_t>(width), out); s < 0)
        return s;
    if (int s = putc_frame_real(m_shift, out); s < 0)
        return s;
    if (int s = putc_frame_real(r_scale, out); s < 0)
        return s;
    if (int s = putc_byte(kEncoderNumber, out); s < 0)
        return s;
    return putc_uint16(static_cast<uint16_t>(software), out);
}

// Finds the image size without decoding any table: segments before the SOF are skipped by their
// length. The outputs are written only on success, while a failure returns false after the
// diagnostic line of the reader that met it.
bool read_frame_size(std::span<const uint8_t> stream, int &width, int &height)
{
    Reader in(stream);
    uint16_t marker = 0;
    if (getc_marker_wsq(marker, kMarkerStart, in) != 0)
        return false;
    // The loop ends even on malformed input, because each pass consumes at least the marker and
    // the length field or returns.
    for (;;) {
        if (getc_marker_wsq(marker, kMarkerTablesOrFrame, in) != 0)
            return false;
        if (marker == SOF_WSQ)
            break;
        if (getc_skip_marker_segment(marker, in) != 0)
            return false;
    }
    FrameHeader frame;
    if (getc_sof_header(frame, in) != 0)
        return false;
    width = frame.width;
    height = frame.height;
    return true;
}

int putc_sob_header(int table_id, Writer &out)
{
    // The two length bytes and the table id; the coded data that follows the header is not
    // counted.
    constexpr uint16_t kLength = 3;
    if (int s = putc_uint16(SOB_WSQ, out); s < 0)
        return s;
    if (int s = putc_uint16(kLength, out); s < 0)
        return s;
    return putc_byte(static_cast<uint8_t>(table_id), out);
}

int putc_com_segment(uint16_t marker, const char *text, int length, Writer &out)
{
    // The 16-bit segment length counts itself: at most 65533 text bytes.
    constexpr int kMaxCommentBytes = LUMORA_WSQ_COMMENT_MAX;
    // Checked before anything is written, so a refused comment leaves the stream as it was.
    if (length < 0 || length > kMaxCommentBytes) {
        imagelib::diag("ERROR : putc_com_segment : comment of %d bytes exceeds %d\n", length, kMaxCommentBytes);
        return -34;
    }
    if (int s = putc_uint16(marker, out); s < 0)
        return s;
    // The length field includes itself, hence the 2: a 10-byte text is stored with length 12. The
    // text is written without a terminator.
    if (int s = putc_uint16(static_cast<uint16_t>(length + 2), out); s < 0)
        return s;
    return putc_bytes(reinterpret_cast<const uint8_t *>(text), length, out);
}

}  // namespace wsq
