// Subband variances, bit allocation, quantization and dequantization. Each
// step keeps the precision its comment names: single precision unless a step
// says double, with double constants written as doubles (1.01, 0.004, 2.0,
// 2.5, 5.0, 1.2) and the single ones as floats (20000, the weights, the
// size fractions).
#include "wsq/quant.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "wsq/kernels.h"
#include "wsq/workers.h"

namespace wsq {
namespace {

constexpr double kVarianceThreshold = 1.01;
constexpr float kCentralSumLimit = 20000.0f;
constexpr double kEmptySetLimit = 0.004;
constexpr double kDropFactor = 5.0;
constexpr double kZeroBinFactor = 1.2;

// Subband weights in the initial bin width.
float weight(int i)
{
    static constexpr float kHigh[8] = {1.32f, 1.08f, 1.42f, 1.08f, 1.32f, 1.42f, 1.08f, 1.08f};
    return i < 52 ? 1.0f : kHigh[i - 52];
}

// Fraction of the image a subband covers.
float size_fraction(int i)
{
    if (i < 4)
        return 1.0f / 1024.0f;
    if (i < 51)
        return 1.0f / 256.0f;
    return 1.0f / 16.0f;
}

// Variance over cols x rows samples starting at `p` (row length `width`):
// single-precision sums, single (sumsq - sum * sum / N), double division by
// N - 1. Fewer than two samples give NaN.
float variance(const float *p, int width, int cols, int rows)
{
    if (cols <= 0 || rows <= 0 || static_cast<long long>(cols) * rows < 2)
        return std::numeric_limits<float>::quiet_NaN();
    float sum = 0.0f;
    float sumsq = 0.0f;
    for (int r = 0; r < rows; ++r) {
        const float *row = p + static_cast<ptrdiff_t>(r) * width;
        for (int c = 0; c < cols; ++c) {
            sum += row[c];
            sumsq += row[c] * row[c];
        }
    }
    const long long n = static_cast<long long>(cols) * rows;
    const float fn = static_cast<float>(n);
    float t = sum * sum;
    t = t / fn;
    const float d = sumsq - t;
    return static_cast<float>(static_cast<double>(d) / (static_cast<double>(n) - 1.0));
}

float full_variance(const quant_region &r, const float *fip, int width)
{
    return variance(fip + static_cast<ptrdiff_t>(r.y) * width + r.x, width, r.lx, r.ly);
}

// The central part: lx / 8 columns and 9 ly / 32 rows skipped, 3 lx / 4
// columns and 7 ly / 16 rows covered.
float central_variance(const quant_region &r, const float *fip, int width)
{
    const int lx = r.lx, ly = r.ly;
    const int x = r.x + lx / 8;
    const int y = r.y + 9 * ly / 32;
    return variance(fip + static_cast<ptrdiff_t>(y) * width + x, width, 3 * lx / 4, 7 * ly / 16);
}

// One run of samples of a subband: `count` samples from row `row` (of the
// subband), the `first` coefficient of the run in the buffer's order.
struct Run {
    int subband;
    int row;
    int rows;
    int64_t first;
};

// The rows of the coded subbands cut into runs of about `grain` samples, in
// coefficient order; `total` receives the coefficients in all. Throws
// std::bad_alloc.
std::vector<Run> coded_runs(const std::array<float, kSubbands> &q, const QuantTree &q_tree, int64_t grain,
                            int64_t &total, int subbands = kCodedSubbands)
{
    std::vector<Run> runs;
    int64_t n = 0;
    for (int i = 0; i < subbands; ++i) {
        if (q[static_cast<size_t>(i)] == 0.0f)
            continue;
        const quant_region &r = q_tree[static_cast<size_t>(i)];
        if (r.lx == 0 || r.ly == 0)
            continue;
        const int rows_per_run = static_cast<int>(std::clamp<int64_t>(grain / r.lx, 1, r.ly));
        for (int row = 0; row < r.ly; row += rows_per_run) {
            const int rows = std::min(rows_per_run, r.ly - row);
            runs.push_back(Run{i, row, rows, n + int64_t{row} * r.lx});
        }
        n += int64_t{r.lx} * r.ly;
    }
    total = n;
    return runs;
}

// Runs of this many samples or more are worth a thread of their own.
constexpr int64_t kRunSamples = 1 << 15;

}  // namespace

void subband_variances(quant_params &qp, const QuantTree &q_tree, const float *fip, int width)
{
    Workers alone(1);
    subband_variances(qp, q_tree, fip, width, alone);
}

void subband_variances(quant_params &qp, const QuantTree &q_tree, const float *fip, int width, Workers &workers)
{
    // Each variance is one subband's own sum: the subbands are shared among
    // the threads, the largest first.
    auto each = [&](int from, bool central) {
        workers.run(kCodedSubbands - from, [&](int j, int) {
            const int i = kCodedSubbands - 1 - j;
            const quant_region &r = q_tree[static_cast<size_t>(i)];
            qp.variance[static_cast<size_t>(i)] =
                central ? central_variance(r, fip, width) : full_variance(r, fip, width);
        });
    };
    float vsum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        qp.variance[static_cast<size_t>(i)] = central_variance(q_tree[static_cast<size_t>(i)], fip, width);
        vsum += qp.variance[static_cast<size_t>(i)];
    }
    if (vsum < kCentralSumLimit)
        each(0, false);
    else
        each(4, true);
}

