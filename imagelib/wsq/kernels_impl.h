// The vector kernels of the codec, written once for any vector width.
//
// kernels.cpp includes this file three times, each time inside its own
// namespace and for its own instruction set: 4 lanes with the baseline x86-64
// instructions, 8 lanes with AVX2 and 16 lanes with AVX-512. No include guard
// on purpose. LANES is the number of floats in a vector; KERNEL (a function
// attribute) names the instruction set. The WebAssembly build includes it
// once, 4 lanes on WebAssembly SIMD (LUMORA_WASM_SIMD): the generic vector
// code is the same, the few instruction-specific helpers below have a
// WebAssembly form that gives the same values, and so do a few loops whose
// generic form the engines compile badly (the filter sums, the conversions
// between floats and integers). The WebAssembly engines schedule and
// allocate registers far more simply than GCC: what the module says, in its
// order, is what runs.
//
// Every kernel computes each output with exactly the operations of its plain
// scalar form, in the same order (single-precision multiply, then add: the
// library is built with -ffp-contract=off, so no fused multiply-add), so all
// three widths give the same bits. Loads and stores are unaligned.

typedef float vf __attribute__((vector_size(LANES * 4)));
typedef int32_t vi __attribute__((vector_size(LANES * 4)));

KERNEL inline __attribute__((always_inline)) vf load(const float *p)
{
    vf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
KERNEL inline __attribute__((always_inline)) void store(float *p, vf v) { std::memcpy(p, &v, sizeof v); }
// x in every lane (x - 0 is x, negative zero included: one broadcast).
KERNEL inline __attribute__((always_inline)) vf splat(float x) { return x - vf{}; }

// Widening and narrowing of integer lanes, and the test of a lane mask. The
// compiler's generic vector conversions take these one lane at a time, so
// they are spelled out per instruction set.
#if defined(LUMORA_WASM_SIMD)
KERNEL inline __attribute__((always_inline)) vi widen_bytes(const uint8_t *p)
{
    return (vi)wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(wasm_v128_load32_zero(p)));
}
KERNEL inline __attribute__((always_inline)) vi widen_shorts(const int16_t *p) { return (vi)wasm_i32x4_load16x4(p); }
KERNEL inline __attribute__((always_inline)) void narrow_shorts(int16_t *p, vi v)
{
    wasm_v128_store64_lane(p, wasm_i16x8_narrow_i32x4((v128_t)v, (v128_t)v), 0);
}
KERNEL inline __attribute__((always_inline)) bool all_set(vi m) { return wasm_i32x4_all_true((v128_t)m); }
#elif LANES == 4
// LANES bytes, zero-extended.
KERNEL inline __attribute__((always_inline)) vi widen_bytes(const uint8_t *p)
{
    int32_t w;
    std::memcpy(&w, p, sizeof w);
    const __m128i zero = _mm_setzero_si128();
    return (vi)_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), zero), zero);
}
// Lanes holding 0..255, stored as bytes.
KERNEL inline __attribute__((always_inline)) void narrow_bytes(uint8_t *p, vi v)
{
    const __m128i w = _mm_packs_epi32((__m128i)v, (__m128i)v);
    const int32_t b = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    std::memcpy(p, &b, sizeof b);
}
// LANES 16-bit values, sign-extended.
KERNEL inline __attribute__((always_inline)) vi widen_shorts(const int16_t *p)
{
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    return (vi)_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
}
// Lanes holding 16-bit values, stored as such.
KERNEL inline __attribute__((always_inline)) void narrow_shorts(int16_t *p, vi v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi32((__m128i)v, (__m128i)v));
}
// True when every lane of the mask (0 or all ones) is set.
KERNEL inline __attribute__((always_inline)) bool all_set(vi m)
{
    return _mm_movemask_ps(_mm_castsi128_ps((__m128i)m)) == 0xF;
}
// Lanes holding 0..65535, stored as unsigned 16-bit values (moved into the
// signed range for the signed pack, and back).
KERNEL inline __attribute__((always_inline)) void narrow_u16(uint16_t *p, vi v)
{
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i w = _mm_packs_epi32(_mm_sub_epi32((__m128i)v, bias), _mm_sub_epi32((__m128i)v, bias));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_xor_si128(w, _mm_set1_epi16(-32768)));
}
#elif LANES == 8
KERNEL inline __attribute__((always_inline)) vi widen_bytes(const uint8_t *p)
{
    return (vi)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
KERNEL inline __attribute__((always_inline)) void narrow_bytes(uint8_t *p, vi v)
{
    const __m256i x = (__m256i)v;
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(w, w));
}
KERNEL inline __attribute__((always_inline)) vi widen_shorts(const int16_t *p)
{
    return (vi)_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
KERNEL inline __attribute__((always_inline)) void narrow_shorts(int16_t *p, vi v)
{
    const __m256i x = (__m256i)v;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}
KERNEL inline __attribute__((always_inline)) bool all_set(vi m)
{
    return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m)) == 0xFF;
}
KERNEL inline __attribute__((always_inline)) void narrow_u16(uint16_t *p, vi v)
{
    const __m256i x = (__m256i)v;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}
