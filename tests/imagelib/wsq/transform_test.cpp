// The wavelet transform: both subband trees, the line filters against a plain
// one-sample-at-a-time form (bit for bit), the 2-D transform round trip with
// the decoder's filters, and the pixel conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "wsq/filters.h"
#include "wsq/kernels.h"
#include "wsq/tables.h"
#include "wsq/transform.h"
#include "wsq/workers.h"

namespace {

using wsq::quant_region;
using wsq::wavelet_node;

// ---------------------------------------------------------------------------
// Subband trees.

TEST(SubbandTrees, WaveletTreeOf545x622)
{
    // Fields are x, y, dx, dy, ir, ic. An odd length gives its extra sample to the low half, so
    // 545 splits into 273 and 272. A set ir or ic puts the high half first, which moves the odd
    // sample too: node 5 has 155 rows and ic 1, so its children start with 77 rows at y 156 and go
    // on with 78 rows at y 233.
    const wavelet_node expected[20] = {
        {0, 0, 545, 622, 0, 0},   {0, 0, 273, 311, 0, 0},   {273, 0, 272, 311, 1, 0}, {0, 311, 273, 311, 0, 1},
        {137, 0, 136, 156, 1, 0}, {0, 156, 137, 155, 0, 1}, {137, 0, 68, 78, 0, 0},   {205, 0, 68, 78, 1, 0},
        {137, 78, 68, 78, 0, 1},  {205, 78, 68, 78, 1, 1},  {0, 156, 69, 77, 0, 0},   {69, 156, 68, 77, 1, 0},
        {0, 233, 69, 78, 0, 1},   {69, 233, 68, 78, 1, 1},  {0, 0, 137, 156, 0, 0},   {0, 0, 69, 78, 0, 0},
        {69, 0, 68, 78, 1, 0},    {0, 78, 69, 78, 0, 1},    {69, 78, 68, 78, 1, 1},   {0, 0, 35, 39, 0, 0},
    };
    wsq::SubbandTrees t;
    wsq::build_subband_trees(t, 545, 622);
    for (int i = 0; i < 20; ++i) {
        const wavelet_node &n = t.w_tree[static_cast<size_t>(i)];
        const wavelet_node &e = expected[i];
        EXPECT_EQ((std::vector<int>{n.x, n.y, n.dx, n.dy, n.ir, n.ic}),
                  (std::vector<int>{e.x, e.y, e.dx, e.dy, e.ir, e.ic}))
            << "node " << i;
    }
}

TEST(SubbandTrees, SubbandRectanglesOf545x622)
{
    struct Row {
        int index, x, y, lx, ly;
    };
    // A selection that covers different depths of the tree. Subbands 0 to 3 are the quarters of
    // the 35x39 node, split 18/17 and 20/19, while 51 is cut straight from the 273x311 node.
    // Subband 59 shows the inverted order: its parent starts at y 311 with 311 rows, the 155 high
    // rows come first, and so it starts at 311 + 155 = 466.
    const Row rows[] = {
        {0, 0, 0, 18, 20},        {1, 18, 0, 17, 20},     {2, 0, 20, 18, 19},       {3, 18, 20, 17, 19},
        {4, 35, 0, 34, 39},       {19, 137, 0, 34, 39},   {35, 0, 156, 35, 39},     {47, 69, 233, 34, 39},
        {48, 103, 233, 34, 39},   {50, 103, 272, 34, 39}, {51, 137, 156, 136, 155}, {52, 273, 0, 136, 156},
        {59, 137, 466, 136, 156},
    };
    wsq::SubbandTrees t;
    wsq::build_subband_trees(t, 545, 622);
    for (const Row &r : rows) {
        const quant_region &q = t.q_tree[static_cast<size_t>(r.index)];
        EXPECT_EQ((std::vector<int>{q.x, q.y, q.lx, q.ly}), (std::vector<int>{r.x, r.y, r.lx, r.ly}))
            << "subband " << r.index;
    }
}

// Subbands 0..59 tile the image outside the bottom-right quadrant of the first
// split exactly once; 60..63 tile that quadrant.
TEST(SubbandTrees, SubbandsTileTheImageForEverySize)
{
    // Sizes with a side of 1 leave the high half of that side empty, so some subbands have no area
    // and must add nothing to the counts.
    const std::pair<int, int> sizes[] = {{1, 1},   {1, 9},     {9, 1},     {2, 2},      {3, 5},
                                         {7, 6},   {16, 16},   {31, 17},   {95, 97},    {96, 96},
                                         {127, 3}, {545, 622}, {800, 750}, {1001, 999}, {4000, 37}};
    for (auto [w, h] : sizes) {
        wsq::SubbandTrees t;
        wsq::build_subband_trees(t, w, h);
        // Node 1 is the low-low quarter of the first split, so its size is also the corner where
        // the bottom-right quadrant begins.
        const int a1 = t.w_tree[1].dx, b1 = t.w_tree[1].dy;
        // One counter per pixel, kept apart for subbands 0 to 59 and for 60 to 63, so that a
        // subband straying into the other group's area shows up in both counts.
        std::vector<int> cover(static_cast<size_t>(w) * h, 0), high(cover.size(), 0);
        for (int i = 0; i < wsq::kSubbands; ++i) {
            const quant_region &q = t.q_tree[static_cast<size_t>(i)];
            // These bounds have to stop the test, since the loops below use the rectangle to index
            // the counters and would write past their end.
            ASSERT_LE(q.x + q.lx, w) << w << "x" << h << " subband " << i;
            ASSERT_LE(q.y + q.ly, h) << w << "x" << h << " subband " << i;
            for (int y = q.y; y < q.y + q.ly; ++y)
                for (int x = q.x; x < q.x + q.lx; ++x)
                    ++(i < 60 ? cover : high)[static_cast<size_t>(y) * w + x];
        }
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool quadrant = x >= a1 && y >= b1;
                const size_t p = static_cast<size_t>(y) * w + x;
                // Comparing exact counts finds gaps (0 where 1 is due) as well as overlaps (2 or
                // more). Mismatches are added up so that a broken size gives one failure instead
                // of one per pixel.
                if (cover[p] != (quadrant ? 0 : 1) || high[p] != (quadrant ? 1 : 0))
                    ++bad;
            }
        EXPECT_EQ(bad, 0) << w << "x" << h;
    }
}

