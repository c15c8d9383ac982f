// The reduced-size decode (wsq::decode_mem_scaled): the wavelet's own lowpass
// picture of each level, bit for bit, against a plain reconstruction of it
// from every coefficient of the stream; its distance from the box-filtered
// full decode; what it reads and what it leaves unread; the scale options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"
#include "wsq/huffman.h"
#include "wsq/quant.h"
#include "wsq/stream.h"
#include "wsq/transform.h"
#include "wsq/workers.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes &gray, int w, int h, float rate = 0.75f)
{
    unsigned char *out = nullptr;
    int len = 0;
    if (wsq_encode_1(&out, &len, gray.data(), w, h, rate, 500, nullptr) != 0)
        return {};
    Bytes stream(out, out + len);
    std::free(out);
    return stream;
}

struct Result {
    int status = 0;
    std::string err;
    wsq::ScaledPicture pic;
    Bytes pixels;
};

Result scaled(const Bytes &stream, int scale, int preview_side = 0)
{
    Result r;
    testing::internal::CaptureStderr();
    r.status = wsq::decode_mem_scaled(r.pic, scale, preview_side, stream.data(), static_cast<int>(stream.size()));
    r.err = testing::internal::GetCapturedStderr();
    if (r.status == 0) {
        r.pixels.assign(r.pic.pixels, r.pic.pixels + size_t(r.pic.width) * r.pic.height);
        std::free(r.pic.pixels);
        r.pic.pixels = nullptr;
    } else {
        EXPECT_EQ(r.pic.pixels, nullptr) << "nothing is handed out on failure";
    }
    return r;
}

Result full(const Bytes &stream) { return scaled(stream, 1); }

// The reduced picture the plain way: every coefficient decoded and
// dequantized into the full float image, the nodes of the level synthesized
// there one line at a time, the top-left rectangle of the level converted
// with r_scale / 2^level. The nodes and rectangles as the wavelet tree has
// them: level 1 is node 1 (made from nodes 4 to 19), level 2 node 14, level 3
// node 15, level 4 node 19, level 5 subband 0.
Bytes lowpass_picture(const Bytes &stream, int level, int &width, int &height)
{
    using namespace wsq;
    DecoderTables tables;
    Reader in(stream.data(), stream.size());
    uint16_t marker = 0;
    EXPECT_EQ(getc_marker_wsq(marker, kMarkerStart, in), 0);
    for (;;) {
        EXPECT_EQ(getc_marker_wsq(marker, kMarkerTablesOrFrame, in), 0);
        if (marker == SOF_WSQ)
            break;
        EXPECT_EQ(getc_table_wsq(marker, tables, in), 0);
    }
    EXPECT_EQ(getc_sof_header(tables.frame, in), 0);
    const int W = tables.frame.width, H = tables.frame.height;
    SubbandTrees trees;
    build_subband_trees(trees, W, H);
    std::array<int64_t, kMaxSubbands> area{};
    for (int i = 0; i < kMaxSubbands; ++i)
        area[i] = int64_t{trees.q_tree[i].lx} * trees.q_tree[i].ly;
    std::vector<int16_t> coeffs(size_t(W) * H);
    EXPECT_EQ(huffman_decode_data_mem(coeffs, area, tables, in), 0);
    std::vector<float> image;
    EXPECT_EQ(unquantize(image, tables.dqt, trees.q_tree, coeffs, W, H), 0);
    std::vector<float> scratch(image.size());
    const std::vector<std::vector<int>> nodes = {
        {}, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 1}, {19, 18, 17, 16, 15, 14}, {19, 15}, {19},
        {}};
    for (int i : nodes[static_cast<size_t>(level)]) {
        const wavelet_node &n = trees.w_tree[static_cast<size_t>(i)];
        float *at = image.data() + n.y * W + n.x;
        float *tmp = scratch.data() + n.y * W + n.x;
        synthesize_lines(tmp, at, n.dx, n.dy, 1, W, tables.dtt.hifilt, tables.dtt.lofilt, n.ic);
        synthesize_lines(at, tmp, n.dy, n.dx, W, 1, tables.dtt.hifilt, tables.dtt.lofilt, n.ir);
    }
    const int region[] = {0, 1, 14, 15, 19};
    if (level < 5) {
        width = trees.w_tree[static_cast<size_t>(region[level])].dx;
        height = trees.w_tree[static_cast<size_t>(region[level])].dy;
    } else {
        width = trees.q_tree[0].lx;
        height = trees.q_tree[0].ly;
    }
    Bytes pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        conv_flt_2_img(pixels.data() + size_t(y) * width, image.data() + size_t(y) * W, width, 1, tables.frame.m_shift,
                       tables.frame.r_scale / float(1 << level));
    return pixels;
}

