// The codec's inner loops on wide registers: line filtering, splitting and
// merging the even and odd samples of a line, the conversions between pixels
// and floats, and quantization and dequantization of a run of coefficients.
//
// Three forms exist: 4 floats at a time with the instructions every x86-64
// processor has, 8 with AVX2 and 16 with AVX-512, chosen once at run time by
// what the processor offers. The WebAssembly build has one form, 4 floats at
// a time on WebAssembly SIMD. Each output is computed with the same
// single-precision operations in the same order in every form (no fused
// multiply-add), so they give the same bits; tests force each form in turn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wsq {

struct Kernels {
    int lanes;  // floats per vector: 4, 8 or 16

    // out[j] = 0 + c[0] * p[0][j] + ... + c[ntaps - 1] * p[ntaps - 1][j],
    // added left to right, for j < count; out overlaps no input.
    void (*combine)(float *out, const float *const *p, const float *c, int ntaps, int count);
    // The same for many outputs with the same coefficients: output o goes to
    // dst + dst_off[o], its tap k reads src + src_off[o * ntaps + k]
    // (ntaps <= 510).
    void (*combine_many)(float *dst, const int32_t *dst_off, const float *src, const int32_t *src_off, const float *c,
                         int ntaps, int outputs, int count);
    // even[j] = src[2j], odd[j] = src[2j + 1] for j < pairs.
    void (*deinterleave)(float *even, float *odd, const float *src, int pairs);
    // dst[2j] = even[j], dst[2j + 1] = odd[j] for j < pairs.
    void (*interleave)(float *dst, const float *even, const float *odd, int pairs);
    // even[j] and odd[j] from the pixels src[2j] and src[2j + 1] as
    // pixels_to_floats converts them, for j < pairs.
    void (*split_pixels)(float *even, float *odd, const uint8_t *src, int pairs, float shift, float scale);
    // dst[2j] and dst[2j + 1] from even[j] and odd[j] as floats_to_pixels
    // converts them, for j < pairs.
    void (*interleave_pixels)(uint8_t *dst, const float *even, const float *odd, int pairs, float m_shift,
                              float r_scale);
    // dst[2j] = combine's sum j of the ne taps e / ce and dst[2j + 1] that
    // of the no taps o / co, j < pairs, and with last_even dst[2 pairs] =
    // sum pairs of e / ce; or, with pixels (dst unused), pixels[...] from
    // them as floats_to_pixels converts them. False, with nothing written,
    // for tap counts it has no form for (it has 9 and 7, 7 and 9).
    bool (*combine_pairs)(float *dst, uint8_t *pixels, const float *const *e, const float *ce, int ne,
                          const float *const *o, const float *co, int no, int pairs, bool last_even, float m_shift,
                          float r_scale);
    // The sum, smallest and largest of n pixels, added to total and folded
    // into lo and hi.
    void (*pixel_sums)(const uint8_t *p, int n, uint64_t &total, int &lo, int &hi);
    // dst[i] = (src[i] - shift) / scale.
    void (*pixels_to_floats)(float *dst, const uint8_t *src, int count, float shift, float scale);
    // dst[i] = src[i] * r_scale + m_shift + 0.5 held to 0..255 and truncated
    // (not-a-number gives 0).
    void (*floats_to_pixels)(uint8_t *dst, const float *src, int count, float m_shift, float r_scale);
    // The quantizer of one run with bin width q and half zero bin h.
    void (*quantize_run)(int16_t *dst, const float *src, int count, float q, float h);
    // The dequantizer of one run with bin width q, bin centre c and half zero
    // bin hz, which must be a single-precision value.
    void (*unquantize_run)(float *dst, const int16_t *src, int count, float q, float c, float hz);
};

// The kernels in use: the widest the processor has unless a test chose.
const Kernels &kernels();

// Chooses the form with `lanes` floats per vector (4, 8 or 16; 0 for the
// widest available) when the processor has it; returns the lanes in use.
// Not thread-safe: call before coding. For tests and benchmarks.
int set_vector_lanes(int lanes);
bool vector_lanes_available(int lanes);

}  // namespace wsq
