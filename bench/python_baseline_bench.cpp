// The C side of the Python package's benchmark: the library's in-memory WSQ
// calls on the bundled 800 x 750 sample print, on one and on two threads.
// bench/python_bench.py runs this program beside the same calls made through
// the lumora package and prints the binding's overhead and the thread
// speed-ups of both.
//
//   python_baseline_bench [--benchmark_filter=...] [--benchmark_format=json]
//
// LUMORA_SAMPLE names another WSQ file. Items processed are images.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib.h"

namespace {

struct Sample {
    std::vector<unsigned char> stream;
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
};

// The sample, decoded once and checked before anything is timed.
const Sample &sample()
{
    static const Sample s = [] {
        const char *env = std::getenv("LUMORA_SAMPLE");
        const std::filesystem::path path =
            env ? std::filesystem::path(env)
                : std::filesystem::path(__FILE__).parent_path().parent_path() / "samples" /
                      "print-500ppi.wsq";
        std::ifstream in(path, std::ios::binary);
        Sample out;
        out.stream.assign(std::istreambuf_iterator<char>(in), {});
        unsigned char *gray = nullptr;
        char *comment = nullptr;
        int ppi = 0;
        if (decode_wsq_from_memory(out.stream.data(), static_cast<int>(out.stream.size()), &gray,
                                   &out.width, &out.height, &ppi, &comment) != 1)
            throw std::runtime_error("cannot decode " + path.string());
        out.pixels.assign(gray, gray + static_cast<size_t>(out.width) * out.height);
        std::free(gray);
        std::free(comment);
        return out;
    }();
    return s;
}

void BM_DecodeWsqFromMemory(benchmark::State &state)
{
    const Sample &s = sample();
    for (auto _ : state) {
        unsigned char *gray = nullptr;
        char *comment = nullptr;
        int width = 0, height = 0, ppi = 0;
        if (decode_wsq_from_memory(s.stream.data(), static_cast<int>(s.stream.size()), &gray,
                                   &width, &height, &ppi, &comment) != 1) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(gray);
        std::free(gray);
        std::free(comment);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeWsqToMemory(benchmark::State &state)
{
    const Sample &s = sample();
    for (auto _ : state) {
        unsigned char *out = nullptr;
        int length = 0;
        if (encode_wsq_to_memory(s.pixels.data(), s.width, s.height, 500, "", &out, 0.75,
                                 &length) != 0) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DecodeWsqFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2);
BENCHMARK(BM_EncodeWsqToMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