#else
KERNEL inline __attribute__((always_inline)) vi widen_bytes(const uint8_t *p)
{
    return (vi)_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
KERNEL inline __attribute__((always_inline)) void narrow_bytes(uint8_t *p, vi v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_cvtepi32_epi8((__m512i)v));
}
KERNEL inline __attribute__((always_inline)) vi widen_shorts(const int16_t *p)
{
    return (vi)_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}
KERNEL inline __attribute__((always_inline)) void narrow_shorts(int16_t *p, vi v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtepi32_epi16((__m512i)v));
}
KERNEL inline __attribute__((always_inline)) bool all_set(vi m)
{
    return _mm512_test_epi32_mask((__m512i)m, (__m512i)m) == 0xFFFF;
}
KERNEL inline __attribute__((always_inline)) void narrow_u16(uint16_t *p, vi v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtepi32_epi16((__m512i)v));
}
#endif

// LANES pixels and LANES 16-bit values as floats. LLVM narrows the
// conversion of a widened value back to one from 8 or 16 bits, which
// WebAssembly SIMD lacks, and converts lane by lane; there the float comes
// from its bits instead: 2^23 + n (n < 2^22 in magnitude, or 1.5 * 2^23 + n)
// has n in its low bits, and subtracting the constant leaves n exactly.
KERNEL inline __attribute__((always_inline)) vf byte_floats(const uint8_t *p)
{
#if defined(LUMORA_WASM_SIMD)
    return (vf)(widen_bytes(p) | 0x4B000000) - splat(8388608.0f);
#else
    return __builtin_convertvector(widen_bytes(p), vf);
#endif
}
#if defined(LUMORA_WASM_SIMD)
KERNEL inline __attribute__((always_inline)) vf short_floats(vi s) { return (vf)(s + 0x4B400000) - splat(12582912.0f); }
#endif

// ---------------------------------------------------------------------------
// out[j] = 0 + c[0] * p[0][j] + c[1] * p[1][j] + ... (left to right), j < count.
// out must not overlap any p[k][0 .. count).

// out[j] for j < count from the tap rows q[0..N) and the coefficients, both
// as scalars (c) and in every lane (cv).
template <int N>
KERNEL inline __attribute__((always_inline)) void combine_body(float *out, const float *const *q, const vf *cv,
                                                               const float *c, int count)
{
    const vf zero = splat(0.0f);
    int j = 0;
#if defined(LUMORA_WASM_SIMD)
    // Each vector's whole sum, then its store: the WebAssembly engine keeps
    // the loads in the module's order and does not reorder them itself, so
    // four sums taken tap by tap would load every tap row first and spill
    // most of them to the stack; one sum at a time needs only its
    // accumulator beside the coefficients, and the processor overlaps the
    // four.
    for (; j + 4 * LANES <= count; j += 4 * LANES) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            vf a = zero;
#pragma GCC unroll 16
            for (int k = 0; k < N; ++k)
                a += cv[k] * load(q[k] + j + i * LANES);
            store(out + j + i * LANES, a);
        }
    }
#else
    for (; j + 4 * LANES <= count; j += 4 * LANES) {
        vf a0 = zero, a1 = zero, a2 = zero, a3 = zero;
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k) {
            a0 += cv[k] * load(q[k] + j);
            a1 += cv[k] * load(q[k] + j + LANES);
            a2 += cv[k] * load(q[k] + j + 2 * LANES);
            a3 += cv[k] * load(q[k] + j + 3 * LANES);
        }
        store(out + j, a0);
        store(out + j + LANES, a1);
        store(out + j + 2 * LANES, a2);
        store(out + j + 3 * LANES, a3);
    }
