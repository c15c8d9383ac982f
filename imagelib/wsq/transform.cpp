// The WSQ wavelet transform. See transform.h for the data layout.
//
// Speed without changing a bit: every output sample is a sum of filter taps
// times input samples, accumulated from 0.0f in one fixed order. The fast
// paths below only change which samples are computed together: a column pass
// combines whole input rows (several adjacent columns per tap), and a row pass
// first splits the symmetrically extended line into its even and odd samples,
// so that each tap reads a contiguous run. Each sample still sees the same
// products added in the same order as the plain one-sample-at-a-time form.
#include "wsq/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>

namespace wsq {
namespace {

// ---------------------------------------------------------------------------
// Symmetric extension: reflection about the first and the last sample without
// repeating them, as often as needed; a line of one sample is that sample
// everywhere.
int reflect(int k, int n) {
    if (n <= 1) return 0;
    const int period = 2 * (n - 1);
    k %= period;
    if (k < 0) k += period;
    return k <= n - 1 ? k : period - k;
}

// ---------------------------------------------------------------------------
// out[j] = 0 + c[0] * p[0][j] + c[1] * p[1][j] + ... (left to right), j < count.

typedef float v4f __attribute__((vector_size(16)));

inline v4f load4(const float *p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float *p, v4f v) { std::memcpy(p, &v, sizeof v); }

template <int N>
void combine_fixed(float *out, const float *const *p, const float *c, int count) {
    const float *q[N];
    v4f cv[N];
    for (int k = 0; k < N; ++k) {
        q[k] = p[k];
        cv[k] = v4f{c[k], c[k], c[k], c[k]};
    }
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        v4f a = v4f{0.0f, 0.0f, 0.0f, 0.0f};
        v4f b = a;
        for (int k = 0; k < N; ++k) {
            a += cv[k] * load4(q[k] + j);
            b += cv[k] * load4(q[k] + j + 4);
        }
        store4(out + j, a);
        store4(out + j + 4, b);
    }
    for (; j + 4 <= count; j += 4) {
        v4f a = v4f{0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < N; ++k) a += cv[k] * load4(q[k] + j);
        store4(out + j, a);
    }
    for (; j < count; ++j) {
        float a = 0.0f;
        for (int k = 0; k < N; ++k) a += c[k] * q[k][j];
        out[j] = a;
    }
}

void combine_generic(float *out, const float *const *p, const float *c, int ntaps, int count) {
    constexpr int kChunk = 256;
    float acc[kChunk];
    for (int j0 = 0; j0 < count; j0 += kChunk) {
        const int m = std::min(kChunk, count - j0);
        std::fill(acc, acc + m, 0.0f);
        for (int k = 0; k < ntaps; ++k) {
            const float ck = c[k];
            const float *src = p[k] + j0;
            for (int j = 0; j < m; ++j) acc[j] += ck * src[j];
        }
        std::copy(acc, acc + m, out + j0);
    }
}

// The same sums eight lanes wide where the processor has AVX2: each lane does
// the same single-precision multiplications and additions in the same order
// (no fused multiply-add), so the results are the same bits.
typedef float v8f __attribute__((vector_size(32)));

template <int N>
__attribute__((target("avx2"))) void combine_fixed_avx2(float *out, const float *const *p, const float *c,
                                                        int count) {
    const float *q[N];
    v8f cv[N];
    for (int k = 0; k < N; ++k) {
        q[k] = p[k];
        cv[k] = v8f{c[k], c[k], c[k], c[k], c[k], c[k], c[k], c[k]};
    }
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        v8f a = v8f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        v8f b = a;
        for (int k = 0; k < N; ++k) {
            v8f x, y;
            std::memcpy(&x, q[k] + j, sizeof x);
            std::memcpy(&y, q[k] + j + 8, sizeof y);
            a += cv[k] * x;
            b += cv[k] * y;
        }
        std::memcpy(out + j, &a, sizeof a);
        std::memcpy(out + j + 8, &b, sizeof b);
    }
    for (; j + 8 <= count; j += 8) {
        v8f a = v8f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < N; ++k) {
            v8f x;
            std::memcpy(&x, q[k] + j, sizeof x);
            a += cv[k] * x;
        }
        std::memcpy(out + j, &a, sizeof a);
    }
    for (; j < count; ++j) {
        float a = 0.0f;
        for (int k = 0; k < N; ++k) a += c[k] * q[k][j];
        out[j] = a;
    }
}

bool has_avx2() {
    __builtin_cpu_init();   // may run before the run-time library's own set-up
    return __builtin_cpu_supports("avx2");
}

bool g_wide_vectors = has_avx2();