void choose_bins(quant_params &qp)
{
    qp.q.fill(0.0f);
    qp.z.fill(0.0f);

    // Initial bin widths and the subbands worth coding (NaN variances are not).
    bool in_k0[kCodedSubbands] = {};
    float sigma[kCodedSubbands] = {};
    int k[kCodedSubbands];
    int nk = 0;
    for (int i = 0; i < kCodedSubbands; ++i) {
        const float v = qp.variance[static_cast<size_t>(i)];
        if (!(static_cast<double>(v) >= kVarianceThreshold))
            continue;
        if (i < 4) {
            qp.q[static_cast<size_t>(i)] = 1.0f;
        } else {
            const float lg = static_cast<float>(std::log(static_cast<double>(v)));
            const float den = weight(i) * lg;
            qp.q[static_cast<size_t>(i)] = 10.0f / den;
        }
        in_k0[i] = true;
        sigma[i] = static_cast<float>(std::sqrt(static_cast<double>(v)));
        k[nk++] = i;
    }

    // Proportionality constant: drop the subbands whose bin width reaches five
    // standard deviations until none does.
    float big_q = 1.0f;
    for (;;) {
        float s = 0.0f;
        for (int j = 0; j < nk; ++j)
            s += size_fraction(k[j]);
        float p = 1.0f;
        for (int j = 0; j < nk; ++j) {
            const int i = k[j];
            const float quot = sigma[i] / qp.q[static_cast<size_t>(i)];
            p = static_cast<float>(static_cast<double>(p) *
                                   std::pow(static_cast<double>(quot), static_cast<double>(size_fraction(i))));
        }
        if (static_cast<double>(s) < kEmptySetLimit) {
            big_q = 1.0f;
        } else {
            const float rs = qp.r / s;
            const double num = std::pow(2.0, static_cast<double>(rs) - 1.0) / 2.5;
            const double den = std::pow(static_cast<double>(p), 1.0 / static_cast<double>(s));
            big_q = static_cast<float>(num / den);
        }
        int kept = 0;
        for (int j = 0; j < nk; ++j) {
            const int i = k[j];
            const float qi = qp.q[static_cast<size_t>(i)] / big_q;
            if (!(static_cast<double>(qi) >= kDropFactor * static_cast<double>(sigma[i])))
                k[kept++] = i;
        }
        if (kept == nk)
            break;
        nk = kept;
    }

    for (int i = 0; i < kCodedSubbands; ++i) {
        float &q = qp.q[static_cast<size_t>(i)];
        q = in_k0[i] ? q / big_q : 0.0f;
        qp.z[static_cast<size_t>(i)] = static_cast<float>(kZeroBinFactor * static_cast<double>(q));
    }
}

namespace {

// The block (0 to 2) that subband i is coded in.
int block_of(int i) { return i < kBlockFirstSubband[1] ? 0 : i < kBlockFirstSubband[2] ? 1 : 2; }

}  // namespace

