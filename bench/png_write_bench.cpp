// The library's PNG writer against Qt's, which the viewer and lumora-cli used
// for PNG before (QImageWriter at quality 70, zlib level 2, as
// app/core/image_io.cpp set it), side by side in one run on the same gray
// pictures: the 800 x 750 and 1600 x 1500 prints as their WSQ decodes give
// them (what a batch conversion to PNG writes), encoded into memory on one
// thread. Both files are checked once before timing: Qt reads each back to
// the picture's pixels.
//
//   png_write_bench [--benchmark_repetitions=N] [--benchmark_filter=...]
//
// Prints from the median CPU times Qt's time / ours (target at least 3) and
// our file's size / Qt's (target at most 1.10).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_prints.h"
#include "bench_runner.h"
#include "formats/png.h"
#include "imagelib.h"

namespace {

using lumora::bench::print;
using lumora::bench::Size;
constexpr const Size (&kSizes)[3] = lumora::bench::kPrintSizes;

// The print as a WSQ round trip at 0.75 bits per pixel gives it.
const std::vector<uint8_t> &picture(int index)
{
    static std::map<int, std::vector<uint8_t>> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return it->second;
    const Size s = kSizes[index];
    unsigned char *stream = nullptr, *gray = nullptr;
    int length = 0, w = 0, h = 0, ppi = 0;
    char *comment = nullptr;
    std::vector<uint8_t> pixels;
    if (encode_wsq_to_memory(print(index).data(), s.width, s.height, 500, nullptr, &stream, 0.75, &length) == 0 &&
        decode_wsq_from_memory(stream, length, &gray, &w, &h, &ppi, &comment) == 1)
        pixels.assign(gray, gray + size_t(w) * size_t(h));
    std::free(stream);
    std::free(gray);
    std::free(comment);
    return cache.emplace(index, std::move(pixels)).first->second;
}

QImage qimage(int index)
{
    const Size s = kSizes[index];
    QImage image(picture(index).data(), s.width, s.height, s.width, QImage::Format_Grayscale8);
    image.setDotsPerMeterX(19685);
    image.setDotsPerMeterY(19685);
    return image;
}

QByteArray qt_png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(70);
    writer.write(image);
    return bytes;
}

std::vector<uint8_t> our_png(int index)
{
    std::vector<uint8_t> out;
    std::string error;
    const Size s = kSizes[index];
    imagelib::encode_png(out, picture(index).data(), s.width, s.height, 1, 500, error);
    return out;
}

bool reads_back(const uint8_t *bytes, size_t n, int index)
{
    QImage back;
    if (!back.loadFromData(bytes, int(n), "png"))
        return false;
    back = back.convertToFormat(QImage::Format_Grayscale8);
    const Size s = kSizes[index];
    if (back.width() != s.width || back.height() != s.height)
        return false;
    for (int y = 0; y < s.height; ++y)
        if (std::memcmp(back.constScanLine(y), picture(index).data() + size_t(y) * s.width, size_t(s.width)) != 0)
            return false;
    return true;
}

std::map<std::string, double> g_bytes;

void BM_QtPng(benchmark::State &state)
{
    const int index = int(state.range(0));
    const QImage image = qimage(index);
    const QByteArray check = qt_png(image);
    if (!reads_back(reinterpret_cast<const uint8_t *>(check.constData()), size_t(check.size()), index))
        return state.SkipWithError("Qt's PNG does not read back");
    for (auto _ : state)
        benchmark::DoNotOptimize(qt_png(image).constData());
    state.counters["bytes"] = double(check.size());
    g_bytes["qt" + std::to_string(index)] = double(check.size());
}

void BM_LumoraPng(benchmark::State &state)
{
    const int index = int(state.range(0));
    set_wsq_thread_count(1);
    const std::vector<uint8_t> check = our_png(index);
    if (!reads_back(check.data(), check.size(), index))
        return state.SkipWithError("our PNG does not read back");
    for (auto _ : state)
        benchmark::DoNotOptimize(our_png(index).data());
    set_wsq_thread_count(0);
    state.counters["bytes"] = double(check.size());
    g_bytes["ours" + std::to_string(index)] = double(check.size());
}

void args(benchmark::internal::Benchmark *b)
{
    b->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

BENCHMARK(BM_QtPng)->Apply(args);
BENCHMARK(BM_LumoraPng)->Apply(args);

}  // namespace

int main(int argc, char **argv)
{
    lumora::bench::MedianReporter reporter;
    if (!lumora::bench::run_benchmarks(argc, argv, reporter))
        return 1;

    std::printf("\nMedian CPU times and file sizes, one thread:\n");
    for (int size : {0, 1}) {
        const std::string s = std::to_string(size);
        const std::string label = std::to_string(kSizes[size].width) + "x" + std::to_string(kSizes[size].height);
        const auto qt = reporter.cpu.find("BM_QtPng/size:" + s), ours = reporter.cpu.find("BM_LumoraPng/size:" + s);
        if (qt == reporter.cpu.end() || ours == reporter.cpu.end())
            continue;
        const double speed = qt->second / ours->second;
        std::printf("Qt PNG q70 / Lumora PNG, %-10s cpu %8.3f ms / %8.3f ms = %5.2f  (target >= 3.0: %s)\n",
                    label.c_str(), qt->second, ours->second, speed, speed >= 3.0 ? "met" : "MISSED");
        const double size_ratio = g_bytes["ours" + s] / g_bytes["qt" + s];
        std::printf("Lumora PNG / Qt PNG q70 size, %-10s   %8.0f B  / %8.0f B  = %5.3f  (target <= 1.10: %s)\n",
                    label.c_str(), g_bytes["ours" + s], g_bytes["qt" + s], size_ratio,
                    size_ratio <= 1.10 ? "met" : "MISSED");
    }
    return 0;
}
