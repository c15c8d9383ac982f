// Group 4 (ITU-T T.6) coder and decoder for packed bilevel images.
//
// Each row is described by its changing elements: the positions at which the
// colour differs from the pixel to the left (the pixel left of position 0
// counts as white). A list holds -1 at entry 0, the changes in ascending
// order (odd entries are changes to black, even entries changes to white),
// then `width` three times as terminators. The reference list belongs to the
// previous row (all white before the first row).
//
// In both directions b1 is kept as an index into the reference list and only
// moves a few entries per mode: it is always the first change right of a0
// whose colour is opposite to the current colour (index parity carries the
// colour), or `width` when there is none.
#include "type8/grp4.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "diag.h"

namespace {

// ---------------------------------------------------------------------------
// Code tables (T.4 Modified Huffman run codes, T.6 mode codes)

struct Code {
    uint16_t bits = 0;  // right-aligned code bits
    uint8_t length = 0;
};

constexpr Code code(const char *text)
{
    Code c;
    for (const char *p = text; *p; ++p) {
        c.bits = static_cast<uint16_t>((c.bits << 1) | (*p == '1' ? 1 : 0));
        ++c.length;
    }
    return c;
}

// Terminating codes, runs 0 to 63.
constexpr const char *kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};
constexpr const char *kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
};
// Make-up codes, runs 64 to 1728 in steps of 64.
constexpr const char *kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",  "01100101",  "01101000",
    "01100111",  "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
    "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};
constexpr const char *kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};
// Extended make-up codes shared by both colours, runs 1792 to 2560.
constexpr const char *kExtendedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111",
};

constexpr int kMaxRunCodeLength = 13;
constexpr int kLongestMakeup = 2560;

// Encoder tables per colour (0 white, 1 black): terminating codes by run and
// make-up codes by run / 64 - 1 (entries 27 to 39 are the shared extended ones).
struct RunCodes {
    std::array<Code, 64> terminating;
    std::array<Code, 40> makeup;
};

constexpr std::array<RunCodes, 2> make_run_codes()
{
    std::array<RunCodes, 2> t{};
    for (int i = 0; i < 64; ++i) {
        t[0].terminating[i] = code(kWhiteTerminating[i]);
        t[1].terminating[i] = code(kBlackTerminating[i]);
    }
    for (int i = 0; i < 27; ++i) {
        t[0].makeup[i] = code(kWhiteMakeup[i]);
        t[1].makeup[i] = code(kBlackMakeup[i]);
    }
    for (int i = 0; i < 13; ++i)
        t[0].makeup[27 + i] = t[1].makeup[27 + i] = code(kExtendedMakeup[i]);
    return t;
}

constexpr std::array<RunCodes, 2> kRunCodes = make_run_codes();

constexpr Code kPass = code("0001");
constexpr Code kHorizontal = code("001");
// Vertical codes by a1 - b1 + 3 (VL3 ... V0 ... VR3).
constexpr Code kVertical[7] = {code("0000010"), code("000010"), code("010"),    code("1"),
                               code("011"),     code("000011"), code("0000011")};
constexpr Code kEolHalf = code("000000000001");  // EOFB is this code twice

// Change-position table: for byte value b, the bit positions p (0 = most
// significant) at which bit p differs from bit p - 1, the bit before position
// 0 taken as 0; -1 ends each row.
struct ChangeTable {
    int8_t pos[256][9];
};

constexpr ChangeTable make_change_table()
{
    ChangeTable t{};
    for (int b = 0; b < 256; ++b) {
        int n = 0;
        int previous = 0;
        for (int p = 0; p < 8; ++p) {
            const int bit = (b >> (7 - p)) & 1;
            if (bit != previous)
                t.pos[b][n++] = static_cast<int8_t>(p);
            previous = bit;
        }
        t.pos[b][n] = -1;
    }
    return t;
}

constexpr ChangeTable kChangeTable = make_change_table();

// ---------------------------------------------------------------------------
// Decoder lookup tables: a mode table indexed by the next 7 bits, and one run
// table per colour indexed by the next 13 bits. Each entry holds the decoded
// value and the code's length; length 0 marks a bit pattern that starts no
// code. Looking up the next bits gives the same leaf as walking the code tree
// bit by bit.

enum Mode : uint8_t { kModePass, kModeHorizontal, kModeVertical, kModeEofb };

struct ModeEntry {
    Mode mode;
    int8_t offset;  // a1 - b1 for vertical modes
    uint8_t length;
};