void combine(float *out, const float *const *p, const float *c, int ntaps, int count) {
    if (count <= 0) return;
    if (g_wide_vectors && count >= 8) {
        switch (ntaps) {
        case 3: combine_fixed_avx2<3>(out, p, c, count); return;
        case 4: combine_fixed_avx2<4>(out, p, c, count); return;
        case 5: combine_fixed_avx2<5>(out, p, c, count); return;
        case 7: combine_fixed_avx2<7>(out, p, c, count); return;
        case 9: combine_fixed_avx2<9>(out, p, c, count); return;
        default: break;
        }
    }
    switch (ntaps) {
    case 3: combine_fixed<3>(out, p, c, count); return;
    case 4: combine_fixed<4>(out, p, c, count); return;
    case 5: combine_fixed<5>(out, p, c, count); return;
    case 7: combine_fixed<7>(out, p, c, count); return;
    case 9: combine_fixed<9>(out, p, c, count); return;
    default: combine_generic(out, p, c, ntaps, count); return;
    }
}

// A list of taps: coefficient and where its samples come from (a pointer, or
// an offset to be added to a base). Filters are at most 255 taps (8-bit sizes).
struct Taps {
    std::vector<float> coef;
    std::vector<const float *> ptr;
    std::vector<ptrdiff_t> off;
    void clear() {
        coef.clear();
        ptr.clear();
        off.clear();
    }
};

// ---------------------------------------------------------------------------
// Analysis: low[i] centred on sample 2i with lofilt, high[i] on 2i + 1 with
// hifilt; output line low then high (high then low when inverted).

void analyze_line_plain(float *dst, const float *src, int n, int ss, std::span<const float> hi,
                        std::span<const float> lo, int inv) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    const int c0 = (static_cast<int>(lo.size()) - 1) / 2;
    const int c1 = (static_cast<int>(hi.size()) - 1) / 2;
    float *low = dst + static_cast<ptrdiff_t>(inv ? nh : 0) * ss;
    float *high = dst + static_cast<ptrdiff_t>(inv ? 0 : nl) * ss;
    for (int i = 0; i < nl; ++i) {
        float acc = 0.0f;
        for (size_t k = 0; k < lo.size(); ++k)
            acc += lo[k] * src[static_cast<ptrdiff_t>(reflect(2 * i - c0 + static_cast<int>(k), n)) * ss];
        low[static_cast<ptrdiff_t>(i) * ss] = acc;
    }
    for (int i = 0; i < nh; ++i) {
        float acc = 0.0f;
        for (size_t k = 0; k < hi.size(); ++k)
            acc += hi[k] * src[static_cast<ptrdiff_t>(reflect(2 * i + 1 - c1 + static_cast<int>(k), n)) * ss];
        high[static_cast<ptrdiff_t>(i) * ss] = acc;
    }
}

// Lines are adjacent columns (line distance 1): each output sample position
// combines whole input rows.
void analyze_columns(float *dst, const float *src, int lines, int n, int ss,
                     std::span<const float> hi, std::span<const float> lo, int inv, Taps &t) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    // Low and high outputs of the same index read neighbouring rows: one
    // sweep down the lines computes both.
    for (int i = 0; i < nl; ++i) {
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 && i >= nh) break;
            const std::span<const float> f = pass == 0 ? lo : hi;
            const int centre = (static_cast<int>(f.size()) - 1) / 2;
            const int first = pass == 0 ? (inv ? nh : 0) : (inv ? 0 : nl);
            t.clear();
            for (size_t k = 0; k < f.size(); ++k) {
                const int pos = reflect(2 * i + pass - centre + static_cast<int>(k), n);
                t.coef.push_back(f[k]);
                t.ptr.push_back(src + static_cast<ptrdiff_t>(pos) * ss);
            }
            combine(dst + static_cast<ptrdiff_t>(first + i) * ss, t.ptr.data(), t.coef.data(),
                    static_cast<int>(f.size()), lines);
        }
    }
}

