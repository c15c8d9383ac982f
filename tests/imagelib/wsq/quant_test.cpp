// Subband variances, bit allocation, quantization, block sizes and
// dequantization, on small hand-checkable cases and on a transformed image.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "wsq/filters.h"
#include "wsq/quant.h"
#include "wsq/tables.h"
#include "wsq/transform.h"
#include "wsq/workers.h"

namespace {

using wsq::quant_params;
using wsq::quant_region;
using wsq::QuantTree;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

quant_region rect(int x, int y, int lx, int ly)
{
    return quant_region{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(lx),
                        static_cast<uint16_t>(ly)};
}

// A tree whose 64 entries all name the same rectangle.
QuantTree uniform_tree(quant_region r)
{
    QuantTree t;
    t.fill(r);
    return t;
}

// ---------------------------------------------------------------------------
// Variances.

TEST(SubbandVariances, SampleVarianceAndTinyRectangles)
{
    struct Row {
        const char *name;
        quant_region r;
        float expected;  // NaN: not a number
    };
    // Image of width 4: 1 2 3 4 / 5 6 7 8.
    const std::vector<float> img = {1, 2, 3, 4, 5, 6, 7, 8};
    const Row rows[] = {
        {"2x2", rect(0, 0, 2, 2), static_cast<float>((66.0f - 196.0f / 4.0f) / 3.0)},  // 1 2 5 6
        {"row of 4", rect(0, 1, 4, 1), static_cast<float>((174.0f - 676.0f / 4.0f) / 3.0)},
        {"one sample", rect(2, 1, 1, 1), kNaN},
        {"empty", rect(0, 0, 0, 2), kNaN},
    };
    for (const Row &row : rows) {
        quant_params qp;
        // Subbands 0..3 lie on a flat area: their sum 0 selects the full
        // rectangles for every subband.
        QuantTree t = uniform_tree(row.r);
        std::vector<float> big(64 * 40, 0.0f);
        for (int i = 0; i < 8; ++i)
            big[static_cast<size_t>(i / 4) * 64 + i % 4] = img[static_cast<size_t>(i)];
        for (int i = 0; i < 4; ++i)
            t[static_cast<size_t>(i)] = rect(10, 0, 32, 32);  // flat zeros
        wsq::subband_variances(qp, t, big.data(), 64);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(qp.variance[static_cast<size_t>(i)], 0.0f) << row.name;
        for (int i = 4; i < 60; ++i) {
            if (std::isnan(row.expected)) {
                EXPECT_TRUE(std::isnan(qp.variance[static_cast<size_t>(i)])) << row.name << " subband " << i;
            } else {
                EXPECT_EQ(qp.variance[static_cast<size_t>(i)], row.expected) << row.name << " subband " << i;
            }
        }
        for (int i = 60; i < 64; ++i)
            EXPECT_EQ(qp.variance[static_cast<size_t>(i)], 0.0f) << row.name;
    }
}

// Subbands 0..3 are first measured on their central parts; below a sum of
// 20000 all subbands (0..3 again) use their full rectangles, from 20000 on (or
// with a NaN among 0..3) the central ones.
TEST(SubbandVariances, CentralOrFullRectangles)
{
    // A 16 x 32 region: the central part (columns 2..13, rows 9..22) holds
    // +a / -a in a checkerboard, the rest is 0.
    const int width = 16, height = 32;
    auto image = [&](float a) {
        std::vector<float> img(static_cast<size_t>(width) * height, 0.0f);
        for (int y = 9; y < 9 + 14; ++y)
            for (int x = 2; x < 2 + 12; ++x)
                img[static_cast<size_t>(y) * width + x] = ((x + y) % 2 ? a : -a);
        return img;
    };
    const quant_region whole = rect(0, 0, width, height);
    // Central variance: 168 samples of a^2 around mean 0, so a^2 * 168 / 167.
    struct Row {
        const char *name;
        float a;
        bool tiny_first;  // subband 0 of one sample: its NaN poisons the sum
        bool central;
    };
    const Row rows[] = {
        {"sum below 20000", 70.0f, false, false},  // 4 * 4929 = 19718
        {"sum above 20000", 71.0f, false, true},   // 4 * 5071 = 20284
        {"NaN in the sum", 10.0f, true, true},
    };
    for (const Row &row : rows) {
        const std::vector<float> img = image(row.a);
        QuantTree t = uniform_tree(whole);
        if (row.tiny_first)
            t[0] = rect(0, 0, 1, 1);
        quant_params qp;
        wsq::subband_variances(qp, t, img.data(), width);
        const double n_central = 168.0, n_full = 512.0;
        const double a2 = static_cast<double>(row.a) * row.a;
        const double central = a2 * n_central / (n_central - 1.0);
        const double full = a2 * n_central / (n_full - 1.0);
        if (row.tiny_first) {
            EXPECT_TRUE(std::isnan(qp.variance[0]));
        }
        for (int i = row.tiny_first ? 1 : 0; i < 60; ++i)
            EXPECT_NEAR(qp.variance[static_cast<size_t>(i)], row.central ? central : full,
                        (row.central ? central : full) * 1e-5)
                << row.name << " subband " << i;
    }
}

// ---------------------------------------------------------------------------
// Bit allocation.

quant_params with_variances(float r, std::initializer_list<std::pair<int, float>> v)
{
    quant_params qp;
    qp.r = r;
    qp.variance.fill(kNaN);
    for (auto [i, var] : v)
        qp.variance[static_cast<size_t>(i)] = var;
    return qp;
}

void quantize_params(quant_params &qp)
{
    // One sample per subband on a 64 x 1 image.
    QuantTree t;
    for (int i = 0; i < 64; ++i)
        t[static_cast<size_t>(i)] = rect(i, 0, 1, 1);
    const std::vector<float> img(64, 0.0f);
    std::vector<int16_t> sip;
    int qsize = -1;
    EXPECT_EQ(wsq::quantize_wsq(qp, t, img.data(), 64, 1, sip, qsize), 0);
}

TEST(BitAllocation, SmallestSubbandsKeepUnitBinsAndThresholdIsDouble)
{
    struct Row {
        const char *name;
        float variance;
        float q;  // bin width of subbands 0..3
    };
    const Row rows[] = {
        {"large variance", 1e6f, 1.0f},
        {"just above 1.01", std::nextafter(1.01f, 2.0f), 1.0f},
        // 1.01f is 1.00999999..., below the double 1.01: not coded.
        {"1.01 in single precision", 1.01f, 0.0f},
        {"below", 0.5f, 0.0f},
        {"not a number", kNaN, 0.0f},
    };
    for (const Row &row : rows) {
        // Only subbands 0..3 coded: S = 4 / 1024 < 0.004 gives Q = 1.
        quant_params qp =
            with_variances(0.75f, {{0, row.variance}, {1, row.variance}, {2, row.variance}, {3, row.variance}});
        quantize_params(qp);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(qp.q[static_cast<size_t>(i)], row.q) << row.name;
            EXPECT_EQ(qp.z[static_cast<size_t>(i)], static_cast<float>(1.2 * row.q)) << row.name;
        }
        for (int i = 4; i < 64; ++i)
            EXPECT_EQ(qp.q[static_cast<size_t>(i)], 0.0f) << row.name;
    }
}

