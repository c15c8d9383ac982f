// The WSQ wavelet transform. See transform.h for the data layout.
//
// Speed without changing a bit: every output sample is a sum of filter taps
// times input samples, accumulated from 0.0f in one fixed order. The fast
// paths below only change which samples are computed together: a column pass
// combines whole input rows (several adjacent columns per tap), and a row pass
// first splits the symmetrically extended line into its even and odd samples,
// so that each tap reads a contiguous run. Each sample still sees the same
// products added in the same order as the plain one-sample-at-a-time form.
// The inner loops are the vector kernels of kernels.h.
//
// In place: a row pass copies each line into a small workspace before it
// writes the line back, and a column pass copies a strip of the rectangle's
// columns before it writes the strip back, so a transform needs besides the
// image only one workspace of a few lines and one strip per thread. Rows of a
// row pass and strips of a column pass are independent, so the threads of a
// Workers group share them; each pass ends before the next begins.
#include "wsq/transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>

#include "wsq/kernels.h"
#include "wsq/workers.h"

namespace wsq {
namespace {

// ---------------------------------------------------------------------------
// Symmetric extension: reflection about the first and the last sample without
// repeating them, as often as needed; a line of one sample is that sample
// everywhere.
int reflect(int k, int n)
{
    if (n <= 1)
        return 0;
    const int period = 2 * (n - 1);
    k %= period;
    if (k < 0)
        k += period;
    return k <= n - 1 ? k : period - k;
}

// reflect() without the division for the positions inside the line.
inline int position(int k, int n) { return k >= 0 && k < n ? k : reflect(k, n); }

// Rows kept at a time in each ring of the passes that fuse the first steps of
// the forward transform, or the last steps of the inverse one.
constexpr int kRingRows = 16;
constexpr int kRings = 3;

// ---------------------------------------------------------------------------
// Workspace of one thread: the symmetrically extended line split into its
// even and odd positions (pad positions on each side), two output halves, one
// line, one strip of columns, and the tap lists of one output. Sized once for
// the largest rectangle, so that the passes never allocate.

// Memory a caller lends to the workspaces, cut into arrays while it lasts.
struct Arena {
    uint8_t *next = nullptr;
    size_t left = 0;

    void *take(size_t bytes)
    {
        const size_t skip = (64 - reinterpret_cast<uintptr_t>(next) % 64) % 64;
        if (next == nullptr || skip > left || bytes > left - skip)
            return nullptr;
        void *p = next + skip;
        next += skip + bytes;
        left -= skip + bytes;
        return p;
    }
};

// An array that is not cleared when it is made (every pass writes before it
// reads), cut from an arena when there is one with room, else from the heap.
template <typename T>
class Array {
public:
    void make(size_t n, Arena *arena = nullptr)
    {
        own_.reset();
        p_ = arena ? static_cast<T *>(arena->take(n * sizeof(T))) : nullptr;
        if (p_ == nullptr) {
            own_.reset(new T[n]);
            p_ = own_.get();
        }
    }
    T *data() { return p_; }
    T &operator[](size_t i) { return p_[i]; }

private:
    T *p_ = nullptr;
    std::unique_ptr<T[]> own_;
};

// Each thread's workspace starts on cache lines of its own: the fields it
// writes for every line (the line's entry count, the ring tags) would
// otherwise share a line with the next thread's workspace and bounce between
// the cores.
struct alignas(128) Workspace {
    int pad = 0;    // even, beyond the reach of either filter
    int reach = 0;  // how far beyond a line's halves a filter's taps read
    int count = 0;  // entries of even and odd in use for the current line
    Array<float> even, odd, out0, out1, line, column, strip, coef;
    Array<const float *> ptr;
    // Rings of recent rows of a fused pass (ring_stride floats each), row
    // ring_tag[r][i] of ring r in its slot i (-1: none).
    Array<float> ring[kRings];
    ptrdiff_t ring_stride = 0;
    // A row of zeros (ring_stride floats) in place of the uncoded quadrant's
    // rows when the inverse transform takes it as zero.
    Array<float> zeros;
    int ring_tag[kRings][kRingRows];
    // The edge entries of even and odd for lines of edge_n samples split by
    // split_line (kind 0) or split_halves (kind 1): entry edge_j[e] comes
    // from position edge_even[e] / edge_odd[e] of the source (-1: none).
    int edge_n = -1, edge_kind = -1, edges = 0;
    Array<int> edge_j, edge_even, edge_odd;
    // The list before, kept for passes whose lines alternate between two
    // lengths.
    int spare_n = -1, spare_kind = -1, spare_edges = 0;
    Array<int> spare_j, spare_even, spare_odd;

    // Lines of up to `len` samples, filters of up to `maxlen` taps, strips of
    // `strip_floats` floats (none for 0: make the strip when it is needed).
    // Throws std::bad_alloc.
    void reserve(int len, size_t maxlen, size_t strip_floats, Arena *arena = nullptr)
    {
        pad = (static_cast<int>(maxlen) + 3) & ~1;
        // A tap of a filter of maxlen taps reads at most (maxlen - 1) / 2 + 1
        // samples from its output, half as many entries of a half, plus one.
        reach = (static_cast<int>(maxlen) + 3) / 4 + 1;
        const size_t halves = static_cast<size_t>(len + 2 * pad) / 2 + 1;
        even.make(halves, arena);
        odd.make(halves, arena);
        out0.make(static_cast<size_t>(len) / 2 + 1, arena);
        out1.make(static_cast<size_t>(len) / 2 + 1, arena);
        line.make(static_cast<size_t>(len), arena);
        column.make(static_cast<size_t>(len), arena);
        if (strip_floats > 0)
            strip.make(strip_floats, arena);
        coef.make(2 * maxlen, arena);
        ptr.make(2 * maxlen, arena);
        for (Array<int> *a : {&edge_j, &edge_even, &edge_odd, &spare_j, &spare_even, &spare_odd})
            a->make(static_cast<size_t>(pad) + 4, arena);
        edge_n = -1;
        spare_n = -1;
    }

    void start_line(int n) { count = (n + 2 * pad) / 2 + 1; }

    // Where the edge entries come from, worked out once for a line length
    // (the reflections need divisions).
    void prepare_edges(int n, int kind)
    {
        if (n == edge_n && kind == edge_kind)
            return;
        std::swap(edge_n, spare_n);
        std::swap(edge_kind, spare_kind);
        std::swap(edges, spare_edges);
        std::swap(edge_j, spare_j);
        std::swap(edge_even, spare_even);
        std::swap(edge_odd, spare_odd);
        if (n == edge_n && kind == edge_kind)
            return;
        edge_n = n;
        edge_kind = kind;
        edges = 0;
        const int first = pad / 2;
        auto add = [&](int j, int e, int o) {
            edge_j[static_cast<size_t>(edges)] = j;
            edge_even[static_cast<size_t>(edges)] = e;
            edge_odd[static_cast<size_t>(edges)] = o;
            ++edges;
        };
        // Only the entries within the filters' reach of the line are read.
        const int left = std::max(0, first - reach);
        if (kind == 0) {
            const int pairs = n >= 2 ? n / 2 : 0;
            const int right = std::min(count, first + pairs + reach + 1);
            for (int j = left; j < right; ++j) {
                if (j == first)
                    j = first + pairs;
                if (j >= right)
                    break;
                add(j, position(2 * j - pad, n), position(2 * j + 1 - pad, n));
            }
        } else {
            const int nl = (n + 1) / 2, nh = n / 2;
            const int right = std::min(count, first + nl + reach + 1);
            for (int j = left; j < first; ++j)
                add(j, reflect(2 * j - pad, n) / 2, reflect(2 * j + 1 - pad, n) / 2);
            for (int j = first + nh; j < right; ++j)
                add(j, j >= first + nl ? reflect(2 * j - pad, n) / 2 : -1, reflect(2 * j + 1 - pad, n) / 2);
        }
    }

    void forget_rings()
    {
        for (auto &tags : ring_tag)
            std::fill(std::begin(tags), std::end(tags), -1);
        ring_band = -1;
    }
    int ring_band = -1;  // the band of the second level the rings hold rows of

    // Row r of ring `which`, made by make(line) when its slot holds another.
    // The rows one output reads lie within a window narrower than the ring,
    // so none of them pushes out another.
    template <typename Make>
    float *ring_row(int which, int r, Make make)
    {
        const int slot = r % kRingRows;
        float *line = ring[which].data() + slot * ring_stride;
        if (ring_tag[which][slot] != r) {
            make(line);
            ring_tag[which][slot] = r;
        }
        return line;
    }

    // even[j] and odd[j] hold positions 2j - pad and 2j + 1 - pad of the
    // extended line.
    void split_line(const float *line_in, int n, const Kernels &k)
    {
        start_line(n);
        prepare_edges(n, 0);
        // Inside the line: j from pad / 2, n / 2 pairs of samples.
        const int first = pad / 2;
        const int pairs = n >= 2 ? n / 2 : 0;
        k.deinterleave(even.data() + first, odd.data() + first, line_in, pairs);
        for (int e = 0; e < edges; ++e) {
            const size_t j = static_cast<size_t>(edge_j[static_cast<size_t>(e)]);
            even[j] = line_in[edge_even[static_cast<size_t>(e)]];
            odd[j] = line_in[edge_odd[static_cast<size_t>(e)]];
        }
    }

    // The same for a line of pixels, converted with shift and scale.
    void split_pixels(const uint8_t *pixels, int n, float shift, float scale, const Kernels &k)
    {
        start_line(n);
        prepare_edges(n, 0);
        const int first = pad / 2;
        const int pairs = n >= 2 ? n / 2 : 0;
        k.split_pixels(even.data() + first, odd.data() + first, pixels, pairs, shift, scale);
        for (int e = 0; e < edges; ++e) {
            const size_t j = static_cast<size_t>(edge_j[static_cast<size_t>(e)]);
            even[j] = (static_cast<float>(pixels[edge_even[static_cast<size_t>(e)]]) - shift) / scale;
            odd[j] = (static_cast<float>(pixels[edge_odd[static_cast<size_t>(e)]]) - shift) / scale;
        }
    }

    // split_halves for halves already in place: even[pad / 2 + k] = low[k],
    // odd[pad / 2 + k] = high[k]; only the edge entries are filled.
    void extend_halves(int n)
    {
        start_line(n);
        prepare_edges(n, 1);
        const int first = pad / 2;
        fill_edges(even.data() + first, odd.data() + first);
    }

    // The same for the interleaved line v (v[2k] = low[k], v[2k + 1] =
    // high[k]) of a synthesis, n > 1: reflection keeps the parity, so the
    // even positions are the extended lowpass values and the odd ones the
    // extended highpass values.
    void split_halves(const float *low, const float *high, int n)
    {
        start_line(n);
        prepare_edges(n, 1);
        const int nl = (n + 1) / 2, nh = n / 2, first = pad / 2;
        std::memcpy(even.data() + first, low, static_cast<size_t>(nl) * sizeof(float));
        std::memcpy(odd.data() + first, high, static_cast<size_t>(nh) * sizeof(float));
        fill_edges(low, high);
    }

    // The edge entries of even and odd from the halves low and high.
    void fill_edges(const float *low, const float *high)
    {
        float *const ev = even.data(), *const od = odd.data();
        const int *const ej = edge_j.data(), *const ee = edge_even.data(), *const eo = edge_odd.data();
        for (int e = 0; e < edges; ++e) {
            if (ee[e] >= 0)
                ev[ej[e]] = low[ee[e]];
            od[ej[e]] = high[eo[e]];
        }
    }

