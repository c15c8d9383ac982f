// Subband variances, the encoder's bit allocation and quantization, the
// grouping of coefficients into the three coded blocks, and the decoder's
// dequantization.
//
// Coefficient order: subbands 0..59 in index order, rows top to bottom and
// columns left to right inside each; a subband with bin width 0 contributes
// nothing. Block 1 holds subbands 0..18, block 2 19..51, block 3 52..59.
//
// Statuses: 0 on success, a negative value after one diagnostic line (diag.h):
//   -90 "ERROR : quantize_wsq : calloc : sip"           (no coefficient buffer)
//   -91 "ERROR : unquantize : calloc : fip"             (no float image)
//   -92 "ERROR: unquantize : quantization table parameters not defined!"
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "diag.h"
#include "wsq/tables.h"
#include "wsq/transform.h"

namespace wsq {

// The first subband of each coded block, and the end of the last.
inline constexpr int kBlockFirstSubband[4] = {0, 19, 52, kCodedSubbands};

class Workers;

// The encoder's quantizer: r is the requested bit rate in bits per pixel; q
// and z are the bin and zero-bin widths of each subband. Only 0..59 are used.
struct quant_params {
    float r = 0.0f;
    std::array<float, kSubbands> q{};
    std::array<float, kSubbands> z{};
    std::array<float, kSubbands> variance{};
};

// Sets variance[0..59] of the transformed image `fip` (row length `width`):
// central rectangles first for subbands 0..3, then full rectangles for all
// when their sum is below 20000, central ones otherwise. A rectangle of 0 or
// 1 samples gives NaN (never coded). Cannot fail.
void subband_variances(quant_params &qp, const QuantTree &q_tree, const float *fip, int width);
// The same, the subbands shared among the threads of `workers`.
void subband_variances(quant_params &qp, const QuantTree &q_tree, const float *fip, int width, Workers &workers);

// Chooses q and z from r and the variances, then quantizes the subbands of
// `fip` into `sip` (resized to width x height, zero-filled); `qsize` receives
// the number of coefficients stored. Returns 0 or -90.
int quantize_wsq(quant_params &qp, const QuantTree &q_tree, const float *fip, int width, int height,
                 std::vector<int16_t> &sip, int &qsize);

// The two halves of quantize_wsq: choose_bins sets q and z from r and the
// variances; quantize_subbands quantizes the coded subbands of `fip` into
// sip[0 .. capacity), shared among the threads of `workers` (subbands and
// rows are independent), and gives the number of coefficients stored.
void choose_bins(quant_params &qp);
int64_t quantize_subbands(const quant_params &qp, const QuantTree &q_tree, const float *fip, int width, int16_t *sip,
                          int64_t capacity, Workers &workers);

// quantize_subbands with more work for each block: once every run of block b
// (0 to 2) is quantized, then(b, j) is called for j in [0, jobs[b]), on
// whichever threads are free, while the blocks after it are still being
// quantized. Every call has returned when it returns. `then` must not throw.
int64_t quantize_blocks(const quant_params &qp, const QuantTree &q_tree, const float *fip, int width, int16_t *sip,
                        int64_t capacity, Workers &workers, const std::array<int, 3> &jobs,
                        const std::function<void(int block, int job)> &then);

// The number of coefficients in each of the three blocks. Cannot fail.
void block_sizes_wsq(int &qsize1, int &qsize2, int &qsize3, const quant_params &qp, const WaveletTree &w_tree,
                     const QuantTree &q_tree);

// Decoder: a new zero-filled float image `fip` of width x height with every
// coded subband rebuilt from the coefficients `sip` (decoder order) and the
// stream's quantization table. Reads at most sip.size() values (missing ones
// count as 0). Returns 0, -91 or -92.
int unquantize(std::vector<float> &fip, const QuantTable &dqt, const QuantTree &q_tree, std::span<const int16_t> sip,
               int width, int height);

// 0 when the quantization table is defined, else -92 after its line (the
// check the dequantizer starts with).
int quantization_table_defined(const QuantTable &dqt);

// The same values written into `fip` (floats, rows `width` apart, any content
// on entry; every one but the uncoded quadrant's, subbands 60 to 63, is
// written, so it needs no clearing: the inverse transform takes that quadrant
// as zero), shared among the threads of `workers`. Only the first
// `subbands` subbands when fewer (a reduced decode: they lie in the top-left
// corner, so `fip` may be that corner alone, rows `width` apart). Returns 0
// or -92.
int unquantize_into(float *fip, const QuantTable &dqt, const QuantTree &q_tree, std::span<const int16_t> sip, int width,
                    Workers &workers, int subbands = kCodedSubbands);

// Dequantized coefficients written straight into the float image, in the
// coefficients' order (coded subbands, rows, columns) from the start of
// subband `first` on: the values unquantize gives the same coefficients. The
// caller hands over no more coefficients than the coded subbands from
// `first` on hold. With `cleared`, the image is known to hold zeros (+0.0)
// already, and zeros only move on.
class DequantizingWriter {
public:
    DequantizingWriter(float *fip, int width, const QuantTable &dqt, const QuantTree &q_tree, int first,
                       bool cleared = false)
        : fip_(fip), width_(width), dqt_(dqt), q_tree_(q_tree), subband_(first - 1), cleared_(cleared)
    {
        next_subband();
    }

