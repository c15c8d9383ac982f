// Opening a ten-print transaction with its record thumbnails, the work the
// viewer's Transaction page asks of the library, whole and with the reduced
// WSQ decode, side by side in one run: a livescan card of ten rolled prints of
// 800 x 750, two plain thumbs of 500 x 750 and two four-finger slaps of
// 1600 x 750 at 500 ppi, coded as WSQ (tools/lib/nist_writer.h; the committed
// ten-print fixture's 64 x 64 prints are too small to show anything). Each
// open reads
// the transaction, decodes every record for its 48-pixel thumbnail and shows
// the first record:
//   - whole: every print decoded whole (what the page does);
//   - thumbnails: every print at the smallest reduced size that covers 48 x
//     48 pixels (nist::decode_record's cover), then the first one whole.
// Both sides stop at the library's planes; the page's own scaling of each
// picture to 48 pixels, which costs the whole-size side more, is left out.
// With the viewer core built, the same open through the core's
// TransactionFile as the Transaction page makes it: the card read from a
// file, every record's picture whole and scaled to 48 pixels (the page's
// thumbnails before the reduced decode) against TransactionFile::thumbnail,
// then the first record's picture.
//
//   tenprint_open_bench [--benchmark_repetitions=N]
//
// Prints the median CPU time of whole / thumbnails against the goal (at
// least 4).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_runner.h"
#include "imagelib.h"
#include "nist/transaction.h"
#include "nist_writer.h"

#ifdef LUMORA_BENCH_CORE
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "core/transaction.h"
#endif

namespace {

namespace nist = imagelib::nist;

constexpr int kThumbnailSide = 48;

const std::string &card()
{
    static const std::string bytes =
        lumora::tools::nist_writer::make_tenprint_card(lumora::tools::nist_writer::TenPrintCard{});
    return bytes;
}

// Opens the card and decodes its records; the pixels decoded, or -1 when a
// record fails.
int64_t open_card(bool thumbnails)
{
    const std::string &bytes = card();
    const nist::Transaction t =
        nist::read_transaction(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    if (t.status != NIST_OK)
        return -1;
    int64_t pixels = 0;
    size_t first = t.records.size();
    for (size_t i = 0; i < t.records.size(); ++i) {
        if (!t.records[i].has_image)
            continue;
        nist::Picture p;
        if (nist::decode_record(t, i, p, thumbnails ? kThumbnailSide : 0) != NIST_OK)
            return -1;
        pixels += int64_t{p.width} * p.height;
        if (first == t.records.size())
            first = i;
    }
    if (thumbnails && first < t.records.size()) {
        nist::Picture p;
        if (nist::decode_record(t, first, p) != NIST_OK)
            return -1;
        pixels += int64_t{p.width} * p.height;
    }
    return pixels;
}

void BM_OpenTenprint(benchmark::State &state)
{
    const bool thumbnails = state.range(0) != 0;
    set_wsq_thread_count(1);
    const int64_t pixels = open_card(thumbnails);
    if (pixels <= 0)
        return state.SkipWithError("the card does not open");
    for (auto _ : state)
        benchmark::DoNotOptimize(open_card(thumbnails));
    set_wsq_thread_count(0);
    state.counters["pixels"] = double(pixels);
}

BENCHMARK(BM_OpenTenprint)->ArgName("thumbnails")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

#ifdef LUMORA_BENCH_CORE
const QString &card_file()
{
    static QTemporaryDir dir;
    static const QString name = [] {
        const QString path = dir.filePath(QStringLiteral("card.eft"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(card().data(), qint64(card().size()));
        return path;
    }();
    return name;
}

int64_t open_card_in_core(bool thumbnails)
{
    lumora::TransactionFile file;
    if (!file.open(card_file()))
        return -1;
    int64_t pixels = 0;
    size_t first = file.recordCount();
    for (size_t i = 0; i < file.recordCount(); ++i) {
        if (!file.record(i).has_image)
            continue;
        QImage small;
        if (thumbnails) {
            small = file.thumbnail(i, kThumbnailSide);
        } else {
            const lumora::TransactionPicture p = file.picture(i);
            small = p.image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (small.isNull())
            return -1;
        pixels += int64_t{small.width()} * small.height();
        if (first == file.recordCount())
            first = i;
    }
    if (first < file.recordCount())
        pixels += file.picture(first).image.width();
    return pixels;
}

void BM_OpenTenprintCore(benchmark::State &state)
{
    const bool thumbnails = state.range(0) != 0;
    set_wsq_thread_count(1);
    if (open_card_in_core(thumbnails) <= 0)
        return state.SkipWithError("the card does not open");
    for (auto _ : state)
        benchmark::DoNotOptimize(open_card_in_core(thumbnails));
    set_wsq_thread_count(0);
}

BENCHMARK(BM_OpenTenprintCore)->ArgName("thumbnails")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
#endif

}  // namespace

int main(int argc, char **argv)
{
    lumora::bench::MedianReporter reporter;
    if (!lumora::bench::run_benchmarks(argc, argv, reporter))
        return 1;
    const auto report = [&](const char *what, const char *wholeName, const char *thumbsName) {
        const auto whole = reporter.cpu.find(wholeName);
        const auto thumbs = reporter.cpu.find(thumbsName);
        if (whole == reporter.cpu.end() || thumbs == reporter.cpu.end())
            return;
        const double ratio = whole->second / thumbs->second;
        std::printf("%s, whole prints / thumbnails   cpu %8.3f ms / %8.3f ms = %5.2f  (target >= 4.0: %s)\n", what,
                    whole->second, thumbs->second, ratio, ratio >= 4.0 ? "met" : "MISSED");
    };
    std::printf("\n");
    report("Ten-print open, library    ", "BM_OpenTenprint/thumbnails:0", "BM_OpenTenprint/thumbnails:1");
    report("Ten-print open, viewer core", "BM_OpenTenprintCore/thumbnails:0", "BM_OpenTenprintCore/thumbnails:1");
    return 0;
}