    // Position m = 2s + rel of the extended line, for output index s: an
    // offset into even (false) or odd (true).
    bool locate(int rel, ptrdiff_t &off) const
    {
        const int q = rel + pad;  // >= 0
        off = q >> 1;
        return (q & 1) != 0;
    }
};

// The taps of one output of a row pass, as offsets into the even or odd half
// of the workspace (the same for every output of the pass).
struct RowTaps {
    int n = 0;
    float coef[2 * 255];
    ptrdiff_t off[2 * 255];
    bool from_odd[2 * 255];

    void add(float c, bool odd, ptrdiff_t o)
    {
        coef[n] = c;
        from_odd[n] = odd;
        off[n] = o;
        ++n;
    }
    void point(Workspace &w) const { point_into(w.ptr.data(), w); }
    void point_into(const float **p, Workspace &w) const
    {
        for (int k = 0; k < n; ++k)
            p[k] = (from_odd[k] ? w.odd.data() : w.even.data()) + off[k];
    }
};

// ---------------------------------------------------------------------------
// Analysis: low[i] centred on sample 2i with lofilt, high[i] on 2i + 1 with
// hifilt; output line low then high (high then low when inverted).

void analyze_line_plain(float *dst, const float *src, int n, int ss, std::span<const float> hi,
                        std::span<const float> lo, int inv)
{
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

// Columns: `width` adjacent columns of n samples, read from src (rows
// src_stride apart) and written to dst (rows dst_stride apart); each output
// row combines whole input rows. dst must not overlap src.
void analyze_columns(float *dst, ptrdiff_t dst_stride, const float *src, ptrdiff_t src_stride, int width, int n,
                     std::span<const float> hi, std::span<const float> lo, int inv, Workspace &w, const Kernels &k)
{
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    // Low and high outputs of the same index read neighbouring rows: one
    // sweep down the lines computes both.
    for (int i = 0; i < nl; ++i) {
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 && i >= nh)
                break;
            const std::span<const float> f = pass == 0 ? lo : hi;
            const int centre = (static_cast<int>(f.size()) - 1) / 2;
            const int first = pass == 0 ? (inv ? nh : 0) : (inv ? 0 : nl);
            for (size_t t = 0; t < f.size(); ++t) {
                const int pos = position(2 * i + pass - centre + static_cast<int>(t), n);
                w.coef[t] = f[t];
                w.ptr[t] = src + static_cast<ptrdiff_t>(pos) * src_stride;
            }
            k.combine(dst + static_cast<ptrdiff_t>(first + i) * dst_stride, w.ptr.data(), w.coef.data(),
                      static_cast<int>(f.size()), width);
        }
    }
}

// The analysis of one row at a time, its taps worked out once.
class RowAnalysis {
public:
    RowAnalysis(Workspace &w, int n, std::span<const float> hi, std::span<const float> lo, int inv)
        : n_(n), nl_((n + 1) / 2), nh_(n / 2), inv_(inv)
    {
        for (int pass = 0; pass < 2; ++pass) {
            const std::span<const float> f = pass == 0 ? lo : hi;
            const int centre = (static_cast<int>(f.size()) - 1) / 2;
            for (size_t t = 0; t < f.size(); ++t) {
                ptrdiff_t off = 0;
                const bool odd = w.locate(pass - centre + static_cast<int>(t), off);
                taps_[pass].add(f[t], odd, off);
            }
        }
    }

    // n samples from `in` to `out` (which may be `in`: the line is split
    // into the workspace first).
    void run(float *out, const float *in, Workspace &w, const Kernels &k) const
    {
        w.split_line(in, n_, k);
        combine(out, w, k);
    }

    // The same from n pixels, converted with shift and scale.
    void run(float *out, const uint8_t *pixels, float shift, float scale, Workspace &w, const Kernels &k) const
    {
        w.split_pixels(pixels, n_, shift, scale, k);
        combine(out, w, k);
    }

private:
    void combine(float *out, Workspace &w, const Kernels &k) const
    {
        for (int pass = 0; pass < 2; ++pass) {
            taps_[pass].point(w);
            const int count = pass == 0 ? nl_ : nh_;
            const int first = pass == 0 ? (inv_ ? nh_ : 0) : (inv_ ? 0 : nl_);
            k.combine(out + first, w.ptr.data(), taps_[pass].coef, taps_[pass].n, count);
        }
    }

    int n_, nl_, nh_, inv_;
    RowTaps taps_[2];
};

// Rows: `lines` lines of n contiguous samples, line l at src + l * ls, the
// result at dst + l * ls (which may be src: each line is copied first).
void analyze_rows(float *dst, const float *src, int lines, int n, ptrdiff_t ls, std::span<const float> hi,
                  std::span<const float> lo, int inv, Workspace &w, const Kernels &k)
{
    const RowAnalysis rows(w, n, hi, lo, inv);
    for (int l = 0; l < lines; ++l)
        rows.run(dst + l * ls, src + l * ls, w, k);
}

// ---------------------------------------------------------------------------
// Synthesis with odd-length filters. The line holds nl lowpass values L and nh
// highpass values H; v[2j] = L[j], v[2j + 1] = H[j], extended like a line.
// x[t] = the lofilt taps on even positions, then the hifilt taps on odd ones.

// Index of v[q] in the source line.
inline int v_index(int q, int nl, int nh, int inv)
{
    if ((q & 1) == 0)
        return (inv ? nh : 0) + q / 2;
    return (inv ? 0 : nl) + q / 2;
}

// The taps of output t: (filter, tap index) pairs in summation order, with the
// position m of the extended line each reads. Odd positions of a one-sample
// line hold nothing and are left out.
template <typename Emit>
void synthesis_taps(int t, int n, std::span<const float> hi, std::span<const float> lo, Emit emit)
{
    const int c0 = (static_cast<int>(lo.size()) - 1) / 2;
    const int c1 = (static_cast<int>(hi.size()) - 1) / 2;
    for (size_t i = 0; i < lo.size(); ++i) {
        const int m = t - c0 + static_cast<int>(i);
        if ((m & 1) == 0)
            emit(lo[i], m);
    }
    for (size_t i = 0; i < hi.size(); ++i) {
        const int m = t - c1 + static_cast<int>(i);
        if ((m & 1) != 0 && n > 1)
            emit(hi[i], m);
    }
}

// One line; dst may be src (every output is summed before it is stored, and
// the last output reads nothing stored before it only for n = 1, which is the
// one case used in place).
void synthesize_line_odd_plain(float *dst, int ds, const float *src, int ss, int n, std::span<const float> hi,
                               std::span<const float> lo, int inv)
{
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    for (int t = 0; t < n; ++t) {
        float acc = 0.0f;
        synthesis_taps(t, n, hi, lo, [&](float c, int m) {
            acc += c * src[static_cast<ptrdiff_t>(v_index(reflect(m, n), nl, nh, inv)) * ss];
        });
        dst[static_cast<ptrdiff_t>(t) * ds] = acc;
    }
}

void synthesize_columns_odd(float *dst, ptrdiff_t dst_stride, const float *src, ptrdiff_t src_stride, int width, int n,
                            std::span<const float> hi, std::span<const float> lo, int inv, Workspace &w,
                            const Kernels &k)
{
    const int nl = (n + 1) / 2;
    const int nh = n / 2;
    for (int x = 0; x < n; ++x) {
        int ntaps = 0;
        synthesis_taps(x, n, hi, lo, [&](float c, int m) {
            w.coef[static_cast<size_t>(ntaps)] = c;
            w.ptr[static_cast<size_t>(ntaps)] =
                src + static_cast<ptrdiff_t>(v_index(position(m, n), nl, nh, inv)) * src_stride;
            ++ntaps;
        });
        k.combine(dst + static_cast<ptrdiff_t>(x) * dst_stride, w.ptr.data(), w.coef.data(), ntaps, width);
    }
}

// The odd-length synthesis of one row at a time (n > 1), its taps worked out
// once.
class RowSynthesis {
public:
    RowSynthesis(Workspace &w, int n, std::span<const float> hi, std::span<const float> lo, int inv)
        : n_(n), nl_((n + 1) / 2), nh_(n / 2), inv_(inv)
    {
        for (int p = 0; p < 2; ++p) {
            synthesis_taps(p, n, hi, lo, [&](float c, int m) {
                ptrdiff_t off = 0;
                const bool odd = w.locate(m, off);  // m = 2 * 0 + p - centre + i
                taps_[p].add(c, odd, off);
            });
        }
    }

    // Where run_in_place() expects the halves: from this index on in w.even
    // (the lowpass half) and in w.odd (the highpass half).
    int half_at(const Workspace &w) const { return w.pad / 2; }
    // Where the halves lie in the line.
    int low_offset() const { return inv_ ? nh_ : 0; }
    int high_offset() const { return inv_ ? 0 : nl_; }

    // The line from halves already put in the workspace, to pixels.
    void run_in_place(Workspace &w, const Kernels &k, uint8_t *pixels, float m_shift, float r_scale) const
    {
        w.extend_halves(n_);
        finish(w, k, nullptr, pixels, m_shift, r_scale);
    }

    // n values from `in` to `out` (which may be `in`: the halves are copied
    // into the workspace first), or, with `pixels`, to pixels (m_shift,
    // r_scale).
    void run(float *out, const float *in, Workspace &w, const Kernels &k, uint8_t *pixels = nullptr,
             float m_shift = 0.0f, float r_scale = 1.0f) const
    {
        w.split_halves(in + (inv_ ? nh_ : 0), in + (inv_ ? 0 : nl_), n_);
        finish(w, k, out, pixels, m_shift, r_scale);
    }

private:
    static constexpr int kPairTaps = 16;

    // The line from the halves in the workspace, to out or to pixels: both
    // groups of outputs and their interleaving in one pass where the kernels
    // have a form for the filters, else each group into the workspace and
    // then the interleaving.
    void finish(Workspace &w, const Kernels &k, float *out, uint8_t *pixels, float m_shift, float r_scale) const
    {
        if (taps_[0].n <= kPairTaps && taps_[1].n <= kPairTaps) {
            const float *e[kPairTaps], *o[kPairTaps];
            taps_[0].point_into(e, w);
            taps_[1].point_into(o, w);
            if (k.combine_pairs(out, pixels, e, taps_[0].coef, taps_[0].n, o, taps_[1].coef, taps_[1].n, nh_, nl_ > nh_,
                                m_shift, r_scale))
                return;
        }
        combine(w, k);
        if (pixels) {
            k.interleave_pixels(pixels, w.out0.data(), w.out1.data(), nh_, m_shift, r_scale);
            if (nl_ > nh_)
                k.floats_to_pixels(pixels + n_ - 1, w.out0.data() + nl_ - 1, 1, m_shift, r_scale);
            return;
        }
        k.interleave(out, w.out0.data(), w.out1.data(), nh_);
        if (nl_ > nh_)
            out[n_ - 1] = w.out0[static_cast<size_t>(nl_ - 1)];
    }

    void combine(Workspace &w, const Kernels &k) const
    {
        for (int p = 0; p < 2; ++p) {
            taps_[p].point(w);
            k.combine(p == 0 ? w.out0.data() : w.out1.data(), w.ptr.data(), taps_[p].coef, taps_[p].n,
                      p == 0 ? nl_ : nh_);
        }
    }

