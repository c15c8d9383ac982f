// Huffman coding of the three blocks of quantized WSQ coefficients.
//
// Alphabet (one byte per symbol):
//   1..100    a run of that many zero coefficients
//   101 / 102 a coefficient 75..255 / -255..-74, then 8 bits of magnitude
//   103 / 104 a coefficient >= 256 / <= -256, then 16 bits of magnitude
//   105 / 106 a zero run 101..255 / 256..65535, then 8 / 16 bits of length
//   107..254  the coefficient (symbol - 180), that is -73..74
//   0, 255    unused
//
// Codes are canonical with lengths of at most 16 bits. A count table has 257
// entries; entry 256 is a reserved symbol with count 1 that takes the longest
// code, so no real symbol gets the all-ones code. Coded bits are packed most
// significant bit first; a data byte 0xFF is followed by a stuffed 0x00 and
// a final partial byte is completed with one-bits.
//
// Every function returns 0 on success or a negative status after one
// diagnostic line (diag.h):
//   -1  "ERROR: This huffcode warning is an error for the encoder."
//   -3  "ERROR : sort_huffbits : Code length of %d is greater than 16."
//   -14 "ERROR : compress_block : coded block does not fit in %d bytes"
//   -15 "ERROR : compress_block : symbol %d has no code"  (a table not built
//       from the block's own counts)
//   -41 "ERROR: getc_nextbits_wsq : No stuffed zeros"  (a marker inside the
//       extra bits of a symbol)
//   -51 "ERROR : huffman_decode_data_mem : huffman table {%d} undefined." and
//       "ERROR : huffman_decode_data_mem [1]..[4]: Decoded data extends past
//       image buffer. Encoded data appears corrupt or non-standard."
//   -52 "ERROR: huffman_decode_data_mem : Invalid code %d (%x)."
//   -53 "ERROR : decode_huffman_symbol : no code of 16 bits or less matches"
// and the statuses of the stream readers, passed up unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "diag.h"
#include "wsq/stream.h"
#include "wsq/tables.h"
#include "wsq/transform.h"