TEST(BitAllocation, ProportionalityConstantAndDroppedSubbands)
{
    // One subband of fraction 1/16 with variance 100: q0 = 10 / ln 100, and
    // q0 / Q = 2.5 sigma / 2^(r / S - 1) = 25 / 2^11.
    {
        quant_params qp = with_variances(0.75f, {{51, 100.0f}});
        quantize_params(qp);
        EXPECT_NEAR(qp.q[51], 25.0 / 2048.0, 25.0 / 2048.0 * 1e-5);
        EXPECT_NEAR(qp.z[51], 1.2 * 25.0 / 2048.0, 1.2 * 25.0 / 2048.0 * 1e-5);
    }
    // Subbands 51 (variance 1.5) and 52 (variance 10000, weight 1.32) at r =
    // 0.01: the first round gives 51 a bin of more than 5 sigma, so it leaves
    // the set; the second round sets Q from 52 alone. 51 is still coded, with
    // its initial width over the final Q.
    {
        quant_params qp = with_variances(0.01f, {{51, 1.5f}, {52, 10000.0f}});
        quantize_params(qp);
        const double q51 = 10.0 / std::log(1.5), q52 = 10.0 / (1.32 * std::log(10000.0));
        const double final_q = std::pow(2.0, 0.01 / 0.0625 - 1.0) / 2.5 / (100.0 / q52);
        EXPECT_NEAR(qp.q[52], q52 / final_q, q52 / final_q * 1e-5);
        EXPECT_NEAR(qp.q[51], q51 / final_q, q51 / final_q * 1e-5);
        EXPECT_GT(qp.q[51] / 5.0, std::sqrt(1.5));  // it was dropped ...
        EXPECT_GT(qp.q[51], 0.0f);                  // ... and is still coded
    }
}