#endif
    for (; j + LANES <= count; j += LANES) {
        vf a = zero;
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
            a += cv[k] * load(q[k] + j);
        store(out + j, a);
    }
    if (j < count && count >= LANES) {
        // The last vector overlaps the one before: the same values again.
        j = count - LANES;
        vf a = zero;
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
            a += cv[k] * load(q[k] + j);
        store(out + j, a);
        return;
    }
    for (; j < count; ++j) {
        float a = 0.0f;
        for (int k = 0; k < N; ++k)
            a += c[k] * q[k][j];
        out[j] = a;
    }
}

template <int N>
KERNEL void combine_n(float *out, const float *const *p, const float *c, int count)
{
    vf cv[N];
    const float *q[N];
    for (int k = 0; k < N; ++k) {
        cv[k] = splat(c[k]);
        q[k] = p[k];
    }
    combine_body<N>(out, q, cv, c, count);
}

// Many outputs with the same coefficients: output o goes to dst + dst_off[o]
// and reads src + src_off[o * N + k] for its tap k.
template <int N>
KERNEL void combine_many_n(float *dst, const int32_t *dst_off, const float *src, const int32_t *src_off, const float *c,
                           int outputs, int count)
{
    vf cv[N];
    for (int k = 0; k < N; ++k)
        cv[k] = splat(c[k]);
    for (int o = 0; o < outputs; ++o) {
        const float *q[N];
        for (int k = 0; k < N; ++k)
            q[k] = src + src_off[o * N + k];
        combine_body<N>(dst + dst_off[o], q, cv, c, count);
    }
}

// Any other number of taps (filters of other encoders): a chunk of sums at a
// time, tap by tap.
KERNEL void combine_any(float *out, const float *const *p, const float *c, int ntaps, int count)
{
    constexpr int kChunk = 256;
    float acc[kChunk];
    for (int j0 = 0; j0 < count; j0 += kChunk) {
        const int m = count - j0 < kChunk ? count - j0 : kChunk;
        for (int j = 0; j < m; ++j)
            acc[j] = 0.0f;
        for (int k = 0; k < ntaps; ++k) {
            const float ck = c[k];
            const float *src = p[k] + j0;
            for (int j = 0; j < m; ++j)
                acc[j] += ck * src[j];
        }
        std::memcpy(out + j0, acc, static_cast<size_t>(m) * sizeof(float));
    }
}

KERNEL void combine(float *out, const float *const *p, const float *c, int ntaps, int count)
{
    if (count <= 0)
        return;
    switch (ntaps) {
    case 3: combine_n<3>(out, p, c, count); return;
    case 4: combine_n<4>(out, p, c, count); return;
    case 5: combine_n<5>(out, p, c, count); return;
    case 7: combine_n<7>(out, p, c, count); return;
    case 9: combine_n<9>(out, p, c, count); return;
    default: combine_any(out, p, c, ntaps, count); return;
    }
}

KERNEL void combine_many(float *dst, const int32_t *dst_off, const float *src, const int32_t *src_off, const float *c,
                         int ntaps, int outputs, int count)
{
    if (count <= 0)
        return;
    switch (ntaps) {
    case 7: combine_many_n<7>(dst, dst_off, src, src_off, c, outputs, count); return;
    case 9: combine_many_n<9>(dst, dst_off, src, src_off, c, outputs, count); return;
    default: break;
    }
    const float *p[2 * 255];
    for (int o = 0; o < outputs; ++o) {
        for (int k = 0; k < ntaps; ++k)
            p[k] = src + src_off[o * ntaps + k];
        combine(dst + dst_off[o], p, c, ntaps, count);
    }
}

// ---------------------------------------------------------------------------
// even[j] = src[2j], odd[j] = src[2j + 1], j < pairs.

// The even and the odd lanes of two vectors.
KERNEL inline __attribute__((always_inline)) vf even_lanes(vf a, vf b)
{
#if LANES == 4
    return __builtin_shufflevector(a, b, 0, 2, 4, 6);
#elif LANES == 8
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
#else
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
#endif
}
KERNEL inline __attribute__((always_inline)) vf odd_lanes(vf a, vf b)
{
#if LANES == 4
    return __builtin_shufflevector(a, b, 1, 3, 5, 7);
#elif LANES == 8
    return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
#else
    return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
#endif
}

