// WSQ against libjpeg-turbo on the same synthetic prints, in memory, side by
// side in one run: libjpeg-turbo encodes the gray print at quality 75 and
// decodes it; WSQ encodes it at 0.75 bits per pixel and decodes it, on one
// thread for the 800 x 750 and 1600 x 1500 prints, and on one and on two
// threads for a 4000 x 4000 print.
//
//   wsq_jpeg_bench [--benchmark_repetitions=N] [--benchmark_filter=...]
//
// The machine is shared, so what counts are ratios measured in one run. The
// program repeats every benchmark (5 times unless told otherwise) in a random
// order, so that a change of load touches both sides of a ratio alike, and
// prints at the end, from the median times:
//   - WSQ encode / JPEG encode and WSQ decode / JPEG decode per size, by the
//     CPU time of the timed thread (what a busy machine disturbs least) and
//     by wall time;
//   - the 4000 x 4000 encode and decode wall time on 1 thread / on 2 threads
//     (the threaded rows work on several cores, so only wall time tells; it
//     needs two cores that other work leaves free), from the medians and
//     again from pairs of calls: a host that lends this machine more or less
//     memory bandwidth from one second to the next can favour one side of
//     the median ratio, so each pair times one call on 1 thread and one on 2
//     right after each other (each first in turn), and the median of the
//     pairs' ratios is printed too.
// Two threads can only be as fast as the two cores and the memory they get,
// and on a shared host neither is steady: for seconds at a time one core of
// this machine runs arithmetic at two thirds or half the speed of the other
// (its host hyperthread busy with another machine's work), or two threads
// stream no more from memory than one. Then no program reaches twice the speed
// of one thread. So before each pair the program times a short vector loop, at
// the codec's own vector width, on each of the first two cores alone (the
// arithmetic ceiling: 1 + the slower core's speed / the faster's) and a pass
// that turns floats beyond the caches into 16-bit integers, as the quantizer
// does, on 1 thread and on 2 (the memory ceiling: how many times faster 2
// are), and the pair lines also give both ceilings' medians and the median
// ratio of the pairs timed while both were near 2 (1.9 and 1.8 or more).
// The timed calls are the codecs' own: each hands out a malloc'ed buffer,
// which the loop frees at once.
// Reduced-size decodes are timed beside them on one thread: WSQ at 1/2, 1/4
// and 1/8 from the subbands of that level (wsq::decode_mem_scaled) and
// libjpeg-turbo's own scaled decode (scale_denom) of its stream, with the
// full WSQ decode / the reduced one printed against its goal (1/4 of the
// 1600 x 1500 print at least 5 times faster) and the ratios to libjpeg-turbo
// as context.
// Every configuration is checked once before timing: the WSQ round trip gives
// the size back at a sound quality, the threaded streams and pixels are the
// same bytes as the single-thread ones, and the JPEG decodes to the print's
// size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include "bench_prints.h"
#include "bench_runner.h"
#include "fingerprint.h"
#include "imagelib.h"
#include "wsq/wsq.h"