    int n_, nl_, nh_, inv_;
    RowTaps taps_[2];
};

// Rows, n > 1; dst may be src (each line is copied first).
void synthesize_rows_odd(float *dst, const float *src, int lines, int n, ptrdiff_t ls, std::span<const float> hi,
                         std::span<const float> lo, int inv, Workspace &w, const Kernels &k)
{
    const RowSynthesis rows(w, n, hi, lo, inv);
    for (int l = 0; l < lines; ++l)
        rows.run(dst + l * ls, src + l * ls, w, k);
}

// ---------------------------------------------------------------------------
// Synthesis with even-length filters (streams of other encoders only): the
// lowpass values extended symmetrically, the highpass values antisymmetrically,
// the highpass taps negated.

// Le[k] for any k: repetition on the left, repetition (n even) or reflection
// without repetition (n odd) on the right, applied until inside.
float low_ext(const float *L, int nl, int n, int k, int ls_stride)
{
    for (int guard = 0; guard < 64 && (k < 0 || k >= nl); ++guard) {
        if (k < 0)
            k = -1 - k;
        else if (n % 2 == 0)
            k = 2 * nl - 1 - k;  // Le[nl + j] = L[nl - 1 - j]
        else
            k = 2 * (nl - 1) - k;  // Le[nl - 1 + j] = L[nl - 1 - j]
    }
    if (k < 0 || k >= nl)
        k = reflect(k, nl);
    return L[static_cast<ptrdiff_t>(k) * ls_stride];
}

// He[k]: antisymmetric on both sides; for n odd He[nh] = 0.
float high_ext(const float *H, int nh, int n, int k, int hs_stride)
{
    if (nh <= 0)
        return 0.0f;
    bool negate = false;
    for (int guard = 0; guard < 64 && (k < 0 || k >= nh); ++guard) {
        if (k < 0) {
            k = -1 - k;
        } else if (n % 2 == 0) {
            k = 2 * nh - 1 - k;  // He[nh + j] = -H[nh - 1 - j]
        } else {
            if (k == nh)
                return 0.0f;
            k = 2 * nh - k;  // He[nh + 1 + j] = -H[nh - 1 - j]
        }
        negate = !negate;
    }
    if (k < 0 || k >= nh)
        return 0.0f;  // only for absurdly long filters
    const float v = H[static_cast<ptrdiff_t>(k) * hs_stride];
    return negate ? -v : v;
}

inline int floor_div2(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

// One line from src (samples ss apart) to dst (samples ds apart); dst must
// not overlap src.
void synthesize_line_even(float *dst, int ds, const float *src, int ss, int n, std::span<const float> hi,
                          std::span<const float> lo, int inv)
{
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
        dst[static_cast<ptrdiff_t>(t) * ds] = acc;
    }
}

// ---------------------------------------------------------------------------
// Column passes by plan: the outputs of a pass fall into two groups that use
// the same coefficients (the low and the high outputs of an analysis; the
// even and the odd outputs of an odd-length synthesis, whose taps differ only
// in the rows they read), so each group is one call of combine_many with the
// rows of every output worked out once per pass and used for every strip.

// Plans are made for filters of up to this many taps (longer ones, only
// possible in streams of other encoders, take the per-output path).
constexpr size_t kPlanFilter = 32;

struct ColumnPlan {
    struct Group {
        int ntaps = 0;
        int outputs = 0;
        float coef[2 * kPlanFilter];
        int32_t *dst = nullptr;  // offset of each output in the destination
        int32_t *src = nullptr;  // offsets of the taps of each output in the strip
    };
    Group group[2];
    Array<int32_t> dst_store, src_store;
    bool usable = false;  // set by reserve()

    // For rectangles of up to `rows` rows and filters of up to `longest` taps.
    // Throws std::bad_alloc.
    void reserve(int rows, size_t longest, Arena *arena)
    {
        usable = longest <= kPlanFilter;
        if (!usable)
            return;
        dst_store.make(static_cast<size_t>(rows) + 1, arena);
        src_store.make((static_cast<size_t>(rows) + 1) * (longest + 1), arena);
    }

    // The outputs of an analysis of n rows into destination rows dst_stride
    // apart, from strip rows src_stride apart.
    void analysis(int n, std::span<const float> hi, std::span<const float> lo, int inv, int32_t dst_stride,
                  int32_t src_stride)
    {
        const int nl = (n + 1) / 2, nh = n / 2;
        int32_t *d = dst_store.data();
        int32_t *t = src_store.data();
        for (int pass = 0; pass < 2; ++pass) {
            const std::span<const float> f = pass == 0 ? lo : hi;
            const int centre = (static_cast<int>(f.size()) - 1) / 2;
            const int first = pass == 0 ? (inv ? nh : 0) : (inv ? 0 : nl);
            Group &g = group[pass];
            g.ntaps = static_cast<int>(f.size());
            g.outputs = pass == 0 ? nl : nh;
            g.dst = d;
            g.src = t;
            std::copy(f.begin(), f.end(), g.coef);
            for (int i = 0; i < g.outputs; ++i) {
                *d++ = (first + i) * dst_stride;
                for (int k = 0; k < g.ntaps; ++k)
                    *t++ = position(2 * i + pass - centre + k, n) * src_stride;
            }
        }
    }

    // The outputs of an odd-length synthesis of n rows.
    void synthesis(int n, std::span<const float> hi, std::span<const float> lo, int inv, int32_t dst_stride,
                   int32_t src_stride)
    {
        const int nl = (n + 1) / 2, nh = n / 2;
        int32_t *d = dst_store.data();
        int32_t *t = src_store.data();
        for (int parity = 0; parity < 2; ++parity) {
            Group &g = group[parity];
            // The outputs of one parity take the same taps, at positions x +
            // rel[k] of the extended line for output x.
            int rel[2 * kPlanFilter];
            g.ntaps = 0;
            synthesis_taps(parity, n, hi, lo, [&](float c, int m) {
                rel[g.ntaps] = m - parity;
                g.coef[g.ntaps++] = c;
            });
            g.outputs = parity == 0 ? nl : nh;
            g.dst = d;
            g.src = t;
            const int first = g.ntaps > 0 ? *std::min_element(rel, rel + g.ntaps) : 0;
            const int last = g.ntaps > 0 ? *std::max_element(rel, rel + g.ntaps) : 0;
            for (int x = parity; x < n; x += 2) {
                *d++ = x * dst_stride;
                if (x - 2 + first >= 0 && x + last < n) {
                    // Inside the line, as output x - 2 was: each tap one
                    // value of its half further on.
                    for (int k = 0; k < g.ntaps; ++k, ++t)
                        *t = t[-g.ntaps] + src_stride;
                    continue;
                }
                for (int k = 0; k < g.ntaps; ++k)
                    *t++ = v_index(position(x + rel[k], n), nl, nh, inv) * src_stride;
            }
        }
    }

    void run(float *dst, const float *strip, int count, const Kernels &k) const
    {
        for (const Group &g : group)
            if (g.outputs > 0)
                k.combine_many(dst, g.dst, strip, g.src, g.coef, g.ntaps, g.outputs, count);
    }

    // Part `part` of `parts` of the outputs of each group.
    void run_part(float *dst, const float *src, int count, int part, int parts, const Kernels &k) const
    {
        for (const Group &g : group) {
            const int o0 = static_cast<int>(int64_t{g.outputs} * part / parts);
            const int o1 = static_cast<int>(int64_t{g.outputs} * (part + 1) / parts);
            if (o1 > o0)
                k.combine_many(dst, g.dst + o0, src, g.src + static_cast<ptrdiff_t>(o0) * g.ntaps, g.coef, g.ntaps,
                               o1 - o0, count);
        }
    }
};

// ---------------------------------------------------------------------------
// Passes over one rectangle of the image, in place, shared among threads.

// A strip of a column pass holds at most this many floats (or 64 columns of
// the whole image height, when that is more): about what a core's second
// level cache keeps.
constexpr size_t kStripFloats = size_t{1} << 18;
constexpr int kMaxStripWidth = 256;

// The outputs of a column pass over a whole rectangle are shared among the
// threads in this many parts.
constexpr int kPlanParts = 64;

// The nodes of the forward transform in steps: the rectangles of a step are
// disjoint and depend on none of the others (each step splits what the
// steps before it left), so a step's row passes make one pass for the
// threads to share, and so do its column passes. The inverse transform takes
// the steps in the opposite order, each step's nodes in the opposite order.
constexpr int kMaxStepNodes = 12;
struct Step {
    int count;
    int nodes[kMaxStepNodes];
};
constexpr Step kSteps[] = {
    {1, {0}},  {1, {1}}, {1, {2}}, {1, {3}}, {3, {4, 5, 14}}, {12, {6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18}},
    {1, {19}},
};

// Passes over fewer samples than this stay on the calling thread.
constexpr int64_t kSharedPassSamples = 1 << 16;

// Columns of a strip for a rectangle of `rows` rows (at least one: a strip
// holds a whole column of any rectangle).
int strip_width(size_t strip_floats, int rows)
{
    const size_t w = strip_floats / static_cast<size_t>(std::max(rows, 1));
    if (w < 16)
        return static_cast<int>(std::max<size_t>(w, 1));
    return static_cast<int>(std::min<size_t>(kMaxStripWidth, w) & ~size_t{15});
}

// Calls fn(begin, end, workspace) over [0, items) in pieces of at least
// `grain` items, on the calling thread alone when the pass is small.
template <typename Fn>
void share(Workers &workers, std::vector<Workspace> &spaces, int items, int grain, int64_t samples, Fn fn)
{
    if (items <= 0)
        return;
    int jobs = 1;
    if (workers.count() > 1 && samples >= kSharedPassSamples) {
        // Many pieces per thread even out uneven progress: the thread that
        // finishes last has little left to do alone.
        jobs = std::clamp((items + grain - 1) / grain, 1, 16 * workers.count());
    }
    if (jobs == 1) {
        fn(0, items, spaces[0]);
        return;
    }
    workers.run(jobs, [&](int j, int worker) {
        const int begin = static_cast<int>(static_cast<int64_t>(items) * j / jobs);
        const int end = static_cast<int>(static_cast<int64_t>(items) * (j + 1) / jobs);
        fn(begin, end, spaces[static_cast<size_t>(worker)]);
    });
}

// Shares the outputs [0, items) of a fused pass among the threads, calling
// fn(begin, end, workspace). Each thread walks a range of its own upwards a
// few outputs at a time, so that its rings start afresh only once (the rows
// around the first output of a range are made twice); a thread that runs out
// takes the upper half of the largest range another has left and walks that.
template <typename Fn>
void share_walking(Workers &workers, std::vector<Workspace> &spaces, int items, int64_t samples, Fn fn)
{
    if (items <= 0)
        return;
    const int threads = workers.count();
    if (threads == 1 || samples < kSharedPassSamples) {
        fn(0, items, spaces[0]);
        return;
    }
    constexpr uint32_t kStep = 8;
    // Range t: its first output in the low half, its end in the high half.
    auto pack = [](uint32_t first, uint32_t end) { return (uint64_t{end} << 32) | first; };
    auto first_of = [](uint64_t r) { return static_cast<uint32_t>(r); };
    auto end_of = [](uint64_t r) { return static_cast<uint32_t>(r >> 32); };
    std::unique_ptr<std::atomic<uint64_t>[]> ranges(new std::atomic<uint64_t>[static_cast<size_t>(threads)]);
    for (int t = 0; t < threads; ++t) {
        ranges[t] = pack(static_cast<uint32_t>(int64_t{items} * t / threads),
                         static_cast<uint32_t>(int64_t{items} * (t + 1) / threads));
    }
    workers.run(threads, [&](int own, int worker) {
        Workspace &w = spaces[static_cast<size_t>(worker)];
        std::atomic<uint64_t> &mine = ranges[own];
        for (;;) {
            uint64_t r = mine.load();
            while (first_of(r) < end_of(r)) {
                const uint32_t first = first_of(r), end = std::min(end_of(r), first + kStep);
                if (mine.compare_exchange_weak(r, pack(end, end_of(r)))) {
                    fn(static_cast<int>(first), static_cast<int>(end), w);
                    r = mine.load();
                }
            }
            int victim = -1;
            uint32_t most = 0;
            for (int t = 0; t < threads; ++t) {
                const uint64_t v = ranges[t].load();
                if (end_of(v) > first_of(v) && end_of(v) - first_of(v) > most) {
                    most = end_of(v) - first_of(v);
                    victim = t;
                }
            }
            if (victim < 0)
                return;
            uint64_t v = ranges[victim].load();
            if (end_of(v) <= first_of(v))
                continue;
            const uint32_t middle = first_of(v) + (end_of(v) - first_of(v)) / 2;
            if (ranges[victim].compare_exchange_strong(v, pack(first_of(v), middle)))
                mine.store(pack(middle, end_of(v)));
        }
    });
}

// Copies the strip of columns [c0, c0 + cw) of a rectangle of n rows (row
// distance `stride`) into the workspace, its rows sw floats apart.
void copy_strip(Workspace &w, const float *base, ptrdiff_t stride, int c0, int cw, int sw, int n)
{
    float *s = w.strip.data();
    for (int r = 0; r < n; ++r)
        std::memcpy(s + static_cast<ptrdiff_t>(r) * sw, base + r * stride + c0,
                    static_cast<size_t>(cw) * sizeof(float));
}

int64_t g_fused_pixels = kFusedPixels;

bool fuse(int width, int height, int level = 1) { return int64_t{width} * height >= g_fused_pixels * level; }

}  // namespace

