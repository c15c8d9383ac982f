// WSQ encode and decode speed on synthetic prints, against OpenJPEG's
// irreversible 9/7 JPEG 2000 coder at the same rate, in memory, single thread.
//
//   wsq_bench [--retain_heap] [--benchmark_filter=...]
//
// --retain_heap keeps freed memory in the heap (no mmap/munmap per large
// buffer), as a long-running converter's heap settles: on virtual machines
// where first-touch page faults are dear this separates the codecs' own work
// from the cost of fresh pages.
//
// Items processed are pixels (the items_per_second column is pixels per
// second); time/px is the time per pixel. Each configuration is checked once
// before timing (sizes and quality of a round trip), and the encode rows carry
// the stream size, the rate reached and the PSNR of the round trip. After the
// run the ratios to OpenJPEG and the scaling of the time per pixel are printed.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_prints.h"
#include "fingerprint.h"
#include "imagelib.h"

namespace {

using lumora::bench::print;
using lumora::bench::psnr;
using lumora::bench::Size;
// Binding to an array of exactly three stops the build if kPrintSizes changes its count; the size
// arguments below index it from 0 to 2.
constexpr const Size (&kSizes)[3] = lumora::bench::kPrintSizes;

// ---- WSQ through the library's memory interface.

std::vector<uint8_t> wsq_encode(const std::vector<uint8_t> &gray, Size s, double rate)
{
    unsigned char *out = nullptr;
    int length = 0;
    // The two library calls signal success differently: 0 here, 1 for the decoder. A failure gives
    // an empty vector, which check() turns into a skipped benchmark.
    if (encode_wsq_to_memory(gray.data(), s.width, s.height, 500, nullptr, &out, rate, &length) != 0)
        return {};
    std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> wsq_decode(const std::vector<uint8_t> &stream, Size &s)
{
    unsigned char *gray = nullptr;
    int ppi = 0;
    char *comment = nullptr;
    if (decode_wsq_from_memory(stream.data(), int(stream.size()), &gray, &s.width, &s.height, &ppi, &comment) != 1)
        return {};
    std::vector<uint8_t> out(gray, gray + size_t(s.width) * size_t(s.height));
    std::free(gray);
    std::free(comment);
    return out;
}

// ---- OpenJPEG: a J2K code stream in memory.

struct MemoryStream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

// Copies what is left, up to n. With 100 bytes, pos 90 and n 20 it returns 10, and the next call
// returns -1 as OPJ_SIZE_T, OpenJPEG's mark for the end of the stream.
OPJ_SIZE_T read_fn(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *m = static_cast<MemoryStream *>(user);
    if (m->pos >= m->bytes.size())
        return static_cast<OPJ_SIZE_T>(-1);
    n = std::min<OPJ_SIZE_T>(n, m->bytes.size() - m->pos);
    std::memcpy(buffer, m->bytes.data() + m->pos, n);
    m->pos += n;
    return n;
}

OPJ_SIZE_T write_fn(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *m = static_cast<MemoryStream *>(user);
    if (m->pos + n > m->bytes.size())
        m->bytes.resize(m->pos + n);
    std::memcpy(m->bytes.data() + m->pos, buffer, n);
    m->pos += n;
    return n;
}

// n may be negative, so the sum is done in the signed type before the cast back. The position is
// not limited to the buffer; past its end, read_fn reports the end of the stream.
OPJ_OFF_T skip_fn(OPJ_OFF_T n, void *user)
{
    auto *m = static_cast<MemoryStream *>(user);
    m->pos = size_t(OPJ_OFF_T(m->pos) + n);
    return n;
}

OPJ_BOOL seek_fn(OPJ_OFF_T pos, void *user)
{
    static_cast<MemoryStream *>(user)->pos = size_t(pos);
    return OPJ_TRUE;
}

// opj_codec_t and opj_stream_t are both void pointers: one deleter each.
struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The stream keeps the address of m, so m must stay in place and outlive it; the null free
// function leaves m with the caller. Both callers declare their MemoryStream before the stream, so
// it is destroyed after it.
StreamPtr memory_stream(MemoryStream &m, bool input)
{
    StreamPtr s(opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE));
    opj_stream_set_user_data(s.get(), &m, nullptr);
    if (input)
        opj_stream_set_user_data_length(s.get(), m.bytes.size());
    opj_stream_set_read_function(s.get(), read_fn);
    opj_stream_set_write_function(s.get(), write_fn);
    opj_stream_set_skip_function(s.get(), skip_fn);
    opj_stream_set_seek_function(s.get(), seek_fn);
    return s;
}

std::vector<uint8_t> opj_encode_gray(const std::vector<uint8_t> &gray, Size s, double rate)
{
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = OPJ_UINT32(s.width);
    component.h = OPJ_UINT32(s.height);
    component.prec = 8;
    component.sgnd = 0;
    ImagePtr image(opj_image_create(1, &component, OPJ_CLRSPC_GRAY));
    if (!image)
        return {};
    // opj_image_create leaves the grid extents to its caller, and the encoder takes the image area
    // from them.
    image->x1 = OPJ_UINT32(s.width);
    image->y1 = OPJ_UINT32(s.height);
    OPJ_INT32 *data = image->comps[0].data;
    // OpenJPEG works on 32-bit samples, so this widening is part of the timed work. gray must hold
    // no more than width x height bytes, the size data was allocated for.
    for (size_t i = 0; i < gray.size(); ++i)
        data[i] = gray[i];

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // tcp_rates takes a compression ratio, not bits per pixel: 0.75 bits from 8-bit samples gives
    // 8 / 0.75 = 10.67.
    parameters.tcp_rates[0] = float(8.0 / rate);
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 1;
    CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return {};
    MemoryStream out;
    auto stream = memory_stream(out, false);
    // The three calls must run in this order; opj_end_compress writes out what is still buffered,
    // so out.bytes is complete only afterwards.
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
        return {};
    // Destroyed before bytes is moved out, since the stream still points at out.
    stream.reset();
    return std::move(out.bytes);
}

// s is written only after a full decode, so check() still sees its 0 x 0 after a failure. The copy
// of code_stream is part of the timed work.
std::vector<uint8_t> opj_decode_gray(const std::vector<uint8_t> &code_stream, Size &s)
{
    MemoryStream in;
    in.bytes = code_stream;
    auto stream = memory_stream(in, true);
    CodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return {};
    opj_image_t *raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw))
        return {};
    ImagePtr image(raw);
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return {};
    s.width = int(image->comps[0].w);
    s.height = int(image->comps[0].h);
    std::vector<uint8_t> out(size_t(s.width) * size_t(s.height));
    const OPJ_INT32 *data = image->comps[0].data;
    // Lossy reconstruction can overshoot the 8-bit range: 260 becomes 255 and -3 becomes 0, where
    // a bare cast would wrap 260 to 4.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::clamp<OPJ_INT32>(data[i], 0, 255));
    return out;
}