struct RunEntry {
    int16_t run = 0;
    uint8_t length = 0;
};

struct DecodeTables {
    ModeEntry mode[128];
    RunEntry run[2][1 << kMaxRunCodeLength];
};

void add_run_code(RunEntry *table, Code c, int run)
{
    const int shift = kMaxRunCodeLength - c.length;
    const int first = c.bits << shift;
    for (int i = 0; i < (1 << shift); ++i)
        table[first + i] = RunEntry{static_cast<int16_t>(run), c.length};
}

const DecodeTables &decode_tables()
{
    static const DecodeTables *tables = [] {
        auto *t = new DecodeTables{};
        for (int v = 0; v < 128; ++v) {
            ModeEntry e{kModeEofb, 0, 6};  // six 0 bits: end of facsimile block
            if (v >= 64)
                e = {kModeVertical, 0, 1};
            else if ((v >> 4) == 3)
                e = {kModeVertical, 1, 3};
            else if ((v >> 4) == 2)
                e = {kModeVertical, -1, 3};
            else if ((v >> 4) == 1)
                e = {kModeHorizontal, 0, 3};
            else if ((v >> 3) == 1)
                e = {kModePass, 0, 4};
            else if ((v >> 1) == 3)
                e = {kModeVertical, 2, 6};
            else if ((v >> 1) == 2)
                e = {kModeVertical, -2, 6};
            else if (v == 3)
                e = {kModeVertical, 3, 7};
            else if (v == 2)
                e = {kModeVertical, -3, 7};
            t->mode[v] = e;
        }
        for (int colour = 0; colour < 2; ++colour) {
            const RunCodes &rc = kRunCodes[colour];
            for (int r = 0; r < 64; ++r)
                add_run_code(t->run[colour], rc.terminating[r], r);
            for (int i = 0; i < 40; ++i)
                add_run_code(t->run[colour], rc.makeup[i], 64 * (i + 1));
        }
        return t;
    }();
    return *tables;
}

// ---------------------------------------------------------------------------
// Bit output with a capacity

class BitWriter {
public:
    BitWriter(uint8_t *out, size_t capacity) : out_(out), capacity_(capacity) {}

    void put(Code c)
    {
        acc_ = (acc_ << c.length) | c.bits;
        count_ += c.length;
        if (count_ >= 32) {
            count_ -= 32;
            const uint32_t word = static_cast<uint32_t>(acc_ >> count_);
            emit(static_cast<uint8_t>(word >> 24));
            emit(static_cast<uint8_t>(word >> 16));
            emit(static_cast<uint8_t>(word >> 8));
            emit(static_cast<uint8_t>(word));
        }
    }

    // Writes the pending bits, the last byte padded with 0 bits.
    void flush()
    {
        while (count_ >= 8) {
            count_ -= 8;
            emit(static_cast<uint8_t>(acc_ >> count_));
        }
        if (count_ > 0) {
            emit(static_cast<uint8_t>(acc_ << (8 - count_)));
            count_ = 0;
        }
    }

    bool full() const { return full_; }
    size_t size() const { return pos_; }

private:
    void emit(uint8_t byte)
    {
        if (pos_ < capacity_)
            out_[pos_++] = byte;
        else
            full_ = true;
    }

    uint8_t *out_;
    size_t capacity_;
    size_t pos_ = 0;
    uint64_t acc_ = 0;
    int count_ = 0;
    bool full_ = false;
};

void put_run(BitWriter &w, int colour, int run)
{
    const RunCodes &rc = kRunCodes[colour];
    while (run >= kLongestMakeup) {
        w.put(rc.makeup[39]);
        run -= kLongestMakeup;
    }
    if (run >= 64) {
        w.put(rc.makeup[run / 64 - 1]);
        run &= 63;
    }
    w.put(rc.terminating[run]);
}

// ---------------------------------------------------------------------------
// Bit input that never reads past the stream. Bits past the end read as 0 and
// are counted, so a code that reaches into them is seen as a truncated stream.

class BitReader {
public:
    BitReader(const uint8_t *data, size_t length) : p_(data), end_(data + length) {}

