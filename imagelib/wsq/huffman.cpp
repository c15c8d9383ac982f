// Huffman coding of the quantized WSQ blocks: table construction and block
// coding for the encoder, table-driven and bit-by-bit decoding for the decoder.
#include "wsq/huffman.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "wsq/quant.h"
#include "wsq/transform.h"
#include "wsq/workers.h"

namespace wsq {

// Zero runs are most of a block at usual rates: eight coefficients at a time,
// four to a 64-bit word, the first non-zero one found from the word's lowest
// set bit (the first coefficient is the low end of a little-endian word).
size_t first_nonzero(const int16_t *p, size_t from, size_t limit)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "coefficient words are little-endian");
    size_t j = from;
    while (j + 8 <= limit) {
        uint64_t a, b;
        std::memcpy(&a, p + j, sizeof a);
        std::memcpy(&b, p + j + 4, sizeof b);
        if (a != 0)
            return j + static_cast<size_t>(__builtin_ctzll(a)) / 16;
        if (b != 0)
            return j + 4 + static_cast<size_t>(__builtin_ctzll(b)) / 16;
        j += 8;
    }
    while (j < limit && p[j] == 0)
        ++j;
    return j;
}

namespace {

// ---- Symbol mapping shared by counting and coding -------------------------

// Walks a block and hands every symbol with its extra bits (count 0, 8 or 16)
// to `emit(symbol, extra, extra_bits)`. Returns the first non-zero status of
// `emit`.
template <typename Emit>
int for_each_symbol(std::span<const int16_t> block, Emit &&emit)
{
    auto emit_run = [&](int run) {
        if (run <= kMaxZeroRun)
            return emit(run, 0u, 0);
        if (run <= 255)
            return emit(105, static_cast<unsigned>(run), 8);
        return emit(106, static_cast<unsigned>(run), 16);
    };
    auto emit_coeff = [&](int c) {
        if (c > kMaxCoeff) {
            if (c < 256)
                return emit(101, static_cast<unsigned>(c), 8);
            return emit(103, static_cast<unsigned>(c), 16);
        }
        if (c >= 1 - kMaxCoeff)
            return emit(c + 180, 0u, 0);
        if (c < -255)
            return emit(104, static_cast<unsigned>(-c), 16);
        return emit(102, static_cast<unsigned>(-c), 8);
    };

    // A run is a maximal stretch of zeros, cut every 65535 zeros.
    const int16_t *p = block.data();
    const size_t n = block.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] != 0) {
            if (int s = emit_coeff(p[i]); s != 0)
                return s;
            ++i;
            continue;
        }
        const size_t limit = std::min(n, i + 65535);
        const size_t j = first_nonzero(p, i + 1, limit);
        if (int s = emit_run(static_cast<int>(j - i)); s != 0)
            return s;
        i = j;
    }
    return 0;
}

// ---- Word-buffered bit writer with byte stuffing --------------------------

class BitWriter {
public:
    BitWriter(uint8_t *out, int alloc) : out_(out), alloc_(alloc) {}

    // Appends the low n bits of value (n <= 32), most significant first.
    bool put(unsigned value, int n)
    {
        acc_ = (acc_ << n) | (value & ((uint64_t{1} << n) - 1));
        nacc_ += n;
        if (nacc_ >= 32)
            return flush_words();
        return true;
    }

    // Completes a partial byte with one-bits; a block ending on a byte
    // boundary gets no padding byte.
    bool finish()
    {
        if (!flush_bytes())
            return false;
        if (nacc_ > 0) {
            const int pad = 8 - nacc_;
            const unsigned byte = static_cast<unsigned>(((acc_ << pad) | ((1u << pad) - 1)) & 0xFF);
            nacc_ = 0;
            return emit(static_cast<uint8_t>(byte));
        }
        return true;
    }

    int length() const { return len_; }

private:
    bool emit(uint8_t byte)
    {
        if (len_ >= alloc_)
            return false;
        out_[len_++] = byte;
        if (byte == 0xFF) {
            if (len_ >= alloc_)
                return false;
            out_[len_++] = 0x00;
        }
        return true;
    }

    bool flush_bytes()
    {
        while (nacc_ >= 8) {
            nacc_ -= 8;
            if (!emit(static_cast<uint8_t>(acc_ >> nacc_)))
                return false;
        }
        return true;
    }

    bool flush_words()
    {
        // Four whole bytes at once when none of them needs stuffing.
        const uint32_t word = static_cast<uint32_t>(acc_ >> (nacc_ - 32));
        const bool has_ff = ((word & 0xFF) == 0xFF) || ((word >> 8 & 0xFF) == 0xFF) || ((word >> 16 & 0xFF) == 0xFF) ||
                            ((word >> 24) == 0xFF);
        if (!has_ff && alloc_ - len_ >= 4) {
            out_[len_] = static_cast<uint8_t>(word >> 24);
            out_[len_ + 1] = static_cast<uint8_t>(word >> 16);
            out_[len_ + 2] = static_cast<uint8_t>(word >> 8);
            out_[len_ + 3] = static_cast<uint8_t>(word);
            len_ += 4;
            nacc_ -= 32;
            return true;
        }
        return flush_bytes();
    }

    uint8_t *out_;
    int alloc_;
    int len_ = 0;
    uint64_t acc_ = 0;
    int nacc_ = 0;
};

// ---- Decoding --------------------------------------------------------------

constexpr int kLookupBits = 10;

// The status of a quiet failure (no diagnostic written).
constexpr int kQuietFailure = -1000;

void print_past_buffer(int which)
{
    imagelib::diag("ERROR : huffman_decode_data_mem [%d]: Decoded data extends past image buffer. "
                   "Encoded data appears corrupt or non-standard.\n",
                   which);
}

int no_code_found()
{
    imagelib::diag("ERROR : decode_huffman_symbol : no code of 16 bits or less matches\n");
    return -53;
}