namespace {

using lumora::bench::print;
using lumora::bench::psnr;
using lumora::bench::Size;
constexpr const Size (&kSizes)[3] = lumora::bench::kPrintSizes;
constexpr double kRate = 0.75;
constexpr int kJpegQuality = 75;

// ---- The codecs in memory. Each call hands out a malloc'ed buffer that the
// caller frees (the timed loops free it at once; the checks copy it first).

using Buffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

// WSQ through the library's memory interface: the stream and its length.
Buffer wsq_encode(const std::vector<uint8_t> &gray, Size s, size_t &length)
{
    unsigned char *out = nullptr;
    int n = 0;
    length = 0;
    if (encode_wsq_to_memory(gray.data(), s.width, s.height, 500, nullptr, &out, kRate, &n) != 0)
        return Buffer(nullptr, std::free);
    length = size_t(n);
    return Buffer(out, std::free);
}

// The pixels and their size.
Buffer wsq_decode(const std::vector<uint8_t> &stream, Size &s)
{
    unsigned char *gray = nullptr;
    int ppi = 0;
    char *comment = nullptr;
    if (decode_wsq_from_memory(stream.data(), int(stream.size()), &gray, &s.width, &s.height, &ppi, &comment) != 1)
        return Buffer(nullptr, std::free);
    std::free(comment);
    return Buffer(gray, std::free);
}

// The pixels at 1 / scale of the size and that size.
Buffer wsq_decode_scaled(const std::vector<uint8_t> &stream, int scale, Size &s)
{
    wsq::ScaledPicture pic;
    if (wsq::decode_mem_scaled(pic, scale, 0, stream.data(), int(stream.size())) != 0)
        return Buffer(nullptr, std::free);
    s = Size{pic.width, pic.height};
    return Buffer(pic.pixels, std::free);
}

// libjpeg-turbo: a gray JFIF stream in memory, default (accurate) DCT.
Buffer jpeg_encode(const std::vector<uint8_t> &gray, Size s, size_t &length)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long n = 0;
    jpeg_mem_dest(&c, &out, &n);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kJpegQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPROW> rows(size_t(s.height));
    for (int y = 0; y < s.height; ++y)
        rows[size_t(y)] = const_cast<JSAMPROW>(gray.data() + size_t(y) * size_t(s.width));
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows.data() + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    length = n;
    return Buffer(out, std::free);
}

// The pixels, in a buffer of the size the header gives (at 1 / scale of it
// from the DCT when scale is 2, 4 or 8).
Buffer jpeg_decode(const std::vector<uint8_t> &stream, Size &s, int scale = 1)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_GRAYSCALE;
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(scale);
    jpeg_start_decompress(&d);
    s.width = int(d.output_width);
    s.height = int(d.output_height);
    Buffer out(static_cast<unsigned char *>(std::malloc(size_t(s.width) * size_t(s.height))), std::free);
    std::vector<JSAMPROW> rows(size_t(s.height));
    for (int y = 0; y < s.height; ++y)
        rows[size_t(y)] = out.get() + size_t(y) * size_t(s.width);
    while (d.output_scanline < d.output_height)
        jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Copies for the checks.
std::vector<uint8_t> bytes(const Buffer &b, size_t n)
{
    return b ? std::vector<uint8_t>(b.get(), b.get() + n) : std::vector<uint8_t>{};
}

std::vector<uint8_t> encoded(bool wsq, const std::vector<uint8_t> &gray, Size s)
{
    size_t n = 0;
    const Buffer b = wsq ? wsq_encode(gray, s, n) : jpeg_encode(gray, s, n);
    return bytes(b, n);
}

std::vector<uint8_t> decoded(bool wsq, const std::vector<uint8_t> &stream, Size &s)
{
    const Buffer b = wsq ? wsq_decode(stream, s) : jpeg_decode(stream, s);
    return bytes(b, size_t(s.width) * size_t(s.height));
}

// ---- Checks, once per configuration before timing.

struct Prepared {
    std::vector<uint8_t> stream;
    double quality = 0;
    bool ok = false;
};

// The WSQ stream of a print on one thread, its round trip checked.
const Prepared &wsq_reference(int index)
{
    static std::map<int, Prepared> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return it->second;
    Prepared p;
    set_wsq_thread_count(1);
    p.stream = encoded(true, print(index), kSizes[index]);
    Size back{0, 0};
    const auto gray = p.stream.empty() ? std::vector<uint8_t>{} : decoded(true, p.stream, back);
    p.quality = psnr(print(index), gray);
    p.ok = back.width == kSizes[index].width && back.height == kSizes[index].height && p.quality > 20.0;
    return cache.emplace(index, std::move(p)).first->second;
}