int64_t quantize_subbands(const quant_params &qp, const QuantTree &q_tree, const float *fip, int width, int16_t *sip,
                          int64_t capacity, Workers &workers)
{
    return quantize_blocks(qp, q_tree, fip, width, sip, capacity, workers, {0, 0, 0}, [](int, int) {});
}

int64_t quantize_blocks(const quant_params &qp, const QuantTree &q_tree, const float *fip, int width, int16_t *sip,
                        int64_t capacity, Workers &workers, const std::array<int, 3> &jobs,
                        const std::function<void(int block, int job)> &then)
{
    const Kernels &k = kernels();
    auto quantize = [&](const Run &run) {
        const int i = run.subband;
        const float q = qp.q[static_cast<size_t>(i)];
        const float h = qp.z[static_cast<size_t>(i)] / 2.0f;
        const quant_region &r = q_tree[static_cast<size_t>(i)];
        for (int row = 0; row < run.rows; ++row) {
            const int64_t at = run.first + int64_t{row} * r.lx;
            const float *src = fip + static_cast<ptrdiff_t>(r.y + run.row + row) * width + r.x;
            k.quantize_run(sip + at, src, r.lx, q, h);
        }
    };
    int64_t total = 0;
    try {
        const int64_t grain = workers.count() > 1 ? kRunSamples : INT64_MAX;
        const std::vector<Run> runs = coded_runs(qp.q, q_tree, grain, total);
        // The subbands of a tree tile the image, so the buffer always has
        // room; a malformed tree stops at its end instead of writing past it.
        size_t fit = runs.size();
        for (size_t j = 0; j < runs.size(); ++j) {
            const Run &run = runs[j];
            if (run.first + int64_t{run.rows} * q_tree[static_cast<size_t>(run.subband)].lx > capacity) {
                fit = j;
                total = run.first;
                break;
            }
        }
        // The jobs in the order they are handed out: each block's runs, then
        // its further jobs, which wait for the block's runs that other
        // threads are still quantizing. Runs come in coefficient order, so
        // the blocks' runs follow one another.
        struct Block {
            size_t first_run = 0;
            int runs = 0, first_job = 0, end_job = 0;
            std::atomic<int> done{0};
        };
        std::array<Block, 3> blocks;
        size_t next_run = 0;
        int job_count = 0;
        for (int b = 0; b < 3; ++b) {
            Block &block = blocks[static_cast<size_t>(b)];
            block.first_run = next_run;
            while (next_run < fit && block_of(runs[next_run].subband) == b)
                ++next_run;
            block.runs = static_cast<int>(next_run - block.first_run);
            block.first_job = job_count;
            job_count += block.runs + jobs[static_cast<size_t>(b)];
            block.end_job = job_count;
        }
        workers.run(job_count, [&](int index, int) {
            int b = 0;
            while (index >= blocks[static_cast<size_t>(b)].end_job)
                ++b;
            Block &block = blocks[static_cast<size_t>(b)];
            const int i = index - block.first_job;
            if (i < block.runs) {
                quantize(runs[block.first_run + static_cast<size_t>(i)]);
                if (block.done.fetch_add(1, std::memory_order_release) + 1 == block.runs)
                    block.done.notify_all();
                return;
            }
            for (int seen; (seen = block.done.load(std::memory_order_acquire)) < block.runs;) {
                block.done.wait(seen, std::memory_order_acquire);
            }
            then(b, i - block.runs);
        });
        return total;
    } catch (const std::bad_alloc &) {
    }
    // No room for the list of runs: subband by subband, row by row, and the
    // further jobs after.
    auto row_by_row = [&] {
        int64_t n = 0;
        for (int i = 0; i < kCodedSubbands; ++i) {
            if (qp.q[static_cast<size_t>(i)] == 0.0f)
                continue;
            const quant_region &r = q_tree[static_cast<size_t>(i)];
            for (int row = 0; row < r.ly; ++row) {
                if (capacity - n < r.lx)
                    return n;
                quantize(Run{i, row, 1, n});
                n += r.lx;
            }
        }
        return n;
    };
    const int64_t n = row_by_row();
    for (int b = 0; b < 3; ++b) {
        for (int j = 0; j < jobs[static_cast<size_t>(b)]; ++j)
            then(b, j);
    }
    return n;
}