// ---------------------------------------------------------------------------
// Line filters: the plain form, written straight from the rules, one sample at
// a time, sums from 0 in increasing tap order.

int reflect(int k, int n)
{
    // With one sample the mirror step would turn 1 into -1 and back without end, so this case has
    // to leave before the loop.
    if (n == 1)
        return 0;
    // Mirrors about the end samples without repeating them: for n = 4, index -2 becomes 2 and 5
    // becomes 1. It loops because a filter longer than the line can bounce more than once: for n =
    // 3, -5 goes to 5, then -1, then 1. Both steps keep k even or odd, which plain_synthesize
    // relies on.
    while (k < 0 || k > n - 1)
        k = k < 0 ? -k : 2 * (n - 1) - k;
    return k;
}

// Each of the `lines` lines has `len` samples; ls is the distance between lines and ss between
// samples, so the same code does rows and columns. Low outputs are centred on the even samples and
// high outputs on the odd ones. dst must not overlap src, because a line's inputs are still being
// read while its outputs are written.
void plain_analyze(float *dst, const float *src, int lines, int len, int ls, int ss, const std::vector<float> &hi,
                   const std::vector<float> &lo, int inv)
{
    // The low half gets the extra sample of an odd line, and a line of one sample has no high half
    // at all.
    const int nl = (len + 1) / 2, nh = len / 2;
    // Index of the middle tap of an odd-length filter: 4 for nine taps, 3 for seven.
    const int c0 = (static_cast<int>(lo.size()) - 1) / 2, c1 = (static_cast<int>(hi.size()) - 1) / 2;
    for (int l = 0; l < lines; ++l) {
        const float *x = src + l * ls;
        float *y = dst + l * ls;
        for (int i = 0; i < nl; ++i) {
            // The sum stays in single precision and in tap order, because another order or a wider
            // type would round differently and break the bit-for-bit comparison.
            float s = 0.0f;
            for (int k = 0; k < static_cast<int>(lo.size()); ++k)
                s += lo[k] * x[reflect(2 * i - c0 + k, len) * ss];
            // For len 5 the low outputs go to places 0 to 2 when inv is 0, and to 2 to 4 when it
            // is 1, after the two high ones.
            y[(inv ? nh + i : i) * ss] = s;
        }
        for (int i = 0; i < nh; ++i) {
            float s = 0.0f;
            for (int k = 0; k < static_cast<int>(hi.size()); ++k)
                s += hi[k] * x[reflect(2 * i + 1 - c1 + k, len) * ss];
            y[(inv ? i : nl + i) * ss] = s;
        }
    }
}