KERNEL void deinterleave(float *even, float *odd, const float *src, int pairs)
{
    int j = 0;
    for (; j + LANES <= pairs; j += LANES) {
        const vf a = load(src + 2 * j), b = load(src + 2 * j + LANES);
        store(even + j, even_lanes(a, b));
        store(odd + j, odd_lanes(a, b));
    }
    for (; j < pairs; ++j) {
        even[j] = src[2 * j];
        odd[j] = src[2 * j + 1];
    }
}

// The same from pixels: even[j] and odd[j] are pixels 2j and 2j + 1 as
// (p - shift) / scale.
KERNEL void split_pixels(float *even, float *odd, const uint8_t *src, int pairs, float shift, float scale)
{
    const vf vshift = splat(shift), vscale = splat(scale);
    int j = 0;
    for (; j + LANES <= pairs; j += LANES) {
        const vf a = (byte_floats(src + 2 * j) - vshift) / vscale;
        const vf b = (byte_floats(src + 2 * j + LANES) - vshift) / vscale;
        store(even + j, even_lanes(a, b));
        store(odd + j, odd_lanes(a, b));
    }
    for (; j < pairs; ++j) {
        even[j] = (static_cast<float>(src[2 * j]) - shift) / scale;
        odd[j] = (static_cast<float>(src[2 * j + 1]) - shift) / scale;
    }
}

// dst[2j] = even[j], dst[2j + 1] = odd[j], j < pairs.
KERNEL void interleave(float *dst, const float *even, const float *odd, int pairs)
{
    int j = 0;
    for (; j + LANES <= pairs; j += LANES) {
        const vf a = load(even + j), b = load(odd + j);
#if LANES == 4
        store(dst + 2 * j, __builtin_shufflevector(a, b, 0, 4, 1, 5));
        store(dst + 2 * j + LANES, __builtin_shufflevector(a, b, 2, 6, 3, 7));
#elif LANES == 8
        store(dst + 2 * j, __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
        store(dst + 2 * j + LANES, __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
#else
        store(dst + 2 * j, __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        store(dst + 2 * j + LANES,
              __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
#endif
    }
    for (; j < pairs; ++j) {
        dst[2 * j] = even[j];
        dst[2 * j + 1] = odd[j];
    }
}

// ---------------------------------------------------------------------------
// The sum, the smallest and the largest of n pixels, added to / folded into
// total, lo and hi: 16 bytes at a time (32 with AVX2), the sums by sums of
// absolute differences from zero.

KERNEL void pixel_sums(const uint8_t *p, int n, uint64_t &total, int &lo, int &hi)
{
    int i = 0;
    uint64_t sum = 0;
    int low = lo, high = hi;
#if defined(LUMORA_WASM_SIMD)
    // Each step adds at most 4 * 255 to a 32-bit lane; the lanes go into
    // the 64-bit total every 65536 steps, long before one could overflow.
    v128_t vmin = wasm_u8x16_splat(0xFF), vmax = wasm_u8x16_splat(0);
    while (i + 16 <= n) {
        v128_t acc = wasm_i32x4_splat(0);
        const int end = n - i > (16 << 16) ? i + (16 << 16) : n;
        for (; i + 16 <= end; i += 16) {
            const v128_t x = wasm_v128_load(p + i);
            vmin = wasm_u8x16_min(vmin, x);
            vmax = wasm_u8x16_max(vmax, x);
            acc = wasm_i32x4_add(acc, wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(x)));
        }
        uint32_t parts[4];
        wasm_v128_store(parts, acc);
        sum += uint64_t{parts[0]} + parts[1] + parts[2] + parts[3];
    }
    uint8_t mins[16], maxs[16];
    wasm_v128_store(mins, vmin);
    wasm_v128_store(maxs, vmax);
    const int lanes = 16;
#elif LANES == 4
    __m128i vmin = _mm_set1_epi8(static_cast<char>(0xFF)), vmax = _mm_setzero_si128(), acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        vmin = _mm_min_epu8(vmin, x);
        vmax = _mm_max_epu8(vmax, x);
        acc = _mm_add_epi64(acc, _mm_sad_epu8(x, _mm_setzero_si128()));
    }
    uint64_t parts[2];
    uint8_t mins[16], maxs[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(parts), acc);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(mins), vmin);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(maxs), vmax);
    sum = parts[0] + parts[1];
    const int lanes = 16;
#else
    __m256i vmin = _mm256_set1_epi8(static_cast<char>(0xFF)), vmax = _mm256_setzero_si256(),
            acc = _mm256_setzero_si256();
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        vmin = _mm256_min_epu8(vmin, x);
        vmax = _mm256_max_epu8(vmax, x);
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(x, _mm256_setzero_si256()));
    }
    uint64_t parts[4];
    uint8_t mins[32], maxs[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(parts), acc);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mins), vmin);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(maxs), vmax);
    sum = parts[0] + parts[1] + parts[2] + parts[3];
    const int lanes = 32;