// ---- Benchmarks. Argument 0: size index; argument 1: rate in hundredths.

enum class Codec { Wsq, OpenJpeg };

std::vector<uint8_t> encode_with(Codec c, const std::vector<uint8_t> &gray, Size s, double rate)
{
    return c == Codec::Wsq ? wsq_encode(gray, s, rate) : opj_encode_gray(gray, s, rate);
}

std::vector<uint8_t> decode_with(Codec c, const std::vector<uint8_t> &stream, Size &s)
{
    return c == Codec::Wsq ? wsq_decode(stream, s) : opj_decode_gray(stream, s);
}

// Encodes and decodes once; false (with the reason) when the round trip is
// not sound.
bool check(benchmark::State &state, Codec c, int index, double rate, std::vector<uint8_t> &stream, double &quality)
{
    const Size size = kSizes[index];
    stream = encode_with(c, print(index), size, rate);
    Size back{0, 0};
    // After a failed encode the decoder is not called: gray stays empty, and psnr returns 0 for it
    // as it does for differing sizes, well under the 20 dB floor below.
    const auto gray = stream.empty() ? std::vector<uint8_t>{} : decode_with(c, stream, back);
    quality = psnr(print(index), gray);
    if (stream.empty() || back.width != size.width || back.height != size.height || quality < 20.0) {
        state.SkipWithError("round trip check failed");
        return false;
    }
    return true;
}