// Undoes the ordering of plain_analyze by weaving the two halves back together, low samples at
// even places and high samples at odd ones, then filters the woven line. The lowpass sum is
// completed before the highpass terms are added to it, an order that the resulting bits depend on.
void plain_synthesize(float *dst, const float *src, int lines, int len, int ls, int ss, const std::vector<float> &hi,
                      const std::vector<float> &lo, int inv)
{
    const int nl = (len + 1) / 2, nh = len / 2;
    const int c0 = (static_cast<int>(lo.size()) - 1) / 2, c1 = (static_cast<int>(hi.size()) - 1) / 2;
    for (int l = 0; l < lines; ++l) {
        const float *in = src + l * ls;
        // Holds the whole line before any output is written, so later samples of a line don't
        // depend on what was stored for earlier ones.
        std::vector<float> v(static_cast<size_t>(len));
        for (int j = 0; j < nl; ++j)
            v[2 * j] = in[(inv ? nh + j : j) * ss];
        for (int j = 0; j < nh; ++j)
            v[2 * j + 1] = in[(inv ? j : nl + j) * ss];
        for (int t = 0; t < len; ++t) {
            float s = 0.0f;
            for (int i = 0; i < static_cast<int>(lo.size()); ++i) {
                const int m = t - c0 + i;
                // Low samples exist at even positions, so taps that fall on odd ones are skipped.
                // The test uses m before mirroring, which is enough because reflect keeps parity.
                if (m % 2 == 0)
                    s += lo[i] * v[reflect(m, len)];
            }
            for (int i = 0; i < static_cast<int>(hi.size()); ++i) {
                const int m = t - c1 + i;
                // Compared with 0 and not with 1, as m can be negative and -3 % 2 is -1 in C++.
                // With a single sample, reflect sends odd positions to 0 as well, so without the
                // length check the highpass would pick up the low sample.
                if (m % 2 != 0 && len > 1)
                    s += hi[i] * v[reflect(m, len)];
            }
            dst[l * ls + t * ss] = s;
        }
    }
}

std::vector<float> analysis_hi() { return {std::begin(wsq::kH1), std::end(wsq::kH1)}; }
std::vector<float> analysis_lo() { return {std::begin(wsq::kH0), std::end(wsq::kH0)}; }

// The synthesis filters a stream of our encoder carries, as the DTT reader
// derives them: lofilt from h1, hifilt from h0, alternating signs.
wsq::TransformTable decoder_table()
{
    const float *h0 = wsq::kH0, *h1 = wsq::kH1;
    wsq::TransformTable t;
    // The signs alternate so that the middle tap, h1[3] here and h0[4] in hifilt, keeps its sign.
    t.lofilt = {-h1[0], h1[1], -h1[2], h1[3], -h1[4], h1[5], -h1[6]};
    t.hifilt = {h0[0], -h0[1], h0[2], -h0[3], h0[4], -h0[5], h0[6], -h0[7], h0[8]};
    t.losize = 7;
    t.hisize = 9;
    // wsq_reconstruct refuses a table in which either flag is false, as
    // ReconstructNeedsBothFilters checks.
    t.lo_defined = t.hi_defined = true;
    return t;
}

// The seed is fixed by the caller, so a failure can be repeated with the same values.
std::vector<float> random_floats(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-150.0f, 150.0f);
    std::vector<float> v(n);
    for (float &f : v)
        f = d(rng);
    return v;
}

// Stricter than comparing floats with ==: 0.0 and -0.0 count as different, and NaNs with the same
// bits count as equal.
bool same_bits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A block of `lines` lines laid out as rows (line distance `stride`, sample
// distance 1), as columns (line distance 1, sample distance `stride`) or
// scattered (both distances above 1).
struct Layout {
    const char *name;
    int ls, ss;
};

// The highpass comes first, in the same order as the filter arguments of the line functions.
struct FilterPair {
    std::vector<float> hi, lo;
};

std::vector<FilterPair> synthesis_pairs()
{
    const wsq::TransformTable t = decoder_table();
    // The decoder's own pair has index 0, so "filters 0" in a failure message means the regular
    // filters and higher numbers mean the random ones.
    std::vector<FilterPair> pairs = {{t.hifilt, t.lofilt}};
    // Odd lengths a stream of another encoder may carry.
    const std::pair<int, int> lengths[] = {{1, 1}, {3, 5}, {9, 9}, {11, 13}, {5, 3}, {15, 1}};
    unsigned seed = 7;
    for (auto [h, l] : lengths) {
        // Braced initializers are evaluated from left to right, so the two seed++ have a defined
        // order: hi of the first pair uses seed 7 and lo uses seed 8.
        FilterPair p{random_floats(static_cast<size_t>(h), seed++), random_floats(static_cast<size_t>(l), seed++)};
        // Brings the taps from within 150 of zero to within 0.5.
        for (float &f : p.hi)
            f /= 300.0f;
        for (float &f : p.lo)
            f /= 300.0f;
        pairs.push_back(p);
    }
    return pairs;
}

// Runs its tests once per vector setting; the parameter says whether wide vectors are allowed.
class LineFilters : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { wsq::use_wide_vectors(GetParam()); }
    // Goes back to true whatever the parameter was, so that the narrow run does not change the
    // setting for tests that follow.
    void TearDown() override { wsq::use_wide_vectors(true); }
};