// Symbol index of `code` of length l, or -1 when it would fall outside the
// 257 values (not possible with canonical codes, checked all the same).
int value_index(const DecodeLimits &limits, int l, int code)
{
    const int index = limits.valptr[l] + code - limits.mincode[l];
    return (index >= 0 && index < kMaxHuffCounts + 1) ? index : -1;
}

// The bit-by-bit reader of the reference decoder.
class BitwiseSource {
public:
    explicit BitwiseSource(Reader &in) : in_(in) {}

    void start_block(const HuffTable &table)
    {
        build_decode_limits(limits_, table.huffbits);
        values_ = &table.huffvalues;
        state_ = BitState{};
    }

    int symbol(int &sym, uint16_t &marker)
    {
        return decode_huffman_symbol(sym, marker, limits_, *values_, state_, in_);
    }

    int bits(unsigned &value, int n)
    {
        uint16_t marker = 0;
        return getc_nextbits_wsq(value, marker, n, state_, in_);
    }

private:
    Reader &in_;
    DecodeLimits limits_;
    const std::array<uint8_t, kMaxHuffCounts + 1> *values_ = nullptr;
    BitState state_;
};

// Coefficients a symbol stands for when it is a zero run of 1 to 100 (its
// length) or a coefficient of -73 to 74 (1); 0 for the others.
constexpr std::array<uint8_t, 256> kSymbolSteps = [] {
    std::array<uint8_t, 256> steps{};
    for (int s = 1; s <= kMaxZeroRun; ++s)
        steps[static_cast<size_t>(s)] = static_cast<uint8_t>(s);
    for (int s = 107; s <= 254; ++s)
        steps[static_cast<size_t>(s)] = 1;
    return steps;
}();

// The table-driven reader: a 64-bit accumulator of unstuffed data bits that
// is refilled up to the next marker (or the end of the input), and a lookup
// of the first 10 bits giving (symbol, length) for every code that short.
// Longer codes and the last bits before a marker take the canonical walk.
// Where a byte is due and none is left, the stream is read exactly as the
// bit-by-bit reader reads it, so statuses, messages and the position after a
// marker are the same.
class TableSource {
public:
    // A quiet source writes no diagnostics: where the loud one would fail
    // with a status and a line, it fails with kQuietFailure alone.
    explicit TableSource(Reader &in, bool quiet = false) : in_(in), quiet_(quiet) {}

    void start_block(const HuffTable &table)
    {
        build_decode_limits(limits_, table.huffbits);
        values_ = &table.huffvalues;
        acc_ = 0;
        nbits_ = 0;
        stopped_ = false;
        // Each entry replays the canonical walk over its 10-bit prefix.
        for (int prefix = 0; prefix < (1 << kLookupBits); ++prefix) {
            uint16_t entry = 0;
            for (int l = 1; l <= kLookupBits; ++l) {
                const int code = prefix >> (kLookupBits - l);
                if (code <= limits_.maxcode[l]) {
                    const int index = value_index(limits_, l, code);
                    if (index >= 0) {
                        entry = static_cast<uint16_t>(l << 8 | (*values_)[index]);
                    }
                    break;
                }
            }
            lookup_[prefix] = entry;
        }
    }

    int symbol(int &sym, uint16_t &marker)
    {
        if (nbits_ < 16)
            refill();
        const unsigned entry = lookup_[acc_ >> (64 - kLookupBits)];
        const int len = static_cast<int>(entry >> 8);
        if (len != 0 && len <= nbits_) {
            acc_ <<= len;
            nbits_ -= len;
            sym = static_cast<int>(entry & 0xFF);
            marker = 0;
            return 0;
        }
        return walk(sym, marker);
    }

    // Decodes the symbols that are zero runs of 1 to 100 or coefficients of
    // -73 to 74 (see kSymbolSteps) into `out` (a DequantizingWriter on a
    // cleared image) while their codes are in the lookup and they stay
    // inside the current row and within `count` coefficients in all, n
    // counted so far; gives the new count. Stops before any other symbol
    // (the caller decodes it with symbol()). The reader's and the row's
    // state live in registers meanwhile.
    template <typename Writer>
    int64_t common_symbols(Writer &out, int64_t n, int64_t count)
    {
        float *dst = out.row_at();
        if (dst == nullptr)
            return n;
        int left = out.row_left();
        const float *values = out.symbol_values();
        uint64_t acc = acc_;
        int nbits = nbits_;
        for (;;) {
            if (nbits < 16) {
                acc_ = acc;
                nbits_ = nbits;
                refill();
                acc = acc_;
                nbits = nbits_;
            }
            const unsigned entry = lookup_[acc >> (64 - kLookupBits)];
            const int len = static_cast<int>(entry >> 8);
            const unsigned sym = entry & 0xFF;
            const int steps = kSymbolSteps[sym];
            if (len == 0 || len > nbits || steps == 0 || steps >= left || steps > count - n)
                break;
            acc <<= len;
            nbits -= len;
            *dst = values[sym];
            dst += steps;
            left -= steps;
            n += steps;
        }
        acc_ = acc;
        nbits_ = nbits;
        out.row_moved(dst, left);
        return n;
    }

