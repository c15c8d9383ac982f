// The vector kernels at every width the processor has (4 floats always; 8
// with AVX2, 16 with AVX-512), each against its plain one-value-at-a-time
// form, bit for bit: counts that leave every kind of tail, signed zeros, the
// edges of the zero bin, the pixel range and the 16-bit range, not-a-number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "wsq/kernels.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing bytes instead of using == tells -0.0f from +0.0f and lets a not-a-number match itself
// when its bits agree. The sizes are compared first, so memcmp never reads past the shorter
// vector.
bool same_bits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The fixed seed makes the engine repeat its sequence on each run, so a failing case can be run
// again. The values may still differ between standard libraries, which does no harm: the expected
// results are computed from the same vector that the kernel reads.
std::vector<float> random_floats(size_t n, unsigned seed, float range)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-range, range);
    std::vector<float> v(n);
    for (float &f : v)
        f = d(rng);
    return v;
}

// The plain forms, as the codec's comments state them.
float plain_sum(const std::vector<const float *> &p, const std::vector<float> &c, int j)
{
    float a = 0.0f;
    // The products are added strictly in tap order. Float addition is not associative, so a kernel
    // that adds the taps in another order can differ in the last bit and fail same_bits.
    for (size_t k = 0; k < c.size(); ++k)
        a += c[k] * p[k][j];
    return a;
}

uint8_t plain_pixel(float f, float m_shift, float r_scale)
{
    // Scale, then shift, then the half for rounding, each result held as a float. With f = 200.5,
    // m_shift = 101.25 and r_scale = 0.75 this is 150.375, then 251.625, then 252.125, which the
    // cast at the end truncates to 252.
    float p = f * r_scale;
    p = p + m_shift;
    p = p + 0.5f;
    // The test is negated so that not-a-number lands here as well: each ordered comparison with it
    // is false, and the pixel becomes 0. Written as p < 0.0f it would let not-a-number reach the
    // cast to int, which is undefined for it.
    if (!(p >= 0.0f))
        return 0;
    // The upper clamp must come before the cast too, since 1e9f or infinity has no pixel value and
    // may not even fit an int. A value such as 255.4 + 0.5 = 255.9 is caught here and gives the
    // same 255 that truncation would.
    if (p > 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(p));
}

// h is half the width of the zero bin, which includes both its edges. With q = 2 and h = 1.2, c =
// 5 gives (5 - 1.2) / 2 + 1 = 2.9 and so 2; c = -5 gives -2.9 and so -2, because the cast
// truncates towards zero.
int16_t plain_quantize(float c, float q, float h)
{
    if (-h <= c && c <= h)
        return 0;
    // The difference and the quotient are rounded to float, and just the final step of one is done
    // in double. A kernel has to round at the same places to agree bit for bit. Not-a-number fails
    // c > 0.0f, takes the second form and stays not-a-number.
    const double v = c > 0.0f ? static_cast<double>((c - h) / q) + 1.0 : static_cast<double>((c + h) / q) - 1.0;
    if (!(v == v))
        return 0;
    // Both limits are applied while v is still a double, so large quotients and infinities
    // saturate. Casting first would be undefined for values beyond int, and narrowing to 16 bits
    // would wrap the rest.
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int16_t>(static_cast<int>(v));
}

// Rebuilds a value inside the bin that plain_quantize chose. With q = 2, c = 0.44 and z = 2.4, s =
// 2 gives 2 * 1.56 + 1.2 = 4.32, which lies in the bin from 3.2 to 5.2 and quantizes back to 2; s
// = -2 gives -4.32. The product is rounded to float before the sum is made in double.
float plain_unquantize(int16_t s, float q, float c, float z)
{
    if (s == 0)
        return 0.0f;
    const double half_z = static_cast<double>(z) / 2.0;
    const float fs = static_cast<float>(s);
    if (s > 0)
        return static_cast<float>(static_cast<double>(q * (fs - c)) + half_z);
    return static_cast<float>(static_cast<double>(q * (fs + c)) - half_z);
}