// Line workspace of the row passes: the symmetrically extended line split
// into its even and odd positions (pad positions on each side), and two
// output halves.
struct RowWork {
    int pad = 0;   // even, beyond the reach of either filter
    int count = 0;
    std::vector<float> even, odd, out0, out1;
    void size_for(int n, int maxlen) {
        pad = (maxlen + 3) & ~1;
        count = (n + 2 * pad) / 2 + 1;
        even.resize(static_cast<size_t>(count));
        odd.resize(static_cast<size_t>(count));
        out0.resize(static_cast<size_t>(n) / 2 + 1);
        out1.resize(static_cast<size_t>(n) / 2 + 1);
    }
    // even[j] and odd[j] hold positions 2j - pad and 2j + 1 - pad of the
    // extended line.
    void split_line(const float *line, int n) {
        auto edge = [&](int j) {
            const int m0 = 2 * j - pad, m1 = m0 + 1;
            even[static_cast<size_t>(j)] = line[m0 >= 0 && m0 < n ? m0 : reflect(m0, n)];
            odd[static_cast<size_t>(j)] = line[m1 >= 0 && m1 < n ? m1 : reflect(m1, n)];
        };
        // Inside the line: j from pad / 2 while 2j + 1 - pad < n.
        const int first = pad / 2;
        const int last = n >= 2 ? (n + pad - 2) / 2 : first - 1;
        int j = 0;
        for (; j < first; ++j) edge(j);
        const float *src = line;
        for (; j + 3 <= last; j += 4, src += 8) {
            const v4f a = load4(src), b = load4(src + 4);
            store4(even.data() + j, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            store4(odd.data() + j, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
        for (; j <= last; ++j, src += 2) {
            even[static_cast<size_t>(j)] = src[0];
            odd[static_cast<size_t>(j)] = src[1];
        }
        for (; j < count; ++j) edge(j);
    }
    // The same for the interleaved line v (v[2k] = low[k], v[2k + 1] =
    // high[k]) of a synthesis, n > 1: reflection keeps the parity, so the
    // even positions are the extended lowpass values and the odd ones the
    // extended highpass values.
    void split_halves(const float *low, const float *high, int n) {
        const int nl = (n + 1) / 2, nh = n / 2, first = pad / 2;
        std::memcpy(even.data() + first, low, static_cast<size_t>(nl) * sizeof(float));
        std::memcpy(odd.data() + first, high, static_cast<size_t>(nh) * sizeof(float));
        for (int j = 0; j < first; ++j) {
            even[static_cast<size_t>(j)] = low[reflect(2 * j - pad, n) / 2];
            odd[static_cast<size_t>(j)] = high[reflect(2 * j + 1 - pad, n) / 2];
        }
        for (int j = first + nh; j < count; ++j) {
            if (j >= first + nl) even[static_cast<size_t>(j)] = low[reflect(2 * j - pad, n) / 2];
            odd[static_cast<size_t>(j)] = high[reflect(2 * j + 1 - pad, n) / 2];
        }
    }
    // Position m = 2s + rel of the extended line, as an offset into even
    // (returns false) or odd (returns true) for output index s.
    bool locate(int rel, ptrdiff_t &off) const {
        const int q = rel + pad;   // >= 0
        off = q >> 1;
        return (q & 1) != 0;
    }
};

// Lines are contiguous (sample distance 1).
void analyze_rows(float *dst, const float *src, int lines, int n, ptrdiff_t ls,
                  std::span<const float> hi, std::span<const float> lo, int inv, RowWork &w) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    w.size_for(n, static_cast<int>(std::max(lo.size(), hi.size())));
    Taps taps[2];
    std::vector<char> from_odd[2];
    for (int pass = 0; pass < 2; ++pass) {
        const std::span<const float> f = pass == 0 ? lo : hi;
        const int centre = (static_cast<int>(f.size()) - 1) / 2;
        for (size_t k = 0; k < f.size(); ++k) {
            ptrdiff_t off = 0;
            from_odd[pass].push_back(w.locate(pass - centre + static_cast<int>(k), off));
            taps[pass].coef.push_back(f[k]);
            taps[pass].off.push_back(off);
            taps[pass].ptr.push_back(nullptr);
        }
    }
    for (int l = 0; l < lines; ++l) {
        w.split_line(src + l * ls, n);
        float *out = dst + l * ls;
        for (int pass = 0; pass < 2; ++pass) {
            Taps &t = taps[pass];
            for (size_t k = 0; k < t.coef.size(); ++k)
                t.ptr[k] = (from_odd[pass][k] ? w.odd.data() : w.even.data()) + t.off[k];
            const int count = pass == 0 ? nl : nh;
            const int first = pass == 0 ? (inv ? nh : 0) : (inv ? 0 : nl);
            combine(out + first, t.ptr.data(), t.coef.data(), static_cast<int>(t.coef.size()), count);
        }
    }
}

// ---------------------------------------------------------------------------
// Synthesis with odd-length filters. The line holds nl lowpass values L and nh
// highpass values H; v[2j] = L[j], v[2j + 1] = H[j], extended like a line.
// x[t] = the lofilt taps on even positions, then the hifilt taps on odd ones.

// Index of v[q] in the source line.
inline int v_index(int q, int nl, int nh, int inv) {
    if ((q & 1) == 0) return (inv ? nh : 0) + q / 2;
    return (inv ? 0 : nl) + q / 2;
}

// The taps of output t: (filter, tap index) pairs in summation order, with the
// position m of the extended line each reads. Odd positions of a one-sample
// line hold nothing and are left out.
template <typename Emit>
void synthesis_taps(int t, int n, std::span<const float> hi, std::span<const float> lo, Emit emit) {
    const int c0 = (static_cast<int>(lo.size()) - 1) / 2;
    const int c1 = (static_cast<int>(hi.size()) - 1) / 2;
    for (size_t i = 0; i < lo.size(); ++i) {
        const int m = t - c0 + static_cast<int>(i);
        if ((m & 1) == 0) emit(lo[i], m);
    }
    for (size_t i = 0; i < hi.size(); ++i) {
        const int m = t - c1 + static_cast<int>(i);
        if ((m & 1) != 0 && n > 1) emit(hi[i], m);
    }
}

void synthesize_line_odd_plain(float *dst, const float *src, int n, int ss,
                               std::span<const float> hi, std::span<const float> lo, int inv) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    for (int t = 0; t < n; ++t) {
        float acc = 0.0f;
        synthesis_taps(t, n, hi, lo, [&](float c, int m) {
            acc += c * src[static_cast<ptrdiff_t>(v_index(reflect(m, n), nl, nh, inv)) * ss];
        });
        dst[static_cast<ptrdiff_t>(t) * ss] = acc;
    }
}

void synthesize_columns_odd(float *dst, const float *src, int lines, int n, int ss,
                            std::span<const float> hi, std::span<const float> lo, int inv, Taps &t) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    for (int x = 0; x < n; ++x) {
        t.clear();
        synthesis_taps(x, n, hi, lo, [&](float c, int m) {
            t.coef.push_back(c);
            t.ptr.push_back(src + static_cast<ptrdiff_t>(v_index(reflect(m, n), nl, nh, inv)) * ss);
        });
        combine(dst + static_cast<ptrdiff_t>(x) * ss, t.ptr.data(), t.coef.data(),
                static_cast<int>(t.coef.size()), lines);
    }
}

