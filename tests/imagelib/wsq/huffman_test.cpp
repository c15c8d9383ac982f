// Huffman coding of WSQ blocks: symbols, table construction (tie-breaks,
// length limiting, canonical codes), bit packing with stuffing, and block
// decoding, where the table-driven decoder is checked against the
// bit-by-bit one on the same streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "wsq/huffman.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Coeffs = std::vector<int16_t>;

// A block of zeros is the input form of a run, so zeros(n) tests how the coder cuts and names a
// run of length n.
Coeffs zeros(int n) { return Coeffs(static_cast<size_t>(n), 0); }

// An empty part adds nothing. Inside concat, {5} is a block holding the coefficient 5, not a block
// of five zeros.
Coeffs concat(std::initializer_list<Coeffs> parts)
{
    Coeffs out;
    for (const Coeffs &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Symbol counts of a block, without the reserved entry.
std::map<int, int64_t> symbol_counts(const Coeffs &block)
{
    wsq::HuffCounts counts;
    // The helper returns a value, and gtest's ASSERT macros work only in void functions, so
    // failures here are recorded with EXPECT and the counts are still returned.
    EXPECT_EQ(wsq::count_block(counts, block), 0);
    // Entry 256 is the reserved symbol. It is counted exactly once whatever the block holds, even
    // for an empty one, and takes part in the code tree without ever being coded.
    EXPECT_EQ(counts[256], 1);
    std::map<int, int64_t> m;
    for (int i = 0; i < 256; ++i) {
        // Zero counts are dropped so that a row lists just the symbols that occur and the empty
        // block compares equal to an empty map.
        if (counts[i] != 0)
            m[i] = counts[i];
    }
    return m;
}

TEST(HuffmanSymbols, RunsAndCoefficientsMapToTheAlphabet)
{
    struct Row {
        const char *name;
        Coeffs block;
        std::map<int, int64_t> symbols;
    };
    // The rows sit on the borders of the alphabet. Runs of 1 to 100 are their own symbol, 101 to
    // 255 use 105 and 256 to 65535 use 106. A run of 65536 is cut into 65535 and 1, giving 106 and
    // 1. Coefficients -73 to 74 map to 180 plus the value, so 74 gives 254 and -73 gives 107.
    // Beyond that, 101 and 102 are the positive and negative 8-bit escapes, and 103 and 104 the
    // 16-bit ones.
    const Row rows[] = {
        {"run of 100", zeros(100), {{100, 1}}},
        {"run of 101", zeros(101), {{105, 1}}},
        {"run of 255", zeros(255), {{105, 1}}},
        {"run of 256", zeros(256), {{106, 1}}},
        {"run of 65535", zeros(65535), {{106, 1}}},
        {"run of 65536", zeros(65536), {{106, 1}, {1, 1}}},
        {"table coefficients", {74, -73, 1, -1}, {{254, 1}, {107, 1}, {181, 1}, {179, 1}}},
        {"8-bit escapes", {75, -74, 255, -255}, {{101, 2}, {102, 2}}},
        {"16-bit escapes", {256, -256, 32767, -32768}, {{103, 2}, {104, 2}}},
        {"runs between coefficients", concat({{5}, zeros(3), {-5}, zeros(2)}), {{185, 1}, {3, 1}, {175, 1}, {2, 1}}},
        {"empty block", {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(symbol_counts(row.block), row.symbols);
    }
}

// Lengths from counts: the two smallest counts merge, among equals the
// highest-numbered symbols first, so they get the longer codes.
TEST(HuffmanTables, TieBreaksAndCanonicalCodes)
{
    struct Row {
        const char *name;
        Coeffs block;
        std::vector<uint8_t> bits;  // counts of lengths 1.. (rest 0)
        std::vector<uint8_t> values;
    };
    // In the skewed row, 184 (once) merges with the reserved entry (1) to 2, then with 183 to 4,
    // with 182 to 8 and with 181 to 16. That gives lengths 4, 3, 2 and 1. The reserved entry also
    // sits at length 4 but is left out of the counts, so the row lists one code of each length.
    const Row rows[] = {
        // Symbols 181, 182, 183, 184 five times each and the reserved entry:
        // 184 merges with the reserved one first and ends one bit longer.
        {"equal counts",
         concat({Coeffs(5, 1), Coeffs(5, 2), Coeffs(5, 3), Coeffs(5, 4)}),
         {0, 3, 1},
         {181, 182, 183, 184}},
        {"one symbol", Coeffs(9, 7), {1}, {187}},
        {"empty block", {}, {}, {}},
        {"skewed",
         concat({Coeffs(8, 1), Coeffs(4, 2), Coeffs(2, 3), Coeffs(1, 4)}),
         {1, 1, 1, 1},
         {181, 182, 183, 184}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All three outputs start zeroed because the comparisons below cover the whole arrays,
        // including the entries after the last used length and value.
        std::array<uint8_t, wsq::kMaxHuffBits> huffbits{};
        std::array<uint8_t, wsq::kMaxHuffCounts + 1> huffvalues{};
        wsq::HuffCodeTable table;
        ASSERT_EQ(wsq::build_block_huffman_table(huffbits, huffvalues, table, row.block, {}), 0);
        std::array<uint8_t, wsq::kMaxHuffBits> want_bits{};
        std::copy(row.bits.begin(), row.bits.end(), want_bits.begin());
        EXPECT_EQ(huffbits, want_bits);
        std::array<uint8_t, wsq::kMaxHuffCounts + 1> want_values{};
        std::copy(row.values.begin(), row.values.end(), want_values.begin());
        EXPECT_EQ(huffvalues, want_values);
    }

    // Canonical codes of the "equal counts" table: 00, 01, 10, 110.
    std::vector<int> sizes;
    // The same counts as in the row above: three codes of 2 bits and one of 3, with index 0
    // standing for length 1.
    const std::array<uint8_t, 16> bits = {0, 3, 1};
    ASSERT_EQ(wsq::build_huffsizes(sizes, bits), 0);
    EXPECT_EQ(sizes, (std::vector<int>{2, 2, 2, 3}));
    // Codes count up within a length and shift left when the length grows: 0, 1, 2 at 2 bits, then
    // (2 + 1) << 1 = 6, which is 110. The code 111 stays unused, which is the place of the
    // reserved symbol.
    EXPECT_EQ(wsq::assign_huffcodes(sizes), (std::vector<unsigned>{0, 1, 2, 6}));
}

TEST(HuffmanTables, AllOnesCodes)
{
    struct Row {
        std::vector<int> sizes;
        bool all_ones;
    };
    // A code is all ones when it equals 2^size - 1 for its own size. In {1, 2, 2} the last code is
    // 11, so the row is true. In {2, 2, 3, 3, 3} the last is 110, so one slot is still free. An
    // empty table has no code to find.
    const Row rows[] = {
        {{2, 2, 2, 3}, false},
        {{1, 1}, true},            // 0, 1
        {{1, 2, 2}, true},         // 0, 10, 11
        {{2, 2, 3, 3, 3}, false},  // 00, 01, 100, 101, 110
        {{}, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(wsq::has_all_ones_code(row.sizes, wsq::assign_huffcodes(row.sizes)), row.all_ones);
    }
}

// The length limiting of counts that exceed 16 bits, step by step.
TEST(HuffmanTables, LengthLimiting)
{
    struct Row {
        const char *name;
        std::map<int, int> in;  // length -> count
        std::map<int, int> out;
        int status;
    };
    // In the first row 17 codes go in and 17 come out. Lengths 1 to 14 leave 4 of the 65536 slots
    // at 16 bits, and three codes take three of them, so the all-ones code remains free. In the
    // last row no shorter code exists that could be split to make room, so the result is an error
    // and its empty output map is not compared.
    const Row rows[] = {
        // A chain of 17 symbols (lengths 1..17; the reserved symbol shares the
        // deepest level): the two deepest move up and one 16-bit slot stays free.
        {"chain of 17",
         {{1, 1},
          {2, 1},
          {3, 1},
          {4, 1},
          {5, 1},
          {6, 1},
          {7, 1},
          {8, 1},
          {9, 1},
          {10, 1},
          {11, 1},
          {12, 1},
          {13, 1},
          {14, 1},
          {15, 1},
          {16, 1},
          {17, 1}},
         {{1, 1},
          {2, 1},
          {3, 1},
          {4, 1},
          {5, 1},
          {6, 1},
          {7, 1},
          {8, 1},
          {9, 1},
          {10, 1},
          {11, 1},
          {12, 1},
          {13, 1},
          {14, 1},
          {16, 3}},
         0},
        // An even count at 18 bits: pairs move up level by level.
        {"two at 18", {{1, 1}, {15, 2}, {16, 1}, {17, 1}, {18, 2}}, {{1, 1}, {16, 5}}, 0},
        // Nothing shorter to split: the long codes cannot be placed.
        {"no room", {{17, 2}}, {}, -3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        wsq::HuffBits32 bits{};
        // The map is keyed by length, which starts at 1, while the array starts at 0, so length 17
        // is stored at index 16.
        for (auto [len, n] : row.in)
            bits[len - 1] = n;
        // gtest allows one stderr capture at a time, so it is closed by GetCapturedStderr before
        // the first assertion that could leave the function.
        testing::internal::CaptureStderr();
        const int s = wsq::sort_huffbits(bits);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(s, row.status);
        if (s != 0) {
            EXPECT_EQ(err, "ERROR : sort_huffbits : Code length of 17 is greater than 16.\n");
            continue;
        }
        wsq::HuffBits32 want{};
        for (auto [len, n] : row.out)
            want[len - 1] = n;
        EXPECT_EQ(bits, want);
    }
}

// A block whose symbol counts make the code tree a chain (each count just
// above the sum of all but the last merged ones): 22 symbols reach 22 bits
// before limiting; the limited table still codes and decodes it.
Coeffs chain_block()
{
    // The counts run 1, 1, 3, 4, 7, 11 and so on. When counts[k - 1] is due to merge, the tree so
    // far weighs counts[k] - 1. That is just less than counts[k], so the tree and counts[k - 1]
    // are the two smallest, and each merge adds one level.
    std::vector<int64_t> counts = {1, 1};
    for (int k = 2; k < 22; ++k) {
        int64_t merged = 1;  // the reserved symbol
        // The sum stops at k - 2, leaving out counts[k - 1]. For k = 4 it is 1 + 1 + 1 + 3 = 6, so
        // the next count is 7.
        for (int i = 0; i <= k - 2; ++i)
            merged += counts[static_cast<size_t>(i)];
        counts.push_back(merged + 1);
    }
    Coeffs block;
    for (size_t sym = 0; sym < counts.size(); ++sym) {
        // Values are 1 to 22, which map to symbols 181 to 202. No zero occurs, so no run symbol
        // disturbs the counts. The block has 64077 coefficients in all.
        block.insert(block.end(), static_cast<size_t>(counts[sym]), static_cast<int16_t>(sym + 1));
    }
    // Shuffling leaves the counts, and so the table, unchanged. It only mixes short and long codes
    // in the bit stream, and the fixed seed keeps the block the same from run to run.
    std::mt19937 rng(7);
    std::shuffle(block.begin(), block.end(), rng);
    return block;
}

TEST(HuffmanTables, LongCodesAreLimited)
{
    const Coeffs block = chain_block();
    // The unlimited code sizes are computed first, to prove through the adjust flag that this
    // block really needs limiting. Without that check the test could pass on a table that never
    // exceeded 16 bits.
    wsq::HuffSizes sizes;
    wsq::HuffCounts counts;
    ASSERT_EQ(wsq::count_block(counts, block), 0);
    ASSERT_EQ(wsq::find_huff_sizes(sizes, counts), 0);
    wsq::HuffBits32 bits;
    bool adjust = false;
    ASSERT_EQ(wsq::find_num_huff_sizes(bits, adjust, sizes), 0);
    EXPECT_TRUE(adjust);

    std::array<uint8_t, wsq::kMaxHuffBits> huffbits{};
    std::array<uint8_t, wsq::kMaxHuffCounts + 1> huffvalues{};
    wsq::HuffCodeTable table;
    ASSERT_EQ(wsq::build_block_huffman_table(huffbits, huffvalues, table, block, {}), 0);
    int codes = 0;
    for (uint8_t n : huffbits)
        codes += n;
    // The reserved symbol gets no entry in huffbits, so the sum is the 22 real symbols. A smaller
    // sum would mean that limiting dropped a symbol the block still uses.
    EXPECT_EQ(codes, 22) << "every symbol keeps a code";
    EXPECT_GT(huffbits[15], 0) << "some codes are 16 bits long";
    for (int sym = 181; sym < 181 + 22; ++sym) {
        EXPECT_GT(table[sym].size, 0);
        EXPECT_LE(table[sym].size, 16);
    }
}

// ---- Bit packing ----------------------------------------------------------

TEST(HuffmanPacking, StuffingAndPadding)
{
    struct Code {
        int symbol, size;
        unsigned code;
    };
    struct Row {
        const char *name;
        std::vector<Code> codes;
        Coeffs block;
        Bytes expected;
    };
    // The bit strings can be followed by hand. With code 010 for 181, five one-bits pad to
    // 01011111 = 0x5F. For 128, code 00 and the extra bits 10000000 give 0x20 and then 00 with six
    // padding ones, 0x3F. In the 16-bit row, 1 and 0x1234, then 0 and 0x0300 make 34 bits, so the
    // fifth byte holds two zeros and six ones. A zero follows each 0xFF, padded or not.
    const Row rows[] = {
        {"whole byte, no padding", {{181, 8, 0x12}}, {1}, {0x12}},
        {"data byte 0xFF is stuffed", {{181, 8, 0xFF}}, {1, 1}, {0xFF, 0x00, 0xFF, 0x00}},
        {"padding with one-bits", {{181, 3, 0x2}}, {1}, {0x5F}},
        {"padded byte 0xFF is stuffed", {{181, 4, 0xF}}, {1}, {0xFF, 0x00}},
        {"8 extra bits", {{101, 2, 0x0}}, {128}, {0x20, 0x3F}},
        {"16 extra bits",
         {{103, 1, 0x1}, {106, 1, 0x0}},
         concat({{0x1234}, zeros(0x0300)}),
         {0x89, 0x1A, 0x00, 0xC0, 0x3F}},
        {"empty block", {}, {}, {}},
        {"many words",
         {{181, 7, 0x55}},
         Coeffs(40, 1),
         [] {
             // 40 codes of 7 bits 1010101 = 280 bits = 35 bytes, no padding.
             Bytes out;
             // Joined codes never put more than two ones in a row, so no byte is 0xFF and the
             // expected bytes need no stuffing.
             std::string bits;
             for (int i = 0; i < 40; ++i)
                 bits += "1010101";
             for (size_t i = 0; i < bits.size(); i += 8)
                 out.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
             return out;
         }()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        wsq::HuffCodeTable table;
        for (const Code &c : row.codes)
            table[c.symbol] = {c.size, c.code};
        // The buffer is larger than any row needs and filled with 0xEE, so a length that is too
        // big shows up as 0xEE bytes in the comparison.
        Bytes out(64, 0xEE);
        int length = -1;
        ASSERT_EQ(wsq::compress_block(out.data(), static_cast<int>(out.size()), length, row.block, table), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), row.expected);
    }
}

TEST(HuffmanPacking, OutputThatDoesNotFitFails)
{
    wsq::HuffCodeTable table;
    table[181] = {8, 0xFF};
    Bytes out(4, 0);
    int length = -1;
    testing::internal::CaptureStderr();
    // Two codes of 0xFF take two bytes plus two stuffed zeros, four in all. With room for three
    // the call fails and leaves length at its old value.
    EXPECT_EQ(wsq::compress_block(out.data(), 3, length, Coeffs{1, 1}, table), -14);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR : compress_block : coded block does not fit in 3 bytes\n");
    EXPECT_EQ(length, -1);
    // Exactly the room needed, stuffed zeros included.
    EXPECT_EQ(wsq::compress_block(out.data(), 4, length, Coeffs{1, 1}, table), 0);
    EXPECT_EQ(length, 4);
}

// ---- Decoding -------------------------------------------------------------

// The two decoders run over the same bytes with the same frame size; their
// statuses, diagnostics, coefficients and end positions must agree.
struct BlockDecode {
    int status = 0;
    std::string err;
    Coeffs coeffs;
    size_t consumed = 0;
};

using DecodeFn = int (*)(std::span<int16_t>, std::span<const int64_t, wsq::kMaxSubbands>, wsq::DecoderTables &,
                         wsq::Reader &);

// The stream is read from its first byte, which must be a marker. Tables defined by the stream go
// into a local copy of initial, so the second decoder does not start with tables left by the
// first.
BlockDecode run_decoder(DecodeFn fn, const Bytes &stream, int width, int height, const wsq::DecoderTables &initial = {},
                        const std::array<int64_t, wsq::kMaxSubbands> &area = {})
{
    BlockDecode r;
    wsq::DecoderTables tables = initial;
    // The frame size is set from the arguments, replacing any in initial, so that it matches the
    // buffer allocated below.
    tables.frame.width = static_cast<uint16_t>(width);
    tables.frame.height = static_cast<uint16_t>(height);
    // Garbage on entry: the decoder sets every entry it does not reach to 0.
    r.coeffs.assign(static_cast<size_t>(width) * height, 0x5A5A);
    wsq::Reader in(stream.data(), stream.size());
    testing::internal::CaptureStderr();
    r.status = fn(r.coeffs, area, tables, in);
    r.err = testing::internal::GetCapturedStderr();
    r.consumed = static_cast<size_t>(in.cur - stream.data());
    return r;
}

BlockDecode check_decoders_agree(const Bytes &stream, int width, int height, const wsq::DecoderTables &initial = {},
                                 const std::array<int64_t, wsq::kMaxSubbands> &area = {})
{
    const BlockDecode fast = run_decoder(wsq::huffman_decode_data_mem, stream, width, height, initial, area);
    const BlockDecode ref = run_decoder(wsq::huffman_decode_data_mem_bitwise, stream, width, height, initial, area);
    EXPECT_EQ(fast.status, ref.status);
    EXPECT_EQ(fast.err, ref.err);
    EXPECT_EQ(fast.coeffs, ref.coeffs);
    // How far a decoder has read when it fails may differ, as the two fetch bits in different
    // ways. Only after success must both stop at the same byte.
    if (ref.status == 0) {
        EXPECT_EQ(fast.consumed, ref.consumed);
    }
    // Either result would do once they agree. Callers check the returned one against known values,
    // since agreement alone would not show an error common to both.
    return fast;
}

// DHT + SOB + coded data per block, then EOI: the part of a stream the block
// decoder reads. Each block gets its own table (ids 0, 1, ...).
Bytes block_stream(const std::vector<Coeffs> &blocks)
{
    Bytes buf(1 << 20);
    wsq::Writer out(buf.data(), static_cast<int>(buf.size()));
    Bytes scratch(1 << 19);
    for (size_t b = 0; b < blocks.size(); ++b) {
        std::array<uint8_t, wsq::kMaxHuffBits> huffbits{};
        std::array<uint8_t, wsq::kMaxHuffCounts + 1> huffvalues{};
        wsq::HuffCodeTable table;
        EXPECT_EQ(wsq::build_block_huffman_table(huffbits, huffvalues, table, blocks[b], {}), 0);
        // Ids wrap after 7. A ninth block reuses id 0, which works because each table is written
        // directly before the block that uses it.
        const int id = static_cast<int>(b % 8);
        EXPECT_EQ(wsq::putc_dht_table(wsq::DHT_WSQ, id, huffbits.data(), huffvalues.data(), out), 0);
        EXPECT_EQ(wsq::putc_sob_header(id, out), 0);
        int length = 0;
        // Coded bytes go to a scratch buffer first, because compress_block writes from the start
        // of its buffer and reports a length, while the Writer appends.
        EXPECT_EQ(wsq::compress_block(scratch.data(), static_cast<int>(scratch.size()), length, blocks[b], table), 0);
        EXPECT_EQ(wsq::putc_bytes(scratch.data(), length, out), 0);
    }
    EXPECT_EQ(wsq::putc_uint16(wsq::EOI_WSQ, out), 0);
    return Bytes(buf.begin(), buf.begin() + out.len);
}

// A hand-made table segment: DHT with one table of the given counts/values.
Bytes dht_segment(int id, const std::vector<uint8_t> &bits, const std::vector<uint8_t> &values)
{
    // Counts and values are padded with zeros to full size, as the writer takes bare pointers. The
    // values should number as many as the counts add up to.
    std::array<uint8_t, 16> hb{};
    std::copy(bits.begin(), bits.end(), hb.begin());
    std::array<uint8_t, 257> hv{};
    std::copy(values.begin(), values.end(), hv.begin());
    Bytes buf(400);
    wsq::Writer out(buf.data(), static_cast<int>(buf.size()));
    EXPECT_EQ(wsq::putc_dht_table(wsq::DHT_WSQ, id, hb.data(), hv.data(), out), 0);
    return Bytes(buf.begin(), buf.begin() + out.len);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Marker 0xFFA3, a segment length of 3 that includes its own two bytes, and the id of the table to
// use, here 0.
const Bytes kSob0 = {0xFF, 0xA3, 0x00, 0x03, 0x00};
const Bytes kEoi = {0xFF, 0xA1};

TEST(HuffmanDecode, RoundTripsOfBlocks)
{
    std::mt19937 rng(99);
    // A third of the steps add a zero run of 19 on average and the others a nonzero value of
    // magnitude 1 to spread. The last run may overshoot n, and the resize cuts it off. All rows
    // draw from the same generator, so changing one row changes the random blocks after it.
    auto random_block = [&](int n, int spread) {
        Coeffs b;
        std::geometric_distribution<int> run(0.05);
        while (static_cast<int>(b.size()) < n) {
            if (rng() % 3 == 0) {
                b.insert(b.end(), static_cast<size_t>(run(rng)), int16_t{0});
            } else {
                const int mag = static_cast<int>(rng() % spread) + 1;
                b.push_back(static_cast<int16_t>(rng() % 2 ? mag : -mag));
            }
        }
        b.resize(static_cast<size_t>(n));
        return b;
    };
    struct Row {
        const char *name;
        std::vector<Coeffs> blocks;
    };
    // The long run of at least 70000 zeros must be cut at 65535 and joined again by the decoder.
    // The last row places values on both sides of each escape border, with both ends of the 16-bit
    // range.
    const Row rows[] = {
        {"small coefficients", {random_block(3000, 20)}},
        {"escapes and long runs", {concat({random_block(500, 3000), zeros(70000), {-300, 200, -100}, zeros(150)})}},
        {"three blocks, the middle one empty", {random_block(800, 60), {}, random_block(900, 5)}},
        {"codes over 10 bits", {chain_block()}},
        {"extreme values", {{32767, -32768, -32767, 255, -255, 256, -256, 75, -74, 74, -73}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Coeffs all;
        for (const Coeffs &b : row.blocks)
            all.insert(all.end(), b.begin(), b.end());
        const int width = 256;  // and a spare row
        // There is always at least one position past the data: 3000 coefficients give 11 + 1 rows,
        // or 3072 positions. The decoder thus has to stop at the marker and not because the buffer
        // is full.
        const int height = static_cast<int>(all.size()) / width + 1;
        const BlockDecode d = check_decoders_agree(block_stream(row.blocks), width, height);
        ASSERT_EQ(d.status, 0) << d.err;
        // The blocks follow each other in the buffer with no gap, so the result is their plain
        // concatenation. The positions after it are compared only between the decoders.
        EXPECT_EQ(Coeffs(d.coeffs.begin(), d.coeffs.begin() + all.size()), all);
    }
}

TEST(HuffmanDecode, FailuresAndTheirMessages)
{
    // Table 0: one code "0" for the given value.
    auto one_code = [](uint8_t value) { return dht_segment(0, {1}, {value}); };
    struct Row {
        const char *name;
        Bytes stream;
        int width;
        int status;
        std::string message;
    };
    const std::string past = "Decoded data extends past image buffer. "
                             "Encoded data appears corrupt or non-standard.\n";
    // With the single code 0, the byte 0x7F is one symbol and seven padding ones, and 0x00 is
    // eight symbols. For 105, the bytes 7F FF 00 give 0 and then eight ones, a run of 255. For
    // 106, 00 80 7F gives 0 and then 0000000100000000, a run of 256. Both exceed a buffer of 100.
    // For 101, 0x7F leaves only seven of the eight extra bits, so the decoder runs into the EOI
    // marker.
    const Row rows[] = {
        {"undefined table", cat({kSob0, {0x00}, kEoi}), 8, -51,
         "ERROR : huffman_decode_data_mem : huffman table {0} undefined.\n"},
        {"table id 9", cat({one_code(181), {0xFF, 0xA3, 0x00, 0x03, 0x09}, kEoi}), 8, -51,
         "ERROR : huffman_decode_data_mem : huffman table {9} undefined.\n"},
        {"symbol 0", cat({one_code(0), kSob0, {0x7F}, kEoi}), 8, -52,
         "ERROR: huffman_decode_data_mem : Invalid code 0 (0).\n"},
        {"symbol 255", cat({one_code(255), kSob0, {0x7F}, kEoi}), 8, -52,
         "ERROR: huffman_decode_data_mem : Invalid code 255 (ff).\n"},
        // Eight coefficients "1" fill a buffer of 8, the ninth is past it.
        {"coefficient past the buffer", cat({one_code(181), kSob0, {0x00, 0x7F}, kEoi}), 8, -51,
         "ERROR : huffman_decode_data_mem [1]: " + past},
        {"run past the buffer", cat({one_code(9), kSob0, {0x7F}, kEoi}), 8, -51,
         "ERROR : huffman_decode_data_mem [2]: " + past},
        {"8-bit run past the buffer", cat({one_code(105), kSob0, {0x7F, 0xFF, 0x00}, kEoi}), 100, -51,
         "ERROR : huffman_decode_data_mem [3]: " + past},
        {"16-bit run past the buffer", cat({one_code(106), kSob0, {0x00, 0x80, 0x7F}, kEoi}), 100, -51,
         "ERROR : huffman_decode_data_mem [4]: " + past},
        {"marker inside extra bits", cat({one_code(101), kSob0, {0x7F}, kEoi}), 8, -41,
         "ERROR: getc_nextbits_wsq : No stuffed zeros\n"},
        {"marker inside 16 extra bits", cat({one_code(103), kSob0, {0x00, 0x00}, kEoi}), 8, -41,
         "ERROR: getc_nextbits_wsq : No stuffed zeros\n"},
        {"no code within 16 bits", cat({dht_segment(0, {}, {}), kSob0, {0x00, 0x00}, kEoi}), 8, -53,
         "ERROR : decode_huffman_symbol : no code of 16 bits or less matches\n"},
        {"end of data inside a block", cat({one_code(181), kSob0, {0x00}}), 8, -39,
         "ERROR : getc_byte : premature End Of Buffer\n"},
        {"lone 0xFF at the end", cat({one_code(181), kSob0, {0x00, 0xFF}}), 8, -39,
         "ERROR : getc_byte : premature End Of Buffer\n"},
        {"end of data inside extra bits", cat({one_code(103), kSob0, {0x00}}), 8, -39,
         "ERROR : getc_byte : premature End Of Buffer\n"},
        {"frame marker after a block", cat({one_code(181), kSob0, {0x7F}, {0xFF, 0xA2}}), 8, -93, ""},
        {"two blocks then a comment",
         cat({one_code(181), kSob0, {0x7F}, kSob0, {0x7F}, {0xFF, 0xA8, 0x00, 0x02}, kEoi}), 8, -90,
         "No SOB, Table, or comment markers."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The height is 1, so width is the whole buffer size. The agreement check runs on failing
        // streams too, covering status, message and the coefficients written before the failure.
        const BlockDecode d = check_decoders_agree(row.stream, row.width, 1);
        EXPECT_EQ(d.status, row.status);
        EXPECT_NE(d.err.find(row.message), std::string::npos) << d.err;
    }
}

TEST(HuffmanDecode, BlocksAndMarkers)
{
    auto one_code = [](uint8_t value) { return dht_segment(0, {1}, {value}); };
    struct Row {
        const char *name;
        Bytes stream;
        Coeffs expected;  // first coefficients of a buffer of 16
    };
    // 0x3F holds two codes and 0x7F one, so the three blocks give 2 + 1 + 1 = 4 ones. In the
    // stuffed row, 0x00 gives eight coefficients and the 0xFF after it is all padding. In the last
    // row the new table has the same id 0, so the code 0 changes its meaning from 1 to -1.
    const Row rows[] = {
        {"empty block meets the next marker at once", cat({one_code(181), kSob0, kSob0, kEoi}), {}},
        {"stuffed 0xFF is data", cat({one_code(181), kSob0, {0x00, 0xFF, 0x00}, kEoi}), Coeffs(8, 1)},
        // Three blocks, then comments and EOI: read after the third block.
        {"comments after three blocks",
         cat({one_code(181),
              kSob0,
              {0x3F},
              kSob0,
              {0x7F},
              kSob0,
              {0x7F},
              {0xFF, 0xA8, 0x00, 0x03, 'x', 0xFF, 0xA8, 0x00, 0x02},
              kEoi}),
         {1, 1, 1, 1}},
        // A comment between blocks is read as a table segment.
        {"comment between blocks",
         cat({one_code(181), kSob0, {0x7F}, {0xFF, 0xA8, 0x00, 0x02}, kSob0, {0x7F}, kEoi}),
         {1, 1}},
        {"table replaced between blocks",
         cat({one_code(181), kSob0, {0x7F}, one_code(179), kSob0, {0x3F}, kEoi}),
         {1, -1, -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const BlockDecode d = check_decoders_agree(row.stream, 16, 1);
        ASSERT_EQ(d.status, 0) << d.err;
        Coeffs want = row.expected;
        // Positions past the listed ones must be 0, although the buffer was filled with another
        // value before decoding.
        want.resize(16, 0);
        EXPECT_EQ(d.coeffs, want);
        // The decoder must also read the comments and the EOI marker, leaving nothing of the
        // stream unread.
        EXPECT_EQ(d.consumed, row.stream.size());
    }
}

// The expected count shrinks by the areas of the subbands not coded, once the
// quantization table is known.
TEST(HuffmanDecode, ExpectedCountFollowsTheQuantizationTable)
{
    const Bytes stream = cat({dht_segment(0, {1}, {10}), kSob0, {0x7F}, kEoi});  // a run of 10
    std::array<int64_t, wsq::kMaxSubbands> area{};
    area[0] = 6;
    area[1] = 10;
    wsq::DecoderTables tables;
    tables.dqt.defined = true;
    // A nonzero entry marks a subband as coded. With all of them set nothing is subtracted, and 16
    // coefficients are expected.
    tables.dqt.q.fill(1.0f);
    EXPECT_EQ(check_decoders_agree(stream, 16, 1, tables, area).status, 0);
    tables.dqt.q[0] = 0.0f;  // 16 - 6 = 10 still holds the run
    EXPECT_EQ(check_decoders_agree(stream, 16, 1, tables, area).status, 0);
    tables.dqt.q[1] = 0.0f;  // 16 - 6 - 10 = 0 does not
    EXPECT_EQ(check_decoders_agree(stream, 16, 1, tables, area).status, -51);
    // The two zero entries are still in place, so success here shows that they are ignored while
    // the table is not defined.
    tables.dqt.defined = false;  // not known: the whole frame counts
    EXPECT_EQ(check_decoders_agree(stream, 16, 1, tables, area).status, 0);
}

// Real streams of the encoder, intact and damaged in their coded data: both
// decoders agree byte for byte, status for status, message for message.
TEST(HuffmanDecode, DecodersAgreeOnEncodedAndDamagedStreams)
{
    constexpr int w = 96, h = 80;
    const Bytes print = lumora::tools::make_fingerprint(w, h, 4);
    unsigned char *out = nullptr;
    int len = 0;
    ASSERT_EQ(wsq_encode_1(&out, &len, print.data(), w, h, 2.0f, 500, nullptr), 0);
    // The encoder hands over a buffer that the caller must free, so its bytes are copied before
    // the release.
    const Bytes stream(out, out + len);
    std::free(out);

    // Everything up to SOF goes into the tables; the block decoder starts at
    // the first DHT.
    wsq::DecoderTables tables;
    wsq::Reader in(stream.data(), stream.size());
    uint16_t marker = 0;
    ASSERT_EQ(wsq::getc_marker_wsq(marker, wsq::kMarkerStart, in), 0);
    testing::internal::CaptureStderr();
    // Table segments are read into tables until the frame header. They have to be kept, because
    // the quantization table sets how many coefficients the block decoder expects.
    for (;;) {
        ASSERT_EQ(wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrFrame, in), 0);
        if (marker == wsq::SOF_WSQ)
            break;
        ASSERT_EQ(wsq::getc_table_wsq(marker, tables, in), 0);
    }
    ASSERT_EQ(wsq::getc_sof_header(tables.frame, in), 0);
    testing::internal::GetCapturedStderr();
    // The reader now stands just after the frame header, and its offset in the stream is where the
    // block part begins.
    const Bytes blocks(stream.begin() + (in.cur - stream.data()), stream.end());

    const BlockDecode intact = check_decoders_agree(blocks, w, h, tables);
    ASSERT_EQ(intact.status, 0) << intact.err;

    std::mt19937 rng(2024);
    // The four kinds of damage take turns, 100 trials each: one flipped bit, a byte set to 0xFF
    // that may look like a marker, a cut that may leave nothing, and a random byte. As the bytes
    // start at the first DHT, tables and markers can be hit as well as coded data.
    for (int trial = 0; trial < 400; ++trial) {
        Bytes damaged = blocks;
        const int kind = trial % 4;
        const size_t at = rng() % damaged.size();
        if (kind == 0)
            damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (kind == 1)
            damaged[at] = 0xFF;
        if (kind == 2)
            damaged.resize(at);
        if (kind == 3)
            damaged[at] = static_cast<uint8_t>(rng());
        SCOPED_TRACE(testing::Message() << "trial " << trial << " kind " << kind << " at " << at);
        // The status is not checked, because some damage still decodes without error. What counts
        // is that both decoders react alike.
        check_decoders_agree(damaged, w, h, tables);
        // Stopping at the first failure keeps the output to one trial, whose kind and position the
        // trace names.
        if (testing::Test::HasFailure())
            break;
    }
}

// The symbols the counting keeps code to the same bytes as the block itself,
// escapes and cut runs included; when they do not fit, the counts are whole
// all the same.
TEST(SymbolStream, CodesLikeTheBlock)
{
    std::mt19937 rng(4);
    // Both sides of each border are included: 74 and 75, -73 and -74, 255 and 256, with the 16-bit
    // extremes. They are picked in a tenth of the steps.
    const int16_t specials[] = {74, 75, -73, -74, 255, 256, -255, -256, 32767, -32768, 1, -1};
    Coeffs block;
    for (int i = 0; i < 3000; ++i) {
        const unsigned r = rng() % 10;
        if (r < 5)
            block.insert(block.end(), rng() % 120, 0);
        else if (r < 9)
            block.push_back(static_cast<int16_t>(static_cast<int>(rng() % 21) - 10));
        else
            block.push_back(specials[rng() % 12]);
    }
    block.insert(block.end(), 70000, 0);  // a run cut at 65535
    block.push_back(3);
    wsq::HuffCounts want;
    ASSERT_EQ(wsq::count_block(want, block), 0);
    // A coefficient needs at most one symbol and 16 extra bits, hence three bytes each.
    std::vector<uint8_t> symbols(3 * block.size());
    wsq::HuffCounts counts;
    // A positive result is the number of bytes used in symbols, and the calls below need it as the
    // length of the symbol stream.
    const int64_t bytes = wsq::count_block_symbols(counts, block, symbols.data(), symbols.size());
    ASSERT_GT(bytes, 0);
    EXPECT_EQ(counts, want);
    std::array<uint8_t, wsq::kMaxHuffBits> bits{};
    std::array<uint8_t, wsq::kMaxHuffCounts + 1> values{};
    wsq::HuffCodeTable table;
    // One table, built from the counts of the symbol pass, serves both coders, so any difference
    // in the bytes comes from the coding itself.
    ASSERT_EQ(wsq::build_huffman_table(bits, values, table, counts), 0);
    Bytes a(block.size() * 4), b(block.size() * 4);
    int la = 0, lb = 0, missing = 0;
    ASSERT_EQ(wsq::compress_block(a.data(), static_cast<int>(a.size()), la, block, table), 0);
    ASSERT_EQ(wsq::compress_symbols_quietly(b.data(), static_cast<int>(b.size()), lb, symbols.data(),
                                            static_cast<size_t>(bytes), table, missing),
              0);
    a.resize(static_cast<size_t>(la));
    b.resize(static_cast<size_t>(lb));
    EXPECT_EQ(a, b);
    // Too little room for the symbols: -1, the counts whole.
    wsq::HuffCounts again;
    // One byte less than the block needs is enough to fail. The counts must not stop where the
    // room ran out, since a table built from them would lack symbols.
    EXPECT_EQ(wsq::count_block_symbols(again, block, symbols.data(), static_cast<size_t>(bytes) - 1), -1);
    EXPECT_EQ(again, want);
    // Too little room for the bytes: -14 quietly, as the block itself.
    testing::internal::CaptureStderr();
    // The room is one byte short of the known coded length la, the tightest case that must fail.
    EXPECT_EQ(
        wsq::compress_symbols_quietly(b.data(), la - 1, lb, symbols.data(), static_cast<size_t>(bytes), table, missing),
        -14);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