namespace wsq {

class Workers;

constexpr int kMaxCodeSizeSearch = 32;            // per-length counts before limiting
constexpr int kHuffSymbols = kMaxHuffCounts + 1;  // 256 symbols + reserved
constexpr int kMaxCoeff = 74;                     // largest magnitude with its own symbol (-73..74)
constexpr int kMaxZeroRun = 100;                  // longest zero run with its own symbol

// One entry of a symbol-indexed code table; size 0 means "no code".
struct HuffCode {
    int size = 0;
    unsigned code = 0;
};

using HuffCounts = std::array<int64_t, kHuffSymbols>;
using HuffSizes = std::array<int, kHuffSymbols>;
using HuffCodeTable = std::array<HuffCode, kHuffSymbols>;
using HuffBits32 = std::array<int, kMaxCodeSizeSearch>;

// ---- Encoder side ---------------------------------------------------------

// The index of the first non-zero coefficient of p[from .. limit), or limit.
size_t first_nonzero(const int16_t *p, size_t from, size_t limit);

// Counts the symbols of one block into `counts` (entry 256 set to 1).
int count_block(HuffCounts &counts, std::span<const int16_t> block);

// count_block that also writes the block's symbols to symbols[0 ..
// capacity): a byte each, followed by its extra bits as two bytes (high
// first) for the symbols 101 to 106. Gives the bytes written, or -1 when they
// do not fit (the counts are complete either way).
int64_t count_block_symbols(HuffCounts &counts, std::span<const int16_t> block, uint8_t *symbols, size_t capacity);

// Code lengths by repeatedly merging the two least frequent entries (among
// equal counts the highest-numbered first). `counts` is consumed.
int find_huff_sizes(HuffSizes &sizes, HuffCounts counts);

// Per-length counts of symbols 0..255 (entry l-1 for length l); `adjust` is
// set when some length exceeds 16. Lengths over 32 fail with -3.
int find_num_huff_sizes(HuffBits32 &bits, bool &adjust, const HuffSizes &sizes);

// Limits the per-length counts to 16 bits.
int sort_huffbits(HuffBits32 &bits);

// Symbols 0..255 ordered by code length, then by value; gives their number.
int sort_code_sizes(std::array<uint8_t, kHuffSymbols> &values, int &nvalues, const HuffSizes &sizes);

// The list of code lengths, one per code, in canonical order.
int build_huffsizes(std::vector<int> &huffsizes, std::span<const uint8_t, kMaxHuffBits> huffbits);

// Canonical codes for a list of code lengths.
std::vector<unsigned> assign_huffcodes(std::span<const int> huffsizes);

// True when some code consists of one-bits only.
bool has_all_ones_code(std::span<const int> huffsizes, std::span<const unsigned> codes);

// table[huffvalues[k]] = (size, code) of the k-th code.
int build_huffcode_table(HuffCodeTable &table, std::span<const int> huffsizes, std::span<const unsigned> codes,
                         std::span<const uint8_t> huffvalues);

// Builds the table of one block, or of two consecutive blocks together
// (`second` non-empty): counts, lengths, limiting, codes.
int build_block_huffman_table(std::array<uint8_t, kMaxHuffBits> &huffbits,
                              std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, HuffCodeTable &table,
                              std::span<const int16_t> first, std::span<const int16_t> second);

// build_block_huffman_table in steps: the counts of each block
// (count_block), those of a second block added entry by entry (add_counts),
// and the table from the counts.
void add_counts(HuffCounts &counts, const HuffCounts &more);
int build_huffman_table(std::array<uint8_t, kMaxHuffBits> &huffbits,
                        std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, HuffCodeTable &table,
                        const HuffCounts &counts);
// The same from the code lengths find_huff_sizes gives for the counts.
int build_huffman_table(std::array<uint8_t, kMaxHuffBits> &huffbits,
                        std::array<uint8_t, kMaxHuffCounts + 1> &huffvalues, HuffCodeTable &table,
                        const HuffSizes &sizes);
// True when build_huffman_table builds a table from these code lengths: they
// all stay within kMaxCodeSizeSearch (the table then is built without a
// failure).
bool huffman_table_buildable(const HuffSizes &sizes);

// The most bytes a block of `coefficients` coefficients can code to: each
// coefficient costs at most one symbol of 16 bits and 16 extra bits, every
// byte may need a stuffed zero, and the last partial byte is padded.
constexpr size_t coded_block_bound(size_t coefficients) { return 8 * coefficients + 2; }

// Codes one block into out[0..alloc); `length` receives the number of bytes
// written, stuffing included. A block that does not fit fails with -14.
int compress_block(uint8_t *out, int alloc, int &length, std::span<const int16_t> block, const HuffCodeTable &table);
// The same without a diagnostic: -14, or -15 with `missing` the symbol that
// has no code.
int compress_block_quietly(uint8_t *out, int alloc, int &length, std::span<const int16_t> block,
                           const HuffCodeTable &table, int &missing);
// compress_block_quietly from the symbols count_block_symbols wrote: the same
// bytes and statuses.
int compress_symbols_quietly(uint8_t *out, int alloc, int &length, const uint8_t *symbols, size_t bytes,
                             const HuffCodeTable &table, int &missing);

// ---- Decoder side ---------------------------------------------------------

// Decode limits per code length l = 1..16 (index 0 unused).
struct DecodeLimits {
    std::array<int, kMaxHuffBits + 1> maxcode{};
    std::array<int, kMaxHuffBits + 1> mincode{};
    std::array<int, kMaxHuffBits + 1> valptr{};
};

void build_decode_limits(DecodeLimits &limits, std::span<const uint8_t, kMaxHuffBits> huffbits);

// Bit state of the bit-by-bit reader: the current byte and its unused bits.
struct BitState {
    uint8_t byte = 0;
    int bits_left = 0;
};

// Reads n (1..16) bits. For n = 1 a marker met where a byte is due is handed
// back in `marker` (bits is then undefined); for n > 1 it fails with -41.
int getc_nextbits_wsq(unsigned &bits, uint16_t &marker, int n, BitState &state, Reader &in);

// Decodes one symbol bit by bit: `symbol` is the value, or -1 when a marker
// was met (then `marker` holds it). A code longer than 16 bits fails with -53.
int decode_huffman_symbol(int &symbol, uint16_t &marker, const DecodeLimits &limits,
                          std::span<const uint8_t, kMaxHuffCounts + 1> huffvalues, BitState &state, Reader &in);

// Decodes every block up to EOI into coeffs (width x height entries, in any
// state on entry; on success the entries after the last decoded one are set
// to 0). The first marker read must be a table or a block header. `subband_area` holds
// lx x ly of the 64 subbands; the expected count is reduced by the areas of
// the subbands not coded once the quantization table is known.
int huffman_decode_data_mem(std::span<int16_t> coeffs, std::span<const int64_t, kMaxSubbands> subband_area,
                            DecoderTables &tables, Reader &in);

// huffman_decode_data_mem in steps, for the decoder: begin() reads up to the
// data of the first block (the first marker, the tables before it, its
// header); then either decode_into_image() decodes the blocks straight into
// the float image, or finish() decodes the rest as huffman_decode_data_mem
// does. Statuses and diagnostics are those of huffman_decode_data_mem.
class BlockDecoder {
public:
    BlockDecoder(std::span<const int64_t, kMaxSubbands> subband_area, DecoderTables &tables, Reader &in);
    ~BlockDecoder();

    int begin();

    // For streams laid out as the standard has it (three blocks holding
    // subbands 0 to 18, 19 to 51 and 52 to 59, only Huffman tables and
    // comments between them, the quantization table known at the first
    // block): the blocks decoded side by side on the threads of `workers`,
    // dequantized with `dqt` into `fip` (width x height; every value but
    // the uncoded quadrant's, subbands 60 to 63, is written), exactly as
    // finish() and unquantize_into would. False, with
    // nothing written to stderr and the reader left for finish(), for any
    // other stream, damaged ones included.
    bool decode_into_image(float *fip, int width, int height, const QuantTable &dqt, const SubbandTrees &trees,
                           Workers &workers);

    int finish(std::span<int16_t> coeffs);
    // finish() without the coefficients: the same statuses and lines for a
    // buffer of capacity coefficients, nothing stored.
    int check(int64_t capacity);
    // finish() for the first coeffs.size() coefficients only: it stops as
    // soon as it has them (a zero run that goes on past them is cut) and
    // reads no further; what it reads it checks as finish() does. A stream
    // that ends first leaves the rest 0.
    int prefix(std::span<int16_t> coeffs);
    // After begin(): whether the quantization table was known at the first
    // block, so that the coded subbands (and the coefficients each block
    // holds) are known.
    bool coded_subbands_known() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The same decode with the bit-by-bit reader above: slower, kept as the
// reference the table-driven decoder is checked against.
int huffman_decode_data_mem_bitwise(std::span<int16_t> coeffs, std::span<const int64_t, kMaxSubbands> subband_area,
                                    DecoderTables &tables, Reader &in);

}  // namespace wsq