TEST_P(LineFilters, FastFormsGiveTheBitsOfThePlainForm)
{
    // Not a multiple of 4 or 8: groups of eight leave five lines over, so the handling of leftover
    // lines is compared too.
    const int lines = 37;
    const int max_len = 41;
    const int stride = 53;  // above max_len, odd
    // The distances keep lines apart in each layout. Rows use at most 41 of 53 places, columns put
    // 37 lines within a distance of 53, and scattered lines span at most 81 places at a distance
    // of 106.
    const Layout layouts[] = {{"rows", stride, 1}, {"columns", 1, stride}, {"scattered", 2 * stride, 2}};
    // More than any layout reaches: the furthest sample is the scattered one at 36 * 106 + 40 * 2
    // = 3896, well inside the 8276 floats.
    const size_t size = static_cast<size_t>(lines) * 2 * stride + static_cast<size_t>(max_len) * 2 * stride + 8;
    const std::vector<float> src = random_floats(size, 1);
    const std::vector<FilterPair> synth = synthesis_pairs();
    for (const Layout &lay : layouts) {
        for (int len = 1; len <= max_len; ++len) {
            for (int inv = 0; inv <= 1; ++inv) {
                // Both buffers start at zero and are compared over their full size, so a write
                // between the lines or past their end counts as a difference, not just a wrong
                // sample.
                std::vector<float> want(size, 0.0f), got(size, 0.0f);
                plain_analyze(want.data(), src.data(), lines, len, lay.ls, lay.ss, analysis_hi(), analysis_lo(), inv);
                wsq::analyze_lines(got.data(), src.data(), lines, len, lay.ls, lay.ss, wsq::kH1, wsq::kH0, inv);
                EXPECT_TRUE(same_bits(want, got)) << "analysis " << lay.name << " len " << len << " inv " << inv;
                for (size_t f = 0; f < synth.size(); ++f) {
                    // Cleared for each filter pair, or a sample that one call fails to write could
                    // still hold a fitting value from the call before.
                    std::fill(want.begin(), want.end(), 0.0f);
                    std::fill(got.begin(), got.end(), 0.0f);
                    plain_synthesize(want.data(), src.data(), lines, len, lay.ls, lay.ss, synth[f].hi, synth[f].lo,
                                     inv);
                    wsq::synthesize_lines(got.data(), src.data(), lines, len, lay.ls, lay.ss, synth[f].hi, synth[f].lo,
                                          inv);
                    EXPECT_TRUE(same_bits(want, got))
                        << "synthesis " << lay.name << " len " << len << " inv " << inv << " filters " << f;
                }
            }
        }
    }
}

// Every line length from 1 up, rows and columns, comes back up to rounding.
TEST_P(LineFilters, AnalysisThenSynthesisIsNearIdentity)
{
    const wsq::TransformTable t = decoder_table();
    for (int len = 1; len <= 24; ++len) {
        for (int inv = 0; inv <= 1; ++inv) {
            const std::vector<float> x = random_floats(static_cast<size_t>(len) * 3, 100 + len);
            std::vector<float> coef(x.size()), back(x.size());
            wsq::analyze_lines(coef.data(), x.data(), 3, len, len, 1, wsq::kH1, wsq::kH0, inv);
            // Takes the same inv as the analysis; with the other value the low and high halves
            // would be read from each other's places.
            wsq::synthesize_lines(back.data(), coef.data(), 3, len, len, 1, t.hifilt, t.lofilt, inv);
            // The allowance is 2e-4 of the input range of 150, that is 0.03.
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(back[i], x[i], 2e-4f * 150) << "len " << len << " inv " << inv << " at " << i;
        }
    }
}