    void refill()
    {
        if (end_ - p_ >= 8) {
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word = (word << 8) | p_[i];
            acc_ |= word >> count_;
            p_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            uint64_t byte = 0;
            if (p_ < end_)
                byte = *p_++;
            else
                padding_ += 8;
            acc_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    // The next n bits (n <= 32; refill first).
    uint32_t peek(int n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }
    void skip(int n)
    {
        acc_ <<= n;
        count_ -= n;
    }
    // True once a consumed bit lay past the end of the stream.
    bool overrun() const { return padding_ > count_; }
    // True when some of the next n bits lie past the end of the stream.
    bool ends_within(int n) const { return padding_ > count_ - n; }

private:
    const uint8_t *p_;
    const uint8_t *end_;
    uint64_t acc_ = 0;  // next bit at bit 63
    int count_ = 0;     // bits held in acc_
    int64_t padding_ = 0;
};

// ---------------------------------------------------------------------------

size_t row_bytes(int width) { return (static_cast<size_t>(width) + 7) / 8; }

// Moves b1 (index bi into ref) after a vertical mode that put a0 on a1 and
// flipped the colour. ref[bi - 2] <= old a0 < a0 holds, so at most one step
// back is needed; forward it moves in steps of two, keeping the colour.
inline size_t advance_b1_after_vertical(const int32_t *ref, size_t bi, size_t last, int a0, int width)
{
    if (ref[bi - 1] > a0)
        return bi - 1;
    if (ref[bi] >= width)
        return bi;
    ++bi;
    while (ref[bi] <= a0 && ref[bi] < width)
        bi += 2;
    return std::min(bi, last);
}

inline size_t advance_b1_past(const int32_t *ref, size_t bi, size_t last, int a0, int width)
{
    while (ref[bi] <= a0 && ref[bi] < width)
        bi += 2;
    return std::min(bi, last);
}

// Changing elements of one packed row: one table lookup per byte that holds a
// change, whole 8-byte words of one colour skipped at once. Returns the index
// of the first terminator.
size_t build_changes(const uint8_t *row, int width, int32_t *list)
{
    const size_t bytes = row_bytes(width);
    size_t n = 1;
    list[0] = -1;
    uint8_t mask = 0;
    size_t i = 0;
    while (i < bytes) {
        if (bytes - i >= 8) {
            uint64_t word;
            std::memcpy(&word, row + i, 8);
            if (word == (mask ? ~uint64_t{0} : uint64_t{0})) {
                i += 8;
                continue;
            }
        }
        const uint8_t b = row[i];
        const int base = static_cast<int>(i * 8);
        for (const int8_t *p = kChangeTable.pos[static_cast<uint8_t>(b ^ mask)]; *p >= 0; ++p)
            list[n++] = base + *p;
        mask = (b & 1) ? 0xFF : 0x00;
        ++i;
    }
    // Changes inside the padding bits of the last byte are not pixels.
    while (n > 1 && list[n - 1] >= width)
        --n;
    list[n] = list[n + 1] = list[n + 2] = width;
    return n;
}

void code_row(BitWriter &w, const int32_t *cur, const int32_t *ref, size_t ref_last, int width)
{
    int a0 = -1;
    int colour = 0;
    size_t ai = 1;  // a1 = cur[ai]
    size_t bi = 1;  // b1 = ref[bi], b2 = ref[bi + 1]
    while (a0 < width) {
        const int a1 = cur[ai];
        const int b1 = ref[bi];
        const int b2 = ref[bi + 1];
        if (b2 < a1) {
            w.put(kPass);
            a0 = b2;
            bi = std::min(bi + 2, ref_last);
            continue;
        }
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            w.put(kVertical[d + 3]);
            a0 = a1;
            colour ^= 1;
            ++ai;
            bi = advance_b1_after_vertical(ref, bi, ref_last, a0, width);
            continue;
        }
        const int a2 = cur[ai + 1];
        w.put(kHorizontal);
        put_run(w, colour, a1 - std::max(a0, 0));
        put_run(w, colour ^ 1, a2 - a1);
        a0 = a2;
        ai += 2;
        bi = advance_b1_past(ref, bi, ref_last, a0, width);
    }
}

// Sets the pixels [start, end) of a packed row to black.
inline void fill_black(uint8_t *row, int start, int end)
{
    if (start >= end)
        return;
    const int first = start >> 3;
    const int last = (end - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (start & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
    row[last] |= tail;
}

// Writes a whole row from its changing elements (entries 1 .. n - 1).
void render_row(uint8_t *row, size_t bytes, const int32_t *cur, size_t n, int width)
{
    std::memset(row, 0, bytes);
    for (size_t j = 1; j < n; j += 2) {
        const int end = j + 1 < n ? cur[j + 1] : width;
        fill_black(row, cur[j], std::min(end, width));
    }
}

// Writes pixels [0, limit) of a row that EOFB interrupted; the rest of the
// row keeps its content.
void render_partial_row(uint8_t *row, const int32_t *cur, size_t n, int limit, int width)
{
    std::vector<uint8_t> full(row_bytes(width));
    render_row(full.data(), full.size(), cur, n, width);
    for (int x = 0; x < limit; ++x) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~bit) | (full[x >> 3] & bit));
    }
}