    void zeros(int64_t count)
    {
        if (cleared_) {
            skip(count);
            return;
        }
        if (count <= kShortRun && left_ > kShortRun) {
            // A short run inside a row: a fixed-size clear (what lies beyond
            // the run in the row is written again later, in order).
            std::memset(dst_, 0, kShortRun * sizeof(float));
            dst_ += count;
            left_ -= static_cast<int>(count);
            return;
        }
        while (count > 0 && dst_) {
            const int64_t m = std::min<int64_t>(count, left_);
            std::memset(dst_, 0, static_cast<size_t>(m) * sizeof(float));
            dst_ += m;
            left_ -= static_cast<int>(m);
            count -= m;
            if (left_ == 0)
                next_row();
        }
    }

    // Symbol `symbol` of the block alphabet when it is a zero run of 1 to 100
    // (steps its length) or a coefficient of -73 to 74 (steps 1), with
    // `cleared` only: one store and one move either way (a run stores a zero
    // where a zero is), so the decoder need not tell the two apart.
    void step(int symbol, int steps)
    {
        if (!dst_)
            return;
        *dst_ = values_[symbol];
        if (steps < left_) {
            dst_ += steps;
            left_ -= steps;
            return;
        }
        skip(steps);
    }

    // The current row for a caller's own loop over step(): row_left()
    // values from row_at() on (null past the last coded subband), the value
    // step() stores for each symbol, and where the caller left the row
    // (inside it: left > 0).
    float *row_at() const { return dst_; }
    int row_left() const { return left_; }
    const float *symbol_values() const { return values_; }
    void row_moved(float *dst, int left)
    {
        dst_ = dst;
        left_ = left;
    }

    void value(int s)
    {
        if (!dst_)
            return;
        const float fs = static_cast<float>(s);
        if (s == 0) {
            *dst_ = 0.0f;
        } else if (s > 0) {
            const float a = q_ * (fs - c_);
            *dst_ = static_cast<float>(static_cast<double>(a) + half_z_);
        } else {
            const float a = q_ * (fs + c_);
            *dst_ = static_cast<float>(static_cast<double>(a) - half_z_);
        }
        ++dst_;
        if (--left_ == 0)
            next_row();
    }

private:
    static constexpr int kShortRun = 16;

    void skip(int64_t count)
    {
        while (count > 0 && dst_) {
            if (count < left_) {
                dst_ += count;
                left_ -= static_cast<int>(count);
                return;
            }
            count -= left_;
            next_row();
        }
    }
    static constexpr int kSmallLow = -73;
    static constexpr int kSmallCount = 148;    // -73 .. 74
    static constexpr int kSymbolOffset = 180;  // symbol of the coefficient 0

    // The values of the small coefficients in the current subband.
    void fill_small();

    void next_row()
    {
        if (++row_ < q_tree_[static_cast<size_t>(subband_)].ly) {
            start_row();
            return;
        }
        next_subband();
    }
    void next_subband()
    {
        dst_ = nullptr;
        while (++subband_ < kCodedSubbands) {
            const quant_region &r = q_tree_[static_cast<size_t>(subband_)];
            q_ = dqt_.q[static_cast<size_t>(subband_)];
            if (q_ == 0.0f || r.lx == 0 || r.ly == 0)
                continue;
            c_ = dqt_.center;
            half_z_ = static_cast<double>(dqt_.z[static_cast<size_t>(subband_)]) / 2.0;
            fill_small();
            row_ = 0;
            start_row();
            return;
        }
    }
    void start_row()
    {
        const quant_region &r = q_tree_[static_cast<size_t>(subband_)];
        dst_ = fip_ + static_cast<ptrdiff_t>(r.y + row_) * width_ + r.x;
        left_ = r.lx;
    }

    float *fip_;
    int width_;
    const QuantTable &dqt_;
    const QuantTree &q_tree_;
    int subband_;
    bool cleared_;
    int row_ = 0;
    float *dst_ = nullptr;  // null past the last coded subband
    int left_ = 0;          // values left in the current row
    float q_ = 0.0f, c_ = 0.0f;
    double half_z_ = 0.0;
    // By symbol: the small coefficients' values in the current subband
    // (symbols 107 to 254), else +0.0.
    float values_[256] = {};
};

// The coded subbands with bin width 0 set to 0 (the rest of unquantize_into),
// of the first `subbands`.
void clear_uncoded(float *fip, const QuantTable &dqt, const QuantTree &q_tree, int width,
                   int subbands = kCodedSubbands);

}  // namespace wsq