void set_counters(benchmark::State &state, int index, size_t stream_bytes, double quality)
{
    // For 800 x 750 this is 600,000. A run of 12 ms per iteration then shows 20 ns in time/px, and
    // a stream of 56,250 bytes shows 0.75 in bpp.
    const double pixels = double(kSizes[index].width) * kSizes[index].height;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    // Seconds per pixel (printed with its SI prefix, e.g. "21.5ns").
    state.counters["time/px"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = double(stream_bytes);
    state.counters["bpp"] = double(stream_bytes) * 8.0 / pixels;
    state.counters["psnr"] = quality;
}

void encode_bench(benchmark::State &state, Codec c)
{
    const int index = int(state.range(0));
    const double rate = double(state.range(1)) / 100.0;
    std::vector<uint8_t> stream;
    double quality = 0;
    if (!check(state, c, index, rate, stream, quality))
        return;
    const auto &gray = print(index);
    // out is built and freed inside the loop, so its allocation counts toward the time. The size
    // and quality reported come from check()'s round trip, not from these passes.
    for (auto _ : state) {
        auto out = encode_with(c, gray, kSizes[index], rate);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, index, stream.size(), quality);
}

void decode_bench(benchmark::State &state, Codec c)
{
    const int index = int(state.range(0));
    // Only check() uses the rate, to make the stream that the loop decodes.
    const double rate = double(state.range(1)) / 100.0;
    std::vector<uint8_t> stream;
    double quality = 0;
    if (!check(state, c, index, rate, stream, quality))
        return;
    for (auto _ : state) {
        Size s{0, 0};
        auto out = decode_with(c, stream, s);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, index, stream.size(), quality);
}

void BM_WsqEncode(benchmark::State &state) { encode_bench(state, Codec::Wsq); }
void BM_WsqDecode(benchmark::State &state) { decode_bench(state, Codec::Wsq); }
void BM_OpjEncode(benchmark::State &state) { encode_bench(state, Codec::OpenJpeg); }
void BM_OpjDecode(benchmark::State &state) { decode_bench(state, Codec::OpenJpeg); }

void wsq_args(benchmark::internal::Benchmark *b)
{
    // These names become part of the benchmark names that main() looks up, as in
    // BM_WsqEncode/size:0/rate100:75; renaming one here alone would silently drop the closing
    // ratios.
    b->ArgNames({"size", "rate100"});
    b->Args({0, 75})->Args({1, 75})->Args({2, 75})->Args({0, 225});
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

void opj_args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"size", "rate100"});
    b->Args({0, 75})->Args({1, 75});
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_WsqEncode)->Apply(wsq_args);
BENCHMARK(BM_WsqDecode)->Apply(wsq_args);
BENCHMARK(BM_OpjEncode)->Apply(opj_args);
BENCHMARK(BM_OpjDecode)->Apply(opj_args);

// Keeps the time per pixel of every run for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Aggregate rows are skipped. With repetitions, each one overwrites the one before
            // under the same name, so the last repetition's time remains.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            auto it = run.counters.find("time/px");
            if (it == run.counters.end())
                continue;
            std::string name = run.benchmark_name();
            // Turns BM_WsqEncode/size:0/rate100:75/min_time:0.500 into the key main() asks for. A
            // name without the suffix stays whole, since find then gives npos.
            name = name.substr(0, name.find("/min_time"));
            ns_per_pixel[name] = it->second.value * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns_per_pixel;
};

void print_ratio(const std::map<std::string, double> &t, const char *what, const std::string &num,
                 const std::string &den, double target, bool at_least)
{
    // A benchmark that was filtered out or skipped has no entry, and its ratio is then left out of
    // the output.
    auto a = t.find(num), b = t.find(den);
    if (a == t.end() || b == t.end() || b->second == 0)
        return;
    const double ratio = a->second / b->second;
    // The ratio is of times, so a larger value means that den is faster: 130 ns over 20 ns gives
    // 6.50, which meets a target of at least 6.5.
    std::printf("%-58s %6.2f  (target %s %.1f: %s)\n", what, ratio, at_least ? ">=" : "<=", target,
                (at_least ? ratio >= target : ratio <= target) ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    bool retain_heap = false;
    // Takes the flag out before the benchmark library sees the arguments, as it would be reported
    // there as unrecognized. {program, --retain_heap, X} becomes {program, X} with argc 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--retain_heap") == 0) {
            retain_heap = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    // Done before the benchmarks run, because the settings bear on later calls only. The first is
    // the request size from which malloc may use mmap, the second the free space at the top of the
    // heap beyond which it is given back; 1 << 30 is 1 GiB.
    if (retain_heap) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    std::printf("heap: %s\n", retain_heap ? "retained (--retain_heap)" : "default allocator");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto &t = reporter.ns_per_pixel;
    std::printf("\nRatios (time per pixel):\n");
    // Only sizes 0 and 1 are compared, the ones opj_args registers.
    for (const char *size : {"size:0", "size:1"}) {
        const std::string args = std::string("/") + size + "/rate100:75";
        print_ratio(t, ("OpenJPEG encode / WSQ encode, " + std::string(size)).c_str(), "BM_OpjEncode" + args,
                    "BM_WsqEncode" + args, 6.5, true);
        print_ratio(t, ("OpenJPEG decode / WSQ decode, " + std::string(size)).c_str(), "BM_OpjDecode" + args,
                    "BM_WsqDecode" + args, 2.0, true);
    }
    // Cost that grows exactly with the pixel count would give 1.0 here; the 16,000,000-pixel print
    // may take up to 1.5 times as long per pixel as the 600,000-pixel one.
    print_ratio(t, "WSQ encode 4000x4000 / 800x750", "BM_WsqEncode/size:2/rate100:75", "BM_WsqEncode/size:0/rate100:75",
                1.5, false);
    print_ratio(t, "WSQ decode 4000x4000 / 800x750", "BM_WsqDecode/size:2/rate100:75", "BM_WsqDecode/size:0/rate100:75",
                1.5, false);
    // A missed target shows only in the printed text; main() returns 1 just for unrecognized
    // arguments.
    return 0;
}