#endif
    if (i > 0) {
        for (int k = 0; k < lanes; ++k) {
            low = mins[k] < low ? mins[k] : low;
            high = maxs[k] > high ? maxs[k] : high;
        }
    }
    for (; i < n; ++i) {
        sum += p[i];
        low = p[i] < low ? p[i] : low;
        high = p[i] > high ? p[i] : high;
    }
    total += sum;
    lo = low;
    hi = high;
}

// ---------------------------------------------------------------------------
// Pixels and floats.

// dst[i] = (src[i] - shift) / scale in single precision.
KERNEL void pixels_to_floats(float *dst, const uint8_t *src, int count, float shift, float scale)
{
    const vf vshift = splat(shift), vscale = splat(scale);
    int i = 0;
    for (; i + LANES <= count; i += LANES) {
        const vf f = byte_floats(src + i);
        store(dst + i, (f - vshift) / vscale);
    }
    for (; i < count; ++i)
        dst[i] = (static_cast<float>(src[i]) - shift) / scale;
}

// The pixel of a float value, as floats_to_pixels gives it, in a lane.
KERNEL inline __attribute__((always_inline)) vi pixel_lanes(vf p, vf vm, vf vr)
{
    const vf half = splat(0.5f), zero = splat(0.0f), top = splat(255.0f);
    p = p * vr;
    p = p + vm;
    p = p + half;
    p = p > top ? top : p;
    p = p >= zero ? p : zero;  // also not-a-number
    return __builtin_convertvector(p, vi);
}

#if defined(LUMORA_WASM_SIMD)
// The same on WebAssembly SIMD, each pixel in the low byte of its lane: the
// engines turn the saturating conversion into a long sequence and the
// comparisons and selects into more, so the value is held by pmin and pmax
// (top < p ? top : p, then 0 < p ? p : 0: the same pixels, not-a-number
// included), truncated as a float and moved to the low bits by adding 2^23
// (exact for 0..255).
KERNEL inline __attribute__((always_inline)) v128_t pixel_bytes(vf p, vf vm, vf vr)
{
    p = p * vr;
    p = p + vm;
    p = p + splat(0.5f);
    v128_t x = wasm_f32x4_pmin((v128_t)p, wasm_f32x4_splat(255.0f));
    x = wasm_f32x4_pmax(wasm_f32x4_splat(0.0f), x);
    return wasm_f32x4_add(wasm_f32x4_trunc(x), wasm_f32x4_splat(8388608.0f));
}
#endif

// dst[i] = src[i] * r_scale + m_shift + 0.5, clamped to 0..255 and truncated;
// not-a-number gives 0.
KERNEL void floats_to_pixels(uint8_t *dst, const float *src, int count, float m_shift, float r_scale)
{
    const vf vm = splat(m_shift), vr = splat(r_scale);
    int i = 0;
#if defined(LUMORA_WASM_SIMD)
    for (; i + LANES <= count; i += LANES) {
        const v128_t b = pixel_bytes(load(src + i), vm, vr);
        wasm_v128_store32_lane(dst + i, wasm_i8x16_shuffle(b, b, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12),
                               0);
    }
#else
    for (; i + LANES <= count; i += LANES)
        narrow_bytes(dst + i, pixel_lanes(load(src + i), vm, vr));
#endif
    for (; i < count; ++i) {
        float p = src[i] * r_scale;
        p = p + m_shift;
        p = p + 0.5f;
        if (!(p >= 0.0f))
            dst[i] = 0;
        else if (p > 255.0f)
            dst[i] = 255;
        else
            dst[i] = static_cast<uint8_t>(static_cast<int>(p));
    }
}

