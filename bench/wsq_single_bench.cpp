// WSQ encode and decode of the 800 x 750 and 1600 x 1500 synthetic prints at
// 0.75 bpp on one thread: the native side of bench/web_bench.mjs, which times
// the WebAssembly build on the same prints in the same run.
//
//   wsq_single_bench [--lanes=4|8|16] [--benchmark_format=json] [--benchmark_repetitions=N]
//
// Items processed are pixels. Each configuration is checked once before it
// is timed (the round trip's size and quality). The kernels run at the width
// the library chooses at run time, or at --lanes when the processor has it,
// named in the report's context as "vector_lanes" (floats a vector).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_prints.h"
#include "imagelib.h"
#include "wsq/kernels.h"

namespace {

using lumora::bench::print;
using lumora::bench::Size;

constexpr double kRate = 0.75;

std::vector<uint8_t> encode(const std::vector<uint8_t> &gray, Size s)
{
    unsigned char *out = nullptr;
    int length = 0;
    if (encode_wsq_to_memory(gray.data(), s.width, s.height, 500, nullptr, &out, kRate, &length) != 0)
        return {};
    std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> decode(const std::vector<uint8_t> &stream, Size &s)
{
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int ppi = 0;
    if (decode_wsq_from_memory(stream.data(), int(stream.size()), &gray, &s.width, &s.height, &ppi, &comment) != 1)
        return {};
    std::vector<uint8_t> pixels(gray, gray + size_t(s.width) * size_t(s.height));
    std::free(gray);
    std::free(comment);
    return pixels;
}

// The print of size index `i`, checked: it encodes, and decodes back to its
// size at a fingerprint's usual quality.
const std::vector<uint8_t> &checked_stream(int i)
{
    static std::vector<uint8_t> streams[2];
    if (streams[i].empty()) {
        const Size s = lumora::bench::kPrintSizes[i];
        streams[i] = encode(print(i), s);
        Size d{};
        const auto back = decode(streams[i], d);
        if (streams[i].empty() || d.width != s.width || d.height != s.height ||
            lumora::bench::psnr(print(i), back) < 25.0) {
            std::fprintf(stderr, "wsq_single_bench: the %d x %d round trip failed\n", s.width, s.height);
            std::exit(1);
        }
    }
    return streams[i];
}

void BM_Encode(benchmark::State &state)
{
    const int i = int(state.range(0));
    const Size s = lumora::bench::kPrintSizes[i];
    checked_stream(i);
    set_wsq_thread_count(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(print(i), s));
    state.SetItemsProcessed(state.iterations() * int64_t(s.width) * s.height);
}

void BM_Decode(benchmark::State &state)
{
    const int i = int(state.range(0));
    const auto &stream = checked_stream(i);
    set_wsq_thread_count(1);
    for (auto _ : state) {
        Size s{};
        benchmark::DoNotOptimize(decode(stream, s));
    }
    const Size s = lumora::bench::kPrintSizes[i];
    state.SetItemsProcessed(state.iterations() * int64_t(s.width) * s.height);
}

BENCHMARK(BM_Encode)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lanes=", 8) != 0)
            continue;
        const int lanes = std::atoi(argv[i] + 8);
        if (!wsq::vector_lanes_available(lanes)) {
            std::fprintf(stderr, "wsq_single_bench: no %d-lane kernels on this processor\n", lanes);
            return 1;
        }
        wsq::set_vector_lanes(lanes);
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("vector_lanes", std::to_string(wsq::kernels().lanes));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
