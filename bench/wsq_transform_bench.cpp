// Per-stage timing of the WSQ transform and quantizer on synthetic prints:
// forward transform, variances and quantization, dequantization and inverse
// transform, each on its own, single thread.
//
//   wsq_transform_bench [--benchmark_filter=...]
//
// Items are pixels (items_per_second is pixels per second; ns_per_px the time
// per pixel). Each size is checked once before timing: the forward and
// inverse transforms give the print back exactly after rounding, and the
// quantized blocks add up to the quantized size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "fingerprint.h"
#include "wsq/filters.h"
#include "wsq/quant.h"
#include "wsq/tables.h"
#include "wsq/transform.h"

namespace {

struct Size {
    int width, height;
};
// The position here is the benchmark argument. DenseRange(0, 2) below covers these three entries,
// so a size added here is timed only when those ranges grow with it.
constexpr Size kSizes[] = {{800, 750}, {1600, 1500}, {4000, 4000}};

// Everything one size needs, built and checked once.
struct Prepared {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    wsq::SubbandTrees trees;
    std::vector<float> image;     // float image before the transform
    std::vector<float> subbands;  // after the forward transform
    std::vector<int16_t> coefs;
    wsq::quant_params qp;
    wsq::QuantTable dqt;
    wsq::TransformTable dtt;
};

// Builds the inverse filters from the forward pair by alternating signs: lofilt is the seven taps
// of kH1 with the even positions negated, hifilt the nine taps of kH0 with the odd positions
// negated. The round trip in prepared() goes through this table before anything is timed.
wsq::TransformTable decoder_table()
{
    const float *h0 = wsq::kH0, *h1 = wsq::kH1;
    wsq::TransformTable t;
    t.lofilt = {-h1[0], h1[1], -h1[2], h1[3], -h1[4], h1[5], -h1[6]};
    t.hifilt = {h0[0], -h0[1], h0[2], -h0[3], h0[4], -h0[5], h0[6], -h0[7], h0[8]};
    t.losize = 7;
    t.hisize = 9;
    t.lo_defined = t.hi_defined = true;
    return t;
}

// Ends the process, so a cache entry that prepared() has only partly filled never reaches a
// benchmark.
[[noreturn]] void fail(const char *what, const Prepared &p)
{
    std::fprintf(stderr, "wsq_transform_bench: check failed for %dx%d: %s\n", p.w, p.h, what);
    std::exit(1);
}

const Prepared &prepared(int index)
{
    // Shared by the four benchmarks. A std::map keeps its elements in place, so a reference
    // returned earlier stays valid when another size is added.
    static std::map<int, Prepared> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return it->second;
    Prepared &p = cache[index];
    p.w = kSizes[index].width;
    p.h = kSizes[index].height;
    p.pixels = lumora::tools::make_fingerprint(p.w, p.h);
    p.image.resize(p.pixels.size());
    float m = 0, s = 0;
    // m and s are set here and passed on to conv_flt_2_img below, which needs the same pair to get
    // back to pixel values.
    wsq::conv_img_2_flt(p.image.data(), &m, &s, p.pixels.data(), p.w * p.h);
    wsq::build_subband_trees(p.trees, p.w, p.h);
    // wsq_decompose works in place, so it gets a copy and image stays the untouched input of
    // BM_Decompose.
    p.subbands = p.image;
    if (wsq::wsq_decompose(p.subbands.data(), p.w, p.h, p.trees.w_tree, wsq::kH1, wsq::kH0) != 0)
        fail("decompose", p);
    p.dtt = decoder_table();
    std::vector<float> back = p.subbands;
    if (wsq::wsq_reconstruct(back.data(), p.w, p.h, p.trees.w_tree, p.dtt) != 0)
        fail("reconstruct", p);
    std::vector<uint8_t> px(p.pixels.size());
    wsq::conv_flt_2_img(px.data(), back.data(), p.w, p.h, m, s);
    if (px != p.pixels)
        fail("round trip", p);
    p.qp.r = 0.75f;
    wsq::subband_variances(p.qp, p.trees.q_tree, p.subbands.data(), p.w);
    int qsize = 0;
    if (wsq::quantize_wsq(p.qp, p.trees.q_tree, p.subbands.data(), p.w, p.h, p.coefs, qsize) != 0)
        fail("quantize", p);
    int b1 = 0, b2 = 0, b3 = 0;
    wsq::block_sizes_wsq(b1, b2, b3, p.qp, p.trees.w_tree, p.trees.q_tree);
    // Two empty results would agree as 0 == 0, so a zero size is refused separately.
    if (b1 + b2 + b3 != qsize || qsize == 0)
        fail("block sizes", p);
    p.dqt.center = 0.44f;
    // The tables come from the quantizer run that made coefs, so BM_Unquantize works on a matching
    // pair.
    p.dqt.q = p.qp.q;
    p.dqt.z = p.qp.z;
    p.dqt.defined = true;
    return p;
}

void finish(benchmark::State &state, const Prepared &p)
{
    const double pixels = static_cast<double>(p.w) * p.h;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    // The rate flag multiplies by the iterations and divides by the seconds; kInvert turns the
    // result over. For 600,000 pixels and 100 iterations in 0.3 s: 0.0006 * 100 / 0.3 = 0.2,
    // inverted 5 ns per pixel.
    state.counters["ns_per_px"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Decompose(benchmark::State &state)
{
    const Prepared &p = prepared(static_cast<int>(state.range(0)));
    std::vector<float> f(p.image.size());
    for (auto _ : state) {
        // The transform overwrites f, so each iteration needs the original image again. The copy
        // is made with the clock stopped to keep it out of the result.
        state.PauseTiming();
        f = p.image;
        state.ResumeTiming();
        wsq::wsq_decompose(f.data(), p.w, p.h, p.trees.w_tree, wsq::kH1, wsq::kH0);
        benchmark::DoNotOptimize(f.data());
    }
    finish(state, p);
}

void BM_VariancesAndQuantize(benchmark::State &state)
{
    const Prepared &p = prepared(static_cast<int>(state.range(0)));
    std::vector<int16_t> coefs;
    for (auto _ : state) {
        // A new qp each time makes every iteration start from the same state, with nothing left
        // from the last one.
        wsq::quant_params qp;
        qp.r = 0.75f;
        wsq::subband_variances(qp, p.trees.q_tree, p.subbands.data(), p.w);
        int qsize = 0;
        wsq::quantize_wsq(qp, p.trees.q_tree, p.subbands.data(), p.w, p.h, coefs, qsize);
        benchmark::DoNotOptimize(coefs.data());
    }
    finish(state, p);
}

void BM_Unquantize(benchmark::State &state)
{
    const Prepared &p = prepared(static_cast<int>(state.range(0)));
    std::vector<float> f;
    for (auto _ : state) {
        wsq::unquantize(f, p.dqt, p.trees.q_tree, p.coefs, p.w, p.h);
        benchmark::DoNotOptimize(f.data());
    }
    finish(state, p);
}

void BM_Reconstruct(benchmark::State &state)
{
    const Prepared &p = prepared(static_cast<int>(state.range(0)));
    std::vector<float> f(p.subbands.size());
    for (auto _ : state) {
        state.PauseTiming();
        f = p.subbands;
        state.ResumeTiming();
        wsq::wsq_reconstruct(f.data(), p.w, p.h, p.trees.w_tree, p.dtt);
        benchmark::DoNotOptimize(f.data());
    }
    finish(state, p);
}

BENCHMARK(BM_Decompose)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariancesAndQuantize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unquantize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reconstruct)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