struct TransformWork::Impl {
    std::vector<Workspace> spaces;
    size_t strip_floats = 0;  // the size of the strips, made when first needed
    bool strips_ready = false;
    ColumnPlan plan;  // of the column pass under way, shared by the threads
    // The plans of the nodes of a step taken together (the first is `plan`).
    ColumnPlan step_plans[kMaxStepNodes - 1];
    bool steps_ready = false;  // step_plans are there

    ColumnPlan &plan_of(int k) { return k == 0 ? plan : step_plans[k - 1]; }
    bool ring_ready = false;  // the workspaces have rings for the fused passes

    // The strips of every workspace, on the calling thread before a pass
    // that copies strips; false when memory is short.
    bool make_strips()
    {
        if (strips_ready)
            return true;
        try {
            for (Workspace &w : spaces)
                w.strip.make(strip_floats);
            strips_ready = true;
        } catch (const std::bad_alloc &) {
        }
        return strips_ready;
    }
};

TransformWork::TransformWork() = default;
TransformWork::~TransformWork() = default;

bool TransformWork::allocate(int width, int height, size_t max_filter, int threads, Pixels pixels, void *memory,
                             size_t memory_bytes, const WaveletTree *tree)
{
    try {
        auto impl = std::make_unique<Impl>();
        Arena lent{static_cast<uint8_t *>(memory), memory ? memory_bytes : 0};
        Arena *arena = memory ? &lent : nullptr;
        // No strip is larger than the image.
        const size_t area = static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1));
        impl->strip_floats =
            std::min(area, std::max(kStripFloats, size_t{64} * static_cast<size_t>(std::max(height, 1))));
        impl->spaces.resize(static_cast<size_t>(std::max(threads, 1)));
        for (Workspace &w : impl->spaces)
            w.reserve(std::max(width, 1), std::max<size_t>(max_filter, 1), 0, arena);
        // The forward transform's first node always reads its pixel rows
        // through a ring; the inverse one only uses rings when it fuses.
        const bool rings = pixels == Pixels::from || (pixels == Pixels::to && fuse(width, height));
        if (rings && max_filter < kRingRows) {
            for (Workspace &w : impl->spaces) {
                w.ring_stride = std::max(width, 1);
                for (Array<float> &ring : w.ring)
                    ring.make(static_cast<size_t>(kRingRows) * w.ring_stride, arena);
                w.zeros.make(static_cast<size_t>(w.ring_stride), arena);
                std::fill_n(w.zeros.data(), w.ring_stride, 0.0f);
            }
            impl->ring_ready = true;
        }
        // Offsets in the image are 32-bit.
        if (int64_t{width} * height <= INT32_MAX) {
            impl->plan.reserve(std::max(height, 1), max_filter, arena);
            // Each other node of a step has a plan of its own, for as many
            // rows as the nodes at its place in the steps have.
            SubbandTrees trees;
            if (tree)
                trees.w_tree = *tree;
            else
                build_subband_trees(trees, std::max(width, 1), std::max(height, 1));
            int rows[kMaxStepNodes] = {};
            for (const Step &step : kSteps)
                for (int k = 0; k < step.count; ++k)
                    rows[k] = std::max(rows[k], trees.w_tree[static_cast<size_t>(step.nodes[k])].dy);
            for (int k = 1; k < kMaxStepNodes; ++k)
                impl->step_plans[k - 1].reserve(std::max(rows[k], 1), max_filter, arena);
            impl->steps_ready = impl->plan.usable;
        }
        impl_ = std::move(impl);
        return true;
    } catch (const std::bad_alloc &) {
        impl_.reset();
        return false;
    } catch (const std::length_error &) {
        impl_.reset();
        return false;
    }
}

size_t largest_later_step(const WaveletTree &w_tree)
{
    size_t largest = 0;
    for (size_t i = 1; i < w_tree.size(); ++i)
        largest = std::max(largest, static_cast<size_t>(std::max(w_tree[i].dx, 0)) *
                                        static_cast<size_t>(std::max(w_tree[i].dy, 0)));
    return largest;
}