    int bits(unsigned &value, int n)
    {
        if (nbits_ < n)
            refill();
        if (nbits_ < n) {
            if (quiet_)
                return kQuietFailure;
            uint16_t marker = 0;
            return next_byte(marker, false);
        }
        value = static_cast<unsigned>(acc_ >> (64 - n));
        acc_ <<= n;
        nbits_ -= n;
        return 0;
    }

private:
    void refill()
    {
        // Eight bytes at a time while none of them is 0xFF (no stuffing and
        // no marker among them): as many whole bytes as the accumulator takes.
        if (nbits_ <= 56 && !stopped_ && in_.end - in_.cur >= 8) {
            uint64_t word;
            std::memcpy(&word, in_.cur, sizeof word);
            constexpr uint64_t kOnes = 0x0101010101010101ULL;
            const uint64_t inverted = ~word;  // a 0xFF byte becomes 0
            if (((inverted - kOnes) & ~inverted & (kOnes << 7)) == 0) {
                const int take = (64 - nbits_) >> 3;
                const uint64_t bytes = __builtin_bswap64(word) >> (64 - 8 * take);  // first byte highest
                acc_ |= bytes << (64 - 8 * take - nbits_);
                in_.cur += take;
                nbits_ += 8 * take;
                return;
            }
        }
        while (nbits_ <= 56 && !stopped_) {
            const uint8_t *cur = in_.cur;
            if (cur == in_.end) {
                stopped_ = true;
                break;
            }
            const uint8_t b = *cur;
            if (b == 0xFF) {
                if (in_.end - cur >= 2 && cur[1] == 0x00) {
                    in_.cur = cur + 2;
                } else {
                    stopped_ = true;  // a marker, or 0xFF as the last byte
                    break;
                }
            } else {
                in_.cur = cur + 1;
            }
            acc_ |= uint64_t{b} << (56 - nbits_);
            nbits_ += 8;
        }
    }

    // The canonical walk, one bit at a time, over the bits at hand.
    int walk(int &sym, uint16_t &marker)
    {
        int code = 0;
        for (int l = 1; l <= kMaxHuffBits; ++l) {
            if (l > nbits_) {
                refill();
                if (l > nbits_) {
                    sym = -1;
                    return next_byte(marker, true);
                }
            }
            code = code << 1 | static_cast<int>(acc_ >> (64 - l) & 1);
            if (code <= limits_.maxcode[l]) {
                const int index = value_index(limits_, l, code);
                if (index < 0)
                    return quiet_ ? kQuietFailure : no_code_found();
                acc_ <<= l;
                nbits_ -= l;
                sym = (*values_)[index];
                marker = 0;
                return 0;
            }
        }
        return quiet_ ? kQuietFailure : no_code_found();
    }

    // A byte is due and the accumulator is exhausted: what is left is a
    // marker, a lone 0xFF at the end, or nothing. Read it as the bit-by-bit
    // reader does.
    int next_byte(uint16_t &marker, bool marker_allowed)
    {
        if (quiet_ && (in_.remaining() < 2 || !marker_allowed))
            return kQuietFailure;
        uint8_t b = 0;
        if (int s = getc_byte(b, in_); s != 0)
            return s;
        uint8_t b2 = 0;
        if (int s = getc_byte(b2, in_); s != 0)
            return s;
        if (marker_allowed) {
            marker = static_cast<uint16_t>(0xFF00 | b2);
            return 0;
        }
        imagelib::diag("ERROR: getc_nextbits_wsq : No stuffed zeros\n");
        return -41;
    }

    Reader &in_;
    bool quiet_;
    DecodeLimits limits_;
    const std::array<uint8_t, kMaxHuffCounts + 1> *values_ = nullptr;
    uint64_t acc_ = 0;
    int nbits_ = 0;
    bool stopped_ = false;
    std::array<uint16_t, 1 << kLookupBits> lookup_{};
};

// The block loop of huffman_decode_data_mem in two steps: begin() reads up to
// the data of the first block, finish() decodes from there to EOI.
template <typename Source>
class BlockLoop {
public:
    BlockLoop(std::span<const int64_t, kMaxSubbands> subband_area, DecoderTables &tables, Reader &in)
        : subband_area_(subband_area), tables_(tables), in_(in), source_(in)
    {}

    int begin()
    {
        if (int s = getc_marker_wsq(marker_, kMarkerTablesOrBlock, in_); s != 0)
            return s;
        expected_ = int64_t{tables_.frame.width} * tables_.frame.height;
        return marker_ != EOI_WSQ ? start_block() : 0;
    }

    int finish(std::span<int16_t> coeffs) { return decode_rest<true>(coeffs, static_cast<int64_t>(coeffs.size())); }

    // finish() for a buffer of capacity coefficients that is never written:
    // the same checks, statuses and lines.
    int check(int64_t capacity) { return decode_rest<false>({}, capacity); }

    // finish() that stops as soon as coeffs is full, reading nothing more.
    int prefix(std::span<int16_t> coeffs)
    {
        const auto size = static_cast<int64_t>(coeffs.size());
        return decode_rest<true>(coeffs, size, size);
    }

    // After begin(): the first block's table and whether the expected count
    // has been adjusted (the quantization table was known at its header).
    const HuffTable *first_table() const { return table_; }
    bool adjusted() const { return expected_adjusted_; }
    int blocks() const { return blocks_; }

private:
    // Zeros for the coefficients [from, to) that lie in coeffs.
    static void zeros(std::span<int16_t> coeffs, int64_t from, int64_t to)
    {
        const auto size = static_cast<int64_t>(coeffs.size());
        if (from < size)
            std::fill(coeffs.begin() + from, coeffs.begin() + std::min(to, size), int16_t{0});
    }

