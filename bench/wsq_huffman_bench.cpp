// The Huffman stage of the WSQ codec alone, on the coded blocks of a
// synthetic 800 x 750 print at 0.75 and 2.25 bits per pixel:
//   - block decoding, table-driven and bit by bit (the reference);
//   - table construction and block coding of the same coefficients.
// Items are image pixels, so ns/px compares with the whole-codec figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "fingerprint.h"
#include "wsq/huffman.h"
#include "wsq/stream.h"
#include "wsq/transform.h"
#include "wsq/wsq.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 750;

// Everything the block decoder needs: the tables read up to SOF and the
// stream from the first block's tables on.
struct Blocks {
    wsq::DecoderTables tables;
    std::vector<uint8_t> data;
    std::array<int64_t, wsq::kMaxSubbands> area{};
    std::vector<int16_t> coeffs;  // decoded once, for the encoder side
};

const Blocks &blocks_at(int rate100)
{
    static std::map<int, Blocks> cache;
    auto it = cache.find(rate100);
    if (it != cache.end())
        return it->second;

    Blocks b;
    const std::vector<uint8_t> gray = lumora::tools::make_fingerprint(kWidth, kHeight);
    unsigned char *out = nullptr;
    int len = 0;
    if (wsq_encode_1(&out, &len, gray.data(), kWidth, kHeight, rate100 / 100.0f, 500, nullptr) != 0) {
        std::fprintf(stderr, "encode failed\n");
        std::exit(1);
    }
    const std::vector<uint8_t> stream(out, out + len);
    std::free(out);

    wsq::Reader in(stream.data(), stream.size());
    uint16_t marker = 0;
    wsq::getc_marker_wsq(marker, wsq::kMarkerStart, in);
    for (;;) {
        wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrFrame, in);
        if (marker == wsq::SOF_WSQ)
            break;
        wsq::getc_table_wsq(marker, b.tables, in);
    }
    wsq::getc_sof_header(b.tables.frame, in);
    b.data.assign(in.cur, stream.data() + stream.size());
    wsq::SubbandTrees trees;
    wsq::build_subband_trees(trees, kWidth, kHeight);
    for (int i = 0; i < wsq::kMaxSubbands; ++i) {
        b.area[i] = int64_t{trees.q_tree[i].lx} * trees.q_tree[i].ly;
    }

    // Check before timing: both decoders agree.
    std::vector<int16_t> fast(size_t(kWidth) * kHeight), ref(fast.size());
    wsq::DecoderTables t1 = b.tables, t2 = b.tables;
    wsq::Reader r1(b.data.data(), b.data.size()), r2(b.data.data(), b.data.size());
    if (wsq::huffman_decode_data_mem(fast, b.area, t1, r1) != 0 ||
        wsq::huffman_decode_data_mem_bitwise(ref, b.area, t2, r2) != 0 || fast != ref) {
        std::fprintf(stderr, "block decoders disagree\n");
        std::exit(1);
    }
    b.coeffs = fast;
    return cache.emplace(rate100, std::move(b)).first->second;
}

template <bool kTableDriven>
void BM_BlockDecode(benchmark::State &state)
{
    const Blocks &b = blocks_at(static_cast<int>(state.range(0)));
    std::vector<int16_t> coeffs(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        wsq::DecoderTables tables = b.tables;
        wsq::Reader in(b.data.data(), b.data.size());
        const int s = kTableDriven ? wsq::huffman_decode_data_mem(coeffs, b.area, tables, in)
                                   : wsq::huffman_decode_data_mem_bitwise(coeffs, b.area, tables, in);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(coeffs.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(b.data.size()));
}

void BM_BlockEncode(benchmark::State &state)
{
    const Blocks &b = blocks_at(static_cast<int>(state.range(0)));
    std::vector<uint8_t> scratch(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        std::array<uint8_t, wsq::kMaxHuffBits> huffbits{};
        std::array<uint8_t, wsq::kMaxHuffCounts + 1> huffvalues{};
        wsq::HuffCodeTable table;
        wsq::build_block_huffman_table(huffbits, huffvalues, table, b.coeffs, {});
        int length = 0;
        const int s = wsq::compress_block(scratch.data(), static_cast<int>(scratch.size()), length, b.coeffs, table);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(scratch.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

BENCHMARK_TEMPLATE(BM_BlockDecode, true)->ArgName("rate100")->Arg(75)->Arg(225);
BENCHMARK_TEMPLATE(BM_BlockDecode, false)->ArgName("rate100")->Arg(75)->Arg(225);
BENCHMARK(BM_BlockEncode)->ArgName("rate100")->Arg(75)->Arg(225);

}  // namespace

BENCHMARK_MAIN();