// Each test runs once per lane count. The chosen width is state shared behind wsq::kernels(), so
// SetUp selects it before the body runs and TearDown puts the default back for whatever test comes
// next.
class Kernels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!wsq::vector_lanes_available(GetParam()))
            GTEST_SKIP() << "no " << GetParam() << "-float vectors here";
        // set_vector_lanes returns the width it really chose, which may be a smaller one. Without
        // this check a test could pass while exercising other kernels than its name says.
        ASSERT_EQ(wsq::set_vector_lanes(GetParam()), GetParam());
    }
    void TearDown() override { wsq::set_vector_lanes(0); }
    const wsq::Kernels &k() const { return wsq::kernels(); }
};

TEST_P(Kernels, CombineAnyTapsAnyCount)
{
    const std::vector<float> src = random_floats(4096, 3, 200.0f);
    for (int ntaps : {1, 3, 4, 5, 7, 9, 11}) {
        std::vector<float> c = random_floats(static_cast<size_t>(ntaps), 10 + ntaps, 1.0f);
        c[0] = -0.0f;  // a first product of negative zero still sums to +0 from 0.0f
        std::vector<const float *> p;
        // The starting points are deliberately uneven, so the kernels must read from addresses
        // that are not multiples of a vector. The last tap of eleven starts at 37 * 10 + 1 = 371;
        // with 1000 outputs and the shift of one further down, the reads stay well inside the 4096
        // samples.
        for (int t = 0; t < ntaps; ++t)
            p.push_back(src.data() + 37 * t + t % 3);
        for (int count : {0, 1, 3, 4, 5, 8, 15, 16, 17, 31, 33, 63, 64, 65, 100, 255, 1000}) {
            // One element more than count is filled with 7.0f in both vectors. A kernel that
            // stores a whole vector over a shorter tail changes it, and same_bits then fails.
            std::vector<float> want(static_cast<size_t>(count) + 1, 7.0f), got = want;
            for (int j = 0; j < count; ++j)
                want[static_cast<size_t>(j)] = plain_sum(p, c, j);
            k().combine(got.data(), p.data(), c.data(), ntaps, count);
            EXPECT_TRUE(same_bits(want, got)) << ntaps << " taps, " << count << " outputs";
            // Many outputs with the same coefficients, as the column passes call it.
            if (ntaps != 7 && ntaps != 9)
                continue;
            // Offsets count floats from the two base pointers. The second output starts at count +
            // 1, which leaves a guard element behind each output. src_off holds the offsets of all
            // taps for output 0, then those for output 1, whose samples lie one further on; the
            // expected sum therefore uses j + o.
            std::vector<int32_t> dst_off = {0, count + 1}, src_off;
            for (int o = 0; o < 2; ++o)
                for (int t = 0; t < ntaps; ++t)
                    src_off.push_back(static_cast<int32_t>(p[t] - src.data()) + o);
            std::vector<float> many(2 * (static_cast<size_t>(count) + 1), 7.0f), many_want = many;
            for (int o = 0; o < 2; ++o)
                for (int j = 0; j < count; ++j)
                    many_want[static_cast<size_t>(o * (count + 1) + j)] = plain_sum(p, c, j + o);
            k().combine_many(many.data(), dst_off.data(), src.data(), src_off.data(), c.data(), ntaps, 2, count);
            EXPECT_TRUE(same_bits(many_want, many)) << ntaps << " taps, " << count << " outputs, many";
        }
    }
}