// Pixel 2j from even[j] and pixel 2j + 1 from odd[j], as floats_to_pixels
// converts them: each pair is one 16-bit value, low byte first.
KERNEL void interleave_pixels(uint8_t *dst, const float *even, const float *odd, int pairs, float m_shift,
                              float r_scale)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel pairs are little-endian");
    const vf vm = splat(m_shift), vr = splat(r_scale);
    int j = 0;
#if defined(LUMORA_WASM_SIMD)
    for (; j + LANES <= pairs; j += LANES) {
        const v128_t e = pixel_bytes(load(even + j), vm, vr), o = pixel_bytes(load(odd + j), vm, vr);
        wasm_v128_store64_lane(dst + 2 * j,
                               wasm_i8x16_shuffle(e, o, 0, 16, 4, 20, 8, 24, 12, 28, 0, 16, 4, 20, 8, 24, 12, 28), 0);
    }
#else
    for (; j + LANES <= pairs; j += LANES) {
        const vi v = pixel_lanes(load(even + j), vm, vr) | (pixel_lanes(load(odd + j), vm, vr) << 8);
        uint16_t pair[LANES];
        narrow_u16(pair, v);
        std::memcpy(dst + 2 * j, pair, sizeof pair);
    }
#endif
    for (; j < pairs; ++j) {
        floats_to_pixels(dst + 2 * j, even + j, 1, m_shift, r_scale);
        floats_to_pixels(dst + 2 * j + 1, odd + j, 1, m_shift, r_scale);
    }
}

// ---------------------------------------------------------------------------
// A line of an odd-length synthesis from its two groups of outputs at once:
// dst[2j] = 0 + ce[0] * e[0][j] + ... + ce[NE - 1] * e[NE - 1][j] and
// dst[2j + 1] the same with the NO taps co and o, j < pairs, each added left
// to right as combine() adds it, then interleaved as interleave() puts them,
// and with last_even dst[2 pairs] the even sum for j = pairs too (a line of
// odd length); with kPixels, pixels[...] from those values as
// floats_to_pixels converts them. The output overlaps no input.

// The first and the second half of the interleaving of a and b.
KERNEL inline __attribute__((always_inline)) vf zip_low(vf a, vf b)
{
#if LANES == 4
    return __builtin_shufflevector(a, b, 0, 4, 1, 5);
#elif LANES == 8
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
#else
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
#endif
}
KERNEL inline __attribute__((always_inline)) vf zip_high(vf a, vf b)
{
#if LANES == 4
    return __builtin_shufflevector(a, b, 2, 6, 3, 7);
#elif LANES == 8
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
#else
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
#endif
}

// The pairs j .. j + LANES - 1 from their sums a (even) and b (odd).
template <bool kPixels>
KERNEL inline __attribute__((always_inline)) void put_pairs(float *dst, uint8_t *pixels, int j, vf a, vf b, vf vm,
                                                            vf vr)
{
    if constexpr (kPixels) {
#if defined(LUMORA_WASM_SIMD)
        const v128_t pe = pixel_bytes(a, vm, vr), po = pixel_bytes(b, vm, vr);
        wasm_v128_store64_lane(pixels + 2 * j,
                               wasm_i8x16_shuffle(pe, po, 0, 16, 4, 20, 8, 24, 12, 28, 0, 16, 4, 20, 8, 24, 12, 28), 0);
#else
        const vi v = pixel_lanes(a, vm, vr) | (pixel_lanes(b, vm, vr) << 8);
        uint16_t pair[LANES];
        narrow_u16(pair, v);
        std::memcpy(pixels + 2 * j, pair, sizeof pair);
#endif
    } else {
        store(dst + 2 * j, zip_low(a, b));
        store(dst + 2 * j + LANES, zip_high(a, b));
    }
}