int quantize_wsq(quant_params &qp, const QuantTree &q_tree, const float *fip, int width, int height,
                 std::vector<int16_t> &sip, int &qsize)
{
    choose_bins(qp);
    try {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (sip.capacity() < count) {
            std::vector<int16_t>().swap(sip);
            sip.reserve(count);
            advise_huge_pages(sip.data(), count * sizeof(int16_t));
        }
        sip.assign(count, 0);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : quantize_wsq : calloc : sip\n");
        return -90;
    } catch (const std::length_error &) {
        imagelib::diag("ERROR : quantize_wsq : calloc : sip\n");
        return -90;
    }
    Workers alone(1);
    qsize = static_cast<int>(
        quantize_subbands(qp, q_tree, fip, width, sip.data(), static_cast<int64_t>(sip.size()), alone));
    return 0;
}

void block_sizes_wsq(int &qsize1, int &qsize2, int &qsize3, const quant_params &qp, const WaveletTree &w_tree,
                     const QuantTree &q_tree)
{
    auto area = [](long long a, long long b) { return a * b; };
    // The samples of block b's subbands that are not coded.
    auto uncoded = [&](int b) {
        long long s = 0;
        for (int i = kBlockFirstSubband[b]; i < kBlockFirstSubband[b + 1]; ++i)
            if (qp.q[static_cast<size_t>(i)] == 0.0f)
                s += area(q_tree[static_cast<size_t>(i)].lx, q_tree[static_cast<size_t>(i)].ly);
        return s;
    };
    const long long b1 = area(w_tree[14].dx, w_tree[14].dy) - uncoded(0);
    const long long b2 = area(w_tree[5].dy, w_tree[1].dx) + area(w_tree[4].dx, w_tree[4].dy) - uncoded(1);
    const long long b3 = area(w_tree[2].dx, w_tree[2].dy) + area(w_tree[3].dx, w_tree[3].dy) - uncoded(2);
    qsize1 = static_cast<int>(b1);
    qsize2 = static_cast<int>(b2);
    qsize3 = static_cast<int>(b3);
}

namespace {

// One run of the dequantizer: the plain steps (single-precision product,
// double-precision addition of half the zero bin).
void unquantize_plain(float *dst, const int16_t *src, int count, float q, float c, double half_z)
{
    for (int col = 0; col < count; ++col) {
        const int s = src[col];
        if (s == 0) {
            dst[col] = 0.0f;
            continue;
        }
        const float fs = static_cast<float>(s);
        if (s > 0) {
            const float a = q * (fs - c);
            dst[col] = static_cast<float>(static_cast<double>(a) + half_z);
        } else {
            const float a = q * (fs + c);
            dst[col] = static_cast<float>(static_cast<double>(a) - half_z);
        }
    }
}

void fill_rect(float *fip, int width, int x, int y, int lx, int ly)
{
    for (int row = 0; row < ly; ++row)
        std::memset(fip + static_cast<ptrdiff_t>(y + row) * width + x, 0, static_cast<size_t>(lx) * sizeof(float));
}

}  // namespace

void DequantizingWriter::fill_small()
{
    int16_t s[kSmallCount];
    for (int i = 0; i < kSmallCount; ++i)
        s[i] = static_cast<int16_t>(kSmallLow + i);
    if (static_cast<double>(static_cast<float>(half_z_)) == half_z_)
        kernels().unquantize_run(values_ + kSymbolOffset + kSmallLow, s, kSmallCount, q_, c_,
                                 static_cast<float>(half_z_));
    else
        unquantize_plain(values_ + kSymbolOffset + kSmallLow, s, kSmallCount, q_, c_, half_z_);
}

void clear_uncoded(float *fip, const QuantTable &dqt, const QuantTree &q_tree, int width, int subbands)
{
    for (int i = 0; i < subbands; ++i) {
        const quant_region &r = q_tree[static_cast<size_t>(i)];
        if (dqt.q[static_cast<size_t>(i)] == 0.0f)
            fill_rect(fip, width, r.x, r.y, r.lx, r.ly);
    }
}

