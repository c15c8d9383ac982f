// Subband variances, the encoder's bit allocation and quantization, the
// grouping of coefficients into the three coded blocks, and the decoder's
// dequantization.
//
// Coefficient order: subbands 0..59 in index order, rows top to bottom and
// columns left to right inside each; a subband with bin width 0 contributes
// nothing. Block 1 holds subbands 0..18, block 2 19..51, block 3 52..59.
//
// Statuses: 0 on success, a negative value after one stderr line:
//   -90 "ERROR : quantize_wsq : calloc : sip"           (no coefficient buffer)
//   -91 "ERROR : unquantize : calloc : fip"             (no float image)
//   -92 "ERROR: unquantize : quantization table parameters not defined!"
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "wsq/tables.h"
#include "wsq/transform.h"

namespace wsq {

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
void subband_variances(quant_params &qp, const QuantTree &q_tree, const float *fip, int width,
                       Workers &workers);

// Chooses q and z from r and the variances, then quantizes the subbands of
// `fip` into `sip` (resized to width x height, zero-filled); `qsize` receives
// the number of coefficients stored. Returns 0 or -90.
int quantize_wsq(quant_params &qp, const QuantTree &q_tree, const float *fip, int width,
                 int height, std::vector<int16_t> &sip, int &qsize);

// The two halves of quantize_wsq: choose_bins sets q and z from r and the
// variances; quantize_subbands quantizes the coded subbands of `fip` into
// sip[0 .. capacity), shared among the threads of `workers` (subbands and
// rows are independent), and gives the number of coefficients stored.
void choose_bins(quant_params &qp);
int64_t quantize_subbands(const quant_params &qp, const QuantTree &q_tree, const float *fip, int width,
                          int16_t *sip, int64_t capacity, Workers &workers);

// The number of coefficients in each of the three blocks. Cannot fail.
void block_sizes_wsq(int &qsize1, int &qsize2, int &qsize3, const quant_params &qp,
                     const WaveletTree &w_tree, const QuantTree &q_tree);

// Decoder: a new zero-filled float image `fip` of width x height with every
// coded subband rebuilt from the coefficients `sip` (decoder order) and the
// stream's quantization table. Reads at most sip.size() values (missing ones
// count as 0). Returns 0, -91 or -92.
int unquantize(std::vector<float> &fip, const QuantTable &dqt, const QuantTree &q_tree,
               std::span<const int16_t> sip, int width, int height);

// The same values written into `fip` (width x height floats, any content on
// entry; every one is written, so it needs no clearing), shared among the
// threads of `workers`. Returns 0 or -92.
int unquantize_into(float *fip, const QuantTable &dqt, const QuantTree &q_tree, const WaveletTree &w_tree,
                    std::span<const int16_t> sip, int width, int height, Workers &workers);

}  // namespace wsq