    // Decodes up to EOI, or until `stop` coefficients have been decoded.
    template <bool kStore>
    int decode_rest(std::span<int16_t> coeffs, int64_t capacity, int64_t stop = INT64_MAX)
    {
        int64_t n = 0;
        while (marker_ != EOI_WSQ && n < stop) {
            if (marker_ != 0) {
                if (int s = start_block(); s != 0)
                    return s;
            }
            int sym = 0;
            uint16_t met = 0;
            if (int s = source_.symbol(sym, met); s != 0)
                return s;
            if (sym == -1) {
                marker_ = met;
                while (marker_ == COM_WSQ && blocks_ == 3) {
                    if (int s = getc_table_wsq(marker_, tables_, in_); s != 0)
                        return s;
                    if (int s = getc_marker_wsq(marker_, kMarkerAny, in_); s != 0)
                        return s;
                }
                continue;
            }

            const int64_t expected = expected_;
            if (n > expected) {
                print_past_buffer(1);
                return -51;
            }

            if (sym > 0 && sym <= kMaxZeroRun) {
                n += sym;
                if (n > expected) {
                    print_past_buffer(2);
                    return -51;
                }
                if constexpr (kStore)
                    zeros(coeffs, n - sym, n);
                continue;
            }
            if (sym == 105 || sym == 106) {
                unsigned run = 0;
                if (int s = source_.bits(run, sym == 105 ? 8 : 16); s != 0)
                    return s;
                n += run;
                if (n > expected) {
                    print_past_buffer(sym == 105 ? 3 : 4);
                    return -51;
                }
                if constexpr (kStore)
                    zeros(coeffs, n - run, n);
                continue;
            }

            int value = 0;
            if (sym >= 101 && sym <= 104) {
                unsigned magnitude = 0;
                if (int s = source_.bits(magnitude, (sym == 101 || sym == 102) ? 8 : 16); s != 0) {
                    return s;
                }
                value = (sym == 101 || sym == 103) ? static_cast<int>(magnitude) : -static_cast<int>(magnitude);
            } else if (sym >= 107 && sym <= 254) {
                value = sym - 180;
            } else {
                imagelib::diag("ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n", sym,
                               static_cast<unsigned>(sym));
                return -52;
            }
            if (n >= capacity) {
                print_past_buffer(1);
                return -51;
            }
            if constexpr (kStore)
                coeffs[static_cast<size_t>(n)] = static_cast<int16_t>(value);
            ++n;
        }
        // Coefficients the stream did not reach are 0.
        if constexpr (kStore)
            std::fill(coeffs.begin() + std::min(n, capacity), coeffs.end(), int16_t{0});
        return 0;
    }

    // A block starts at marker_: the tables before its header, the header,
    // its table.
    int start_block()
    {
        ++blocks_;
        while (marker_ != SOB_WSQ) {
            if (int s = getc_table_wsq(marker_, tables_, in_); s != 0)
                return s;
            if (int s = getc_marker_wsq(marker_, kMarkerTablesOrBlock, in_); s != 0)
                return s;
        }
        if (!expected_adjusted_ && tables_.dqt.defined) {
            for (int i = 0; i < kMaxSubbands; ++i) {
                if (tables_.dqt.q[i] == 0.0f)
                    expected_ -= subband_area_[i];
            }
            expected_adjusted_ = true;
        }
        uint8_t table_id = 0;
        if (int s = getc_sob_header(table_id, in_); s != 0)
            return s;
        if (table_id >= kMaxHuffTables || !tables_.dht[table_id].defined) {
            imagelib::diag("ERROR : huffman_decode_data_mem : huffman table {%d} undefined.\n", table_id);
            return -51;
        }
        table_ = &tables_.dht[table_id];
        source_.start_block(*table_);
        marker_ = 0;
        return 0;
    }

    std::span<const int64_t, kMaxSubbands> subband_area_;
    DecoderTables &tables_;
    Reader &in_;
    Source source_;
    uint16_t marker_ = 0;
    int64_t expected_ = 0;
    int blocks_ = 0;
    bool expected_adjusted_ = false;
    const HuffTable *table_ = nullptr;
};

template <typename Source>
int decode_blocks(std::span<int16_t> coeffs, std::span<const int64_t, kMaxSubbands> subband_area, DecoderTables &tables,
                  Reader &in)
{
    BlockLoop<Source> loop(subband_area, tables, in);
    if (int s = loop.begin(); s != 0)
        return s;
    return loop.finish(coeffs);
}

// ---- Blocks side by side, straight into the float image -------------------

// The first marker of entropy-coded data from p on: 0xFF followed by a byte
// other than 0 (a stuffed zero follows a data byte 0xFF); null when there is
// none before the end.
const uint8_t *find_marker(const uint8_t *p, const uint8_t *end)
{
    while (end - p >= 2) {
        const void *ff = std::memchr(p, 0xFF, static_cast<size_t>(end - p - 1));
        if (ff == nullptr)
            return nullptr;
        p = static_cast<const uint8_t *>(ff);
        if (p[1] != 0x00)
            return p;
        p += 2;
    }
    return nullptr;
}

// Quiet readers of the segments between blocks: true when the loud reader
// would succeed (the same checks), with p moved past what it reads.
bool quiet_marker(const uint8_t *&p, const uint8_t *end, uint16_t &marker)
{
    if (end - p < 2)
        return false;
    marker = static_cast<uint16_t>(p[0] << 8 | p[1]);
    p += 2;
    return true;
}

bool quiet_comment(const uint8_t *&p, const uint8_t *end)
{
    if (end - p < 2)
        return false;
    const int length = p[0] << 8 | p[1];
    if (length < 2 || end - p < length)
        return false;
    p += length;
    return true;
}

// The checks of getc_dht_tables over a segment, with the slots defined so far.
bool quiet_dht_check(const uint8_t *p, const uint8_t *end, std::array<bool, kMaxHuffTables> defined)
{
    if (end - p < 2)
        return false;
    int bytes_left = (p[0] << 8 | p[1]) - 2;
    p += 2;
    bool first = true;
    do {
        if (bytes_left <= 0 || end - p < 1 + kMaxHuffBits)
            return false;
        const int id = p[0];
        int values = 0;
        for (int l = 0; l < kMaxHuffBits; ++l)
            values += p[1 + l];
        p += 1 + kMaxHuffBits;
        bytes_left -= 1 + kMaxHuffBits;
        if (values > kMaxHuffCounts + 1 || end - p < values)
            return false;
        p += values;
        bytes_left -= values;
        if (id >= kMaxHuffTables || (!first && defined[static_cast<size_t>(id)]))
            return false;
        defined[static_cast<size_t>(id)] = true;
        first = false;
    } while (bytes_left != 0);
    return true;
}

