// The time of one change of the view's adjustments on a 4000 x 4000 print:
// the lookup table made anew and applied to what is visible (the view's
// visible part copied out of the shown picture and put through the table),
// then drawn into a window-sized surface as the view's paint does. Beside
// it, the same table over the whole picture (what a viewer that adjusts the
// picture itself would pay), and the once-per-picture histogram.
//
// The result is checked before timing: the visible part through the table
// equals the same part of the whole picture through it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <QImage>
#include <QPainter>

#include "core/adjustments.h"
#include "core/raster.h"
#include "fingerprint.h"

using namespace lumora;

namespace {

constexpr int kSide = 4000;

// The library gives a gray print as a 24-bit picture (RGB888).
const QImage &print()
{
    static const QImage picture = [] {
        const std::vector<uint8_t> gray = lumora::tools::make_fingerprint(kSide, kSide, 3);
        return grayToPicture(gray, kSide, kSide).convertToFormat(QImage::Format_RGB888);
    }();
    return picture;
}

Adjustments change(int64_t i)
{
    Adjustments a;
    a.brightness = int(i % 41) - 20;
    a.contrast = 30;
    a.gamma = 1.4;
    return a;
}

void check(const QRect &visible)
{
    const Histogram h = grayHistogram(print());
    const LookupTable t = adjustmentTable(change(7), h);
    QImage whole = tableReady(print());
    whole.detach();
    applyTable(whole, t, whole.rect());
    if (adjustedRegion(print(), visible, t) != whole.copy(visible)) {
        std::fprintf(stderr, "adjust_bench: the visible part differs from the whole picture's\n");
        std::exit(1);
    }
}

// One change at own size (the shown picture is the 4000 x 4000 print) with
// a window of w x h visible, drawn as the view's paint does.
void BM_ChangeVisible(benchmark::State &state)
{
    const QRect visible(1200, 1400, int(state.range(0)), int(state.range(1)));
    check(visible);
    const Histogram h = grayHistogram(print());
    QImage surface(visible.size(), QImage::Format_ARGB32_Premultiplied);
    int64_t i = 0;
    for (auto _ : state) {
        const LookupTable t = adjustmentTable(change(i++), h);
        QPainter p(&surface);
        p.drawImage(0, 0, adjustedRegion(print(), visible, t));
        p.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.SetItemsProcessed(state.iterations() * visible.width() * visible.height());
}

// The same with equalisation on (the table from the picture's histogram).
void BM_ChangeVisibleEqualized(benchmark::State &state)
{
    const QRect visible(1200, 1400, 1280, 900);
    const Histogram h = grayHistogram(print());
    QImage surface(visible.size(), QImage::Format_ARGB32_Premultiplied);
    int64_t i = 0;
    for (auto _ : state) {
        Adjustments a = change(i++);
        a.equalize = true;
        const LookupTable t = adjustmentTable(a, h);
        QPainter p(&surface);
        p.drawImage(0, 0, adjustedRegion(print(), visible, t));
        p.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
}

// A fitted view: the shown picture is the print scaled to 900 x 900 (made
// once when fitting), all of it visible.
void BM_ChangeFitted(benchmark::State &state)
{
    const QImage fitted = print().scaled(900, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Histogram h = grayHistogram(print());
    QImage surface(fitted.size(), QImage::Format_ARGB32_Premultiplied);
    int64_t i = 0;
    for (auto _ : state) {
        const LookupTable t = adjustmentTable(change(i++), h);
        QPainter p(&surface);
        p.drawImage(0, 0, adjustedRegion(fitted, fitted.rect(), t));
        p.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
}

// The table over the whole 16-million-pixel picture, for comparison.
void BM_ChangeWholePicture(benchmark::State &state)
{
    const Histogram h = grayHistogram(print());
    int64_t i = 0;
    for (auto _ : state) {
        const LookupTable t = adjustmentTable(change(i++), h);
        benchmark::DoNotOptimize(shownPicture(print(), t, {}).constBits());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Once per picture: its gray histogram (for equalising and the panel).
void BM_Histogram(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(grayHistogram(print()));
}

}  // namespace

BENCHMARK(BM_ChangeVisible)->Args({1280, 900})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeVisibleEqualized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeWholePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
