// The WSQ wavelet transform: the two subband trees of an image, the
// conversion between 8-bit pixels and the float image, and the forward and
// inverse 2-D transforms built from 1-D analysis and synthesis of lines.
//
// Float image: width x height single-precision values, row-major, rows top to
// bottom. The forward transform writes its 64 subbands into that same array;
// the subband rectangles (quant_region) are in its coordinates. Subbands 0 to
// 59 are coded; 60 to 63 (the bottom-right quadrant of the first split) never
// are.
//
// All image arithmetic is single precision except where a comment says double;
// the summation order of every output sample is fixed, so results are the same
// bits on every build (the library is compiled with -ffp-contract=off).
//
// Statuses: 0 on success, a negative value after one diagnostic line (diag.h):
//   -94 "ERROR : wsq_decompose : malloc : fdata1"      (no workspace)
//   -95 "ERROR: wsq_reconstruct : Lopass filter coefficients not defined"
//   -96 "ERROR: wsq_reconstruct : Hipass filter coefficients not defined"
//   -97 "ERROR : wsq_reconstruct : malloc : fdata1"    (no workspace)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "diag.h"
#include "wsq/tables.h"

namespace wsq {

class Workers;

constexpr int kWaveletNodes = 20;
constexpr int kSubbands = 64;       // entries of the subband table
constexpr int kCodedSubbands = 60;  // subbands 0..59 carry coefficients

// One filtering step of the decomposition: the rectangle (x, y, dx, dy) is
// filtered along its rows, then its columns. ir / ic = 1 when that pass stores
// the highpass half before the lowpass half.
struct wavelet_node {
    int x = 0;
    int y = 0;
    int dx = 0;
    int dy = 0;
    int ir = 0;
    int ic = 0;
};

// The rectangle of one subband. Widths and heights fit 16 bits (the frame
// header's limit); products of them need a wider type.
struct quant_region {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t lx = 0;
    uint16_t ly = 0;
};

using WaveletTree = std::array<wavelet_node, kWaveletNodes>;
using QuantTree = std::array<quant_region, kSubbands>;

// Both trees of one image, built for every encode and decode.
struct SubbandTrees {
    WaveletTree w_tree{};
    QuantTree q_tree{};
};

// The line filters use 16-wide vectors where the processor has AVX-512, 8-wide
// ones where it has AVX2 and 4-wide ones otherwise; all give the same bits
// (kernels.h). Tests switch the wide ones off to check the other path (not
// thread-safe; call before transforming).
void use_wide_vectors(bool enable);

// Images of this many pixels and more go through the first four nodes of the
// forward transform in one pass from the pixels, and through the last four of
// the inverse one in one pass to the pixels, when the workspace has rings for
// it (TransformWork::allocate with Pixels::from or Pixels::to): that saves
// most of the memory traffic of a float image larger than the caches, and
// costs a little more work per row than it saves on smaller ones. Images of
// four times as many pixels also go through the next eight nodes in one pass
// (a second level, node 1 waiting in the scratch area between the levels).
// Same bits either way.
inline constexpr int64_t kFusedPixels = int64_t{1} << 21;

// Test hook: the fused passes from `pixels` up (the second level from four
// times as many) instead of kFusedPixels (0 restores it). Process-wide; not
// thread-safe.
void set_fused_pixels_for_testing(int64_t pixels);

// Large float images are faster on huge pages: fewer page faults when they are
// first touched. advise_huge_pages asks for them on the whole huge pages inside
// a freshly allocated, not yet touched block (a hint; never fails).
constexpr size_t kHugePage = size_t{2} << 20;
void advise_huge_pages(void *p, size_t bytes);

// Fills the 20 filtering steps and the 64 subband rectangles for an image of
// width x height (each 1..65535). Cannot fail.
void build_subband_trees(SubbandTrees &trees, int width, int height);

// Pixels to floats: m_shift is the mean (double sum, rounded to single),
// r_scale the larger distance of the extremes from it over 128 (1.0 for a
// uniform image); each float is (pixel - m_shift) / r_scale. `fip` holds
// num_pix values. Always returns 0.
int conv_img_2_flt(float *fip, float *m_shift, float *r_scale, const uint8_t *data, int num_pix);

// The first half of conv_img_2_flt: m_shift and r_scale of the pixels, from
// the pixels or from their sum, smallest and largest value (pixel_sums gives
// those for a run of pixels; runs combine by adding sums and taking extremes,
// with lo starting at 255 and hi at 0).
void pixel_shift_and_scale(const uint8_t *data, int num_pix, float *m_shift, float *r_scale);
void pixel_shift_and_scale(uint64_t total, int lo, int hi, int64_t num_pix, float *m_shift, float *r_scale);
void pixel_sums(const uint8_t *data, int num_pix, uint64_t &total, int &lo, int &hi);

// Floats back to pixels: f * r_scale + m_shift + 0.5, clamped to 0..255 and
// truncated. `data` holds width x height bytes.
void conv_flt_2_img(uint8_t *data, const float *img, int width, int height, float m_shift, float r_scale);

// Forward transform in place over the 20 nodes in order, with the analysis
// highpass h1 (7 taps) and lowpass h0 (9 taps), on the calling thread. Needs
// besides the image a workspace of a few lines and a strip of columns
// (TransformWork); returns 0 or -94 when it cannot have one.
int wsq_decompose(float *fdata, int width, int height, const WaveletTree &w_tree, std::span<const float> hifilt,
                  std::span<const float> lofilt);

// Inverse transform in place over the nodes 19..0, with the synthesis filters
// of the stream's transform table, on the calling thread. Returns 0, -95, -96
// or -97 (no workspace).
int wsq_reconstruct(float *fdata, int width, int height, const WaveletTree &w_tree, const TransformTable &dtt);

// Where a transform's pixels are: nowhere (the float image only), the input of
// a forward transform, or the output of an inverse one.
enum class Pixels { none, from, to };

// The workspaces of one transform, one per thread: a few lines each, rings of
// rows for the passes that read or write the pixels, and a strip of columns
// (about 1 MiB, or 64 columns of the image height, at most the image) when a
// step needs one.
class TransformWork {
public:
    TransformWork();
    ~TransformWork();
    // For an image of width x height, filters of up to max_filter taps,
    // `threads` threads and the transform's `pixels`; false when memory is
    // short. The workspaces are cut from `memory` (memory_bytes bytes the
    // caller does not touch while the workspace lives) as far as it goes,
    // from the heap after. The steps are those of `tree` when given (a part
    // of an image's tree, its other nodes empty), else of the image's own.
    bool allocate(int width, int height, size_t max_filter, int threads, Pixels pixels = Pixels::none,
                  void *memory = nullptr, size_t memory_bytes = 0, const WaveletTree *tree = nullptr);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The largest rectangle of the steps after the first (the floats a scratch
// area needs to spare them all their strip copies).
size_t largest_later_step(const WaveletTree &w_tree);

// 0 when the transform table has both synthesis filters, else -95 or -96
// after its line (the check wsq_reconstruct starts with).
int synthesis_filters_defined(const TransformTable &dtt);

// The transforms shared among the threads of `workers`, with a workspace
// allocated for as many threads. decompose_image reads the rows of the first
// step from `pixels` when given (converted with shift and scale as
// conv_img_2_flt does; fdata need not be filled then); reconstruct_image
// writes the rows of its last step to `pixels` when given (as conv_flt_2_img
// does; fdata is then left unfinished). A scratch area of scratch_floats
// floats, when given, spares the strip copies of the steps whose rectangles
// fit in it (a quarter of the image takes all but the first), and holds node
// 1 between the two fused levels of a large image; its content is lost.
// Steps that copy strips have the workspace make them first: 0, or -1
// when there is no memory for them (the work is then unfinished).
//
// The last quadrant of the first split (subbands 60 to 63, below node 2 and
// beside node 3) is never coded. With `uncoded` false the codec says so:
// decompose_image need not form it (it may be left as it was), and
// reconstruct_image takes it as all zero whatever fdata holds there (it may
// clear it, or read zeros from elsewhere).
int decompose_image(float *fdata, int width, int height, const WaveletTree &w_tree, std::span<const float> hifilt,
                    std::span<const float> lofilt, TransformWork &work, Workers &workers,
                    const uint8_t *pixels = nullptr, float shift = 0.0f, float scale = 1.0f, float *scratch = nullptr,
                    size_t scratch_floats = 0, bool uncoded = true);
int reconstruct_image(float *fdata, int width, int height, const WaveletTree &w_tree, const TransformTable &dtt,
                      TransformWork &work, Workers &workers, uint8_t *pixels = nullptr, float m_shift = 0.0f,
                      float r_scale = 1.0f, float *scratch = nullptr, size_t scratch_floats = 0, bool uncoded = true);

// Analyses `lines` lines of `len` samples each. Line l starts at
// src[l * line_stride] and its samples are `sample_stride` apart; the result
// goes to the same positions of dst (dst and src must not overlap). Each
// output line holds ceil(len / 2) lowpass values then floor(len / 2) highpass
// values, or highpass first when `inv` is 1. hifilt and lofilt must have odd
// lengths (the encoder's 7 and 9 taps).
void analyze_lines(float *dst, const float *src, int lines, int len, int line_stride, int sample_stride,
                   std::span<const float> hifilt, std::span<const float> lofilt, int inv);

// The inverse of analyze_lines with the synthesis filters hifilt (g1) and
// lofilt (g0) of a transform table, odd or even lengths. Same addressing; dst
// and src must not overlap.
void synthesize_lines(float *dst, const float *src, int lines, int len, int line_stride, int sample_stride,
                      std::span<const float> hifilt, std::span<const float> lofilt, int inv);

}  // namespace wsq