// One block of the stream laid out as the encoder writes it.
struct DirectBlock {
    const uint8_t *data = nullptr;   // its entropy-coded data
    const uint8_t *after = nullptr;  // just past the marker that ends it
    uint16_t marker = 0;             // that marker
    HuffTable table;
    int first_subband = 0;
    int64_t count = 0;  // coefficients it must hold
};

// Decodes one block quietly into `out`: true when it holds exactly
// block.count coefficients and ends at its marker.
bool decode_block_quietly(const DirectBlock &block, const uint8_t *end, DequantizingWriter &out)
{
    Reader in(block.data, static_cast<size_t>(end - block.data));
    TableSource source(in, true);
    source.start_block(block.table);
    const int64_t count = block.count;
    int64_t n = 0;
    for (;;) {
        n = source.common_symbols(out, n, count);
        int sym = 0;
        uint16_t met = 0;
        if (source.symbol(sym, met) != 0)
            return false;
        // The common symbols, short zero runs and small coefficients, without
        // telling them apart (the end of the data, sym -1, has 0 steps).
        if (const int steps = kSymbolSteps[static_cast<uint8_t>(sym)]; steps != 0) {
            if (steps > count - n)
                return false;
            out.step(sym, steps);
            n += steps;
            continue;
        }
        if (sym == -1)
            return n == count && in.cur == block.after && met == block.marker;
        if (sym == 105 || sym == 106) {
            unsigned run = 0;
            if (source.bits(run, sym == 105 ? 8 : 16) != 0 || run > count - n)
                return false;
            out.zeros(run);
            n += run;
            continue;
        }
        if (n >= count)
            return false;
        if (sym < 101 || sym > 104)
            return false;
        unsigned magnitude = 0;
        if (source.bits(magnitude, (sym == 101 || sym == 102) ? 8 : 16) != 0)
            return false;
        const int value = (sym == 101 || sym == 103) ? static_cast<int>(magnitude) : -static_cast<int>(magnitude);
        // Stored as a 16-bit coefficient, as the coefficient buffer holds it
        // (a 16-bit magnitude of 32768 or more wraps).
        out.value(static_cast<int16_t>(value));
        ++n;
    }
}

}  // namespace

// ---- Encoder side ---------------------------------------------------------

int count_block(HuffCounts &counts, std::span<const int16_t> block)
{
    counts.fill(0);
    counts[kMaxHuffCounts] = 1;
    return for_each_symbol(block, [&](int symbol, unsigned, int) {
        ++counts[symbol];
        return 0;
    });
}

int64_t count_block_symbols(HuffCounts &counts, std::span<const int16_t> block, uint8_t *symbols, size_t capacity)
{
    counts.fill(0);
    counts[kMaxHuffCounts] = 1;
    size_t n = 0;
    bool fits = true;
    for_each_symbol(block, [&](int symbol, unsigned extra, int extra_bits) {
        ++counts[symbol];
        const size_t need = extra_bits ? 3 : 1;
        if (!fits || capacity - n < need) {
            fits = false;
            return 0;
        }
        symbols[n++] = static_cast<uint8_t>(symbol);
        if (extra_bits) {
            symbols[n++] = static_cast<uint8_t>(extra >> 8);
            symbols[n++] = static_cast<uint8_t>(extra);
        }
        return 0;
    });
    return fits ? static_cast<int64_t>(n) : -1;
}

int compress_symbols_quietly(uint8_t *out, int alloc, int &length, const uint8_t *symbols, size_t bytes,
                             const HuffCodeTable &table, int &missing)
{
    BitWriter writer(out, alloc);
    missing = -1;
    const uint8_t *p = symbols;
    const uint8_t *const end = symbols + bytes;
    while (p < end) {
        const int symbol = *p++;
        // Runs of 101..255 zeros (105) and coefficients of 75..255 (101, 102)
        // carry 8 extra bits, the larger ones (103, 104, 106) 16.
        int extra_bits = 0;
        unsigned extra = 0;
        if (symbol >= 101 && symbol <= 106) {
            extra_bits = (symbol == 101 || symbol == 102 || symbol == 105) ? 8 : 16;
            extra = static_cast<unsigned>(p[0] << 8 | p[1]);
            p += 2;
        }
        const HuffCode &hc = table[symbol];
        if (hc.size == 0) {
            missing = symbol;
            return -15;
        }
        if (!writer.put(hc.code << extra_bits | extra, hc.size + extra_bits))
            return -14;
    }
    if (!writer.finish())
        return -14;
    length = writer.length();
    return 0;
}

int find_huff_sizes(HuffSizes &sizes, HuffCounts counts)
{
    std::array<int, kHuffSymbols> others;
    sizes.fill(0);
    others.fill(-1);
    // The symbols with a non-zero count, the next to merge on top: the
    // smallest count, among equal counts the highest-numbered symbol. (The
    // merged symbol's count only changes while it is off the heap.)
    auto later = [&](int x, int y) { return counts[x] > counts[y] || (counts[x] == counts[y] && x < y); };
    std::array<int, kHuffSymbols> heap;
    int nheap = 0;
    for (int i = 0; i < kHuffSymbols; ++i) {
        if (counts[i] != 0)
            heap[nheap++] = i;
    }
    std::make_heap(heap.begin(), heap.begin() + nheap, later);
    auto pop = [&] {
        std::pop_heap(heap.begin(), heap.begin() + nheap, later);
        return heap[--nheap];
    };
    while (nheap >= 2) {
        int a = pop();
        int b = pop();
        counts[a] += counts[b];
        counts[b] = 0;
        heap[nheap++] = a;
        std::push_heap(heap.begin(), heap.begin() + nheap, later);
        ++sizes[a];
        while (others[a] != -1) {
            a = others[a];
            ++sizes[a];
        }
        others[a] = b;
        ++sizes[b];
        while (others[b] != -1) {
            b = others[b];
            ++sizes[b];
        }
    }
    return 0;
}