void synthesize_rows_odd(float *dst, const float *src, int lines, int n, ptrdiff_t ls,
                         std::span<const float> hi, std::span<const float> lo, int inv, RowWork &w) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    w.size_for(n, static_cast<int>(std::max(lo.size(), hi.size())));
    Taps taps[2];
    std::vector<char> from_odd[2];
    for (int p = 0; p < 2; ++p) {
        synthesis_taps(p, n, hi, lo, [&](float c, int m) {
            ptrdiff_t off = 0;
            from_odd[p].push_back(w.locate(m, off));   // m = 2 * 0 + p - centre + i
            taps[p].coef.push_back(c);
            taps[p].off.push_back(off);
            taps[p].ptr.push_back(nullptr);
        });
    }
    for (int l = 0; l < lines; ++l) {
        const float *line = src + l * ls;
        w.split_halves(line + (inv ? nh : 0), line + (inv ? 0 : nl), n);
        for (int p = 0; p < 2; ++p) {
            Taps &t = taps[p];
            for (size_t k = 0; k < t.coef.size(); ++k)
                t.ptr[k] = (from_odd[p][k] ? w.odd.data() : w.even.data()) + t.off[k];
            combine(p == 0 ? w.out0.data() : w.out1.data(), t.ptr.data(), t.coef.data(),
                    static_cast<int>(t.coef.size()), p == 0 ? nl : nh);
        }
        float *out = dst + l * ls;
        int s = 0;
        for (; s + 4 <= nh; s += 4) {
            const v4f a = load4(w.out0.data() + s), b = load4(w.out1.data() + s);
            store4(out + 2 * s, __builtin_shufflevector(a, b, 0, 4, 1, 5));
            store4(out + 2 * s + 4, __builtin_shufflevector(a, b, 2, 6, 3, 7));
        }
        for (; s < nh; ++s) {
            out[2 * s] = w.out0[static_cast<size_t>(s)];
            out[2 * s + 1] = w.out1[static_cast<size_t>(s)];
        }
        if (nl > nh) out[n - 1] = w.out0[static_cast<size_t>(nl - 1)];
    }
}

// ---------------------------------------------------------------------------
// Synthesis with even-length filters (streams of other encoders only): the
// lowpass values extended symmetrically, the highpass values antisymmetrically,
// the highpass taps negated.