int synthesis_filters_defined(const TransformTable &dtt)
{
    if (!dtt.lo_defined) {
        imagelib::diag("ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
        return -95;
    }
    if (!dtt.hi_defined) {
        imagelib::diag("ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
        return -96;
    }
    return 0;
}

namespace {

// Output i of the lowpass (pass 0) or highpass (pass 1) half of a column
// analysis of n rows into `out` (cols values); row(j) gives input row j.
// Filters of up to kRingRows - 1 taps.
template <typename Row>
void analysis_output(float *out, int cols, int n, int pass, int i, std::span<const float> hi, std::span<const float> lo,
                     Row row, const Kernels &k)
{
    const std::span<const float> f = pass == 0 ? lo : hi;
    const int centre = (static_cast<int>(f.size()) - 1) / 2;
    const float *taps[kRingRows];
    for (size_t t = 0; t < f.size(); ++t)
        taps[t] = row(position(2 * i + pass - centre + static_cast<int>(t), n));
    k.combine(out, taps, f.data(), static_cast<int>(f.size()), cols);
}

// Output i of both halves of that column analysis, into their rows of a
// rectangle at `base` (rows W apart).
template <typename Row>
void analysis_outputs(float *base, ptrdiff_t W, int cols, int n, int inv, int i, std::span<const float> hi,
                      std::span<const float> lo, Row row, const Kernels &k)
{
    const int nl = (n + 1) / 2, nh = n / 2;
    if (i < nl)
        analysis_output(base + ((inv ? nh : 0) + i) * W, cols, n, 0, i, hi, lo, row, k);
    if (i < nh)
        analysis_output(base + ((inv ? 0 : nl) + i) * W, cols, n, 1, i, hi, lo, row, k);
}

// Output t of a column synthesis of n rows (odd-length filters of up to
// kRingRows - 1 taps) into `out` (cols values); row(j) gives input row j.
template <typename Row>
void synthesis_output(float *out, int cols, int n, int inv, int t, std::span<const float> hi, std::span<const float> lo,
                      Row row, const Kernels &k)
{
    const int nl = (n + 1) / 2, nh = n / 2;
    const float *taps[2 * kRingRows];
    float coef[2 * kRingRows];
    int count = 0;
    synthesis_taps(t, n, hi, lo, [&](float c, int m) {
        coef[count] = c;
        taps[count++] = row(v_index(position(m, n), nl, nh, inv));
    });
    k.combine(out, taps, coef, count, cols);
}

// The first step of the forward transform (node 0, the whole image) straight
// from the pixels: each row is converted and analysed into a ring of recent
// rows, and each output of the column pass combines rows of the ring into the
// float image, which is only written. Outputs [i0, i1) of the low half and
// the same indices of the high half. Filters of up to kRingRows - 1 taps.
void analyze_first_node(float *fdata, int width, int height, const uint8_t *pixels, float shift, float scale,
                        std::span<const float> hi, std::span<const float> lo, const wavelet_node &n, int i0, int i1,
                        Workspace &w, const Kernels &k)
{
    const ptrdiff_t W = width;
    const RowAnalysis rows(w, width, hi, lo, n.ir);
    auto row = [&](int r) -> const float * {
        return w.ring_row(0, r, [&](float *line) { rows.run(line, pixels + r * W, shift, scale, w, k); });
    };
    for (int i = i0; i < i1; ++i)
        analysis_outputs(fdata, W, width, height, n.ic, i, hi, lo, row, k);
}

// Whether nodes 0 to 3 are the whole image and the three quadrants its first
// split leaves for the next steps (node 1 above node 3, node 2 beside node 1
// with the same column order; the fourth, uncoded, quadrant beside node 3),
// each at least two samples wide and high: what the passes below that fuse
// them take for granted.
bool first_quadrants(const WaveletTree &t, int width, int height)
{
    const wavelet_node &n0 = t[0], &n1 = t[1], &n2 = t[2], &n3 = t[3];
    const int left = (width + 1) / 2, top = (height + 1) / 2;
    return width >= 4 && height >= 4 && n0.x == 0 && n0.y == 0 && n0.dx == width && n0.dy == height && n0.ir == 0 &&
           n0.ic == 0 && n1.x == 0 && n1.y == 0 && n1.dx == left && n1.dy == top && n2.x == left && n2.y == 0 &&
           n2.dx == width - left && n2.dy == top && n2.ic == n1.ic && n3.x == 0 && n3.y == top && n3.dx == left &&
           n3.dy == height - top;
}

// The row filters (RowAnalysis or RowSynthesis) of nodes 0 to 3.
template <typename Filter>
struct FirstFilters {
    Filter rows[4];

    FirstFilters(Workspace &w, const WaveletTree &t, std::span<const float> hi, std::span<const float> lo)
        : rows{Filter(w, t[0].dx, hi, lo, t[0].ir), Filter(w, t[1].dx, hi, lo, t[1].ir),
               Filter(w, t[2].dx, hi, lo, t[2].ir), Filter(w, t[3].dx, hi, lo, t[3].ir)}
    {}
};

// Where the rows of node 1 are between the fused passes of the first and the
// second level of the transform: the part the second level transforms
// further (nodes 14 and 4 beside each other above node 5) in the scratch
// area, rows `left` apart as in node 1, the rest (node 1's last quadrant) in
// the image. Without a scratch area they are all in the image.
struct Node1Rows {
    float *scratch = nullptr;
    int left = 0;     // node 1's width
    int rows_a = 0;   // its rows kept whole (nodes 14 and 4)
    int width_b = 0;  // the part kept of the rows below them (node 5)

    // The ranges of columns of node 0's rectangle that lie in one place on
    // every row: [cuts[c], cuts[c + 1]) for c < count.
    int count() const { return scratch ? 3 : 1; }
    int cut(int c, int width) const
    {
        if (!scratch)
            return c == 0 ? 0 : width;
        const int cuts[] = {0, width_b, left, width};
        return cuts[c];
    }
    // Row y of node 0's rectangle (y below node 1's height) from column c on,
    // up to the next cut.
    float *at(float *fdata, ptrdiff_t W, int y, int c) const
    {
        const bool kept = scratch && c < (y < rows_a ? left : width_b);
        return kept ? scratch + static_cast<ptrdiff_t>(y) * left + c : fdata + y * W + c;
    }
};

// The first four nodes of the forward transform in one pass straight from
// the pixels. Node 0 analyses each pixel row into ring 0; its column
// analysis combines those into its lowpass rows (nodes 1 and 2) in ring 1
// and its highpass rows (node 3 beside the uncoded quadrant) in ring 2, where
// the row analyses of nodes 1 to 3 follow at once; the column analyses of
// nodes 1 to 3 combine rows of rings 1 and 2 into the float image, which is
// only written. Each sample goes through the same operations in the same
// order as in four passes over the image, in a fraction of the memory
// traffic. Outputs [i0, i1) of each half of the column analyses of nodes 1
// to 3 (their outputs i take rows near 2i of rings 1 and 2, and those rows
// near 4i of the pixels); the uncoded quadrant's rows 2i and 2i + 1 are
// copied with them when `uncoded` (else they are not even made). Node 1's
// rows go where `node1` keeps them. first_quadrants() holds; filters of up
// to kRingRows - 1 taps.
void analyze_first_steps(float *fdata, int width, int height, const uint8_t *pixels, float shift, float scale,
                         std::span<const float> hi, std::span<const float> lo, const WaveletTree &tree,
                         const Node1Rows &node1, bool uncoded, int i0, int i1, Workspace &w, const Kernels &k)
{
    const ptrdiff_t W = width;
    const wavelet_node &n1 = tree[1], &n3 = tree[3];
    const int left = n1.dx, top = n1.dy, bottom = n3.dy;
    const FirstFilters<RowAnalysis> f(w, tree, hi, lo);
    const RowAnalysis &rows0 = f.rows[0], &rows1 = f.rows[1], &rows2 = f.rows[2], &rows3 = f.rows[3];
    auto pixel_row = [&](int r) -> const float * {
        return w.ring_row(0, r, [&](float *line) { rows0.run(line, pixels + r * W, shift, scale, w, k); });
    };
    auto low_row = [&](int j) -> const float * {
        return w.ring_row(1, j, [&](float *line) {
            analysis_output(line, width, height, 0, j, hi, lo, pixel_row, k);
            rows1.run(line, line, w, k);
            rows2.run(line + left, line + left, w, k);
        });
    };
    auto high_row = [&](int j) -> const float * {
        return w.ring_row(2, j, [&](float *line) {
            analysis_output(line, uncoded ? width : left, height, 1, j, hi, lo, pixel_row, k);
            rows3.run(line, line, w, k);
        });
    };
    const int nl = (top + 1) / 2, nh = top / 2;
    for (int i = i0; i < i1; ++i) {
        // Nodes 1 and 2, node 1's part to where the second level takes it.
        for (int pass = 0; pass < 2; ++pass) {
            if (i >= (pass == 0 ? nl : nh))
                continue;
            const int y = (pass == 0 ? (n1.ic ? nh : 0) : (n1.ic ? 0 : nl)) + i;
            for (int c = 0; c < node1.count(); ++c) {
                const int c0 = node1.cut(c, width), c1 = node1.cut(c + 1, width);
                analysis_output(
                    node1.at(fdata, W, y, c0), c1 - c0, top, pass, i, hi, lo, [&](int j) { return low_row(j) + c0; },
                    k);
            }
        }
        analysis_outputs(fdata + top * W, W, left, bottom, n3.ic, i, hi, lo, high_row, k);
        if (!uncoded)
            continue;
        for (int r = 2 * i; r < std::min(2 * i + 2, bottom); ++r)
            std::memcpy(fdata + (top + r) * W + left, high_row(r) + left,
                        static_cast<size_t>(width - left) * sizeof(float));
    }
}

// The last four nodes of the inverse transform (3, 2, 1, then 0) in one pass
// straight to the pixels. The column syntheses of nodes 1 and 2 (side by
// side) and of node 3 combine rows of the float image into ring 1 and ring
// 2, where the row syntheses of those nodes follow at once; node 0's column
// synthesis combines rows of the rings (and of the uncoded quadrant in the
// image) into the halves of its row synthesis, which gives the pixels. The
// float image is only read, and each sample goes through the same operations
// in the same order as in four passes over it. Pixel rows [t0, t1) (row t
// takes rows near t / 2 of the rings); node 1's rows from where `node1`
// keeps them; the uncoded quadrant's rows from the image when `uncoded`,
// else the workspace's row of zeros. first_quadrants() holds; odd-length
// filters of up to kRingRows - 1 taps.
void synthesize_last_steps(float *fdata, int width, int height, uint8_t *pixels, float m_shift, float r_scale,
                           std::span<const float> hi, std::span<const float> lo, const WaveletTree &tree,
                           const Node1Rows &node1, bool uncoded, int t0, int t1, Workspace &w, const Kernels &k)
{
    const ptrdiff_t W = width;
    const wavelet_node &n0 = tree[0], &n1 = tree[1], &n3 = tree[3];
    const int left = n1.dx, top = n1.dy, bottom = n3.dy;
    const FirstFilters<RowSynthesis> f(w, tree, hi, lo);
    const RowSynthesis &rows0 = f.rows[0], &rows1 = f.rows[1], &rows2 = f.rows[2], &rows3 = f.rows[3];
    auto bottom_row = [&](int r) -> const float * { return fdata + (top + r) * W; };
    // Row r of node 0's rectangle, its first `left` values; for the uncoded
    // quadrant's rows the rest is in the image.
    auto node0_row = [&](int r) -> const float * {
        if (r < top) {
            return w.ring_row(1, r, [&](float *line) {
                for (int c = 0; c < node1.count(); ++c) {
                    const int c0 = node1.cut(c, width), c1 = node1.cut(c + 1, width);
                    synthesis_output(
                        line + c0, c1 - c0, top, n1.ic, r, hi, lo,
                        [&](int j) -> const float * { return node1.at(fdata, W, j, c0); }, k);
                }
                rows1.run(line, line, w, k);
                rows2.run(line + left, line + left, w, k);
            });
        }
        return w.ring_row(2, r - top, [&](float *line) {
            synthesis_output(line, left, bottom, n3.ic, r - top, hi, lo, bottom_row, k);
            rows3.run(line, line, w, k);
        });
    };
    const int nl = (height + 1) / 2, nh = height / 2;
    const int at = rows0.half_at(w);
    const float *low[2 * kRingRows];
    float coef[2 * kRingRows];
    const float *right[2 * kRingRows];
    float right_coef[2 * kRingRows];
    for (int t = t0; t < t1; ++t) {
        // Node 0's column synthesis goes straight into the split halves of
        // its row synthesis (its lowpass columns are the first `left`). On
        // the right, the rows of the uncoded quadrant are zero unless
        // `uncoded`: their terms would leave every sum as it is (a sum
        // starts at +0, and adding a zero of either sign to it changes no
        // bit of it), so they are left out.
        int count = 0, kept = 0;
        synthesis_taps(t, height, hi, lo, [&](float c, int m) {
            const int r = v_index(position(m, height), nl, nh, n0.ic);
            coef[count] = c;
            low[count] = node0_row(r);
            if (r < top || uncoded) {
                right_coef[kept] = c;
                right[kept++] = r < top ? low[count] + left : fdata + r * W + left;
            }
            ++count;
        });
        k.combine(w.even.data() + at, low, coef, count, left);
        if (kept > 0)
            k.combine(w.odd.data() + at, right, right_coef, kept, width - left);
        else
            std::fill_n(w.odd.data() + at, width - left, 0.0f);
        rows0.run_in_place(w, k, pixels + t * W, m_shift, r_scale);
    }
}

// One of the two bands of the second level of the transform: parent nodes
// side by side (nodes 14 and 4, or node 5) and the children each splits into,
// the first children above the others. x of a segment counts from the band's
// left edge.
struct Segment {
    int x = 0, dx = 0, ir = 0;
};
struct Band {
    int x = 0, y = 0, width = 0, height = 0;  // the parents' rectangle in the image
    int ic = 0;                               // the parents' column order
    int split = 0;                            // rows of the first children
    int top_ic = 0, bottom_ic = 0;            // the children's column orders
    int parents = 0, tops = 0, bottoms = 0;
    Segment parent[2], top[4], bottom[4];
};

// The band of nodes `parents` (side by side, left to right) whose children
// are `tops` above `bottoms` (left to right); false unless they tile the
// parents' rectangle as the first split of the parents' rows and columns
// leaves them, each at least two samples wide and high.
bool make_band(const WaveletTree &t, std::initializer_list<int> parents, std::initializer_list<int> tops,
               std::initializer_list<int> bottoms, Band &b)
{
    const wavelet_node &first = t[static_cast<size_t>(*parents.begin())];
    b = Band{};
    b.x = first.x;
    b.y = first.y;
    b.height = first.dy;
    b.ic = first.ic;
    b.split = b.ic ? b.height / 2 : (b.height + 1) / 2;
    if (b.height < 4)
        return false;
    for (int p : parents) {
        const wavelet_node &n = t[static_cast<size_t>(p)];
        if (n.x != b.x + b.width || n.y != b.y || n.dy != b.height || n.ic != b.ic || n.dx < 4)
            return false;
        b.parent[b.parents++] = Segment{b.width, n.dx, n.ir};
        b.width += n.dx;
    }
    auto children = [&](std::initializer_list<int> nodes, int y, int dy, Segment *seg, int &count, int &ic) {
        int x = 0;
        for (int c : nodes) {
            const wavelet_node &n = t[static_cast<size_t>(c)];
            if (x == 0)
                ic = n.ic;
            if (n.x != b.x + x || n.y != y || n.dy != dy || n.ic != ic || n.dx < 2 || dy < 2)
                return false;
            seg[count++] = Segment{x, n.dx, n.ir};
            x += n.dx;
        }
        if (x != b.width)
            return false;
        // Each parent's row pass leaves two children side by side.
        for (int p = 0; p < b.parents; ++p) {
            const Segment &par = b.parent[p];
            const Segment &a = seg[2 * p];
            if (a.x != par.x || a.dx != (par.ir ? par.dx / 2 : (par.dx + 1) / 2))
                return false;
        }
        return count == 2 * b.parents;
    };
    return children(tops, b.y, b.split, b.top, b.tops, b.top_ic) &&
           children(bottoms, b.y + b.split, b.height - b.split, b.bottom, b.bottoms, b.bottom_ic);
}

// The second level's bands: nodes 14 and 4 with their children 15, 16, 6, 7
// above 17, 18, 8, 9, and node 5 with 10, 11 above 12, 13; they make node 1
// less its last quadrant. False when the tree is not laid out so.
bool second_bands(const WaveletTree &t, Band (&bands)[2])
{
    return make_band(t, {14, 4}, {15, 16, 6, 7}, {17, 18, 8, 9}, bands[0]) &&
           make_band(t, {5}, {10, 11}, {12, 13}, bands[1]) && bands[0].x == t[1].x && bands[0].y == t[1].y &&
           bands[0].width == t[1].dx && bands[1].x == t[1].x && bands[1].y == bands[0].y + bands[0].height &&
           bands[1].y + bands[1].height == t[1].y + t[1].dy;
}

// The row filters (RowAnalysis or RowSynthesis) of band number `band`'s
// parents and children, for a workspace whose rings then belong to the band
// (they are emptied when they held another band's rows).
template <typename Filter>
struct BandFilters {
    std::optional<Filter> parent[2], top[4], bottom[4];

    BandFilters(Workspace &w, const Band &b, int band, std::span<const float> hi, std::span<const float> lo)
    {
        if (w.ring_band != band) {
            w.forget_rings();
            w.ring_band = band;
        }
        for (int p = 0; p < b.parents; ++p)
            parent[p].emplace(w, b.parent[p].dx, hi, lo, b.parent[p].ir);
        for (int c = 0; c < b.tops; ++c)
            top[c].emplace(w, b.top[c].dx, hi, lo, b.top[c].ir);
        for (int c = 0; c < b.bottoms; ++c)
            bottom[c].emplace(w, b.bottom[c].dx, hi, lo, b.bottom[c].ir);
    }
};

// The second level of the forward transform for one band in one pass: the
// parents' rows from `src` (rows `stride` apart) analysed into ring 0, their
// column analysis into ring 1 (the first children's rows) and ring 2 (the
// others), where the children's row analyses follow at once, and the
// children's column analyses from those rings into the image. Outputs [i0,
// i1) of each half of the children's column analyses.
void analyze_band(float *fdata, ptrdiff_t W, const float *src, ptrdiff_t stride, const Band &b, int band,
                  std::span<const float> hi, std::span<const float> lo, int i0, int i1, Workspace &w, const Kernels &k)
{
    const BandFilters<RowAnalysis> f(w, b, band, hi, lo);
    auto input_row = [&](int r) -> const float * {
        return w.ring_row(0, r, [&](float *line) {
            for (int p = 0; p < b.parents; ++p)
                f.parent[p]->run(line + b.parent[p].x, src + r * stride + b.parent[p].x, w, k);
        });
    };
    // The parents' first rows are their lowpass half unless ic.
    auto top_row = [&](int j) -> const float * {
        return w.ring_row(1, j, [&](float *line) {
            analysis_output(line, b.width, b.height, b.ic, j, hi, lo, input_row, k);
            for (int c = 0; c < b.tops; ++c)
                f.top[c]->run(line + b.top[c].x, line + b.top[c].x, w, k);
        });
    };
    auto bottom_row = [&](int j) -> const float * {
        return w.ring_row(2, j, [&](float *line) {
            analysis_output(line, b.width, b.height, 1 - b.ic, j, hi, lo, input_row, k);
            for (int c = 0; c < b.bottoms; ++c)
                f.bottom[c]->run(line + b.bottom[c].x, line + b.bottom[c].x, w, k);
        });
    };
    float *const base = fdata + b.y * W + b.x;
    for (int i = i0; i < i1; ++i) {
        analysis_outputs(base, W, b.width, b.split, b.top_ic, i, hi, lo, top_row, k);
        analysis_outputs(base + b.split * W, W, b.width, b.height - b.split, b.bottom_ic, i, hi, lo, bottom_row, k);
    }
}

// Outputs of a band's pass: enough for both halves of both children's column
// analyses.
int band_items(const Band &b) { return (std::max(b.split, b.height - b.split) + 1) / 2; }

// Where node 1 waits between the levels when the first level is fused and
// the second can be (a large image, a scratch area of node 1's size, the
// bands laid out as make_band expects); no scratch area in it otherwise.
Node1Rows second_level(bool fused, const WaveletTree &t, float *scratch, size_t scratch_floats, Band (&bands)[2])
{
    Node1Rows rows;
    if (!fused || !fuse(t[0].dx, t[0].dy, 4) || !scratch || !second_bands(t, bands) ||
        scratch_floats < static_cast<size_t>(t[1].dx) * static_cast<size_t>(t[1].dy)) {
        return rows;
    }
    rows.scratch = scratch;
    rows.left = t[1].dx;
    rows.rows_a = bands[0].height;
    rows.width_b = bands[1].width;
    return rows;
}

// The second level of the inverse transform for one band in one pass, the
// mirror of analyze_band: the children's column syntheses from the image into
// rings 1 and 2, their row syntheses there, and the parents' column and row
// syntheses to `dst` (rows `stride` apart). Parents' rows [t0, t1).
void synthesize_band(const float *fdata, ptrdiff_t W, float *dst, ptrdiff_t stride, const Band &b, int band,
                     std::span<const float> hi, std::span<const float> lo, int t0, int t1, Workspace &w,
                     const Kernels &k)
{
    const BandFilters<RowSynthesis> f(w, b, band, hi, lo);
    const float *const base = fdata + b.y * W + b.x;
    auto top_row = [&](int j) -> const float * {
        return w.ring_row(1, j, [&](float *line) {
            synthesis_output(
                line, b.width, b.split, b.top_ic, j, hi, lo, [&](int r) -> const float * { return base + r * W; }, k);
            for (int c = 0; c < b.tops; ++c)
                f.top[c]->run(line + b.top[c].x, line + b.top[c].x, w, k);
        });
    };
    auto bottom_row = [&](int j) -> const float * {
        return w.ring_row(2, j, [&](float *line) {
            synthesis_output(
                line, b.width, b.height - b.split, b.bottom_ic, j, hi, lo,
                [&](int r) -> const float * { return base + (b.split + r) * W; }, k);
            for (int c = 0; c < b.bottoms; ++c)
                f.bottom[c]->run(line + b.bottom[c].x, line + b.bottom[c].x, w, k);
        });
    };
    auto child_row = [&](int r) { return r < b.split ? top_row(r) : bottom_row(r - b.split); };
    float *const line = w.line.data();
    for (int t = t0; t < t1; ++t) {
        synthesis_output(line, b.width, b.height, b.ic, t, hi, lo, child_row, k);
        for (int p = 0; p < b.parents; ++p)
            f.parent[p]->run(dst + t * stride + b.parent[p].x, line + b.parent[p].x, w, k);
    }
}

// The last step of the inverse transform (node 0) straight to the pixels:
// each row of the column pass is combined from the float image into a line
// and synthesised into its pixels, so the float image is only read. Rows
// [t0, t1); odd-length filters, width > 1, a synthesis plan of the column
// pass over the float image.
// With `uncoded` false the quadrant right of node 3 (rows from `top` on,
// the high half of each row) is taken as zero and not read: its terms are
// left out, as synthesize_last_steps leaves them out.
void synthesize_last_node(const float *fdata, int width, uint8_t *pixels, float m_shift, float r_scale,
                          const ColumnPlan &plan, const RowSynthesis &rows, bool uncoded, int top, int t0, int t1,
                          Workspace &w, const Kernels &k)
{
    const ptrdiff_t W = width;
    const int nl = (width + 1) / 2, nh = width / 2;
    const int at = rows.half_at(w);
    const float *taps[2 * kPlanFilter];
    float coef[2 * kPlanFilter];
    const ptrdiff_t below = static_cast<ptrdiff_t>(top) * W;
    for (int t = t0; t < t1; ++t) {
        // The column pass's row t goes straight into the split halves of the
        // row synthesis.
        const ColumnPlan::Group &g = plan.group[t & 1];
        const int32_t *offsets = g.src + static_cast<ptrdiff_t>(t >> 1) * g.ntaps;
        for (int j = 0; j < g.ntaps; ++j)
            taps[j] = fdata + offsets[j] + rows.low_offset();
        k.combine(w.even.data() + at, taps, g.coef, g.ntaps, nl);
        int kept = 0;
        for (int j = 0; j < g.ntaps; ++j) {
            if (!uncoded && offsets[j] >= below)
                continue;
            coef[kept] = g.coef[j];
            taps[kept++] = fdata + offsets[j] + rows.high_offset();
        }
        if (kept > 0)
            k.combine(w.odd.data() + at, taps, coef, kept, nh);
        else
            std::fill_n(w.odd.data() + at, nh, 0.0f);
        rows.run_in_place(w, k, pixels + t * W, m_shift, r_scale);
    }
}

}  // namespace

namespace {

// The nodes of a step that go through a scratch area together: their
// rectangles laid out one after the other in it. False when they do not fit
// (or there are no plans for them).
bool place_in_scratch(const Step &step, const WaveletTree &w_tree, const TransformWork::Impl &work,
                      size_t scratch_floats, size_t (&at)[kMaxStepNodes])
{
    if (!work.steps_ready && step.count > 1)
        return false;
    size_t used = 0;
    for (int k = 0; k < step.count; ++k) {
        const wavelet_node &n = w_tree[static_cast<size_t>(step.nodes[k])];
        at[k] = used;
        used += static_cast<size_t>(std::max(n.dx, 0)) * static_cast<size_t>(std::max(n.dy, 0));
    }
    return used <= scratch_floats;
}

// The rows of node k of a step that a pass goes through: none for an empty
// rectangle.
int step_rows(const Step &step, const WaveletTree &w_tree, int k)
{
    const wavelet_node &n = w_tree[static_cast<size_t>(step.nodes[k])];
    return n.dx > 0 && n.dy > 0 ? n.dy : 0;
}

// Calls fn(k, node, row0, row1) for the rows [r0, r1) of all the rows of a
// step's nodes, node by node (k: the node's place in the step).
template <typename Fn>
void for_step_rows(const Step &step, const WaveletTree &w_tree, int r0, int r1, Fn fn)
{
    int k = 0;
    while (r0 >= step_rows(step, w_tree, k)) {
        r0 -= step_rows(step, w_tree, k);
        r1 -= step_rows(step, w_tree, k++);
    }
    for (; r1 > 0 && k < step.count; ++k) {
        const int rows = step_rows(step, w_tree, k);
        if (rows > r0)
            fn(k, w_tree[static_cast<size_t>(step.nodes[k])], r0, std::min(rows, r1));
        r0 = 0;
        r1 -= rows;
    }
}

// The rows and samples of a step, with plan_for(k, node) called for each
// non-empty node.
template <typename Plan>
void step_size(const Step &step, const WaveletTree &w_tree, int &rows, int64_t &samples, Plan plan_for)
{
    rows = 0;
    samples = 0;
    for (int k = 0; k < step.count; ++k) {
        const wavelet_node &n = w_tree[static_cast<size_t>(step.nodes[k])];
        rows += step_rows(step, w_tree, k);
        samples += int64_t{step_rows(step, w_tree, k)} * n.dx;
        if (step_rows(step, w_tree, k) > 0)
            plan_for(k, n);
    }
}

// The column passes of a step's nodes as one pass: every node's plan in
// parts, from src(k, node) to dst(k, node).
template <typename Dst, typename Src>
void step_columns(Workers &workers, std::vector<Workspace> &spaces, TransformWork::Impl &work, const Step &step,
                  const WaveletTree &w_tree, int64_t samples, const Kernels &k, Dst dst, Src src)
{
    share(workers, spaces, step.count * kPlanParts, 1, samples, [&](int p0, int p1, Workspace &) {
        for (int p = p0; p < p1; ++p) {
            const int j = p / kPlanParts;
            const wavelet_node &n = w_tree[static_cast<size_t>(step.nodes[j])];
            if (step_rows(step, w_tree, j) == 0)
                continue;
            work.plan_of(j).run_part(dst(j, n), src(j, n), n.dx, p % kPlanParts, kPlanParts, k);
        }
    });
}

}  // namespace

int decompose_image(float *fdata, int width, int height, const WaveletTree &w_tree, std::span<const float> hifilt,
                    std::span<const float> lofilt, TransformWork &work, Workers &workers, const uint8_t *pixels,
                    float shift, float scale, float *scratch, size_t scratch_floats, bool uncoded)
{
    const Kernels &k = kernels();
    std::vector<Workspace> &spaces = work.impl_->spaces;
    const size_t strip_floats = work.impl_->strip_floats;
    ColumnPlan &plan = work.impl_->plan;
    const ptrdiff_t W = width;
    // Nodes 0 to 3 in one pass from the pixels when they can be.
    const bool fused =
        pixels && work.impl_->ring_ready && fuse(width, height) && first_quadrants(w_tree, width, height);
    // Nodes 4 to 18 in one more pass when node 1 can wait in the scratch area.
    Band bands[2];
    const Node1Rows node1 = second_level(fused, w_tree, scratch, scratch_floats, bands);
    for (const Step &step : kSteps) {
        if (fused && step.nodes[0] >= 1 && step.nodes[0] <= 3)
            continue;
        if (node1.scratch && step.nodes[0] == 6)
            continue;
        if (fused && step.nodes[0] == 0) {
            for (Workspace &w : spaces)
                w.forget_rings();
            const int items = (w_tree[1].dy + 1) / 2;
            share_walking(workers, spaces, items, int64_t{width} * height, [&](int i0, int i1, Workspace &w) {
                analyze_first_steps(fdata, width, height, pixels, shift, scale, hifilt, lofilt, w_tree, node1, uncoded,
                                    i0, i1, w, k);
            });
            continue;
        }
        if (node1.scratch && step.nodes[0] == 4) {
            for (Workspace &w : spaces)
                w.forget_rings();
            const int a = band_items(bands[0]), b = band_items(bands[1]);
            const float *under = node1.scratch + static_cast<ptrdiff_t>(bands[0].height) * node1.left;
            const int64_t samples = int64_t{node1.left} * w_tree[1].dy;
            share_walking(workers, spaces, a + b, samples, [&](int i0, int i1, Workspace &w) {
                if (i0 < a)
                    analyze_band(fdata, W, node1.scratch, node1.left, bands[0], 0, hifilt, lofilt, i0, std::min(i1, a),
                                 w, k);
                if (i1 > a)
                    analyze_band(fdata, W, under, node1.left, bands[1], 1, hifilt, lofilt, std::max(i0 - a, 0), i1 - a,
                                 w, k);
            });
            continue;
        }
        // A step through the scratch area: its rows into their rectangles
        // there, its columns back, each as one pass.
        size_t at[kMaxStepNodes];
        if (!(step.nodes[0] == 0 && pixels) && plan.usable && scratch &&
            place_in_scratch(step, w_tree, *work.impl_, scratch_floats, at)) {
            int rows = 0;
            int64_t samples = 0;
            step_size(step, w_tree, rows, samples, [&](int j, const wavelet_node &n) {
                work.impl_->plan_of(j).analysis(n.dy, hifilt, lofilt, n.ic, static_cast<int32_t>(W),
                                                static_cast<int32_t>(n.dx));
            });
            auto image = [&](int, const wavelet_node &n) { return fdata + static_cast<ptrdiff_t>(n.y) * W + n.x; };
            auto area = [&](int j, const wavelet_node &) { return scratch + at[j]; };
            share(workers, spaces, rows, 16, samples, [&](int r0, int r1, Workspace &w) {
                for_step_rows(step, w_tree, r0, r1, [&](int j, const wavelet_node &n, int row0, int row1) {
                    const RowAnalysis analysis(w, n.dx, hifilt, lofilt, n.ir);
                    for (int row = row0; row < row1; ++row)
                        analysis.run(area(j, n) + row * n.dx, image(j, n) + row * W, w, k);
                });
            });
            step_columns(workers, spaces, *work.impl_, step, w_tree, samples, k, image, area);
            continue;
        }
        for (int j = 0; j < step.count; ++j) {
            const int i = step.nodes[j];
            const wavelet_node &n = w_tree[static_cast<size_t>(i)];
            if (n.dx <= 0 || n.dy <= 0)
                continue;
            float *base = fdata + static_cast<ptrdiff_t>(n.y) * W + n.x;
            const int64_t samples = int64_t{n.dx} * n.dy;
            if (i == 0 && pixels && work.impl_->ring_ready) {
                for (Workspace &w : spaces)
                    w.forget_rings();
                share(workers, spaces, (height + 1) / 2, 16, samples, [&](int i0, int i1, Workspace &w) {
                    analyze_first_node(fdata, width, height, pixels, shift, scale, hifilt, lofilt, n, i0, i1, w, k);
                });
                continue;
            }
            if (i == 0 && pixels) {
                share(workers, spaces, n.dy, 16, samples, [&](int r0, int r1, Workspace &) {
                    for (int r = r0; r < r1; ++r) {
                        k.pixels_to_floats(base + r * W, pixels + r * W, n.dx, shift, scale);
                    }
                });
            }
            if (!work.impl_->make_strips())
                return -1;
            share(workers, spaces, n.dy, 16, samples, [&](int r0, int r1, Workspace &w) {
                analyze_rows(base + r0 * W, base + r0 * W, r1 - r0, n.dx, W, hifilt, lofilt, n.ir, w, k);
            });
            const int sw = strip_width(strip_floats, n.dy);
            const int strips = (n.dx + sw - 1) / sw;
            if (plan.usable)
                plan.analysis(n.dy, hifilt, lofilt, n.ic, static_cast<int32_t>(W), sw);
            share(workers, spaces, strips, 1, samples, [&](int s0, int s1, Workspace &w) {
                for (int s = s0; s < s1; ++s) {
                    const int c0 = s * sw;
                    const int cw = std::min(sw, n.dx - c0);
                    copy_strip(w, base, W, c0, cw, sw, n.dy);
                    if (plan.usable)
                        plan.run(base + c0, w.strip.data(), cw, k);
                    else
                        analyze_columns(base + c0, W, w.strip.data(), sw, cw, n.dy, hifilt, lofilt, n.ic, w, k);
                }
            });
        }
    }
    return 0;
}

int reconstruct_image(float *fdata, int width, int height, const WaveletTree &w_tree, const TransformTable &dtt,
                      TransformWork &work, Workers &workers, uint8_t *pixels, float m_shift, float r_scale,
                      float *scratch, size_t scratch_floats, bool uncoded)
{
    const Kernels &k = kernels();
    std::vector<Workspace> &spaces = work.impl_->spaces;
    const size_t strip_floats = work.impl_->strip_floats;
    const std::span<const float> hi(dtt.hifilt);
    const std::span<const float> lo(dtt.lofilt);
    const bool odd = (lo.size() % 2 == 1) && (hi.size() % 2 == 1);
    const ptrdiff_t W = width;
    ColumnPlan &plan = work.impl_->plan;
    const bool planned = odd && plan.usable;
    // Nodes 3 to 0 in one pass to the pixels when they can be.
    const bool fused = pixels && odd && work.impl_->ring_ready && std::max(hi.size(), lo.size()) < kRingRows &&
                       fuse(width, height) && first_quadrants(w_tree, width, height);
    // Nodes 18 to 4 in one pass into the scratch area, where node 1 waits.
    Band bands[2];
    const Node1Rows node1 = second_level(fused, w_tree, scratch, scratch_floats, bands);
    // An uncoded quadrant taken as zero: the fused pass and node 0's pass
    // to the pixels leave it out, node 0's other ways read it from the image.
    const wavelet_node &n0 = w_tree[0];
    const bool last_node_to_pixels = pixels && planned && n0.dx > 1 && n0.x == 0 && n0.y == 0 && n0.ic == 0 &&
                                     w_tree[1].dx == (n0.dx + 1) / 2 && w_tree[1].dy == (n0.dy + 1) / 2;
    if (!uncoded && !fused && !last_node_to_pixels) {
        const int x = w_tree[1].dx, y = w_tree[1].dy;
        for (int r = y; r < height; ++r)
            std::fill_n(fdata + r * W + x, width - x, 0.0f);
    }
    for (int st = static_cast<int>(std::size(kSteps)) - 1; st >= 0; --st) {
        if (fused && kSteps[st].nodes[0] >= 1 && kSteps[st].nodes[0] <= 3)
            continue;
        if (node1.scratch && kSteps[st].nodes[0] == 6)
            continue;
        if (fused && kSteps[st].nodes[0] == 0) {
            for (Workspace &w : spaces)
                w.forget_rings();
            share_walking(workers, spaces, height, int64_t{width} * height, [&](int t0, int t1, Workspace &w) {
                synthesize_last_steps(fdata, width, height, pixels, m_shift, r_scale, hi, lo, w_tree, node1, uncoded,
                                      t0, t1, w, k);
            });
            continue;
        }
        if (node1.scratch && kSteps[st].nodes[0] == 4) {
            for (Workspace &w : spaces)
                w.forget_rings();
            const int a = bands[0].height, b = bands[1].height;
            float *under = node1.scratch + static_cast<ptrdiff_t>(a) * node1.left;
            const int64_t samples = int64_t{node1.left} * w_tree[1].dy;
            share_walking(workers, spaces, a + b, samples, [&](int t0, int t1, Workspace &w) {
                if (t0 < a)
                    synthesize_band(fdata, W, node1.scratch, node1.left, bands[0], 0, hi, lo, t0, std::min(t1, a), w,
                                    k);
                if (t1 > a)
                    synthesize_band(fdata, W, under, node1.left, bands[1], 1, hi, lo, std::max(t0 - a, 0), t1 - a, w,
                                    k);
            });
            continue;
        }
        // The step's nodes in the opposite order (they are independent; the
        // order only matters for the one-by-one way below).
        Step step = kSteps[st];
        std::reverse(step.nodes, step.nodes + step.count);
        bool thin = false;
        for (int j = 0; j < step.count; ++j)
            thin = thin || w_tree[static_cast<size_t>(step.nodes[j])].dx == 1;
        // A step through the scratch area: its columns into their rectangles
        // there, its rows back, each as one pass.
        size_t at[kMaxStepNodes];
        if (step.nodes[0] != 0 && planned && !thin && scratch &&
            place_in_scratch(step, w_tree, *work.impl_, scratch_floats, at)) {
            int rows = 0;
            int64_t samples = 0;
            step_size(step, w_tree, rows, samples, [&](int j, const wavelet_node &n) {
                work.impl_->plan_of(j).synthesis(n.dy, hi, lo, n.ic, static_cast<int32_t>(n.dx),
                                                 static_cast<int32_t>(W));
            });
            auto image = [&](int, const wavelet_node &n) { return fdata + static_cast<ptrdiff_t>(n.y) * W + n.x; };
            auto area = [&](int j, const wavelet_node &) { return scratch + at[j]; };
            step_columns(workers, spaces, *work.impl_, step, w_tree, samples, k, area, image);
            share(workers, spaces, rows, 16, samples, [&](int r0, int r1, Workspace &w) {
                for_step_rows(step, w_tree, r0, r1, [&](int j, const wavelet_node &n, int row0, int row1) {
                    const RowSynthesis synthesis(w, n.dx, hi, lo, n.ir);
                    for (int row = row0; row < row1; ++row)
                        synthesis.run(image(j, n) + row * W, area(j, n) + row * n.dx, w, k);
                });
            });
            continue;
        }
        for (int j = 0; j < step.count; ++j) {
            const int i = step.nodes[j];
            const wavelet_node &n = w_tree[static_cast<size_t>(i)];
            if (n.dx <= 0 || n.dy <= 0)
                continue;
            float *base = fdata + static_cast<ptrdiff_t>(n.y) * W + n.x;
            const int64_t samples = int64_t{n.dx} * n.dy;
            if (i == 0 && pixels && planned && n.dx > 1) {
                plan.synthesis(n.dy, hi, lo, n.ic, 0, static_cast<int32_t>(W));
                const RowSynthesis rows(spaces[0], n.dx, hi, lo, n.ir);
                const bool skip = !uncoded && last_node_to_pixels;
                share(workers, spaces, n.dy, 16, samples, [&](int t0, int t1, Workspace &w) {
                    synthesize_last_node(fdata, width, pixels, m_shift, r_scale, plan, rows, !skip, w_tree[1].dy, t0,
                                         t1, w, k);
                });
                continue;
            }
            uint8_t *to = i == 0 ? pixels : nullptr;
            if (!work.impl_->make_strips())
                return -1;
            const int sw = strip_width(strip_floats, n.dy);
            const int strips = (n.dx + sw - 1) / sw;
            if (planned)
                plan.synthesis(n.dy, hi, lo, n.ic, static_cast<int32_t>(W), sw);
            share(workers, spaces, strips, 1, samples, [&](int s0, int s1, Workspace &w) {
                for (int s = s0; s < s1; ++s) {
                    const int c0 = s * sw;
                    const int cw = std::min(sw, n.dx - c0);
                    copy_strip(w, base, W, c0, cw, sw, n.dy);
                    if (planned) {
                        plan.run(base + c0, w.strip.data(), cw, k);
                    } else if (odd) {
                        synthesize_columns_odd(base + c0, W, w.strip.data(), sw, cw, n.dy, hi, lo, n.ic, w, k);
                    } else {
                        for (int c = 0; c < cw; ++c)
                            synthesize_line_even(base + c0 + c, static_cast<int>(W), w.strip.data() + c, sw, n.dy, hi,
                                                 lo, n.ic);
                    }
                }
            });
            share(workers, spaces, n.dy, 16, samples, [&](int r0, int r1, Workspace &w) {
                float *rows = base + r0 * W;
                if (odd && n.dx > 1) {
                    const RowSynthesis synth(w, n.dx, hi, lo, n.ir);
                    for (int r = 0; r < r1 - r0; ++r)
                        synth.run(rows + r * W, rows + r * W, w, k, to ? to + (r0 + r) * W : nullptr, m_shift, r_scale);
                    return;
                }
                for (int r = 0; r < r1 - r0; ++r) {
                    float *row = rows + r * W;
                    std::memcpy(w.line.data(), row, static_cast<size_t>(n.dx) * sizeof(float));
                    if (odd)
                        synthesize_line_odd_plain(row, 1, w.line.data(), 1, n.dx, hi, lo, n.ir);
                    else
                        synthesize_line_even(row, 1, w.line.data(), 1, n.dx, hi, lo, n.ir);
                    if (to)
                        k.floats_to_pixels(to + (r0 + r) * W, row, n.dx, m_shift, r_scale);
                }
            });
        }
    }
    return 0;
}

namespace {
// ---------------------------------------------------------------------------
// Subband table helpers.

void split4(QuantTree &q, int p, int x, int y, int dx, int dy)
{
    const int left = (dx + 1) / 2;  // dx / 2 when even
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

void split16(QuantTree &q, int p, int x, int y, int dx, int dy, int rw, int cl)
{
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
void split_node(WaveletTree &w, int p, int c, bool three_only)
{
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
    if (!three_only)
        set(c + 3, x + left, y + top, right, bottom);
}

}  // namespace

// ---------------------------------------------------------------------------

void use_wide_vectors(bool enable) { set_vector_lanes(enable ? 0 : 4); }

void set_fused_pixels_for_testing(int64_t pixels) { g_fused_pixels = pixels > 0 ? pixels : kFusedPixels; }

void advise_huge_pages(void *p, size_t bytes)
{
    // Only the whole huge pages inside the block; untouched memory takes the
    // advice, touched memory keeps what it has.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void build_subband_trees(SubbandTrees &trees, int width, int height)
{
    WaveletTree &w = trees.w_tree;
    w = WaveletTree{};
    for (int i : {2, 4, 7, 9, 11, 13, 16, 18})
        w[static_cast<size_t>(i)].ir = 1;
    for (int i : {3, 5, 8, 9, 12, 13, 17, 18})
        w[static_cast<size_t>(i)].ic = 1;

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

void pixel_shift_and_scale(const uint8_t *data, int num_pix, float *m_shift, float *r_scale)
{
    if (num_pix <= 0) {
        *m_shift = 0.0f;
        *r_scale = 1.0f;
        return;
    }
    // The pixels are integers, so an integer sum converted to double is the
    // double-precision sum exactly (it stays far below 2^53).
    uint64_t total = 0;
    int lo = 255, hi = 0;
    kernels().pixel_sums(data, num_pix, total, lo, hi);
    pixel_shift_and_scale(total, lo, hi, num_pix, m_shift, r_scale);
}

void pixel_shift_and_scale(uint64_t total, int lo, int hi, int64_t num_pix, float *m_shift, float *r_scale)
{
    const double sum = static_cast<double>(total);
    const float shift = static_cast<float>(sum / static_cast<double>(num_pix));
    const float low = shift - static_cast<float>(lo);
    const float high = static_cast<float>(hi) - shift;
    double r = static_cast<double>(low >= high ? low : high) / 128.0;
    if (r == 0.0)
        r = 1.0;
    *m_shift = shift;
    *r_scale = static_cast<float>(r);
}

void pixel_sums(const uint8_t *data, int num_pix, uint64_t &total, int &lo, int &hi)
{
    kernels().pixel_sums(data, num_pix, total, lo, hi);
}

int conv_img_2_flt(float *fip, float *m_shift, float *r_scale, const uint8_t *data, int num_pix)
{
    pixel_shift_and_scale(data, num_pix, m_shift, r_scale);
    if (num_pix > 0)
        kernels().pixels_to_floats(fip, data, num_pix, *m_shift, *r_scale);
    return 0;
}

void conv_flt_2_img(uint8_t *data, const float *img, int width, int height, float m_shift, float r_scale)
{
    const size_t count = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
    const Kernels &k = kernels();
    constexpr size_t kPiece = size_t{1} << 30;
    for (size_t i = 0; i < count; i += kPiece)
        k.floats_to_pixels(data + i, img + i, static_cast<int>(std::min(kPiece, count - i)), m_shift, r_scale);
}

void analyze_lines(float *dst, const float *src, int lines, int len, int line_stride, int sample_stride,
                   std::span<const float> hifilt, std::span<const float> lofilt, int inv)
{
    if (lines <= 0 || len <= 0)
        return;
    const Kernels &k = kernels();
    const size_t longest = std::max(hifilt.size(), lofilt.size());
    try {
        if (line_stride == 1 && sample_stride != 1) {
            Workspace w;
            w.reserve(1, longest, 0);
            analyze_columns(dst, sample_stride, src, sample_stride, lines, len, hifilt, lofilt, inv, w, k);
            return;
        }
        if (sample_stride == 1) {
            Workspace w;
            w.reserve(len, longest, 0);
            analyze_rows(dst, src, lines, len, line_stride, hifilt, lofilt, inv, w, k);
            return;
        }
    } catch (const std::bad_alloc &) {
        // The plain form below needs no memory and gives the same values.
    }
    for (int l = 0; l < lines; ++l)
        analyze_line_plain(dst + static_cast<ptrdiff_t>(l) * line_stride, src + static_cast<ptrdiff_t>(l) * line_stride,
                           len, sample_stride, hifilt, lofilt, inv);
}

void synthesize_lines(float *dst, const float *src, int lines, int len, int line_stride, int sample_stride,
                      std::span<const float> hifilt, std::span<const float> lofilt, int inv)
{
    if (lines <= 0 || len <= 0)
        return;
    const bool odd = (lofilt.size() % 2 == 1) && (hifilt.size() % 2 == 1);
    if (!odd) {
        for (int l = 0; l < lines; ++l)
            synthesize_line_even(dst + static_cast<ptrdiff_t>(l) * line_stride, sample_stride,
                                 src + static_cast<ptrdiff_t>(l) * line_stride, sample_stride, len, hifilt, lofilt,
                                 inv);
        return;
    }
    const Kernels &k = kernels();
    const size_t longest = std::max(hifilt.size(), lofilt.size());
    try {
        if (line_stride == 1 && sample_stride != 1) {
            Workspace w;
            w.reserve(1, longest, 0);
            synthesize_columns_odd(dst, sample_stride, src, sample_stride, lines, len, hifilt, lofilt, inv, w, k);
            return;
        }
        if (sample_stride == 1 && len > 1) {
            Workspace w;
            w.reserve(len, longest, 0);
            synthesize_rows_odd(dst, src, lines, len, line_stride, hifilt, lofilt, inv, w, k);
            return;
        }
    } catch (const std::bad_alloc &) {
        // Fall back to the plain form, which needs no memory.
    }
    for (int l = 0; l < lines; ++l)
        synthesize_line_odd_plain(dst + static_cast<ptrdiff_t>(l) * line_stride, sample_stride,
                                  src + static_cast<ptrdiff_t>(l) * line_stride, sample_stride, len, hifilt, lofilt,
                                  inv);
}

int wsq_decompose(float *fdata, int width, int height, const WaveletTree &w_tree, std::span<const float> hifilt,
                  std::span<const float> lofilt)
{
    TransformWork work;
    if (!work.allocate(width, height, std::max(hifilt.size(), lofilt.size()), 1)) {
        imagelib::diag("ERROR : wsq_decompose : malloc : fdata1\n");
        return -94;
    }
    Workers alone(1);
    if (decompose_image(fdata, width, height, w_tree, hifilt, lofilt, work, alone) != 0) {
        imagelib::diag("ERROR : wsq_decompose : malloc : fdata1\n");
        return -94;
    }
    return 0;
}

int wsq_reconstruct(float *fdata, int width, int height, const WaveletTree &w_tree, const TransformTable &dtt)
{
    if (int s = synthesis_filters_defined(dtt); s != 0)
        return s;
    TransformWork work;
    if (!work.allocate(width, height, std::max(dtt.hifilt.size(), dtt.lofilt.size()), 1)) {
        imagelib::diag("ERROR : wsq_reconstruct : malloc : fdata1\n");
        return -97;
    }
    Workers alone(1);
    if (reconstruct_image(fdata, width, height, w_tree, dtt, work, alone) != 0) {
        imagelib::diag("ERROR : wsq_reconstruct : malloc : fdata1\n");
        return -97;
    }
    return 0;
}

}  // namespace wsq