int find_num_huff_sizes(HuffBits32 &bits, bool &adjust, const HuffSizes &sizes)
{
    bits.fill(0);
    adjust = false;
    for (int i = 0; i < kMaxHuffCounts; ++i) {
        const int size = sizes[i];
        if (size == 0)
            continue;
        if (size > kMaxCodeSizeSearch) {
            imagelib::diag("ERROR : sort_huffbits : Code length of %d is greater than 16.\n", size);
            return -3;
        }
        ++bits[size - 1];
        if (size > kMaxHuffBits)
            adjust = true;
    }
    return 0;
}

int sort_huffbits(HuffBits32 &bits)
{
    // Two codes of length i + 1 become one of length i and, with a code of
    // the longest length j + 1 <= i - 1, two of length j + 2.
    for (int i = kMaxCodeSizeSearch - 1; i > kMaxHuffBits - 1; --i) {
        bool stuck = false;
        while (bits[i] > 0) {
            int j = i - 2;
            while (j >= 0 && bits[j] == 0)
                --j;
            if (j < 0) {
                stuck = true;
                break;
            }
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
        if (!stuck)
            bits[i] = 0;
    }
    for (int i = kMaxHuffBits - 1; i >= 0; --i) {
        if (bits[i] != 0) {
            --bits[i];
            break;
        }
    }
    for (int i = kMaxHuffBits; i < kMaxCodeSizeSearch; ++i) {
        if (bits[i] != 0) {
            imagelib::diag("ERROR : sort_huffbits : Code length of %d is greater than 16.\n", i + 1);
            return -3;
        }
    }
    return 0;
}

int sort_code_sizes(std::array<uint8_t, kHuffSymbols> &values, int &nvalues, const HuffSizes &sizes)
{
    values.fill(0);
    nvalues = 0;
    for (int l = 1; l <= kMaxCodeSizeSearch; ++l) {
        for (int i = 0; i < kMaxHuffCounts; ++i) {
            if (sizes[i] == l)
                values[nvalues++] = static_cast<uint8_t>(i);
        }
    }
    return 0;
}

int build_huffsizes(std::vector<int> &huffsizes, std::span<const uint8_t, kMaxHuffBits> huffbits)
{
    huffsizes.clear();
    try {
        for (int l = 1; l <= kMaxHuffBits; ++l) {
            huffsizes.insert(huffsizes.end(), huffbits[l - 1], l);
        }
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : build_huffsizes : calloc : huffcode_table\n");
        return -2;
    }
    return 0;
}

std::vector<unsigned> assign_huffcodes(std::span<const int> huffsizes)
{
    std::vector<unsigned> codes(huffsizes.size());
    unsigned code = 0;
    size_t k = 0;
    int size = huffsizes.empty() ? 0 : huffsizes[0];
    while (k < huffsizes.size()) {
        while (k < huffsizes.size() && huffsizes[k] == size)
            codes[k++] = code++;
        if (k == huffsizes.size())
            break;
        while (huffsizes[k] != size) {
            code <<= 1;
            ++size;
        }
    }
    return codes;
}

bool has_all_ones_code(std::span<const int> huffsizes, std::span<const unsigned> codes)
{
    for (size_t k = 0; k < huffsizes.size() && k < codes.size(); ++k) {
        const unsigned mask = (1u << huffsizes[k]) - 1;
        if ((codes[k] & mask) == mask)
            return true;
    }
    return false;
}

int build_huffcode_table(HuffCodeTable &table, std::span<const int> huffsizes, std::span<const unsigned> codes,
                         std::span<const uint8_t> huffvalues)
{
    table.fill(HuffCode{});
    for (size_t k = 0; k < huffsizes.size() && k < codes.size() && k < huffvalues.size(); ++k) {
        table[huffvalues[k]] = HuffCode{huffsizes[k], codes[k]};
    }
    return 0;
}

int build_block_huffman_table(std::array<uint8_t, kMaxHuffBits> &huffbits,
                              std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, HuffCodeTable &table,
                              std::span<const int16_t> first, std::span<const int16_t> second)
{
    HuffCounts counts;
    if (int s = count_block(counts, first); s != 0)
        return s;
    if (!second.empty()) {
        HuffCounts more;
        if (int s = count_block(more, second); s != 0)
            return s;
        add_counts(counts, more);
    }
    return build_huffman_table(huffbits, huffvalues, table, counts);
}

void add_counts(HuffCounts &counts, const HuffCounts &more)
{
    for (int i = 0; i < kMaxHuffCounts; ++i)
        counts[i] += more[i];
}

bool huffman_table_buildable(const HuffSizes &sizes)
{
    for (int i = 0; i < kMaxHuffCounts; ++i) {
        if (sizes[i] > kMaxCodeSizeSearch)
            return false;
    }
    return true;
}

int build_huffman_table(std::array<uint8_t, kMaxHuffBits> &huffbits,
                        std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, HuffCodeTable &table,
                        const HuffCounts &counts)
{
    HuffSizes sizes;
    if (int s = find_huff_sizes(sizes, counts); s != 0)
        return s;
    return build_huffman_table(huffbits, huffvalues, table, sizes);
}

int build_huffman_table(std::array<uint8_t, kMaxHuffBits> &huffbits,
                        std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, HuffCodeTable &table,
                        const HuffSizes &sizes)
{
    HuffBits32 bits;
    bool adjust = false;
    if (int s = find_num_huff_sizes(bits, adjust, sizes); s != 0)
        return s;
    if (adjust) {
        if (int s = sort_huffbits(bits); s != 0)
            return s;
    }
    std::array<uint8_t, kHuffSymbols> values;
    int nvalues = 0;
    if (int s = sort_code_sizes(values, nvalues, sizes); s != 0)
        return s;

    for (int l = 0; l < kMaxHuffBits; ++l)
        huffbits[l] = static_cast<uint8_t>(bits[l]);
    huffvalues.fill(0);
    std::copy_n(values.begin(), nvalues, huffvalues.begin());

    std::vector<int> huffsizes;
    if (int s = build_huffsizes(huffsizes, huffbits); s != 0)
        return s;
    const std::vector<unsigned> codes = assign_huffcodes(huffsizes);
    if (has_all_ones_code(huffsizes, codes)) {
        imagelib::diag("ERROR: This huffcode warning is an error for the encoder.\n");
        return -1;
    }
    return build_huffcode_table(table, huffsizes, codes, std::span<const uint8_t>(values.data(), nvalues));
}

int compress_block_quietly(uint8_t *out, int alloc, int &length, std::span<const int16_t> block,
                           const HuffCodeTable &table, int &missing)
{
    BitWriter writer(out, alloc);
    missing = -1;
    int s = for_each_symbol(block, [&](int symbol, unsigned extra, int extra_bits) {
        const HuffCode &hc = table[symbol];
        if (hc.size == 0) {
            missing = symbol;
            return -15;
        }
        // A code has at most 16 bits and the extra bits at most 16: one put.
        if (!writer.put(hc.code << extra_bits | extra, hc.size + extra_bits))
            return -14;
        return 0;
    });
    if (s == 0 && !writer.finish())
        s = -14;
    if (s == 0)
        length = writer.length();
    return s;
}

int compress_block(uint8_t *out, int alloc, int &length, std::span<const int16_t> block, const HuffCodeTable &table)
{
    int missing = -1;
    const int s = compress_block_quietly(out, alloc, length, block, table, missing);
    if (s == -14) {
        imagelib::diag("ERROR : compress_block : coded block does not fit in %d bytes\n", alloc);
        return -14;
    }
    if (s != 0) {
        imagelib::diag("ERROR : compress_block : symbol %d has no code\n", missing);
        return s;
    }
    return 0;
}

// ---- Decoder side ---------------------------------------------------------

void build_decode_limits(DecodeLimits &limits, std::span<const uint8_t, kMaxHuffBits> huffbits)
{
    std::vector<int> huffsizes;
    for (int l = 1; l <= kMaxHuffBits; ++l)
        huffsizes.insert(huffsizes.end(), huffbits[l - 1], l);
    const std::vector<unsigned> codes = assign_huffcodes(huffsizes);

    limits = DecodeLimits{};
    int k = 0;
    for (int l = 1; l <= kMaxHuffBits; ++l) {
        const int count = huffbits[l - 1];
        if (count == 0) {
            limits.maxcode[l] = -1;
            continue;
        }
        limits.valptr[l] = k;
        limits.mincode[l] = static_cast<int>(codes[k]);
        k += count;
        limits.maxcode[l] = static_cast<int>(codes[k - 1]);
    }
}

int getc_nextbits_wsq(unsigned &bits, uint16_t &marker, int n, BitState &state, Reader &in)
{
    unsigned result = 0;
    int need = n;
    marker = 0;
    for (;;) {
        if (state.bits_left == 0) {
            uint8_t b = 0;
            if (int s = getc_byte(b, in); s != 0)
                return s;
            if (b == 0xFF) {
                uint8_t b2 = 0;
                if (int s = getc_byte(b2, in); s != 0)
                    return s;
                if (b2 != 0x00) {
                    // A marker: the end of the data when a code bit is due,
                    // an error inside the extra bits of a symbol.
                    if (n == 1) {
                        marker = static_cast<uint16_t>(0xFF00 | b2);
                        bits = 0;
                        return 0;
                    }
                    imagelib::diag("ERROR: getc_nextbits_wsq : No stuffed zeros\n");
                    return -41;
                }
            }
            state.byte = b;
            state.bits_left = 8;
        }
        if (need <= state.bits_left) {
            const unsigned mask = (1u << need) - 1;
            result = result << need | ((state.byte >> (state.bits_left - need)) & mask);
            state.bits_left -= need;
            bits = result;
            return 0;
        }
        const unsigned mask = (1u << state.bits_left) - 1;
        result = result << state.bits_left | (state.byte & mask);
        need -= state.bits_left;
        state.bits_left = 0;
    }
}

int decode_huffman_symbol(int &symbol, uint16_t &marker, const DecodeLimits &limits,
                          std::span<const uint8_t, kMaxHuffCounts + 1> huffvalues, BitState &state, Reader &in)
{
    unsigned bit = 0;
    if (int s = getc_nextbits_wsq(bit, marker, 1, state, in); s != 0)
        return s;
    if (marker != 0) {
        symbol = -1;
        return 0;
    }
    int code = static_cast<int>(bit);
    int l = 1;
    while (code > limits.maxcode[l]) {
        if (l == kMaxHuffBits)
            return no_code_found();
        if (int s = getc_nextbits_wsq(bit, marker, 1, state, in); s != 0)
            return s;
        if (marker != 0) {
            symbol = -1;
            return 0;
        }
        code = code << 1 | static_cast<int>(bit);
        ++l;
    }
    const int index = value_index(limits, l, code);
    if (index < 0)
        return no_code_found();
    symbol = huffvalues[index];
    return 0;
}

struct BlockDecoder::Impl {
    Impl(std::span<const int64_t, kMaxSubbands> area, DecoderTables &t, Reader &r) : loop(area, t, r), tables(t), in(r)
    {}
    BlockLoop<TableSource> loop;
    DecoderTables &tables;
    Reader &in;
};

BlockDecoder::BlockDecoder(std::span<const int64_t, kMaxSubbands> subband_area, DecoderTables &tables, Reader &in)
    : impl_(std::make_unique<Impl>(subband_area, tables, in))
{}

BlockDecoder::~BlockDecoder() = default;

int BlockDecoder::begin() { return impl_->loop.begin(); }

int BlockDecoder::finish(std::span<int16_t> coeffs) { return impl_->loop.finish(coeffs); }

int BlockDecoder::check(int64_t capacity) { return impl_->loop.check(capacity); }

int BlockDecoder::prefix(std::span<int16_t> coeffs) { return impl_->loop.prefix(coeffs); }

bool BlockDecoder::coded_subbands_known() const { return impl_->loop.adjusted(); }

bool BlockDecoder::decode_into_image(float *fip, int width, int height, const QuantTable &dqt,
                                     const SubbandTrees &trees, Workers &workers)
{
    const BlockLoop<TableSource> &loop = impl_->loop;
    if (loop.blocks() != 1 || !loop.adjusted() || loop.first_table() == nullptr)
        return false;
    // Block 1 holds subbands 0 to 18, block 2 19 to 51, block 3 52 to 59,
    // as the standard lays them out.
    constexpr int kFirst[3] = {0, 19, 52};
    constexpr int kEnd[3] = {19, 52, kCodedSubbands};
    const uint8_t *const end = impl_->in.end;
    std::array<DirectBlock, 3> blocks;
    std::array<HuffTable, kMaxHuffTables> dht = impl_->tables.dht;
    blocks[0].data = impl_->in.cur;
    blocks[0].table = *loop.first_table();
    // Where each block ends, and the segments between: only Huffman tables
    // and comments, read as the block loop reads them.
    const uint8_t *p = blocks[0].data;
    int seen = 1;
    for (;;) {
        const uint8_t *m = find_marker(p, end);
        if (m == nullptr)
            return false;
        DirectBlock &block = blocks[static_cast<size_t>(seen - 1)];
        uint16_t marker = static_cast<uint16_t>(0xFF00 | m[1]);
        p = m + 2;
        block.after = p;
        block.marker = marker;
        while (marker == COM_WSQ && seen == 3) {
            if (!quiet_comment(p, end) || !quiet_marker(p, end, marker))
                return false;
            if ((marker >> 8) != 0xFF || marker < SOI_WSQ || marker > COM_WSQ)
                return false;
        }
        if (marker == EOI_WSQ)
            break;
        if (++seen > 3)
            return false;
        while (marker != SOB_WSQ) {
            if (marker == DHT_WSQ) {
                std::array<bool, kMaxHuffTables> defined{};
                for (int i = 0; i < kMaxHuffTables; ++i)
                    defined[static_cast<size_t>(i)] = dht[static_cast<size_t>(i)].defined;
                if (!quiet_dht_check(p, end, defined))
                    return false;
                Reader r(p, static_cast<size_t>(end - p));
                if (getc_dht_tables(dht, r) != 0)
                    return false;  // cannot fail after the check
                p = r.cur;
            } else if (marker == COM_WSQ) {
                if (!quiet_comment(p, end))
                    return false;
            } else {
                return false;
            }
            if (!quiet_marker(p, end, marker))
                return false;
            if (marker != DHT_WSQ && marker != COM_WSQ && marker != SOB_WSQ)
                return false;
        }
        if (end - p < 3)
            return false;
        const int id = p[2];
        p += 3;
        if (id >= kMaxHuffTables || !dht[static_cast<size_t>(id)].defined)
            return false;
        blocks[static_cast<size_t>(seen - 1)].data = p;
        blocks[static_cast<size_t>(seen - 1)].table = dht[static_cast<size_t>(id)];
    }
    if (seen != 3)
        return false;
    for (int b = 0; b < 3; ++b) {
        DirectBlock &block = blocks[static_cast<size_t>(b)];
        block.first_subband = kFirst[b];
        for (int i = kFirst[b]; i < kEnd[b]; ++i) {
            if (dqt.q[static_cast<size_t>(i)] != 0.0f)
                block.count +=
                    int64_t{trees.q_tree[static_cast<size_t>(i)].lx} * trees.q_tree[static_cast<size_t>(i)].ly;
        }
    }
    // The image cleared first, shared among the threads in pieces (most of
    // it stays 0: the subbands not coded, the zero runs), so that the blocks
    // only write their values. The uncoded quadrant (60 to 63, right of
    // node 3) is left alone: the inverse transform takes it as zero.
    const size_t W = static_cast<size_t>(width);
    const size_t top = static_cast<size_t>(trees.w_tree[1].dy);
    const size_t left = static_cast<size_t>(trees.w_tree[1].dx);
    const int pieces = workers.count() > 1 ? 8 * workers.count() : 1;
    workers.run(pieces, [&](int p, int) {
        const size_t begin = static_cast<size_t>(height) * static_cast<size_t>(p) / static_cast<size_t>(pieces);
        const size_t end = static_cast<size_t>(height) * static_cast<size_t>(p + 1) / static_cast<size_t>(pieces);
        const size_t whole = std::clamp(top, begin, end);
        std::memset(fip + begin * W, 0, (whole - begin) * W * sizeof(float));
        for (size_t r = whole; r < end; ++r)
            std::memset(fip + r * W, 0, left * sizeof(float));
    });
    bool ok[3] = {false, false, false};
    workers.run(3, [&](int b, int) {
        const DirectBlock &block = blocks[static_cast<size_t>(b)];
        DequantizingWriter out(fip, width, dqt, trees.q_tree, block.first_subband, true);
        try {
            ok[b] = decode_block_quietly(block, end, out);
        } catch (const std::bad_alloc &) {
            // The decode limits' lists: the one-after-the-other decoder
            // meets the shortage too, and reports it.
        }
    });
    return ok[0] && ok[1] && ok[2];
}

int huffman_decode_data_mem(std::span<int16_t> coeffs, std::span<const int64_t, kMaxSubbands> subband_area,
                            DecoderTables &tables, Reader &in)
{
    return decode_blocks<TableSource>(coeffs, subband_area, tables, in);
}

int huffman_decode_data_mem_bitwise(std::span<int16_t> coeffs, std::span<const int64_t, kMaxSubbands> subband_area,
                                    DecoderTables &tables, Reader &in)
{
    return decode_blocks<BitwiseSource>(coeffs, subband_area, tables, in);
}

}  // namespace wsq
