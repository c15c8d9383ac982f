// The WSQ byte stream: bounded reading and writing, markers, and the readers
// and writers of every segment.
//
// Layout of a stream as the encoder writes it:
//   SOI, COM (NISTCOM), [COM (caller's text)], DTT, DQT, SOF,
//   DHT(0), SOB(0), block 1 data, DHT(1), SOB(1), block 2 data,
//   SOB(1), block 3 data, EOI.
// Every segment but SOI and EOI starts with a 16-bit big-endian length that
// counts itself and the body. Reals travel as scaled decimals: an 8-bit scale
// e and an unsigned value v, meaning v / 10^e.
//
// Every function returns 0 on success or a negative status after writing one
// diagnostic line (diag.h; a few failures are silent, as noted).
//
// Lengths the decoder tables cannot hold are corrupt data: a COM segment or a
// skipped segment whose length is below 2, and a DHT table id of 8 or more,
// fail with -2 ("ERROR : <function> : ..."); a DHT length below 3 already
// leaves no table bytes and fails with -2 as well. The 16-bit COM length
// limits a comment to 65533 bytes: putc_com_segment refuses a longer text
// with -34 before writing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "wsq/tables.h"

namespace wsq {

// Markers.
constexpr uint16_t SOI_WSQ = 0xFFA0;
constexpr uint16_t EOI_WSQ = 0xFFA1;
constexpr uint16_t SOF_WSQ = 0xFFA2;
constexpr uint16_t SOB_WSQ = 0xFFA3;
constexpr uint16_t DTT_WSQ = 0xFFA4;
constexpr uint16_t DQT_WSQ = 0xFFA5;
constexpr uint16_t DHT_WSQ = 0xFFA6;
constexpr uint16_t DRT_WSQ = 0xFFA7;
constexpr uint16_t COM_WSQ = 0xFFA8;

// Expected kinds for getc_marker_wsq.
constexpr int kMarkerStart = SOI_WSQ;    // SOI only
constexpr int kMarkerTablesOrFrame = 1;  // DTT, DQT, DHT, SOF, COM
constexpr int kMarkerTablesOrBlock = 2;  // DTT, DQT, DHT, SOB, COM
constexpr int kMarkerAny = 0xFFFF;       // 0xFFA0 to 0xFFA8

// Bounded input: a cursor and the end (one past the last byte).
struct Reader {
    const uint8_t *cur;
    const uint8_t *end;

    Reader(const uint8_t *data, size_t size) : cur(data), end(data + size) {}
    explicit Reader(std::span<const uint8_t> bytes) : Reader(bytes.data(), bytes.size()) {}
    size_t remaining() const { return static_cast<size_t>(end - cur); }
};

// Output into a buffer of `alloc` bytes; `len` bytes are used. A writer over
// the caller's buffer never grows: a write past alloc fails (-32, -33). A
// growing writer (Writer::growing) owns a malloc'ed buffer and reallocates
// it when a write needs more, up to INT_MAX bytes; when that fails the write
// fails with -12 ("ERROR : wsq_encode_1 : malloc : wsq_data", the encoder's
// status for its output) and the bytes written so far stay.
struct Writer {
    uint8_t *buf;
    int alloc;
    int len = 0;

    Writer(uint8_t *buffer, int size) : buf(buffer), alloc(size) {}
    // A growing writer with room for `capacity` bytes at first (buf is null
    // when even that could not be had; the first write then tries again).
    static Writer growing(size_t capacity);
    Writer(Writer &&other) noexcept;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer();

    // Room for `more` bytes after len: true when they fit already or the
    // buffer grew to hold them.
    bool reserve(int64_t more);
    // A growing writer's buffer (the caller frees it with free()); the
    // writer is left empty.
    uint8_t *release();
    bool grows() const { return grows_; }

private:
    bool grows_ = false;
};

// Plain fields (big-endian).
int getc_byte(uint8_t &value, Reader &in);        // -39 past the end
int getc_bytes(uint8_t *out, int n, Reader &in);  // -40 past the end; nothing consumed
int getc_uint16(uint16_t &value, Reader &in);
int getc_uint32(uint32_t &value, Reader &in);
int putc_byte(uint8_t value, Writer &out);                 // -32 past alloc
int putc_bytes(const uint8_t *bytes, int n, Writer &out);  // -33 past alloc
int putc_uint16(uint16_t value, Writer &out);
int putc_uint32(uint32_t value, Writer &out);

// Reads a 16-bit marker and checks it against the expected kind (one of the
// kMarker* values). On failure the cursor stays after the two bytes read.
int getc_marker_wsq(uint16_t &marker, int kind, Reader &in);

// Segment readers. The marker has been read already; each reads the length.
int getc_table_wsq(uint16_t marker, DecoderTables &tables, Reader &in);
int getc_transform_table(TransformTable &dtt, Reader &in);
int getc_dqt_table(QuantTable &dqt, Reader &in);
int getc_dht_tables(std::array<HuffTable, kMaxHuffTables> &dht, Reader &in);
// One Huffman table of a DHT segment. With read_length, reads the segment
// length first and sets bytes_left to length - 2. Gives the table id, its 16
// counts and its values (257 entries, zero-filled past the last value).
int getc_huffman_table(uint8_t &table_id, std::array<uint8_t, kMaxHuffBits> &huffbits,
                       std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, int max_huffcounts, Reader &in,
                       bool read_length, int &bytes_left);
int getc_sof_header(FrameHeader &frame, Reader &in);
int getc_sob_header(uint8_t &table_id, Reader &in);
// The comment text: length - 2 raw bytes (may hold NULs; std::string keeps
// them; .c_str() gives the zero-terminated text).
int getc_comment(std::string &text, Reader &in);
// Moves the cursor past the segment of `marker`; the new cursor must lie
// strictly before the end.
int getc_skip_marker_segment(uint16_t marker, Reader &in);

// The frame's width and height from its SOF header, the tables and comments
// before it skipped; false (after the failing reader's line) when the stream
// does not get that far.
bool read_frame_size(std::span<const uint8_t> stream, int &width, int &height);

// Segment writers.
// DTT from the analysis filters: lofilt has lo_size taps, hifilt hi_size;
// the upper halves (centre tap included) are written.
int putc_transform_table(const float *lofilt, int lo_size, const float *hifilt, int hi_size, Writer &out);
// DQT from the 64 bin widths and zero-bin widths (q[i] == 0: subband not coded).
int putc_quantization_table(std::span<const float, kMaxSubbands> qbss, std::span<const float, kMaxSubbands> zbss,
                            Writer &out);
int putc_dht_table(uint16_t marker, int table_id, const uint8_t *huffbits, const uint8_t *huffvalues, Writer &out);
// SOF with the software implementation number given.
int putc_sof_header(int width, int height, float m_shift, float r_scale, int software, Writer &out);
int putc_sob_header(int table_id, Writer &out);
int putc_com_segment(uint16_t marker, const char *text, int length, Writer &out);

// Scaled decimals, exposed for the segment writers' tests.
// Reading: v in single precision divided by 10 (single precision) e times.
float scaled_decimal_value(uint8_t scale, uint32_t value);

}  // namespace wsq