// With `threads` workers the stream and the pixels are those of one thread.
bool threads_agree(int index, int threads)
{
    const Prepared &ref = wsq_reference(index);
    set_wsq_thread_count(1);
    Size s1{0, 0};
    const auto single = decoded(true, ref.stream, s1);
    set_wsq_thread_count(threads);
    Size s2{0, 0};
    const bool same =
        encoded(true, print(index), kSizes[index]) == ref.stream && decoded(true, ref.stream, s2) == single;
    set_wsq_thread_count(0);
    return same;
}

const Prepared &jpeg_reference(int index)
{
    static std::map<int, Prepared> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return it->second;
    Prepared p;
    p.stream = encoded(false, print(index), kSizes[index]);
    Size back{0, 0};
    const auto gray = decoded(false, p.stream, back);
    p.quality = psnr(print(index), gray);
    p.ok = back.width == kSizes[index].width && back.height == kSizes[index].height && p.quality > 20.0;
    return cache.emplace(index, std::move(p)).first->second;
}

void set_counters(benchmark::State &state, int index, const Prepared &p)
{
    const double pixels = double(kSizes[index].width) * kSizes[index].height;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    state.counters["bytes"] = double(p.stream.size());
    state.counters["bpp"] = double(p.stream.size()) * 8.0 / pixels;
    state.counters["psnr"] = p.quality;
}

// ---- Benchmarks. Argument 0: size index; WSQ argument 1: threads.

void BM_JpegEncode(benchmark::State &state)
{
    const int index = int(state.range(0));
    const Prepared &p = jpeg_reference(index);
    if (!p.ok)
        return state.SkipWithError("JPEG round trip check failed");
    for (auto _ : state) {
        size_t n = 0;
        const Buffer out = jpeg_encode(print(index), kSizes[index], n);
        benchmark::DoNotOptimize(out.get());
    }
    set_counters(state, index, p);
}

void BM_JpegDecode(benchmark::State &state)
{
    const int index = int(state.range(0));
    const Prepared &p = jpeg_reference(index);
    if (!p.ok)
        return state.SkipWithError("JPEG round trip check failed");
    for (auto _ : state) {
        Size s{0, 0};
        const Buffer out = jpeg_decode(p.stream, s);
        benchmark::DoNotOptimize(out.get());
    }
    set_counters(state, index, p);
}

bool wsq_ready(benchmark::State &state, int index, int threads)
{
    const Prepared &p = wsq_reference(index);
    if (!p.ok) {
        state.SkipWithError("WSQ round trip check failed");
        return false;
    }
    if (threads != 1 && !threads_agree(index, threads)) {
        state.SkipWithError("threaded WSQ output differs from one thread's");
        return false;
    }
    set_wsq_thread_count(threads);
    return true;
}

void BM_WsqEncode(benchmark::State &state)
{
    const int index = int(state.range(0));
    if (!wsq_ready(state, index, int(state.range(1))))
        return;
    for (auto _ : state) {
        size_t n = 0;
        const Buffer out = wsq_encode(print(index), kSizes[index], n);
        benchmark::DoNotOptimize(out.get());
    }
    set_wsq_thread_count(0);
    set_counters(state, index, wsq_reference(index));
}

void BM_WsqDecode(benchmark::State &state)
{
    const int index = int(state.range(0));
    if (!wsq_ready(state, index, int(state.range(1))))
        return;
    const Prepared &p = wsq_reference(index);
    for (auto _ : state) {
        Size s{0, 0};
        const Buffer out = wsq_decode(p.stream, s);
        benchmark::DoNotOptimize(out.get());
    }
    set_wsq_thread_count(0);
    set_counters(state, index, p);
}

