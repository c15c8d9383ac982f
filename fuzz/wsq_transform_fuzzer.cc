// The decoder's back end over arbitrary tables: dequantization and inverse
// transform with any synthesis filters a stream may carry (odd, even, empty,
// up to 32 taps), any quantization table and any image size up to 64 x 64.
//
// Input layout: width - 1, height - 1 (one byte each, mod 64), lowpass and
// highpass lengths (one byte each, mod 33), then the filter taps, 64 bin
// widths, the centre and the coefficients, each read as small signed bytes;
// missing bytes read as 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wsq/quant.h"
#include "wsq/tables.h"
#include "wsq/transform.h"

namespace {

volatile unsigned sink;

struct Bytes {
    const uint8_t *p;
    size_t n, pos = 0;
    int next() { return pos < n ? p[pos++] : 0; }
    float small() { return static_cast<float>(static_cast<int8_t>(next())) / 64.0f; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    Bytes in{data, size};
    const int w = in.next() % 64 + 1;
    const int h = in.next() % 64 + 1;
    const int los = in.next() % 33;
    const int his = in.next() % 33;

    wsq::TransformTable dtt;
    for (int i = 0; i < los; ++i)
        dtt.lofilt.push_back(in.small());
    for (int i = 0; i < his; ++i)
        dtt.hifilt.push_back(in.small());
    dtt.losize = static_cast<uint8_t>(los);
    dtt.hisize = static_cast<uint8_t>(his);
    dtt.lo_defined = dtt.hi_defined = true;

    wsq::QuantTable dqt;
    for (int i = 0; i < wsq::kSubbands; ++i) {
        dqt.q[static_cast<size_t>(i)] = static_cast<float>(in.next() % 4);
        dqt.z[static_cast<size_t>(i)] = dqt.q[static_cast<size_t>(i)] * 1.2f;
    }
    dqt.center = 0.44f;
    dqt.defined = true;

    std::vector<int16_t> coefs;
    while (in.pos < in.n && coefs.size() < static_cast<size_t>(w) * h)
        coefs.push_back(static_cast<int16_t>(static_cast<int8_t>(in.next())));

    wsq::SubbandTrees trees;
    wsq::build_subband_trees(trees, w, h);
    std::vector<float> image;
    if (wsq::unquantize(image, dqt, trees.q_tree, coefs, w, h) != 0)
        return 0;
    if (wsq::wsq_reconstruct(image.data(), w, h, trees.w_tree, dtt) != 0)
        return 0;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    wsq::conv_flt_2_img(pixels.data(), image.data(), w, h, 127.0f, 1.5f);
    unsigned sum = 0;
    for (uint8_t p : pixels)
        sum += p;
    sink = sum;
    return 0;
}
