// wsq_decode_mem over arbitrary bytes. Besides the whole decode, the check
// without a picture must give the decode's status and numbers, and the blocks
// of every stream that reaches its frame header are decoded twice, by the
// table-driven decoder and by the bit-by-bit one, which must agree on the
// status, every coefficient and the end position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_limits.h"
#include "wsq/huffman.h"
#include "wsq/stream.h"
#include "wsq/transform.h"
#include "wsq/wsq.h"
#include "wsq_frame_walk.h"

namespace {

constexpr size_t kMaxInputBytes = 1 << 20;
constexpr int64_t kMaxPixels = lumora_fuzz::kPixelLimit;

volatile unsigned sink;

void compare_block_decoders(const uint8_t *data, size_t size)
{
    wsq::DecoderTables tables;
    wsq::Reader in(data, size);
    if (!lumora_fuzz::read_up_to_frame(in, tables))
        return;
    const int64_t pixels = int64_t{tables.frame.width} * tables.frame.height;
    if (pixels == 0 || pixels > kMaxPixels)
        return;

    wsq::SubbandTrees trees;
    wsq::build_subband_trees(trees, tables.frame.width, tables.frame.height);
    std::array<int64_t, wsq::kMaxSubbands> area{};
    for (int i = 0; i < wsq::kMaxSubbands; ++i) {
        area[i] = int64_t{trees.q_tree[i].lx} * trees.q_tree[i].ly;
    }

    wsq::DecoderTables tables2 = tables;
    wsq::Reader in2 = in;
    std::vector<int16_t> fast(static_cast<size_t>(pixels)), ref(static_cast<size_t>(pixels));
    const int s1 = wsq::huffman_decode_data_mem(fast, area, tables, in);
    const int s2 = wsq::huffman_decode_data_mem_bitwise(ref, area, tables2, in2);
    if (s1 != s2 || fast != ref || (s1 == 0 && in.cur != in2.cur))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    lumora_fuzz::apply_limits();

    unsigned char *pixels = nullptr;
    int w = 0, h = 0, d = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
    const int status =
        wsq_decode_mem(&pixels, &w, &h, &d, &ppi, &lossy, &encoder, &software, data, static_cast<int>(size));
    if (status == 0) {
        unsigned sum = static_cast<unsigned>(d + ppi + lossy + encoder + software);
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t i = 0; i < n; ++i)
            sum += pixels[i];
        sink = sum;
        std::free(pixels);
    }

    int cw = 0, ch = 0, cppi = 0, cencoder = 0, csoftware = 0;
    const int checked = wsq::check_mem(cw, ch, cppi, cencoder, csoftware, data, static_cast<int>(size));
    // A decode can only fail where the check passes for want of memory.
    if (checked != status && !(checked == 0 && (status == -20 || status == -21 || status == -91 || status == -97)))
        std::abort();
    if (status == 0 && (cw != w || ch != h || cppi != ppi || cencoder != encoder || csoftware != software))
        std::abort();

    compare_block_decoders(data, size);
    return 0;
}