int fail(const char *function, int status, const char *reason, int row = -1)
{
    if (row >= 0)
        imagelib::diag("ERROR : %s : %s in row %d\n", function, reason, row);
    else
        imagelib::diag("ERROR : %s : %s\n", function, reason);
    return status;
}

// Reads one run of a colour: make-up codes and the terminating code, summed.
// Returns the run, or a negative status.
inline int read_run(BitReader &r, const RunEntry *table, int limit)
{
    int total = 0;
    for (;;) {
        r.refill();
        const RunEntry e = table[r.peek(kMaxRunCodeLength)];
        if (e.length == 0)
            return r.ends_within(kMaxRunCodeLength) ? GRP4_TRUNCATED_STREAM : GRP4_CORRUPT_STREAM;
        r.skip(e.length);
        if (r.overrun())
            return GRP4_TRUNCATED_STREAM;
        total += e.run;
        if (total > limit)
            return GRP4_CORRUPT_STREAM;
        if (e.run < 64)
            return total;
    }
}

int decode(const uint8_t *in, size_t inbytes, int width, int height, uint8_t *out)
{
    static const char *const kFn = "grp4decomp";
    const DecodeTables &tables = decode_tables();
    const size_t bytes = row_bytes(width);
    // Room for every position of the row, the duplicate `width` entries a
    // horizontal mode may append at the row's end, and the terminators. Every
    // change costs at least one bit of the stream, so a short stream never
    // needs lists as long as a wide row.
    const size_t positions = std::min(static_cast<size_t>(width), inbytes * 8);
    const size_t append_limit = positions + 8;
    const size_t list_size = positions + 25;
    std::vector<int32_t> list_a(list_size), list_b(list_size);
    int32_t *ref = list_a.data();
    int32_t *cur = list_b.data();
    ref[0] = -1;
    ref[1] = ref[2] = ref[3] = width;
    size_t ref_last = 1;

    BitReader r(in, inbytes);
    for (int y = 0;; ++y) {
        r.refill();
        const ModeEntry first = tables.mode[r.peek(7)];
        if (first.mode == kModeEofb) {
            r.skip(first.length);
            if (r.overrun())
                return fail(kFn, GRP4_TRUNCATED_STREAM, "stream ends before EOFB");
            return GRP4_OK;
        }
        if (y >= height)
            return fail(kFn, GRP4_CORRUPT_STREAM, "more rows than the height before EOFB");

        uint8_t *row = out + static_cast<size_t>(y) * bytes;
        size_t n = 1;
        cur[0] = -1;
        int a0 = -1;
        int colour = 0;
        size_t bi = 1;
        while (a0 < width) {
            r.refill();
            const ModeEntry m = tables.mode[r.peek(7)];
            r.skip(m.length);
            if (r.overrun())
                return fail(kFn, GRP4_TRUNCATED_STREAM, "stream ends before EOFB", y);
            if (n + 2 > append_limit)
                return fail(kFn, GRP4_CORRUPT_STREAM, "too many changes", y);
            switch (m.mode) {
            case kModeEofb:
                if (a0 > 0)
                    render_partial_row(row, cur, n, a0, width);
                return GRP4_OK;
            case kModePass: {
                const int b2 = ref[bi + 1];
                if (b2 < a0)
                    return fail(kFn, GRP4_CORRUPT_STREAM, "pass mode left of a0", y);
                a0 = b2;
                bi = std::min(bi + 2, ref_last);
                break;
            }
            case kModeVertical: {
                const int a1 = ref[bi] + m.offset;
                if (a1 < a0 || a1 < 0)
                    return fail(kFn, GRP4_CORRUPT_STREAM, "vertical mode left of a0", y);
                if (a1 > width)
                    return fail(kFn, GRP4_CORRUPT_STREAM, "vertical mode past the width", y);
                cur[n++] = a1;
                a0 = a1;
                colour ^= 1;
                bi = advance_b1_after_vertical(ref, bi, ref_last, a0, width);
                break;
            }
            case kModeHorizontal: {
                const int start = std::max(a0, 0);
                const int run1 = read_run(r, tables.run[colour], width - start);
                if (run1 < 0)
                    return fail(kFn, run1, run1 == GRP4_TRUNCATED_STREAM ? "stream ends before EOFB" : "bad run code",
                                y);
                const int a1 = start + run1;
                const int run2 = read_run(r, tables.run[colour ^ 1], width - a1);
                if (run2 < 0)
                    return fail(kFn, run2, run2 == GRP4_TRUNCATED_STREAM ? "stream ends before EOFB" : "bad run code",
                                y);
                cur[n++] = a1;
                cur[n++] = a1 + run2;
                a0 = a1 + run2;
                bi = advance_b1_past(ref, bi, ref_last, a0, width);
                break;
            }
            }
        }
        render_row(row, bytes, cur, n, width);
        cur[n] = cur[n + 1] = cur[n + 2] = width;
        std::swap(ref, cur);
        ref_last = n;
    }
}