TEST(BitAllocation, UniformImageCodesNothing)
{
    const int w = 120, h = 110;
    wsq::SubbandTrees t;
    wsq::build_subband_trees(t, w, h);
    std::vector<float> f(static_cast<size_t>(w) * h, 0.0f);
    quant_params qp;
    qp.r = 0.75f;
    wsq::subband_variances(qp, t.q_tree, f.data(), w);
    std::vector<int16_t> sip;
    int qsize = -1;
    ASSERT_EQ(wsq::quantize_wsq(qp, t.q_tree, f.data(), w, h, sip, qsize), 0);
    EXPECT_EQ(qsize, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(qp.q[static_cast<size_t>(i)], 0.0f);
    int b1 = -1, b2 = -1, b3 = -1;
    wsq::block_sizes_wsq(b1, b2, b3, qp, t.w_tree, t.q_tree);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 0);
    EXPECT_EQ(b3, 0);
}

// ---------------------------------------------------------------------------
// Quantization of coefficients.

TEST(Quantization, ZeroBinEdgesAndRounding)
{
    // Subband 0 alone (q = 1, z = 1.2, so h = 0.6); one row of coefficients.
    const float h = static_cast<float>(1.2 * 1.0) / 2.0f;
    struct Row {
        float c;
        int16_t s;
    };
    const Row rows[] = {
        {0.0f, 0},
        {h, 0},
        {-h, 0},
        {std::nextafter(h, 1.0f), 1},
        {std::nextafter(-h, -1.0f), -1},
        {1.5999f, 1},
        {1.6001f, 2},
        {2.7f, 3},
        {-2.7f, -3},
        {1e9f, 32767},  // beyond 16 bits: held at the ends
        {-1e9f, -32768},
    };
    const int n = static_cast<int>(std::size(rows));
    std::vector<float> img;
    for (const Row &r : rows)
        img.push_back(r.c);
    QuantTree t = uniform_tree(rect(0, 0, 0, 0));
    t[0] = rect(0, 0, n, 1);
    quant_params qp = with_variances(0.75f, {{0, 4.0f}});
    std::vector<int16_t> sip;
    int qsize = -1;
    ASSERT_EQ(wsq::quantize_wsq(qp, t, img.data(), n, 1, sip, qsize), 0);
    ASSERT_EQ(qp.q[0], 1.0f);
    ASSERT_EQ(qsize, n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(sip[static_cast<size_t>(i)], rows[i].s) << "c = " << rows[i].c;
}

// Coefficients follow subband index order, rows top to bottom inside each;
// uncoded subbands contribute nothing.
TEST(Quantization, CoefficientOrder)
{
    // 4 x 2 image: subband 0 is the right half, subband 1 (not coded) the
    // left-bottom pair, subband 2 the left-top pair.
    const std::vector<float> img = {10, 20, 30, 40, 50, 60, 70, 80};
    QuantTree t = uniform_tree(rect(0, 0, 0, 0));
    t[0] = rect(2, 0, 2, 2);
    t[1] = rect(0, 1, 2, 1);
    t[2] = rect(0, 0, 2, 1);
    quant_params qp = with_variances(0.75f, {{0, 4.0f}, {1, 0.5f}, {2, 4.0f}});
    std::vector<int16_t> sip;
    int qsize = -1;
    ASSERT_EQ(wsq::quantize_wsq(qp, t, img.data(), 4, 2, sip, qsize), 0);
    ASSERT_EQ(qsize, 6);
    ASSERT_EQ(sip.size(), 8u);
    // c - 0.6 + 1, truncated: 30 -> 30, and so on.
    EXPECT_EQ(std::vector<int16_t>(sip.begin(), sip.begin() + 6), (std::vector<int16_t>{30, 40, 70, 80, 10, 20}));
    EXPECT_EQ(sip[6], 0);
    EXPECT_EQ(sip[7], 0);
}

// Each block's further jobs run once its coefficients are all quantized,
// while later blocks may still be, on any number of threads; the
// coefficients are those of one thread.
TEST(Quantization, BlockJobsSeeTheirBlockDone)
{
    constexpr int w = 1100, h = 1000;
    wsq::SubbandTrees t;
    wsq::build_subband_trees(t, w, h);
    std::vector<float> f(static_cast<size_t>(w) * h);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f);
    for (float &v : f)
        v = value(rng);
    quant_params qp;
    qp.q.fill(0.5f);
    qp.z.fill(0.6f);
    int sizes[3] = {0, 0, 0};
    wsq::block_sizes_wsq(sizes[0], sizes[1], sizes[2], qp, t.w_tree, t.q_tree);
    const int64_t capacity = int64_t{w} * h;
    std::vector<int16_t> want(static_cast<size_t>(capacity));
    wsq::Workers one(1);
    const int64_t total = wsq::quantize_subbands(qp, t.q_tree, f.data(), w, want.data(), capacity, one);
    ASSERT_EQ(total, int64_t{sizes[0]} + sizes[1] + sizes[2]);
    const std::array<int, 3> jobs = {2, 1, 3};
    for (int threads : {1, 2, 3, 4}) {
        wsq::Workers workers(threads);
        for (int round = 0; round < 3; ++round) {
            std::vector<int16_t> sip(static_cast<size_t>(capacity), 0x7777);
            std::atomic<int> calls[3][3] = {};
            std::atomic<int> early{0};
            const int64_t got =
                wsq::quantize_blocks(qp, t.q_tree, f.data(), w, sip.data(), capacity, workers, jobs, [&](int b, int j) {
                    const int64_t from = b == 0 ? 0 : b == 1 ? sizes[0] : int64_t{sizes[0]} + sizes[1];
                    if (!std::equal(sip.begin() + from, sip.begin() + from + sizes[b], want.begin() + from))
                        ++early;
                    ++calls[b][j];
                });
            EXPECT_EQ(got, total);
            EXPECT_EQ(early, 0) << threads << " threads";
            for (int b = 0; b < 3; ++b)
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(calls[b][j], j < jobs[static_cast<size_t>(b)] ? 1 : 0);
            EXPECT_TRUE(std::equal(sip.begin(), sip.begin() + total, want.begin())) << threads << " threads";
        }
    }
}