template <int NE, int NO, bool kPixels>
KERNEL void combine_pairs_n(float *dst, uint8_t *pixels, const float *const *e, const float *ce, const float *const *o,
                            const float *co, int pairs, bool last_even, float m_shift, float r_scale)
{
    vf cve[NE], cvo[NO];
    const float *qe[NE], *qo[NO];
    for (int k = 0; k < NE; ++k) {
        cve[k] = splat(ce[k]);
        qe[k] = e[k];
    }
    for (int k = 0; k < NO; ++k) {
        cvo[k] = splat(co[k]);
        qo[k] = o[k];
    }
    const vf zero = splat(0.0f), vm = splat(m_shift), vr = splat(r_scale);
    int j = 0;
    // Two vectors of each group at a time: four sums in flight.
    for (; j + 2 * LANES <= pairs; j += 2 * LANES) {
        vf a0 = zero, a1 = zero, b0 = zero, b1 = zero;
#pragma GCC unroll 16
        for (int k = 0; k < NE; ++k) {
            a0 += cve[k] * load(qe[k] + j);
            a1 += cve[k] * load(qe[k] + j + LANES);
        }
#pragma GCC unroll 16
        for (int k = 0; k < NO; ++k) {
            b0 += cvo[k] * load(qo[k] + j);
            b1 += cvo[k] * load(qo[k] + j + LANES);
        }
        put_pairs<kPixels>(dst, pixels, j, a0, b0, vm, vr);
        put_pairs<kPixels>(dst, pixels, j + LANES, a1, b1, vm, vr);
    }
    // The rest a vector at a time, the last one overlapping the one before
    // (the same values again).
    while (j < pairs && pairs >= LANES) {
        if (j + LANES > pairs)
            j = pairs - LANES;
        vf a = zero, b = zero;
#pragma GCC unroll 16
        for (int k = 0; k < NE; ++k)
            a += cve[k] * load(qe[k] + j);
#pragma GCC unroll 16
        for (int k = 0; k < NO; ++k)
            b += cvo[k] * load(qo[k] + j);
        put_pairs<kPixels>(dst, pixels, j, a, b, vm, vr);
        j += LANES;
    }
    for (; j < pairs; ++j) {
        float a = 0.0f, b = 0.0f;
        for (int k = 0; k < NE; ++k)
            a += ce[k] * qe[k][j];
        for (int k = 0; k < NO; ++k)
            b += co[k] * qo[k][j];
        if constexpr (kPixels) {
            floats_to_pixels(pixels + 2 * j, &a, 1, m_shift, r_scale);
            floats_to_pixels(pixels + 2 * j + 1, &b, 1, m_shift, r_scale);
        } else {
            dst[2 * j] = a;
            dst[2 * j + 1] = b;
        }
    }
    if (last_even) {
        float a = 0.0f;
        for (int k = 0; k < NE; ++k)
            a += ce[k] * qe[k][pairs];
        if constexpr (kPixels)
            floats_to_pixels(pixels + 2 * pairs, &a, 1, m_shift, r_scale);
        else
            dst[2 * pairs] = a;
    }
}