// Both groups of a synthesis line at once, interleaved as floats or as
// pixels: each value the plain sum of its group (as combine gives it), and
// nothing written past the line; tap counts without a form are refused
// untouched.
TEST_P(Kernels, CombinePairs)
{
    const std::vector<float> src = random_floats(4096, 21, 300.0f);
    const float m = 117.25f, r = 0.6f;
    for (auto [ne, no] : {std::pair{9, 7}, std::pair{7, 9}}) {
        std::vector<float> ce = random_floats(static_cast<size_t>(ne), 30 + ne, 1.0f);
        std::vector<float> co = random_floats(static_cast<size_t>(no), 40 + no, 1.0f);
        ce[0] = -0.0f;
        std::vector<const float *> e, o;
        for (int t = 0; t < ne; ++t)
            e.push_back(src.data() + 29 * t + t % 2);
        for (int t = 0; t < no; ++t)
            o.push_back(src.data() + 1500 + 31 * t);
        for (int pairs : {0, 1, 3, 4, 5, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 801}) {
            for (bool last_even : {false, true}) {
                // A line of odd length ends with one more value of the even group. With pairs = 3
                // and last_even set there are 7 outputs, four from e and three from o, so the even
                // taps are read one sample further than the odd ones.
                const size_t n = 2 * static_cast<size_t>(pairs) + (last_even ? 1 : 0);
                std::vector<float> want(n + 1, 7.0f), got = want;
                std::vector<uint8_t> want_px(n + 1, 99), got_px = want_px;
                for (size_t i = 0; i < n; ++i) {
                    const int j = static_cast<int>(i / 2);
                    want[i] = i % 2 == 0 ? plain_sum(e, ce, j) : plain_sum(o, co, j);
                }
                for (size_t i = 0; i < n; ++i)
                    want_px[i] = plain_pixel(want[i], m, r);
                // Which destination is null picks the form: floats here, pixels in the next call.
                // The float form must give the bare sums, even though m and r are passed to it.
                ASSERT_TRUE(k().combine_pairs(got.data(), nullptr, e.data(), ce.data(), ne, o.data(), co.data(), no,
                                              pairs, last_even, m, r));
                EXPECT_TRUE(same_bits(want, got)) << ne << "/" << no << " taps, " << n << " outputs";
                ASSERT_TRUE(k().combine_pairs(nullptr, got_px.data(), e.data(), ce.data(), ne, o.data(), co.data(), no,
                                              pairs, last_even, m, r));
                EXPECT_EQ(want_px, got_px) << ne << "/" << no << " taps, " << n << " outputs, pixels";
            }
        }
    }
    // The refused call asks for 2 * 3 + 1 = 7 outputs, so even a kernel that did write would stay
    // inside these eight floats and be caught by the comparison.
    std::vector<float> untouched(8, 7.0f);
    const float *p[5] = {src.data(), src.data(), src.data(), src.data(), src.data()};
    const float c[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(k().combine_pairs(untouched.data(), nullptr, p, c, 5, p, c, 4, 3, true, 0.0f, 1.0f));
    EXPECT_EQ(untouched, std::vector<float>(8, 7.0f));
}

TEST_P(Kernels, SplitAndMergeLines)
{
    // 130 values are exactly the 65 pairs of the longest case. The interleave check takes its
    // second list from index 64 on and so reads up to index 128.
    const std::vector<float> line = random_floats(130, 5, 50.0f);
    std::vector<uint8_t> pixels(130);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 97 + 13);
    pixels[0] = 0;
    pixels[1] = 255;
    for (int pairs : {0, 1, 3, 4, 7, 8, 16, 17, 40, 65}) {
        const size_t n = static_cast<size_t>(pairs);
        std::vector<float> even(n + 1, 9.0f), odd(n + 1, 9.0f), want_even = even, want_odd = odd;
        for (size_t j = 0; j < n; ++j) {
            want_even[j] = line[2 * j];
            want_odd[j] = line[2 * j + 1];
        }
        k().deinterleave(even.data(), odd.data(), line.data(), pairs);
        EXPECT_TRUE(same_bits(want_even, even) && same_bits(want_odd, odd)) << "deinterleave " << pairs;

        std::vector<float> merged(2 * n + 1, 9.0f), want_merged = merged;
        for (size_t j = 0; j < n; ++j) {
            want_merged[2 * j] = line[j];
            want_merged[2 * j + 1] = line[64 + j];
        }
        k().interleave(merged.data(), line.data(), line.data() + 64, pairs);
        EXPECT_TRUE(same_bits(want_merged, merged)) << "interleave " << pairs;

        // Shift first, then divide. A kernel that multiplied by the reciprocal of the scale would
        // round differently for some pixels, and the bitwise comparison would show it.
        const float shift = 117.3f, scale = 0.9921875f;
        for (size_t j = 0; j < n; ++j) {
            want_even[j] = (static_cast<float>(pixels[2 * j]) - shift) / scale;
            want_odd[j] = (static_cast<float>(pixels[2 * j + 1]) - shift) / scale;
        }
        k().split_pixels(even.data(), odd.data(), pixels.data(), pairs, shift, scale);
        EXPECT_TRUE(same_bits(want_even, even) && same_bits(want_odd, odd)) << "split_pixels " << pairs;
    }
}