// Le[k] for any k: repetition on the left, repetition (n even) or reflection
// without repetition (n odd) on the right, applied until inside.
float low_ext(const float *L, int nl, int n, int k, int ls_stride) {
    for (int guard = 0; guard < 64 && (k < 0 || k >= nl); ++guard) {
        if (k < 0) k = -1 - k;
        else if (n % 2 == 0) k = 2 * nl - 1 - k;   // Le[nl + j] = L[nl - 1 - j]
        else k = 2 * (nl - 1) - k;                 // Le[nl - 1 + j] = L[nl - 1 - j]
    }
    if (k < 0 || k >= nl) k = reflect(k, nl);
    return L[static_cast<ptrdiff_t>(k) * ls_stride];
}

// He[k]: antisymmetric on both sides; for n odd He[nh] = 0.
float high_ext(const float *H, int nh, int n, int k, int hs_stride) {
    if (nh <= 0) return 0.0f;
    bool negate = false;
    for (int guard = 0; guard < 64 && (k < 0 || k >= nh); ++guard) {
        if (k < 0) {
            k = -1 - k;
        } else if (n % 2 == 0) {
            k = 2 * nh - 1 - k;   // He[nh + j] = -H[nh - 1 - j]
        } else {
            if (k == nh) return 0.0f;
            k = 2 * nh - k;       // He[nh + 1 + j] = -H[nh - 1 - j]
        }
        negate = !negate;
    }
    if (k < 0 || k >= nh) return 0.0f;   // only for absurdly long filters
    const float v = H[static_cast<ptrdiff_t>(k) * hs_stride];
    return negate ? -v : v;
}