// ---------------------------------------------------------------------------
// Block sizes.

TEST(BlockSizes, AreasOfThe545x622Tree)
{
    wsq::SubbandTrees t;
    wsq::build_subband_trees(t, 545, 622);
    struct Row {
        const char *name;
        std::vector<int> uncoded;
        int b1, b2, b3;
    };
    const Row rows[] = {
        {"all coded", {}, 137 * 156, 155 * 273 + 136 * 156, 272 * 311 + 273 * 311},
        {"0, 18, 19, 51, 59 uncoded",
         {0, 18, 19, 51, 59},
         137 * 156 - 18 * 20 - 34 * 39,
         155 * 273 + 136 * 156 - 34 * 39 - 136 * 155,
         272 * 311 + 273 * 311 - 136 * 156},
        {"60..63 never count", {60, 61, 62, 63}, 137 * 156, 155 * 273 + 136 * 156, 272 * 311 + 273 * 311},
    };
    for (const Row &r : rows) {
        quant_params qp;
        qp.q.fill(1.0f);
        for (int i : r.uncoded)
            qp.q[static_cast<size_t>(i)] = 0.0f;
        int b1 = 0, b2 = 0, b3 = 0;
        wsq::block_sizes_wsq(b1, b2, b3, qp, t.w_tree, t.q_tree);
        EXPECT_EQ(b1, r.b1) << r.name;
        EXPECT_EQ(b2, r.b2) << r.name;
        EXPECT_EQ(b3, r.b3) << r.name;
    }
}

std::vector<uint8_t> ridge_image(int w, int h)
{
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 128.0 + 80.0 * std::sin(0.69 * x + 0.25 * y + 0.001 * x * y) + (rng() % 17) - 8.0;
            img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return img;
}