int quantization_table_defined(const QuantTable &dqt)
{
    if (dqt.defined)
        return 0;
    imagelib::diag("ERROR: unquantize : quantization table parameters not defined!\n");
    return -92;
}

int unquantize_into(float *fip, const QuantTable &dqt, const QuantTree &q_tree, std::span<const int16_t> sip, int width,
                    Workers &workers, int subbands)
{
    if (int s = quantization_table_defined(dqt); s != 0)
        return s;
    clear_uncoded(fip, dqt, q_tree, width, subbands);

    const Kernels &k = kernels();
    const float c = dqt.center;
    const int64_t available = static_cast<int64_t>(sip.size());
    auto dequantize = [&](const Run &run) {
        const int i = run.subband;
        const float q = dqt.q[static_cast<size_t>(i)];
        const double half_z = static_cast<double>(dqt.z[static_cast<size_t>(i)]) / 2.0;
        const bool single = static_cast<double>(static_cast<float>(half_z)) == half_z;
        const quant_region &r = q_tree[static_cast<size_t>(i)];
        for (int row = 0; row < run.rows; ++row) {
            const int64_t at = run.first + int64_t{row} * r.lx;
            float *dst = fip + static_cast<ptrdiff_t>(r.y + run.row + row) * width + r.x;
            // Coefficients the input does not reach count as 0.
            const int have = static_cast<int>(std::clamp<int64_t>(available - at, 0, r.lx));
            if (single)
                k.unquantize_run(dst, sip.data() + at, have, q, c, static_cast<float>(half_z));
            else
                unquantize_plain(dst, sip.data() + at, have, q, c, half_z);
            if (have < r.lx)
                std::memset(dst + have, 0, static_cast<size_t>(r.lx - have) * sizeof(float));
        }
    };
    try {
        int64_t total = 0;
        const int64_t grain = workers.count() > 1 ? kRunSamples : INT64_MAX;
        const std::vector<Run> runs = coded_runs(dqt.q, q_tree, grain, total, subbands);
        workers.run(static_cast<int>(runs.size()), [&](int j, int) { dequantize(runs[static_cast<size_t>(j)]); });
        return 0;
    } catch (const std::bad_alloc &) {
    }
    // No room for the list of runs: subband by subband, row by row.
    int64_t n = 0;
    for (int i = 0; i < subbands; ++i) {
        if (dqt.q[static_cast<size_t>(i)] == 0.0f)
            continue;
        const quant_region &r = q_tree[static_cast<size_t>(i)];
        for (int row = 0; row < r.ly; ++row, n += r.lx)
            dequantize(Run{i, row, 1, n});
    }
    return 0;
}

int unquantize(std::vector<float> &fip, const QuantTable &dqt, const QuantTree &q_tree, std::span<const int16_t> sip,
               int width, int height)
{
    try {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (fip.capacity() < n) {
            // Allocate untouched, advise, then fill.
            std::vector<float>().swap(fip);
            fip.reserve(n);
            advise_huge_pages(fip.data(), n * sizeof(float));
        }
        fip.assign(n, 0.0f);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : unquantize : calloc : fip\n");
        return -91;
    } catch (const std::length_error &) {
        imagelib::diag("ERROR : unquantize : calloc : fip\n");
        return -91;
    }
    if (int s = quantization_table_defined(dqt); s != 0)
        return s;
    const float c = dqt.center;
    size_t n = 0;
    for (int i = 0; i < kCodedSubbands; ++i) {
        const float q = dqt.q[static_cast<size_t>(i)];
        if (q == 0.0f)
            continue;
        const double half_z = static_cast<double>(dqt.z[static_cast<size_t>(i)]) / 2.0;
        const quant_region &r = q_tree[static_cast<size_t>(i)];
        for (int row = 0; row < r.ly; ++row) {
            float *dst = fip.data() + static_cast<ptrdiff_t>(r.y + row) * width + r.x;
            if (n >= sip.size())
                return 0;  // the rest stays 0
            const int have = static_cast<int>(std::min<size_t>(sip.size() - n, r.lx));
            unquantize_plain(dst, sip.data() + n, have, q, c, half_z);
            n += static_cast<size_t>(have);
        }
    }
    return 0;
}

}  // namespace wsq