// With and without the 8-wide vectors.
INSTANTIATE_TEST_SUITE_P(VectorWidths, LineFilters, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Wide" : "Narrow"; });

// Streams of other encoders may carry even-length or mismatched filters, on
// lines shorter than the filters: any such line gives finite values and
// touches nothing outside the line (checked by the sanitizers).
TEST(OtherFilters, AnyFilterLengthsOnShortLinesStayInside)
{
    // Length 0 is included, so either filter or both may be empty.
    for (int hs = 0; hs <= 10; ++hs) {
        for (int lsz = 0; lsz <= 10; ++lsz) {
            const std::vector<float> hi = random_floats(static_cast<size_t>(hs), 300 + hs);
            const std::vector<float> lo = random_floats(static_cast<size_t>(lsz), 400 + lsz);
            for (int len = 1; len <= 12; ++len) {
                for (int inv = 0; inv <= 1; ++inv) {
                    const std::vector<float> in = random_floats(static_cast<size_t>(len) * 2, 7);
                    // Starting from NaN makes an unwritten sample fail the finite check, which a
                    // zero would pass.
                    std::vector<float> out(in.size(), std::numeric_limits<float>::quiet_NaN());
                    wsq::synthesize_lines(out.data(), in.data(), 2, len, len, 1, hi, lo, inv);
                    for (float f : out)
                        ASSERT_TRUE(std::isfinite(f)) << hs << "/" << lsz << " len " << len;
                    // Filled again because the first call left finite values that would hide a
                    // sample missed by the second. The same buffer then serves as two interleaved
                    // columns: line distance 1 and sample distance 2 end exactly at its last
                    // element.
                    std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
                    wsq::synthesize_lines(out.data(), in.data(), 2, len, 1, 2, hi, lo, inv);
                    for (float f : out)
                        ASSERT_TRUE(std::isfinite(f)) << hs << "/" << lsz << " len " << len;
                }
            }
        }
    }
}

// An even-length pair: the Haar pair. low = (a + b) / sqrt 2 and high =
// (a - b) / sqrt 2 per sample pair; the synthesis filters g0 = (1, 1) / sqrt 2
// and g1 = (1, -1) / sqrt 2, whose highpass the even-length rules negate,
// rebuild a and b.
TEST(OtherFilters, EvenLengthSynthesisRebuildsHaarPairs)
{
    const float r = 0.70710678f;
    const std::vector<float> lo = {r, r};
    const std::vector<float> hi = {r, -r};
    // The low values become 14r and 4r, about 9.90 and 2.83, and the high values 6r and -10r,
    // about 4.24 and -7.07. The first sample then comes back as (9.90 + 4.24) * r = 10.
    const float a[4] = {10.0f, 4.0f, -3.0f, 7.0f};
    // Line of 4: L then H.
    const float in[4] = {(a[0] + a[1]) * r, (a[2] + a[3]) * r, (a[0] - a[1]) * r, (a[2] - a[3]) * r};
    float out[4];
    wsq::synthesize_lines(out, in, 1, 4, 4, 1, hi, lo, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], a[i], 1e-4f) << i;
}

// ---------------------------------------------------------------------------
// 2-D transform.