KERNEL bool combine_pairs(float *dst, uint8_t *pixels, const float *const *e, const float *ce, int ne,
                          const float *const *o, const float *co, int no, int pairs, bool last_even, float m_shift,
                          float r_scale)
{
    if (ne == 9 && no == 7) {
        if (pixels)
            combine_pairs_n<9, 7, true>(dst, pixels, e, ce, o, co, pairs, last_even, m_shift, r_scale);
        else
            combine_pairs_n<9, 7, false>(dst, pixels, e, ce, o, co, pairs, last_even, m_shift, r_scale);
        return true;
    }
    if (ne == 7 && no == 9) {
        if (pixels)
            combine_pairs_n<7, 9, true>(dst, pixels, e, ce, o, co, pairs, last_even, m_shift, r_scale);
        else
            combine_pairs_n<7, 9, false>(dst, pixels, e, ce, o, co, pairs, last_even, m_shift, r_scale);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Quantization of one run of coefficients with bin width q and half zero bin
// h: 0 inside [-h, h]; above, the integer part of (c - h) / q + 1; below, of
// (c + h) / q - 1; held to the 16-bit range; not-a-number gives 0. The plain
// form adds the 1 in double precision; for a quotient t >= 0 the integer part
// of t + 1 is that of t plus 1 (t + 1 is exact in double), and likewise below,
// so the single-precision quotient and an integer step give the same values.

KERNEL inline int16_t quantize_one(float c, float q, float h)
{
    if (-h <= c && c <= h)
        return 0;
    double v;
    if (c > 0.0f) {
        const float t = (c - h) / q;
        v = static_cast<double>(t) + 1.0;
    } else {
        const float t = (c + h) / q;
        v = static_cast<double>(t) - 1.0;
    }
    if (!(v == v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int16_t>(static_cast<int>(v));
}

KERNEL void quantize_run(int16_t *dst, const float *src, int count, float q, float h)
{
    const vf vq = splat(q), vh = splat(h), vnh = splat(-h), zero = splat(0.0f);
    const vf big = splat(40000.0f), nbig = splat(-40000.0f);
    const vi one = vi{} + 1, izero = vi{};
#if !defined(LUMORA_WASM_SIMD)
    const vi imax = vi{} + 32767, imin = vi{} - 32768;
#endif
    int i = 0;
    for (; i + LANES <= count; i += LANES) {
        const vf c = load(src + i);
        const vi in_zero_bin = (vnh <= c) & (c <= vh);
        if (all_set(in_zero_bin)) {
            narrow_shorts(dst + i, izero);
            continue;
        }
        const vi up = c > zero;
        const vf t = (up ? c - vh : c + vh) / vq;
#if defined(LUMORA_WASM_SIMD)
        // The same values in the instructions the engines make short (see
        // pixel_bytes). Both holds on every lane: beyond +-40000 a lane
        // ends at the same 16-bit limit whichever side held it (the plain
        // form's conversion gives INT_MIN there), and inside they leave it
        // alone; pmin(big, t) is t < big ? t : big and pmax(nbig, x) is
        // nbig < x ? x : nbig, so not-a-number becomes 40000, a lane the
        // mask below clears. A truncated value below 2^22 in magnitude plus
        // 1.5 * 2^23 holds the integer in its low bits; the narrowing
        // saturates to the 16-bit range as the holds of the plain form do.
        const v128_t held = wasm_f32x4_pmax((v128_t)nbig, wasm_f32x4_pmin((v128_t)big, (v128_t)t));
        const vi nan = t != t;
        vi v = (vi)((vf)wasm_f32x4_trunc(held) + splat(12582912.0f)) - 0x4B400000;
        v = up ? v + one : v - one;
        narrow_shorts(dst + i, (vi)wasm_v128_andnot((v128_t)v, (v128_t)(in_zero_bin | nan)));
#else
        vf held = up ? (t < big ? t : big) : (t > nbig ? t : nbig);
        const vi nan = t != t;
        held = nan ? zero : held;
        vi v = __builtin_convertvector(held, vi);
        v = up ? v + one : v - one;
        v = v > imax ? imax : v;
        v = v < imin ? imin : v;
        v = (in_zero_bin | nan) ? izero : v;
        narrow_shorts(dst + i, v);
#endif
    }
    for (; i < count; ++i)
        dst[i] = quantize_one(src[i], q, h);
}

// Dequantization of one run with bin width q, bin centre c and half zero bin
// hz: 0 gives 0; s > 0 gives q (s - c) + hz; s < 0 gives q (s + c) - hz. The
// plain form adds hz in double precision and rounds to single; when hz is a
// single-precision value (the caller checks), that is the single-precision
// sum (double holds more than twice the digits of single, so rounding twice
// gives the correctly rounded sum).
KERNEL void unquantize_run(float *dst, const int16_t *src, int count, float q, float c, float hz)
{
    const vf vq = splat(q), vc = splat(c), vhz = splat(hz), zero = splat(0.0f);
    const vi izero = vi{};
    int i = 0;
    for (; i + LANES <= count; i += LANES) {
        const vi si = widen_shorts(src + i);
#if defined(LUMORA_WASM_SIMD)
        const vf fs = short_floats(si);
#else
        const vf fs = __builtin_convertvector(si, vf);
#endif
        const vf up = vq * (fs - vc) + vhz;
        const vf down = vq * (fs + vc) - vhz;
        vf r = si > izero ? up : down;
        r = si == izero ? zero : r;
        store(dst + i, r);
    }
    for (; i < count; ++i) {
        const int s = src[i];
        if (s == 0) {
            dst[i] = 0.0f;
        } else {
            const float fs = static_cast<float>(s);
            dst[i] = s > 0 ? q * (fs - c) + hz : q * (fs + c) - hz;
        }
    }
}