TEST_P(Kernels, PixelConversions)
{
    // Values around the rounding and clamping edges, and not-a-number.
    std::vector<float> values = {-0.6f,  -0.5f,  -0.0f,  0.0f, 0.49f, 0.5f, 127.3f, 200.5f, 254.5f,
                                 254.6f, 255.4f, 255.5f, 1e9f, -1e9f, kNaN, kInf,   -kInf};
    const std::vector<float> more = random_floats(61, 9, 300.0f);
    values.insert(values.end(), more.begin(), more.end());
    const int n = static_cast<int>(values.size());
    for (auto [m, r] : {std::pair{0.0f, 1.0f}, std::pair{101.25f, 0.75f}}) {
        std::vector<uint8_t> want(values.size() + 1, 99), got = want;
        for (size_t i = 0; i < values.size(); ++i)
            want[i] = plain_pixel(values[i], m, r);
        // The list has 78 values, so the counts are 78, 77 and 5: two different tails after whole
        // vectors, and a run shorter than one vector of 8 or 16.
        for (int count : {n, n - 1, 5}) {
            // Refilled for each count, because bytes left by a longer run would hide values the
            // shorter run failed to write and would spoil the guard byte at index count.
            std::fill(got.begin(), got.end(), 99);
            k().floats_to_pixels(got.data(), values.data(), count, m, r);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)]) << values[static_cast<size_t>(i)];
            EXPECT_EQ(got[static_cast<size_t>(count)], 99);
        }
        // Pairs: pixel 2j from the first list, 2j + 1 from the second.
        const int pairs = n / 2;
        std::vector<uint8_t> merged(static_cast<size_t>(2 * pairs + 1), 99);
        k().interleave_pixels(merged.data(), values.data(), values.data() + pairs, pairs, m, r);
        for (int j = 0; j < pairs; ++j) {
            EXPECT_EQ(merged[static_cast<size_t>(2 * j)], want[static_cast<size_t>(j)]);
            EXPECT_EQ(merged[static_cast<size_t>(2 * j + 1)], want[static_cast<size_t>(pairs + j)]);
        }
        EXPECT_EQ(merged.back(), 99);
    }
    // 77 pixels leave a tail at each width: 1 after vectors of 4, 5 after vectors of 8 and 13
    // after vectors of 16.
    std::vector<uint8_t> pixels(77);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<float> want(pixels.size()), got(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        want[i] = (static_cast<float>(pixels[i]) - 99.5f) / 1.1f;
    k().pixels_to_floats(got.data(), pixels.data(), static_cast<int>(pixels.size()), 99.5f, 1.1f);
    EXPECT_TRUE(same_bits(want, got));
}