std::vector<uint8_t> test_image(int w, int h)
{
    // A wavy pattern with noise, seeded from the size so that a given size repeats. The wave stays
    // within 37.5 to 217.5 and the noise adds -10 to 10, so the pixels lie between 27 and 227;
    // LargeImageMatchesThePlainSteps counts on this when it plants its extremes.
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    std::mt19937 rng(static_cast<unsigned>(w * 131 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ridge = 127.5 + 90.0 * std::sin(0.7 * x + 0.3 * y + 0.002 * x * y);
            img[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(std::clamp(ridge + static_cast<double>(rng() % 21) - 10.0, 0.0, 255.0));
        }
    return img;
}

TEST(WaveletTransform, DecomposeReconstructGivesThePixelsBack)
{
    const std::pair<int, int> sizes[] = {{1, 1},   {1, 7},   {7, 1},     {2, 2},      {3, 5}, {17, 13},
                                         {64, 64}, {97, 61}, {545, 622}, {1100, 1000}};  // scratch on huge pages
    const wsq::TransformTable dtt = decoder_table();
    for (auto [w, h] : sizes) {
        const std::vector<uint8_t> img = test_image(w, h);
        std::vector<float> f(img.size());
        float m_shift = 0, r_scale = 0;
        ASSERT_EQ(wsq::conv_img_2_flt(f.data(), &m_shift, &r_scale, img.data(), w * h), 0);
        // Kept aside because the transform and its inverse both work in place on f.
        const std::vector<float> original = f;
        wsq::SubbandTrees t;
        wsq::build_subband_trees(t, w, h);
        ASSERT_EQ(wsq::wsq_decompose(f.data(), w, h, t.w_tree, wsq::kH1, wsq::kH0), 0);
        // Without this, a decompose and a reconstruct that both did nothing would pass the round
        // trip.
        if (w * h > 16) {
            EXPECT_FALSE(same_bits(f, original)) << w << "x" << h;
        }
        ASSERT_EQ(wsq::wsq_reconstruct(f.data(), w, h, t.w_tree, dtt), 0);
        float worst = 0.0f;
        for (size_t i = 0; i < f.size(); ++i)
            worst = std::max(worst, std::fabs(f[i] - original[i]));
        EXPECT_LT(worst, 1e-3f) << w << "x" << h;
        std::vector<uint8_t> back(img.size());
        // The float error is below 1e-3 and the scale below 2, since no pixel is more than 255
        // from the mean. That leaves an error of less than 0.002 grey levels, so rounding must
        // return the exact pixels.
        wsq::conv_flt_2_img(back.data(), f.data(), w, h, m_shift, r_scale);
        EXPECT_EQ(back, img) << w << "x" << h;
    }
}

TEST(WaveletTransform, ReconstructNeedsBothFilters)
{
    struct Row {
        bool lo, hi;
        int status;
        const char *text;
    };
    // The second row has both filters missing and expects the lowpass error, which fixes the order
    // of the two checks.
    const Row rows[] = {
        {false, true, -95, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n"},
        {false, false, -95, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n"},
        {true, false, -96, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n"},
    };
    for (const Row &r : rows) {
        wsq::TransformTable dtt = decoder_table();
        dtt.lo_defined = r.lo;
        dtt.hi_defined = r.hi;
        wsq::SubbandTrees t;
        wsq::build_subband_trees(t, 8, 8);
        std::vector<float> f(64, 1.0f);
        // Capturing has to begin before the call, since the message is written to stderr during
        // it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(wsq::wsq_reconstruct(f.data(), 8, 8, t.w_tree, dtt), r.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.text);
        // A refused call must leave the coefficients as they were.
        EXPECT_EQ(f, std::vector<float>(64, 1.0f));
    }
}

// ---------------------------------------------------------------------------
// Pixel conversions.

TEST(PixelConversion, ShiftAndScale)
{
    struct Row {
        std::vector<uint8_t> pixels;
        float m_shift, r_scale;
    };
    // The shift is the mean and the scale is the larger distance from the mean to an extreme, over
    // 128. For 0, 0, 0, 200 the mean is 50 and the distances are 50 and 150, giving 150 / 128. A
    // uniform image has distance 0, which would lead to a division by zero, hence the scale of 1.
    const Row rows[] = {
        {{77, 77, 77, 77}, 77.0f, 1.0f},                                // uniform: scale 1, all zero
        {{0, 255, 255, 0}, 127.5f, static_cast<float>(127.5 / 128.0)},  // equal distances
        {{10, 20, 30, 40}, 25.0f, static_cast<float>(15.0 / 128.0)},
        {{0, 0, 0, 200}, 50.0f, static_cast<float>(150.0 / 128.0)},  // the upper distance wins
    };
    for (const Row &r : rows) {
        std::vector<float> f(r.pixels.size());
        float m = 0, s = 0;
        EXPECT_EQ(wsq::conv_img_2_flt(f.data(), &m, &s, r.pixels.data(), static_cast<int>(r.pixels.size())), 0);
        EXPECT_EQ(m, r.m_shift);
        EXPECT_EQ(s, r.r_scale);
        for (size_t i = 0; i < f.size(); ++i)
            EXPECT_EQ(f[i], (static_cast<float>(r.pixels[i]) - r.m_shift) / r.r_scale);
    }
}

// A large image against the steps written out: double sum, single-precision
// distances, double division by 128, single-precision floats.
TEST(PixelConversion, LargeImageMatchesThePlainSteps)
{
    const std::pair<int, int> sizes[] = {{1000, 701}, {333, 3}};
    for (auto [w, h] : sizes) {
        std::vector<uint8_t> img = test_image(w, h);
        // test_image gives values from 27 to 227, so 3 and 250 are sure to be the minimum and
        // maximum. Each sits at a single place, so a search that skips pixels would miss it.
        img[5] = 3;  // extremes away from the mean
        img[7] = 250;
        // The sum can pass 2^24, beyond which a float no longer holds each whole number; a double
        // keeps it exact.
        double sum = 0.0;
        int lo = 255, hi = 0;
        for (uint8_t p : img) {
            sum += p;
            lo = std::min<int>(lo, p);
            hi = std::max<int>(hi, p);
        }
        // The mean is narrowed to float before the distances are taken; keeping it in double could
        // change the last bit of the scale.
        const float m = static_cast<float>(sum / static_cast<double>(img.size()));
        const float dl = m - static_cast<float>(lo), dh = static_cast<float>(hi) - m;
        const float s = static_cast<float>(static_cast<double>(dl >= dh ? dl : dh) / 128.0);
        std::vector<float> want(img.size()), got(img.size());
        for (size_t i = 0; i < img.size(); ++i)
            want[i] = (static_cast<float>(img[i]) - m) / s;
        float gm = 0, gs = 0;
        wsq::conv_img_2_flt(got.data(), &gm, &gs, img.data(), w * h);
        EXPECT_EQ(gm, m);
        EXPECT_EQ(gs, s);
        EXPECT_TRUE(same_bits(got, want)) << w << "x" << h;
    }
}

TEST(PixelConversion, RoundingAndClamping)
{
    // Pairs by index with the expected bytes. Halves round up and not to even: 0.5 gives 1 and
    // 200.5 gives 201. Values beyond either end are held at 0 or 255, and NaN becomes 0.
    const std::vector<float> values = {-0.6f, 254.6f, 255.4f, -1000.0f, 1e9f,
                                       0.49f, 0.5f,   127.3f, 200.5f,   std::numeric_limits<float>::quiet_NaN()};
    const std::vector<uint8_t> expected = {0, 255, 255, 0, 255, 0, 1, 127, 201, 0};
    // The fill value 99 is not among the expected bytes, so an unwritten pixel is noticed.
    std::vector<uint8_t> out(values.size(), 99);
    wsq::conv_flt_2_img(out.data(), values.data(), static_cast<int>(values.size()), 1, 0.0f, 1.0f);
    EXPECT_EQ(out, expected);
    // Scale and shift apply before rounding: 2 * 30.2 + 7 = 67.4.
    const float f = 30.2f;
    uint8_t p = 0;
    wsq::conv_flt_2_img(&p, &f, 1, 1, 7.0f, 2.0f);
    EXPECT_EQ(p, 67);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The ways of the 2-D transform through an image (in place with strips, with
// a scratch area, the first step from the pixels and the last to the pixels,
// on helper threads, at every vector width) against the transform written out
// with the plain line filters and a whole scratch image, bit for bit.

void plain_decompose(std::vector<float> &f, int w, const wsq::WaveletTree &tree)
{
    // As large as the image because both passes keep the image's row distance w, even for small
    // nodes. The passes go from the image to scratch and back, as plain_analyze can't work in
    // place.
    std::vector<float> scratch(f.size());
    // Parents stand before their children in the tree, so a node's area already holds its parent's
    // output when its turn comes.
    for (const wavelet_node &n : tree) {
        float *base = f.data() + n.y * w + n.x;
        // Rows first: dy lines of dx samples. The column pass then swaps the roles, with dx lines
        // of dy samples at distance w.
        plain_analyze(scratch.data(), base, n.dy, n.dx, w, 1, analysis_hi(), analysis_lo(), n.ir);
        plain_analyze(base, scratch.data(), n.dx, n.dy, 1, w, analysis_hi(), analysis_lo(), n.ic);
    }
}

void plain_reconstruct(std::vector<float> &f, int w, const wsq::WaveletTree &tree, const wsq::TransformTable &t)
{
    std::vector<float> scratch(f.size());
    // Runs backwards so that the children have rebuilt a node's area before the node itself is
    // undone; within a node, columns go before rows, the reverse of plain_decompose.
    for (int i = wsq::kWaveletNodes - 1; i >= 0; --i) {
        const wavelet_node &n = tree[static_cast<size_t>(i)];
        float *base = f.data() + n.y * w + n.x;
        plain_synthesize(scratch.data(), base, n.dx, n.dy, 1, w, t.hifilt, t.lofilt, n.ic);
        plain_synthesize(base, scratch.data(), n.dy, n.dx, w, 1, t.hifilt, t.lofilt, n.ir);
    }
}

// The last quadrant of the first split (subbands 60 to 63) of a w-wide image
// set to `value`.
void fill_uncoded(std::vector<float> &f, int w, const wsq::WaveletTree &tree, float value)
{
    // The height follows from the buffer size, so f must hold whole rows of w. If either side is
    // 1, the quadrant is empty and nothing is written.
    const int h = static_cast<int>(f.size()) / w;
    for (int y = tree[1].dy; y < h; ++y)
        for (int x = tree[1].dx; x < w; ++x)
            f[static_cast<size_t>(y) * w + x] = value;
}

TEST(TransformWays, EveryWayGivesThePlainTransformsBits)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3},   {7, 1},   {1, 9},     {4, 4},     {5, 7},
                                         {6, 4}, {37, 29}, {64, 64}, {545, 622}, {1030, 283}};
    const wsq::TransformTable dtt = decoder_table();
    for (int lanes : {4, 0}) {
        wsq::set_vector_lanes(lanes);
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(lanes) + " lanes");
            const std::vector<uint8_t> img = test_image(w, h);
            std::vector<float> f(img.size());
            float m = 0, s = 0;
            wsq::conv_img_2_flt(f.data(), &m, &s, img.data(), w * h);
            wsq::SubbandTrees t;
            wsq::build_subband_trees(t, w, h);
            // The reference for the forward ways, which start from the same floats or from the
            // pixels with the same shift and scale.
            std::vector<float> want = f;
            plain_decompose(want, w, t.w_tree);

            std::vector<float> strips = f;
            ASSERT_EQ(wsq::wsq_decompose(strips.data(), w, h, t.w_tree, wsq::kH1, wsq::kH0), 0);
            EXPECT_TRUE(same_bits(want, strips)) << "forward, strips";

            // From the pixels, with a scratch area and three threads (the
            // image need not be filled): node by node, with the first steps
            // in one pass, and with the second level in one more; each with
            // and without the uncoded quadrant formed.
            wsq::Workers workers(3);
            std::vector<float> scratch(img.size() / 2 + 1, -1.0f);
            // Matches `ways` by index: each value is handed to set_fused_pixels_for_testing before
            // the run named there.
            const int64_t fused_from[] = {INT64_MAX, int64_t{w} * h, 1};
            const char *ways[] = {"node by node", "first level fused", "both levels fused"};
            // The same coefficients with the uncoded quadrant at zero, used as the reference when
            // that quadrant is not formed and later as input for the inverse.
            std::vector<float> want_coded = want;
            fill_uncoded(want_coded, w, t.w_tree, 0.0f);
            for (int way = 0; way < 3; ++way) {
                wsq::set_fused_pixels_for_testing(fused_from[way]);
                for (bool uncoded : {true, false}) {
                    wsq::TransformWork work;
                    ASSERT_TRUE(work.allocate(w, h, 9, workers.count(), wsq::Pixels::from));
                    // The -1 fill is no copy of the input, so the right bits can't come from
                    // floats already lying in the array.
                    std::vector<float> fast(img.size(), -1.0f);
                    wsq::decompose_image(fast.data(), w, h, t.w_tree, wsq::kH1, wsq::kH0, work, workers, img.data(), m,
                                         s, scratch.data(), scratch.size(), uncoded);
                    // With uncoded false, the content of the quadrant is not part of the check, so
                    // it is set to zero to match want_coded and the remaining subbands are still
                    // compared bit for bit.
                    if (!uncoded)
                        fill_uncoded(fast, w, t.w_tree, 0.0f);
                    EXPECT_TRUE(same_bits(uncoded ? want : want_coded, fast))
                        << "forward, from pixels, " << ways[way] << (uncoded ? "" : ", uncoded quadrant skipped");
                }
            }

            std::vector<float> back = want;
            plain_reconstruct(back, w, t.w_tree, dtt);
            // The inverse to pixels is compared as bytes, so the reference goes through the same
            // shift, scale and rounding.
            std::vector<uint8_t> want_px(img.size());
            wsq::conv_flt_2_img(want_px.data(), back.data(), w, h, m, s);

            std::vector<float> strips_back = want;
            ASSERT_EQ(wsq::wsq_reconstruct(strips_back.data(), w, h, t.w_tree, dtt), 0);
            EXPECT_TRUE(same_bits(back, strips_back)) << "inverse, strips";

            // To the pixels, the same three ways; without the uncoded
            // quadrant, whatever it holds is taken as zero.
            std::vector<float> back_coded = want_coded;
            plain_reconstruct(back_coded, w, t.w_tree, dtt);
            std::vector<uint8_t> want_coded_px(img.size());
            wsq::conv_flt_2_img(want_coded_px.data(), back_coded.data(), w, h, m, s);
            for (int way = 0; way < 3; ++way) {
                wsq::set_fused_pixels_for_testing(fused_from[way]);
                for (bool uncoded : {true, false}) {
                    wsq::TransformWork inverse;
                    ASSERT_TRUE(inverse.allocate(w, h, 9, workers.count(), wsq::Pixels::to));
                    // A fresh copy for each run, as the coefficients are passed as writable data
                    // and may not survive the call.
                    std::vector<float> fast_back = want;
                    // If the inverse read this quadrant, the NaNs would spread through its sums
                    // and reach the pixels as 0, so a match shows the area is really taken as
                    // zero.
                    if (!uncoded)
                        fill_uncoded(fast_back, w, t.w_tree, std::numeric_limits<float>::quiet_NaN());
                    std::vector<uint8_t> px(img.size(), 7);
                    wsq::reconstruct_image(fast_back.data(), w, h, t.w_tree, dtt, inverse, workers, px.data(), m, s,
                                           scratch.data(), scratch.size(), uncoded);
                    EXPECT_EQ(px, uncoded ? want_px : want_coded_px)
                        << "inverse, to pixels, " << ways[way] << (uncoded ? "" : ", uncoded quadrant as zero");
                }
            }
        }
    }
    // Both settings reach beyond this test, so they are put to 0 at the end and later tests don't
    // run with the last values tried here.
    wsq::set_fused_pixels_for_testing(0);
    wsq::set_vector_lanes(0);
}

}  // namespace