inline int floor_div2(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

void synthesize_line_even(float *dst, const float *src, int n, int ss, std::span<const float> hi,
                          std::span<const float> lo, int inv) {
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    const float *L = src + static_cast<ptrdiff_t>(inv ? nh : 0) * ss;
    const float *H = src + static_cast<ptrdiff_t>(inv ? 0 : nl) * ss;
    const int Ls = static_cast<int>(lo.size());
    const int Hs = static_cast<int>(hi.size());
    const int lotap = (Ls / 2) % 2;
    const int hotap = (Hs / 2) % 2;
    const int lo0 = Ls / 4 - 1;
    const int ho0 = Hs / 4 - 1;
    for (int t = 0; t < n; ++t) {
        float acc = 0.0f;
        const int lbase = floor_div2(t + 1 - lotap) - 1 - lo0;
        for (int i = 0; i < Ls; ++i)
            if (((i - t - lotap) & 1) == 0)
                acc += lo[static_cast<size_t>(i)] * low_ext(L, nl, n, lbase + i / 2, ss);
        const int hbase = floor_div2(t + 1 - hotap) - 1 - ho0;
        for (int i = 0; i < Hs; ++i)
            if (((i - t - hotap) & 1) == 0)
                acc += -hi[static_cast<size_t>(i)] * high_ext(H, nh, n, hbase + i / 2, ss);
        dst[static_cast<ptrdiff_t>(t) * ss] = acc;
    }
}

// ---------------------------------------------------------------------------
// Subband table helpers.

void split4(QuantTree &q, int p, int x, int y, int dx, int dy) {
    const int left = (dx + 1) / 2;   // dx / 2 when even
    const int right = dx - left;
    const int top = (dy + 1) / 2;
    const int bottom = dy - top;
    auto set = [&](int i, int rx, int ry, int lx, int ly) {
        q[static_cast<size_t>(i)] = quant_region{static_cast<uint16_t>(rx), static_cast<uint16_t>(ry),
                                                 static_cast<uint16_t>(lx), static_cast<uint16_t>(ly)};
    };
    set(p, x, y, left, top);
    set(p + 1, x + left, y, right, top);
    set(p + 2, x, y + top, left, bottom);
    set(p + 3, x + left, y + top, right, bottom);
}

void split16(QuantTree &q, int p, int x, int y, int dx, int dy, int rw, int cl) {
    int tx, t2x, ty, t2y;
    if (dx % 2 == 0) {
        tx = t2x = dx / 2;
    } else if (cl) {
        t2x = (dx + 1) / 2;
        tx = t2x - 1;
    } else {
        tx = (dx + 1) / 2;
        t2x = tx - 1;
    }
    if (dy % 2 == 0) {
        ty = t2y = dy / 2;
    } else if (rw) {
        t2y = (dy + 1) / 2;
        ty = t2y - 1;
    } else {
        ty = (dy + 1) / 2;
        t2y = ty - 1;
    }
    auto set = [&](int i, int rx, int ry, int lx, int ly) {
        q[static_cast<size_t>(i)] = quant_region{static_cast<uint16_t>(rx), static_cast<uint16_t>(ry),
                                                 static_cast<uint16_t>(lx), static_cast<uint16_t>(ly)};
    };
    auto at = [&](int i) -> const quant_region & { return q[static_cast<size_t>(i)]; };

    split4(q, p, x, y, tx, ty);

    // Top-right quadrant: new widths, the heights of p and p + 2.
    const int trl = t2x % 2 == 0 ? t2x / 2 : (t2x - 1) / 2;
    const int trr = t2x - trl;
    const int h0 = at(p).ly, h1 = at(p + 2).ly;
    set(p + 4, x + tx, y, trl, h0);
    set(p + 5, x + tx + trl, y, trr, h0);
    set(p + 6, x + tx, y + h0, trl, h1);
    set(p + 7, x + tx + trl, y + h0, trr, h1);

    // Bottom-left quadrant: new heights, the widths of p and p + 1.
    const int blt = t2y % 2 == 0 ? t2y / 2 : (t2y - 1) / 2;
    const int blb = t2y - blt;
    const int w0 = at(p).lx, w1 = at(p + 1).lx;
    set(p + 8, x, y + ty, w0, blt);
    set(p + 9, x + w0, y + ty, w1, blt);
    set(p + 10, x, y + ty + blt, w0, blb);
    set(p + 11, x + w0, y + ty + blt, w1, blb);

    // Bottom-right quadrant: widths of p + 4 and p + 5, heights of p + 8 and p + 10.
    const int bw0 = at(p + 4).lx, bw1 = at(p + 5).lx;
    const int bh0 = at(p + 8).ly, bh1 = at(p + 10).ly;
    set(p + 12, x + tx, y + ty, bw0, bh0);
    set(p + 13, x + tx + bw0, y + ty, bw1, bh0);
    set(p + 14, x + tx, y + ty + bh0, bw0, bh1);
    set(p + 15, x + tx + bw0, y + ty + bh0, bw1, bh1);
}

// Splits node p into c, c + 1, c + 2 (and c + 3 unless three_only).
void split_node(WaveletTree &w, int p, int c, bool three_only) {
    const wavelet_node &n = w[static_cast<size_t>(p)];
    int left, right, top, bottom;
    if (n.dx % 2 == 0) {
        left = right = n.dx / 2;
    } else if (p == 4) {
        left = (n.dx - 1) / 2;
        right = left + 1;
    } else {
        left = (n.dx + 1) / 2;
        right = left - 1;
    }
    if (n.dy % 2 == 0) {
        top = bottom = n.dy / 2;
    } else if (p == 5) {
        top = (n.dy - 1) / 2;
        bottom = top + 1;
    } else {
        top = (n.dy + 1) / 2;
        bottom = top - 1;
    }
    const int x = n.x, y = n.y;
    auto set = [&](int i, int rx, int ry, int dx, int dy) {
        wavelet_node &d = w[static_cast<size_t>(i)];
        d.x = rx;
        d.y = ry;
        d.dx = dx;
        d.dy = dy;
    };
    set(c, x, y, left, top);
    set(c + 1, x + left, y, right, top);
    set(c + 2, x, y + top, left, bottom);
    if (!three_only) set(c + 3, x + left, y + top, right, bottom);
}

typedef uint8_t v16u8 __attribute__((vector_size(16)));
typedef uint16_t v16u16 __attribute__((vector_size(32)));

// Sum, minimum and maximum of the pixels, sixteen at a time.
void pixel_stats(const uint8_t *data, int num_pix, uint64_t &total, int &lo, int &hi) {
    v16u8 vmin, vmax;
    for (int k = 0; k < 16; ++k) {
        vmin[k] = 255;
        vmax[k] = 0;
    }
    int i = 0;
    while (num_pix - i >= 16) {
        // At most 256 blocks per partial sum: 256 x 255 fits 16 bits.
        const int blocks = std::min(256, (num_pix - i) / 16);
        v16u16 acc = {};
        for (int b = 0; b < blocks; ++b, i += 16) {
            v16u8 x;
            std::memcpy(&x, data + i, sizeof x);
            const v16u8 lt = (v16u8)(x < vmin);
            const v16u8 gt = (v16u8)(x > vmax);
            vmin = (x & lt) | (vmin & ~lt);
            vmax = (x & gt) | (vmax & ~gt);
            acc += __builtin_convertvector(x, v16u16);
        }
        for (int k = 0; k < 16; ++k) total += acc[k];
    }
    for (int k = 0; k < 16; ++k) {
        lo = std::min<int>(lo, vmin[k]);
        hi = std::max<int>(hi, vmax[k]);
    }
    for (; i < num_pix; ++i) {
        const int p = data[i];
        total += static_cast<uint64_t>(p);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void use_wide_vectors(bool enable) { g_wide_vectors = enable && has_avx2(); }

void advise_huge_pages(void *p, size_t bytes) {
    // Only the whole huge pages inside the block; untouched memory takes the
    // advice, touched memory keeps what it has.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void build_subband_trees(SubbandTrees &trees, int width, int height) {
    WaveletTree &w = trees.w_tree;
    w = WaveletTree{};
    for (int i : {2, 4, 7, 9, 11, 13, 16, 18}) w[static_cast<size_t>(i)].ir = 1;
    for (int i : {3, 5, 8, 9, 12, 13, 17, 18}) w[static_cast<size_t>(i)].ic = 1;

    w[0].x = 0;
    w[0].y = 0;
    w[0].dx = width;
    w[0].dy = height;
    split_node(w, 0, 1, true);

    const int a1 = w[1].dx, b1 = w[1].dy;
    const int a = (a1 + 1) / 2, a2 = a1 / 2;
    const int b = (b1 + 1) / 2, b2 = b1 / 2;
    auto set = [&](int i, int x, int y, int dx, int dy) {
        wavelet_node &d = w[static_cast<size_t>(i)];
        d.x = x;
        d.y = y;
        d.dx = dx;
        d.dy = dy;
    };
    set(4, a, 0, a2, b);
    split_node(w, 4, 6, false);
    set(5, 0, b, a, b2);
    split_node(w, 5, 10, false);
    set(14, 0, 0, a, b);
    split_node(w, 14, 15, false);
    set(19, 0, 0, (w[15].dx + 1) / 2, (w[15].dy + 1) / 2);

    QuantTree &q = trees.q_tree;
    q = QuantTree{};
    split16(q, 3, w[14].x, w[14].y, w[14].dx, w[14].dy, 0, 0);
    split16(q, 19, w[4].x, w[4].y, w[4].dx, w[4].dy, 0, 1);
    split16(q, 48, w[0].x, w[0].y, w[0].dx, w[0].dy, 0, 0);
    split16(q, 35, w[5].x, w[5].y, w[5].dx, w[5].dy, 1, 0);
    split4(q, 0, w[19].x, w[19].y, w[19].dx, w[19].dy);
}

int conv_img_2_flt(float *fip, float *m_shift, float *r_scale, const uint8_t *data, int num_pix) {
    if (num_pix <= 0) {
        *m_shift = 0.0f;
        *r_scale = 1.0f;
        return 0;
    }
    // The pixels are integers, so an integer sum converted to double is the
    // double-precision sum exactly (it stays far below 2^53).
    uint64_t total = 0;
    int lo = 255, hi = 0;
    pixel_stats(data, num_pix, total, lo, hi);
    const double sum = static_cast<double>(total);
    const float shift = static_cast<float>(sum / static_cast<double>(num_pix));
    const float low = shift - static_cast<float>(lo);
    const float high = static_cast<float>(hi) - shift;
    double r = static_cast<double>(low >= high ? low : high) / 128.0;
    if (r == 0.0) r = 1.0;
    const float scale = static_cast<float>(r);
    // Each of the 256 pixel values maps to one float.
    float table[256];
    for (int v = 0; v < 256; ++v) table[v] = (static_cast<float>(v) - shift) / scale;
    for (int i = 0; i < num_pix; ++i) fip[i] = table[data[i]];
    *m_shift = shift;
    *r_scale = scale;
    return 0;
}

void conv_flt_2_img(uint8_t *data, const float *img, int width, int height, float m_shift, float r_scale) {
    const size_t count = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
    for (size_t i = 0; i < count; ++i) {
        float p = img[i] * r_scale;
        p = p + m_shift;
        p = p + 0.5f;
        // Not-a-number cannot come from a valid stream; it maps to 0 rather
        // than to an undefined conversion.
        if (!(p >= 0.0f)) data[i] = 0;
        else if (p > 255.0f) data[i] = 255;
        else data[i] = static_cast<uint8_t>(static_cast<int>(p));
    }
}

void analyze_lines(float *dst, const float *src, int lines, int len, int line_stride,
                   int sample_stride, std::span<const float> hifilt,
                   std::span<const float> lofilt, int inv) {
    if (lines <= 0 || len <= 0) return;
    try {
        if (line_stride == 1 && sample_stride != 1) {
            Taps t;
            analyze_columns(dst, src, lines, len, sample_stride, hifilt, lofilt, inv, t);
            return;
        }
        if (sample_stride == 1) {
            RowWork w;
            analyze_rows(dst, src, lines, len, line_stride, hifilt, lofilt, inv, w);
            return;
        }
    } catch (const std::bad_alloc &) {
        // The plain form below needs no memory and gives the same values.
    }
    for (int l = 0; l < lines; ++l)
        analyze_line_plain(dst + static_cast<ptrdiff_t>(l) * line_stride,
                           src + static_cast<ptrdiff_t>(l) * line_stride, len, sample_stride, hifilt,
                           lofilt, inv);
}

void synthesize_lines(float *dst, const float *src, int lines, int len, int line_stride,
                      int sample_stride, std::span<const float> hifilt,
                      std::span<const float> lofilt, int inv) {
    if (lines <= 0 || len <= 0) return;
    const bool odd = (lofilt.size() % 2 == 1) && (hifilt.size() % 2 == 1);
    if (!odd) {
        for (int l = 0; l < lines; ++l)
            synthesize_line_even(dst + static_cast<ptrdiff_t>(l) * line_stride,
                                 src + static_cast<ptrdiff_t>(l) * line_stride, len, sample_stride,
                                 hifilt, lofilt, inv);
        return;
    }
    try {
        if (line_stride == 1 && sample_stride != 1) {
            Taps t;
            synthesize_columns_odd(dst, src, lines, len, sample_stride, hifilt, lofilt, inv, t);
            return;
        }
        if (sample_stride == 1 && len > 1) {
            RowWork w;
            synthesize_rows_odd(dst, src, lines, len, line_stride, hifilt, lofilt, inv, w);
            return;
        }
    } catch (const std::bad_alloc &) {
        // Fall back to the plain form, which needs no memory.
    }
    for (int l = 0; l < lines; ++l)
        synthesize_line_odd_plain(dst + static_cast<ptrdiff_t>(l) * line_stride,
                                  src + static_cast<ptrdiff_t>(l) * line_stride, len, sample_stride,
                                  hifilt, lofilt, inv);
}

namespace {

struct FreeDeleter {
    void operator()(float *p) const { std::free(p); }
};
using Scratch = std::unique_ptr<float[], FreeDeleter>;

// One float image of width x height (not initialised: every pass writes before
// it reads), or null when memory is short. Large ones sit on huge pages.
Scratch scratch_image(int width, int height) {
    const size_t n = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
    const size_t bytes = std::max<size_t>(n, 1) * sizeof(float);
    if (bytes >= 2 * kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void *p = std::aligned_alloc(kHugePage, rounded);
        if (p) advise_huge_pages(p, rounded);
        return Scratch(static_cast<float *>(p));
    }
    return Scratch(static_cast<float *>(std::malloc(bytes)));
}

}  // namespace

int wsq_decompose(float *fdata, int width, int height, const WaveletTree &w_tree,
                  std::span<const float> hifilt, std::span<const float> lofilt) {
    const Scratch scratch = scratch_image(width, height);
    if (!scratch) {
        imagelib::diag("ERROR : wsq_decompose : malloc : fdata1\n");
        return -94;
    }
    for (const wavelet_node &n : w_tree) {
        float *base = fdata + static_cast<ptrdiff_t>(n.y) * width + n.x;
        analyze_lines(scratch.get(), base, n.dy, n.dx, width, 1, hifilt, lofilt, n.ir);
        analyze_lines(base, scratch.get(), n.dx, n.dy, 1, width, hifilt, lofilt, n.ic);
    }
    return 0;
}

int wsq_reconstruct(float *fdata, int width, int height, const WaveletTree &w_tree,
                    const TransformTable &dtt) {
    if (!dtt.lo_defined) {
        imagelib::diag("ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
        return -95;
    }
    if (!dtt.hi_defined) {
        imagelib::diag("ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
        return -96;
    }
    const Scratch scratch = scratch_image(width, height);
    if (!scratch) {
        imagelib::diag("ERROR : wsq_reconstruct : malloc : fdata1\n");
        return -97;
    }
    const std::span<const float> hi(dtt.hifilt);
    const std::span<const float> lo(dtt.lofilt);
    for (int i = kWaveletNodes - 1; i >= 0; --i) {
        const wavelet_node &n = w_tree[static_cast<size_t>(i)];
        float *base = fdata + static_cast<ptrdiff_t>(n.y) * width + n.x;
        synthesize_lines(scratch.get(), base, n.dx, n.dy, 1, width, hi, lo, n.ic);
        synthesize_lines(base, scratch.get(), n.dy, n.dx, width, 1, hi, lo, n.ir);
    }
    return 0;
}

}  // namespace wsq