TEST_P(Kernels, QuantizeAndDequantize)
{
    struct Bins {
        float q, z;
    };
    // The last pair is subnormal in single precision. It fails if a kernel treats subnormal
    // numbers as zero where the plain form does not.
    const Bins bins[] = {{2.0f, 2.4f}, {0.37f, 0.444f}, {1e-3f, 1.2e-3f}, {1e-42f, 1.2e-42f}};
    for (const Bins &b : bins) {
        const float h = b.z / 2.0f;
        // h and -h themselves still quantize to 0, while their nearest neighbours outside give 1
        // and -1. As h is 0.6 * q in these bins, 65534 * q comes to about 65534.4 and must
        // saturate at 32767 instead of wrapping.
        std::vector<float> c = {0.0f,
                                -0.0f,
                                h,
                                -h,
                                std::nextafter(h, 1e30f),
                                std::nextafter(-h, -1e30f),
                                1e9f,
                                -1e9f,
                                kInf,
                                -kInf,
                                kNaN,
                                65534.0f * b.q,
                                -65534.0f * b.q};
        const std::vector<float> more = random_floats(70, 21, 40.0f * b.q);
        c.insert(c.end(), more.begin(), more.end());
        // Whole vectors inside the zero bin take their own way.
        c.insert(c.end(), 32, h / 2.0f);
        // There are 13 + 70 + 32 = 115 values, which leaves a tail of 3 at each width. The run of
        // h / 2 starts at index 83, so a kernel stepping from 0 by 16 meets one full vector of it,
        // 96 to 111.
        std::vector<int16_t> want(c.size() + 1, 77), got = want;
        for (size_t i = 0; i < c.size(); ++i)
            want[i] = plain_quantize(c[i], b.q, h);
        k().quantize_run(got.data(), c.data(), static_cast<int>(c.size()), b.q, h);
        EXPECT_EQ(got, want) << "q " << b.q;

        // Dequantizing needs half the zero bin as a single-precision value
        // (the callers check; a subnormal zero bin may have none).
        if (static_cast<double>(b.z / 2.0f) != static_cast<double>(b.z) / 2.0)
            continue;
        // Seventeen indices leave one for the tail at each width. They include both ends of the
        // 16-bit range and zeros mixed with other values, so one vector needs all three cases of
        // plain_unquantize.
        const std::vector<int16_t> s = {0, 1, -1, 2, -2, 74, -73, 255, -256, 32767, -32768, 5, 0, -9, 1000, 3, 4};
        const float center = 0.44f;
        std::vector<float> fwant(s.size() + 1, 7.0f), fgot = fwant;
        for (size_t i = 0; i < s.size(); ++i)
            fwant[i] = plain_unquantize(s[i], b.q, center, b.z);
        // The kernel takes half the zero bin as a float, while the plain form halves z in double.
        // The two can agree only when that half is exact, hence the check above.
        k().unquantize_run(fgot.data(), s.data(), static_cast<int>(s.size()), b.q, center, b.z / 2.0f);
        EXPECT_TRUE(same_bits(fwant, fgot)) << "q " << b.q;
    }
}

TEST_P(Kernels, PixelSums)
{
    std::mt19937 rng(8);
    for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
        std::vector<uint8_t> p(static_cast<size_t>(n));
        for (uint8_t &b : p)
            b = static_cast<uint8_t>(20 + rng() % 200);
        if (n > 40) {
            p[37] = 3;  // extremes inside the vector part
            p[38] = 250;
        }
        // The kernel adds to the total and narrows or widens the limits it is handed, so the start
        // values are not neutral. For n = 0 they must come back as 5, 200 and 30.
        uint64_t want_total = 5;
        int want_lo = 200, want_hi = 30;  // folded into what is given
        for (uint8_t b : p) {
            want_total += b;
            want_lo = std::min<int>(want_lo, b);
            want_hi = std::max<int>(want_hi, b);
        }
        uint64_t total = 5;
        int lo = 200, hi = 30;
        k().pixel_sums(p.data(), n, total, lo, hi);
        EXPECT_EQ(total, want_total) << n;
        EXPECT_EQ(lo, want_lo) << n;
        EXPECT_EQ(hi, want_hi) << n;
    }
}

// The generator makes names such as Widths/Kernels.PixelSums/8Floats. GoogleTest requires these
// suffixes to be unique and free of blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Widths, Kernels, ::testing::Values(4, 8, 16),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "Floats"; });

TEST(KernelChoice, WidestByDefaultAndPlainOnRequest)
{
    const int widest = wsq::set_vector_lanes(0);
    EXPECT_TRUE(widest == 4 || widest == 8 || widest == 16);
    EXPECT_EQ(wsq::kernels().lanes, widest);
    EXPECT_EQ(wsq::set_vector_lanes(4), 4);
    EXPECT_EQ(wsq::kernels().lanes, 4);
    // A width the processor lacks falls back to the widest it has.
    EXPECT_LE(wsq::set_vector_lanes(16), widest);
    // This test does not use the fixture, so it has to restore the default width itself.
    wsq::set_vector_lanes(0);
}

}  // namespace