// The encoder's path: transform, variances, quantization; the three blocks add
// up to the quantized size for many sizes and rates, and dequantizing gives
// values within half a bin (plus the zero bin) of the coefficients.
TEST(BlockSizes, AddUpToTheQuantizedSizeAndDequantizeNearby)
{
    struct Row {
        int w, h;
        float r;
    };
    const Row rows[] = {{545, 622, 0.75f}, {256, 256, 2.25f}, {97, 131, 0.75f}, {33, 40, 0.75f}, {8, 8, 0.75f}};
    for (const Row &row : rows) {
        const std::vector<uint8_t> img = ridge_image(row.w, row.h);
        std::vector<float> f(img.size());
        float m = 0, s = 0;
        wsq::conv_img_2_flt(f.data(), &m, &s, img.data(), row.w * row.h);
        wsq::SubbandTrees t;
        wsq::build_subband_trees(t, row.w, row.h);
        ASSERT_EQ(wsq::wsq_decompose(f.data(), row.w, row.h, t.w_tree, wsq::kH1, wsq::kH0), 0);
        quant_params qp;
        qp.r = row.r;
        wsq::subband_variances(qp, t.q_tree, f.data(), row.w);
        std::vector<int16_t> sip;
        int qsize = -1;
        ASSERT_EQ(wsq::quantize_wsq(qp, t.q_tree, f.data(), row.w, row.h, sip, qsize), 0);
        int b1 = 0, b2 = 0, b3 = 0;
        wsq::block_sizes_wsq(b1, b2, b3, qp, t.w_tree, t.q_tree);
        EXPECT_EQ(b1 + b2 + b3, qsize) << row.w << "x" << row.h;
        if (row.w >= 97) {
            EXPECT_GT(qsize, 0) << row.w << "x" << row.h;
        }

        wsq::QuantTable dqt;
        dqt.center = 0.44f;
        dqt.q = qp.q;
        dqt.z = qp.z;
        dqt.defined = true;
        std::vector<float> back;
        ASSERT_EQ(wsq::unquantize(back, dqt, t.q_tree, sip, row.w, row.h), 0);
        int far = 0;
        for (int i = 0; i < 60; ++i) {
            const quant_region &q = t.q_tree[static_cast<size_t>(i)];
            for (int y = q.y; y < q.y + q.ly; ++y)
                for (int x = q.x; x < q.x + q.lx; ++x) {
                    const size_t p = static_cast<size_t>(y) * row.w + x;
                    const float bin = qp.q[static_cast<size_t>(i)];
                    const float limit = bin == 0.0f ? 0.0f : qp.z[static_cast<size_t>(i)] / 2.0f + bin;
                    if (bin == 0.0f ? back[p] != 0.0f : std::fabs(back[p] - f[p]) > limit * 1.0001f)
                        ++far;
                }
        }
        EXPECT_EQ(far, 0) << row.w << "x" << row.h;
    }
}

// ---------------------------------------------------------------------------
// Dequantization.

TEST(Unquantize, ReconstructionPoints)
{
    // Subband 0 coded (q 2, z 2.4), subband 1 not coded, subband 2 coded
    // (q 0.5, z 0.6); centre 0.44.
    wsq::QuantTable dqt;
    dqt.center = 0.44f;
    dqt.q[0] = 2.0f;
    dqt.z[0] = 2.4f;
    dqt.q[2] = 0.5f;
    dqt.z[2] = 0.6f;
    dqt.defined = true;
    QuantTree t = uniform_tree(rect(0, 0, 0, 0));
    t[0] = rect(0, 0, 3, 1);
    t[1] = rect(0, 1, 3, 1);  // not coded: no coefficients, stays 0
    t[2] = rect(1, 2, 2, 1);
    for (int i = 60; i < 64; ++i)
        t[static_cast<size_t>(i)] = rect(0, 2, 1, 1);  // never filled
    const std::vector<int16_t> sip = {1, -1, 0, 3, -2};
    std::vector<float> f;
    ASSERT_EQ(wsq::unquantize(f, dqt, t, sip, 3, 3), 0);
    const float c = 0.44f;
    const std::vector<float> expected = {
        static_cast<float>(static_cast<double>(2.0f * (1.0f - c)) + static_cast<double>(2.4f) / 2.0),
        static_cast<float>(static_cast<double>(2.0f * (-1.0f + c)) - static_cast<double>(2.4f) / 2.0),
        0.0f,
        0.0f,
        0.0f,
        0.0f,
        0.0f,
        static_cast<float>(static_cast<double>(0.5f * (3.0f - c)) + static_cast<double>(0.6f) / 2.0),
        static_cast<float>(static_cast<double>(0.5f * (-2.0f + c)) - static_cast<double>(0.6f) / 2.0),
    };
    EXPECT_EQ(f, expected);
    EXPECT_NEAR(f[0], 2.32f, 1e-6f);
    EXPECT_NEAR(f[1], -2.32f, 1e-6f);
}

TEST(Unquantize, UndefinedTableAndShortInput)
{
    QuantTree t = uniform_tree(rect(0, 0, 2, 2));
    wsq::QuantTable dqt;
    std::vector<float> f;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wsq::unquantize(f, dqt, t, std::vector<int16_t>(4, 1), 2, 2), -92);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: unquantize : quantization table parameters not defined!\n");

    // Fewer coefficients than the coded subbands hold: the rest stays 0.
    dqt.defined = true;
    dqt.center = 0.0f;
    dqt.q[0] = 1.0f;
    const std::vector<int16_t> two = {5, 6};
    ASSERT_EQ(wsq::unquantize(f, dqt, t, two, 2, 2), 0);
    EXPECT_EQ(f, (std::vector<float>{5.0f, 6.0f, 0.0f, 0.0f}));
}

}  // namespace