// Argument 1: the scale.
void BM_WsqDecodeScaled(benchmark::State &state)
{
    const int index = int(state.range(0)), scale = int(state.range(1));
    if (!wsq_ready(state, index, 1))
        return;
    const Prepared &p = wsq_reference(index);
    Size s{0, 0};
    const Buffer check = wsq_decode_scaled(p.stream, scale, s);
    const Size full = kSizes[index];
    if (!check || s.width != (full.width + scale - 1) / scale || s.height != (full.height + scale - 1) / scale)
        return state.SkipWithError("WSQ reduced decode check failed");
    for (auto _ : state) {
        const Buffer out = wsq_decode_scaled(p.stream, scale, s);
        benchmark::DoNotOptimize(out.get());
    }
    set_wsq_thread_count(0);
    set_counters(state, index, p);
}

void BM_JpegDecodeScaled(benchmark::State &state)
{
    const int index = int(state.range(0)), scale = int(state.range(1));
    const Prepared &p = jpeg_reference(index);
    if (!p.ok)
        return state.SkipWithError("JPEG round trip check failed");
    Size s{0, 0};
    const Buffer check = jpeg_decode(p.stream, s, scale);
    if (!check || s.width != (kSizes[index].width + scale - 1) / scale)
        return state.SkipWithError("JPEG scaled decode check failed");
    for (auto _ : state) {
        const Buffer out = jpeg_decode(p.stream, s, scale);
        benchmark::DoNotOptimize(out.get());
    }
    set_counters(state, index, p);
}

void scaled_args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"size", "scale"});
    for (int size : {0, 1})
        for (int scale : {2, 4, 8})
            b->Args({size, scale});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

void jpeg_args(benchmark::internal::Benchmark *b)
{
    b->ArgName("size")->Arg(0)->Arg(1);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

void wsq_args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"size", "workers"});
    b->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({2, 2});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

BENCHMARK(BM_JpegEncode)->Apply(jpeg_args);
BENCHMARK(BM_JpegDecode)->Apply(jpeg_args);
BENCHMARK(BM_WsqEncode)->Apply(wsq_args);
BENCHMARK(BM_WsqDecode)->Apply(wsq_args);
BENCHMARK(BM_WsqDecodeScaled)->Apply(scaled_args);
BENCHMARK(BM_JpegDecodeScaled)->Apply(scaled_args);