// Every size of picture, odd and tiny ones included, at every scale and on
// one and two threads: the reduced decode is the lowpass picture bit for bit,
// ceil(width / scale) x ceil(height / scale) pixels.
TEST(ScaledDecode, IsTheLowpassPictureOfItsLevel)
{
    const struct {
        int w, h;
        float rate;
    } sizes[] = {{61, 47, 2.0f}, {40, 61, 0.75f}, {100, 37, 1.5f}, {545, 622, 0.75f}, {800, 750, 0.75f}};
    wsq::set_threaded_pixels_for_testing(1);
    for (const auto &size : sizes) {
        const Bytes stream = encode(lumora::tools::make_fingerprint(size.w, size.h, 3), size.w, size.h, size.rate);
        ASSERT_FALSE(stream.empty());
        for (int level = 1; level <= 5; ++level) {
            const int scale = 1 << level;
            SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + " at 1/" + std::to_string(scale));
            int w = 0, h = 0;
            const Bytes expected = lowpass_picture(stream, level, w, h);
            EXPECT_EQ(w, (size.w + scale - 1) / scale);
            EXPECT_EQ(h, (size.h + scale - 1) / scale);
            for (int threads : {1, 2}) {
                set_wsq_thread_count(threads);
                const Result r = scaled(stream, scale);
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.pic.scale, scale);
                EXPECT_EQ(r.pic.width, w);
                EXPECT_EQ(r.pic.height, h);
                EXPECT_EQ(r.pic.full_width, size.w);
                EXPECT_EQ(r.pic.full_height, size.h);
                EXPECT_EQ(r.pic.ppi, 500);
                EXPECT_EQ(r.pic.encoder, 2);
                EXPECT_TRUE(r.pixels == expected) << "on " << threads << " thread(s)";
            }
        }
    }
    set_wsq_thread_count(0);
    wsq::set_threaded_pixels_for_testing(0);
}

// Mean and largest difference of a reduced picture from the full decode
// averaged over the scale x scale pixels each of its pixels stands for (the
// box), or over those centred where the lowpass output is (pixel x of level
// k is centred on full pixel 2^k x, the box on 2^k x + (2^k - 1) / 2).
void box_difference(const Bytes &whole, int w, int h, const Result &r, int scale, bool centred, double &mean,
                    double &largest)
{
    const int back = centred ? scale / 2 : 0;
    double sum = 0.0;
    largest = 0.0;
    for (int y = 0; y < r.pic.height; ++y) {
        for (int x = 0; x < r.pic.width; ++x) {
            double acc = 0.0;
            int n = 0;
            for (int yy = std::max(0, y * scale - back); yy < std::min(h, (y + 1) * scale - back); ++yy)
                for (int xx = std::max(0, x * scale - back); xx < std::min(w, (x + 1) * scale - back); ++xx, ++n)
                    acc += whole[size_t(yy) * w + xx];
            const double d = std::fabs(acc / n - r.pixels[size_t(y) * r.pic.width + x]);
            sum += d;
            largest = std::max(largest, d);
        }
    }
    mean = sum / (double(r.pic.width) * r.pic.height);
}