bool valid_geometry(int width, int height, size_t *total)
{
    if (width < 1 || height < 0)
        return false;
    const size_t bytes = row_bytes(width);
    if (height > 0 && bytes > std::numeric_limits<size_t>::max() / static_cast<size_t>(height))
        return false;
    *total = bytes * static_cast<size_t>(height);
    return true;
}

}  // namespace

extern "C" {

int grp4comp(const unsigned char *indata, int inbytes, int width, int height, unsigned char *outdata, int outcapacity,
             int *outbytes)
{
    static const char *const kFn = "grp4comp";
    if (outbytes)
        *outbytes = 0;
    size_t total = 0;
    if (!outbytes || !valid_geometry(width, height, &total) || inbytes < 0 || outcapacity < 0 ||
        (outcapacity > 0 && !outdata) || (total > 0 && !indata))
        return fail(kFn, GRP4_INVALID_ARGUMENT, "invalid arguments");
    if (static_cast<size_t>(inbytes) < total)
        return fail(kFn, GRP4_INVALID_ARGUMENT, "input image shorter than width and height");
    try {
        const size_t bytes = row_bytes(width);
        const size_t list_size = static_cast<size_t>(width) + 25;
        std::vector<int32_t> list_a(list_size), list_b(list_size);
        int32_t *ref = list_a.data();
        int32_t *cur = list_b.data();
        ref[0] = -1;
        ref[1] = ref[2] = ref[3] = width;
        size_t ref_last = 1;

        BitWriter w(outdata, static_cast<size_t>(outcapacity));
        for (int y = 0; y < height && !w.full(); ++y) {
            const size_t n = build_changes(indata + static_cast<size_t>(y) * bytes, width, cur);
            code_row(w, cur, ref, ref_last, width);
            std::swap(ref, cur);
            ref_last = n;
        }
        w.put(kEolHalf);
        w.put(kEolHalf);
        w.flush();
        if (w.full())
            return fail(kFn, GRP4_OUTPUT_FULL, "output buffer full");
        *outbytes = static_cast<int>(w.size());
        return GRP4_OK;
    } catch (const std::bad_alloc &) {
        return fail(kFn, GRP4_NO_MEMORY, "no memory for the changing-element lists");
    }
}

int grp4decomp(const unsigned char *indata, int inbytes, int width, int height, unsigned char *outdata, int outcapacity,
               int *outbytes)
{
    static const char *const kFn = "grp4decomp";
    if (outbytes)
        *outbytes = 0;
    size_t total = 0;
    if (!outbytes || !valid_geometry(width, height, &total) || inbytes < 0 || outcapacity < 0 ||
        (inbytes > 0 && !indata) || (total > 0 && !outdata))
        return fail(kFn, GRP4_INVALID_ARGUMENT, "invalid arguments");
    if (total > static_cast<size_t>(outcapacity) || total > static_cast<size_t>(INT32_MAX))
        return fail(kFn, GRP4_OUTPUT_FULL, "output buffer smaller than width and height");
    try {
        const int status = decode(indata, static_cast<size_t>(inbytes), width, height, outdata);
        if (status == GRP4_OK)
            *outbytes = static_cast<int>(total);
        return status;
    } catch (const std::bad_alloc &) {
        return fail(kFn, GRP4_NO_MEMORY, "no memory for the changing-element lists");
    }
}

}  // extern "C"