// num / den of the chosen times, against a target.
void print_ratio(const lumora::bench::MedianReporter &t, const std::string &what, const std::string &num,
                 const std::string &den, bool cpu, double target, bool at_least)
{
    const auto &times = cpu ? t.cpu : t.wall;
    auto a = times.find(num), b = times.find(den);
    if (a == times.end() || b == times.end())
        return;
    const double x = a->second;
    const double y = b->second;
    if (y == 0)
        return;
    const double ratio = x / y;
    if (target <= 0) {
        std::printf("%-40s %-4s %8.3f ms / %8.3f ms = %5.2f  (context)\n", what.c_str(), cpu ? "cpu" : "wall", x, y,
                    ratio);
        return;
    }
    std::printf("%-40s %-4s %8.3f ms / %8.3f ms = %5.2f  (target %s %.1f: %s)\n", what.c_str(), cpu ? "cpu" : "wall", x,
                y, ratio, at_least ? ">=" : "<=", target,
                (at_least ? ratio >= target : ratio <= target) ? "met" : "MISSED");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// ---- The host's ceiling for two threads.

// Milliseconds of a fixed run of independent vector multiplications and
// additions on vectors of V (not fused, as in the codec), as many as the
// core's arithmetic units take at once, so a host hyperthread that shares
// them slows it down.
template <typename V>
__attribute__((always_inline, optimize("fp-contract=off"))) inline double vector_loop_ms()
{
    const auto start = std::chrono::steady_clock::now();
    constexpr int kChains = 12;
    V acc[kChains];
    for (int c = 0; c < kChains; ++c)
        acc[c] = V{} + 0.01f * float(c);
    const V m = V{} + 0.999f, a = V{} + 0.001f;
    for (int i = 0; i < 400000; ++i) {
        for (int c = 0; c < kChains; ++c)
            acc[c] = acc[c] * m + a;
    }
    V sum = acc[0];
    for (int c = 1; c < kChains; ++c)
        sum = sum + acc[c];
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The loop at the width the codec's kernels use on this processor: the
// host's hyperthreads slow wide vectors far more than narrow ones.
using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Floats16 = float __attribute__((vector_size(64)));
#if defined(__x86_64__)
__attribute__((target("avx512f"), optimize("fp-contract=off"))) double loop_avx512()
{
    return vector_loop_ms<Floats16>();
}
__attribute__((target("avx2"), optimize("fp-contract=off"))) double loop_avx2() { return vector_loop_ms<Floats8>(); }
#endif
double codec_width_loop_ms()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f"))
        return loop_avx512();
    if (__builtin_cpu_supports("avx2"))
        return loop_avx2();
#endif
    return vector_loop_ms<Floats4>();
}

// The vector loop's time on core `cpu` alone (0 when the thread cannot be
// put there).
double loop_on_core(int cpu)
{
    double ms = 0;
    std::thread probe([&] {
#ifdef __linux__
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
            return;
        std::this_thread::yield();
        ms = codec_width_loop_ms();
#else
        (void)cpu;
#endif
    });
    probe.join();
    return ms;
}

// 1 + the slower of the first two cores' speeds / the faster's, now; 0 when
// they cannot be timed one by one.
double arithmetic_ceiling()
{
    const double a = loop_on_core(0), b = loop_on_core(1);
    if (a <= 0 || b <= 0)
        return 0;
    return 1.0 + std::min(a, b) / std::max(a, b);
}

// Milliseconds (the best of three) to turn 16 Mi floats into 16-bit integers
// on `threads` threads, each a part.
double streaming_ms(int threads)
{
    static std::vector<float> in(size_t{16} << 20, 1.5f);
    static std::vector<int16_t> out(in.size(), 0);
    auto part = [](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out[i] = static_cast<int16_t>(in[i] * 3.0f);
    };
    double best = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(part, in.size() * size_t(t) / size_t(threads),
                                 in.size() * size_t(t + 1) / size_t(threads));
        part(0, in.size() / size_t(threads));
        for (std::thread &h : helpers)
            h.join();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(out.data());
    return best;
}

// How many times faster 2 threads stream than 1, now.
double memory_ceiling() { return streaming_ms(1) / streaming_ms(2); }

// call() timed in pairs, once on 1 thread and once on 2, after two pairs
// that warm up: the median times (ms), the median of the pairs' ratios, the
// median ceilings (arithmetic 0 when the cores cannot be timed), and the
// median ratio of the pairs with both ceilings near 2 (0 when there are
// none, with how many there were).
constexpr double kFullArithmetic = 1.9, kFullMemory = 1.8;
struct Paired {
    double one = 0, two = 0, ratio = 0;
    double arithmetic = 0, memory = 0;
    double full_ratio = 0;
    size_t full = 0, pairs = 0;
};

template <typename Call>
Paired paired_threads(Call call, int pairs)
{
    std::vector<double> one, two, ratio, arithmetic, memory, full_ratio;
    for (int i = 0; i < pairs + 2; ++i) {
        const double cores = arithmetic_ceiling(), streams = memory_ceiling();
        double ms[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int threads = (i + k) % 2 + 1;
            set_wsq_thread_count(threads);
            const auto start = std::chrono::steady_clock::now();
            call();
            ms[threads - 1] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        if (i < 2)
            continue;
        one.push_back(ms[0]);
        two.push_back(ms[1]);
        ratio.push_back(ms[0] / ms[1]);
        if (cores > 0)
            arithmetic.push_back(cores);
        memory.push_back(streams);
        if (cores >= kFullArithmetic && streams >= kFullMemory)
            full_ratio.push_back(ratio.back());
    }
    set_wsq_thread_count(0);
    return Paired{median(one),    median(two),        median(ratio),     median(arithmetic),
                  median(memory), median(full_ratio), full_ratio.size(), ratio.size()};
}

void print_paired(const std::string &what, const Paired &p, double target)
{
    std::printf("%-40s %-4s %8.3f ms / %8.3f ms = %5.2f  (target >= %.1f: %s)\n", what.c_str(), "pair", p.one, p.two,
                p.ratio, target, p.ratio >= target ? "met" : "MISSED");
    std::printf("%-40s      host ceilings (medians): arithmetic %.2f, memory %.2f;", "", p.arithmetic, p.memory);
    if (p.full == 0)
        std::printf(" no pair had both near 2\n");
    else
        std::printf(" pairs with both near 2 (%zu of %zu): %.2f (%s)\n", p.full, p.pairs, p.full_ratio,
                    p.full_ratio >= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    lumora::bench::MedianReporter reporter;
    if (!lumora::bench::run_benchmarks(argc, argv, reporter))
        return 1;
    const auto &t = reporter;
    std::printf("\nRatios of median times (CPU time of the timed thread, which a busy\n"
                "machine disturbs least, and wall time):\n");
    for (int size : {0, 1}) {
        const std::string label = std::to_string(kSizes[size].width) + "x" + std::to_string(kSizes[size].height);
        const std::string s = "/size:" + std::to_string(size);
        for (bool cpu : {true, false}) {
            print_ratio(t, "WSQ encode / JPEG q75 encode, " + label, "BM_WsqEncode" + s + "/workers:1",
                        "BM_JpegEncode" + s, cpu, 1.2, false);
            print_ratio(t, "WSQ decode / JPEG decode, " + label, "BM_WsqDecode" + s + "/workers:1", "BM_JpegDecode" + s,
                        cpu, 1.0, false);
        }
    }
    std::printf("\nReduced-size decodes, one thread (CPU time):\n");
    for (int size : {0, 1}) {
        const std::string label = std::to_string(kSizes[size].width) + "x" + std::to_string(kSizes[size].height);
        const std::string s = "/size:" + std::to_string(size);
        for (int scale : {2, 4, 8}) {
            const std::string part = "1/" + std::to_string(scale) + ", " + label;
            const std::string reduced = s + "/scale:" + std::to_string(scale);
            print_ratio(t, "WSQ full decode / WSQ " + part, "BM_WsqDecode" + s + "/workers:1",
                        "BM_WsqDecodeScaled" + reduced, true, size == 1 && scale == 4 ? 5.0 : 0.0, true);
            print_ratio(t, "WSQ " + part + " / JPEG " + part, "BM_WsqDecodeScaled" + reduced,
                        "BM_JpegDecodeScaled" + reduced, true, 0.0, false);
        }
    }
    print_ratio(t, "WSQ encode 4000x4000, 1 / 2 threads", "BM_WsqEncode/size:2/workers:1",
                "BM_WsqEncode/size:2/workers:2", false, 1.7, true);
    print_ratio(t, "WSQ decode 4000x4000, 1 / 2 threads", "BM_WsqDecode/size:2/workers:1",
                "BM_WsqDecode/size:2/workers:2", false, 1.5, true);
    // The pairs, for the rows the filter chose.
    constexpr int kPairs = 25;
    if (t.cpu.count("BM_WsqEncode/size:2/workers:2")) {
        print_paired("WSQ encode 4000x4000, 1 / 2 threads",
                     paired_threads(
                         [] {
                             size_t n = 0;
                             benchmark::DoNotOptimize(wsq_encode(print(2), kSizes[2], n).get());
                         },
                         kPairs),
                     1.7);
    }
    if (t.cpu.count("BM_WsqDecode/size:2/workers:2")) {
        const std::vector<uint8_t> &stream = wsq_reference(2).stream;
        print_paired("WSQ decode 4000x4000, 1 / 2 threads",
                     paired_threads(
                         [&] {
                             Size s{0, 0};
                             benchmark::DoNotOptimize(wsq_decode(stream, s).get());
                         },
                         kPairs),
                     1.5);
    }
    return 0;
}