// The lowpass picture is not a box filter's: it keeps more of the ridges'
// contrast near its resolution limit, and it is centred almost half a
// reduced pixel from the box. The bounds are those measured with some room;
// a fault of scale or placement breaks them many times over. A smooth
// picture comes out within a gray level or two of the box centred where the
// lowpass output is.
TEST(ScaledDecode, StaysNearTheBoxFilteredFullDecode)
{
    constexpr int kW = 800, kH = 750;
    const Bytes print = lumora::tools::make_fingerprint(kW, kH, 11);
    Bytes smooth(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            smooth[size_t(y) * kW + x] = static_cast<uint8_t>(128 + 100 * std::sin(x / 90.0) * std::cos(y / 70.0));
    const struct {
        const char *name;
        const Bytes &gray;
        bool centred;
        double mean[6], largest[6];  // bounds by level
    } rows[] = {
        {"print", print, false, {0, 9, 20, 11, 8, 9}, {0, 60, 95, 100, 100, 85}},
        {"print", print, true, {0, 9, 8.5, 4.5, 3.5, 2.5}, {0, 60, 45, 35, 30, 16}},
        {"smooth", smooth, false, {0, 1, 2, 4, 8, 15}, {0, 3, 5, 9, 16, 30}},
        {"smooth", smooth, true, {0, 1, 1, 1, 1, 1.5}, {0, 3, 3, 3, 3, 5}},
    };
    for (const auto &row : rows) {
        const Bytes stream = encode(row.gray, kW, kH);
        const Result whole = full(stream);
        ASSERT_EQ(whole.status, 0);
        for (int level = 1; level <= 5; ++level) {
            const int scale = 1 << level;
            const Result r = scaled(stream, scale);
            ASSERT_EQ(r.status, 0);
            double mean = 0, largest = 0;
            box_difference(whole.pixels, kW, kH, r, scale, row.centred, mean, largest);
            std::printf("%-6s 1/%-2d: difference from the %s box-filtered full decode: mean %.2f, largest %.1f\n",
                        row.name, scale, row.centred ? "centred" : "plain", mean, largest);
            EXPECT_LE(mean, row.mean[level]) << row.name << " at 1/" << scale;
            EXPECT_LE(largest, row.largest[level]) << row.name << " at 1/" << scale;
        }
    }
}

// The reduced decode reads the stream up to the last coefficient it needs,
// with a decode's checks: a fault there fails it with the decode's status
// and line; a fault after it goes unseen. Whenever the full decode
// succeeds, every reduced one does.
TEST(ScaledDecode, FailsOnlyAsTheFullDecodeFails)
{
    const Bytes stream = encode(lumora::tools::make_fingerprint(160, 136, 7), 160, 136);
    ASSERT_FALSE(stream.empty());
    // Block 2's table follows block 1's data: a stream cut there lacks
    // blocks 2 and 3, which 1/4 and smaller do not read.
    size_t dht2 = 0;
    for (size_t i = 2, seen = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xA6 && ++seen == 2)
            dht2 = i;
    ASSERT_GT(dht2, 0u);
    const Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(dht2));
    const Result cut_full = full(cut);
    EXPECT_EQ(cut_full.status, -39);
    EXPECT_EQ(scaled(cut, 2).status, -39);
    EXPECT_EQ(scaled(cut, 2).err, cut_full.err);
    for (int scale : {4, 8, 16, 32})
        EXPECT_EQ(scaled(cut, scale).pixels, scaled(stream, scale).pixels);

    auto agree = [](const Bytes &s, const std::string &what) {
        SCOPED_TRACE(what);
        const Result f = full(s);
        for (int scale : {2, 4, 8, 16, 32}) {
            const Result r = scaled(s, scale);
            if (f.status == 0) {
                EXPECT_EQ(r.status, 0) << "1/" << scale << ": " << r.err;
            } else if (r.status != 0) {
                EXPECT_EQ(r.status, f.status) << "1/" << scale;
                EXPECT_EQ(r.err, f.err) << "1/" << scale;
            }
        }
    };
    for (size_t cut_at = 0; cut_at < stream.size(); cut_at += 1 + cut_at / 8)
        agree(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut_at)), "cut at " + std::to_string(cut_at));
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 150; ++trial) {
        Bytes damaged = stream;
        for (int f = 0; f < 1 + int(rng() % 3); ++f)
            damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
        agree(damaged, "damage " + std::to_string(trial));
    }
}

// Scales the decode takes, and the scale a preview side chooses.
TEST(ScaledDecode, ScaleOptions)
{
    const Bytes stream = encode(lumora::tools::make_fingerprint(400, 300, 2), 400, 300);
    for (int bad : {-2, 3, 6, 64}) {
        const Result r = scaled(stream, bad);
        EXPECT_EQ(r.status, -20) << bad;
        EXPECT_EQ(r.err, "ERROR: wsq_decode_mem : scale " + std::to_string(bad) + " not supported\n");
    }
    const Result zero = scaled(stream, 0);
    ASSERT_EQ(zero.status, 0);
    EXPECT_EQ(zero.pixels, full(stream).pixels);

    // The largest scale that keeps the shorter side (300) at preview_side.
    const struct {
        int side, scale, width, height;
    } rows[] = {{0, 1, 400, 300}, {300, 1, 400, 300}, {151, 1, 400, 300}, {150, 2, 200, 150}, {76, 2, 200, 150},
                {75, 4, 100, 75}, {39, 4, 100, 75},   {38, 8, 50, 38},    {20, 8, 50, 38},    {19, 16, 25, 19},
                {11, 16, 25, 19}, {10, 32, 13, 10},   {1, 32, 13, 10}};
    for (const auto &row : rows) {
        const Result r = scaled(stream, 1, row.side);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.pic.scale, row.scale) << row.side;
        EXPECT_EQ(r.pic.width, row.width) << row.side;
        EXPECT_EQ(r.pic.height, row.height) << row.side;
        EXPECT_EQ(wsq::scale_for_preview(400, 300, row.side), row.scale);
    }
    // A scale given wins over the preview side.
    EXPECT_EQ(scaled(stream, 4, 150).pic.scale, 4);

    // The smallest picture that still covers a size.
    const struct {
        int w, h, scale;
    } cover[] = {{400, 300, 1}, {401, 1, 1},  {200, 150, 2}, {101, 75, 2}, {100, 75, 4},
                 {50, 1, 8},    {13, 10, 32}, {1, 1, 32},    {0, 0, 32}};
    for (const auto &c : cover) {
        wsq::ScaledPicture pic;
        ASSERT_EQ(wsq::decode_mem_covering(pic, c.w, c.h, stream.data(), int(stream.size())), 0);
        std::free(pic.pixels);
        EXPECT_EQ(pic.scale, c.scale) << c.w << " x " << c.h;
        // At least the size asked for, or the whole picture when it is less.
        EXPECT_GE(pic.width, std::min(c.w, 400));
        EXPECT_GE(pic.height, std::min(c.h, 300));
    }
}

}  // namespace
