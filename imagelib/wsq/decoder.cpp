// wsq_decode_mem: a WSQ stream in memory to an 8-bit gray image.
//
// Order of work: SOI; tables and comments up to SOF; the frame header; the
// ppi from the NISTCOM comment (a separate scan from the start); the subband
// trees; the Huffman-coded blocks up to EOI into 16-bit coefficients; the
// dequantized float image; the inverse transform; the pixels.
//
// The blocks of a stream laid out as the standard has it are decoded side by
// side straight into the float image (huffman.h, BlockDecoder), which gives
// the same values; any other stream, a damaged one included, takes the steps
// above one after the other, with their statuses and lines. The big steps are
// shared among helper threads (workers.h) for big images.
#include "wsq/wsq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "diag.h"
#include "image_limit.h"
#include "imagelib.h"
#include "state.h"
#include "wsq/huffman.h"
#include "wsq/nistcom.h"
#include "wsq/quant.h"
#include "wsq/stream.h"
#include "wsq/transform.h"
#include "wsq/workers.h"

namespace wsq {

namespace {

thread_local int64_t g_max_decode_pixels = int64_t{1} << 28;

// The filter arrays of the transform table live for one decode only.
struct FilterRelease {
    TransformTable &dtt;
    ~FilterRelease()
    {
        dtt.lofilt = {};
        dtt.hifilt = {};
        dtt.lo_defined = false;
        dtt.hi_defined = false;
    }
};

struct Decoded {
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    int ppi = -1;
    int full_width = 0;
    int full_height = 0;
    int scale = 1;
};

// What a reduced decode at 1 / 2^level of the size needs: the rectangle at
// the top-left corner that holds the lowpass picture of that level (node 1,
// 14, 15 and 19 of the wavelet tree, then subband 0), the subbands in it (the
// first `subbands`), and the nodes to synthesize, smallest first.
struct Reduction {
    int width = 0;
    int height = 0;
    int subbands = 0;
    std::vector<int> nodes;
};

Reduction reduction(const SubbandTrees &trees, int level)
{
    Reduction r;
    const auto node = [&](int i) { return trees.w_tree[static_cast<size_t>(i)]; };
    switch (level) {
    case 1:
        r.width = node(1).dx;
        r.height = node(1).dy;
        r.subbands = 52;
        r.nodes = {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 1};
        break;
    case 2:
        r.width = node(14).dx;
        r.height = node(14).dy;
        r.subbands = 19;
        r.nodes = {19, 18, 17, 16, 15, 14};
        break;
    case 3:
        r.width = node(15).dx;
        r.height = node(15).dy;
        r.subbands = 7;
        r.nodes = {19, 15};
        break;
    case 4:
        r.width = node(19).dx;
        r.height = node(19).dy;
        r.subbands = 4;
        r.nodes = {19};
        break;
    default:
        r.width = trees.q_tree[0].lx;
        r.height = trees.q_tree[0].ly;
        r.subbands = 1;
        break;
    }
    return r;
}

int level_of(int scale)
{
    int level = 0;
    while ((1 << level) < scale)
        ++level;
    return level;
}

// The reduced picture: the coefficients of the subbands it needs (the
// blocks' first ones, decoded up to there and no further), dequantized into
// a float image of its own size, the synthesis of the nodes inside it, then
// the pixels. Each level of the forward transform multiplies a constant by 2
// (the 9/7 lowpass filter sums to the square root of 2 along each side), so
// the lowpass picture of level k is converted with r_scale / 2^k.
int decode_reduced(Decoded &result, DecoderTables &tables, BlockDecoder &blocks, const SubbandTrees &trees,
                   int64_t pixels, int level)
{
    const Reduction r = reduction(trees, level);
    const size_t area = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
    Workers workers(threads_for_image(static_cast<int64_t>(area)));
    // The coefficients read: those of the coded subbands it needs when the
    // quantization table tells which are coded, else all of them.
    size_t needed = static_cast<size_t>(pixels);
    if (blocks.coded_subbands_known()) {
        needed = 0;
        for (int i = 0; i < r.subbands; ++i) {
            const quant_region &q = trees.q_tree[static_cast<size_t>(i)];
            if (tables.dqt.q[static_cast<size_t>(i)] != 0.0f)
                needed += size_t{q.lx} * q.ly;
        }
    }
    ImageAndCoefficients space(std::max(area, needed));
    int16_t *const qdata = space.coefficients();
    if (!qdata) {
        imagelib::diag("ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
    }
    const std::span<int16_t> coeffs(qdata, needed);
    if (int s = needed == static_cast<size_t>(pixels) ? blocks.finish(coeffs) : blocks.prefix(coeffs); s != 0)
        return s;
    float *fip = space.image();
    if (!fip) {
        imagelib::diag("ERROR : unquantize : calloc : fip\n");
        return -91;
    }
    const QuantTable dqt = tables.dqt;
    if (int s = unquantize_into(fip, dqt, trees.q_tree, coeffs, r.width, workers, r.subbands); s != 0)
        return s;
    if (int s = synthesis_filters_defined(tables.dtt); s != 0)
        return s;
    if (!r.nodes.empty()) {
        // The nodes inside the rectangle, the others left empty; its
        // coordinates are the image's, with rows r.width apart.
        WaveletTree tree{};
        for (int i : r.nodes)
            tree[static_cast<size_t>(i)] = trees.w_tree[static_cast<size_t>(i)];
        const TransformTable dtt = tables.dtt;
        const size_t scratch_floats = std::min(largest_later_step(tree), std::max(area, needed) / 2);
        const size_t lent = std::max(area, needed) * sizeof(int16_t) - scratch_floats * sizeof(float);
        TransformWork work;
        if (!work.allocate(r.width, r.height, std::max(dtt.lofilt.size(), dtt.hifilt.size()), workers.count(),
                           Pixels::none, reinterpret_cast<float *>(qdata) + scratch_floats, lent, &tree) ||
            reconstruct_image(fip, r.width, r.height, tree, dtt, work, workers, nullptr, 0.0f, 1.0f,
                              reinterpret_cast<float *>(qdata), scratch_floats) != 0) {
            imagelib::diag("ERROR : wsq_reconstruct : malloc : fdata1\n");
            return -97;
        }
    }
    auto *cdata = static_cast<unsigned char *>(std::malloc(std::max<size_t>(area, 1)));
    if (cdata == nullptr) {
        imagelib::diag("ERROR: wsq_decode_mem : malloc : cdata\n");
        return -21;
    }
    conv_flt_2_img(cdata, fip, r.width, r.height, tables.frame.m_shift, std::ldexp(tables.frame.r_scale, -level));
    result.pixels = cdata;
    result.width = r.width;
    result.height = r.height;
    return 0;
}

// decode() without the picture (check true): every step that reads the
// stream, with the same statuses and lines, but the blocks' coefficients are
// only counted and no float image, transform or pixels are made.
// scale: 1 for the whole picture, else 2, 4, 8, 16 or 32 (decode_reduced);
// preview_side: with scale 1, the largest of those that keeps the shorter
// side at least this long.
int decode(Decoded &result, DecoderTables &tables, std::span<const uint8_t> stream, bool check = false, int scale = 1,
           int preview_side = 0, int cover_width = 0, int cover_height = 0)
{
    tables.reset();
    FilterRelease release{tables.dtt};
    Reader in(stream);

    uint16_t marker = 0;
    if (int s = getc_marker_wsq(marker, kMarkerStart, in); s != 0)
        return s;
    for (;;) {
        if (int s = getc_marker_wsq(marker, kMarkerTablesOrFrame, in); s != 0)
            return s;
        if (marker == SOF_WSQ)
            break;
        if (int s = getc_table_wsq(marker, tables, in); s != 0)
            return s;
    }
    if (int s = getc_sof_header(tables.frame, in); s != 0)
        return s;
    const int width = tables.frame.width;
    const int height = tables.frame.height;

    int ppi = -1;
    if (int s = read_ppi_wsq(ppi, stream); s != 0)
        return s;

    // Zero-sized frames have no subband trees; huge ones are refused before
    // their buffers are allocated.
    const int64_t pixels = int64_t{width} * height;
    if (!imagelib::image_size_allowed(width, height, "wsq_decode_mem"))
        return IMAGELIB_IMAGE_TOO_LARGE;
    if (pixels == 0 || pixels > g_max_decode_pixels) {
        imagelib::diag("ERROR: wsq_decode_mem : image size %d x %d not supported\n", width, height);
        return -20;
    }

    result.full_width = width;
    result.full_height = height;
    if (scale <= 1 && preview_side > 0)
        scale = scale_for_preview(width, height, preview_side);
    if (scale <= 1 && (cover_width > 0 || cover_height > 0))
        scale = scale_to_cover(width, height, cover_width, cover_height);
    result.scale = scale;

    SubbandTrees trees;
    build_subband_trees(trees, width, height);
    std::array<int64_t, kMaxSubbands> area{};
    for (int i = 0; i < kMaxSubbands; ++i) {
        area[i] = int64_t{trees.q_tree[i].lx} * trees.q_tree[i].ly;
    }

    if (check) {
        BlockDecoder blocks(area, tables, in);
        if (int s = blocks.begin(); s != 0)
            return s;
        if (int s = blocks.check(pixels); s != 0)
            return s;
        if (int s = quantization_table_defined(tables.dqt); s != 0)
            return s;
        if (int s = synthesis_filters_defined(tables.dtt); s != 0)
            return s;
        result.width = width;
        result.height = height;
        result.ppi = ppi;
        return 0;
    }

    if (scale > 1) {
        BlockDecoder blocks(area, tables, in);
        if (int s = blocks.begin(); s != 0)
            return s;
        if (int s = decode_reduced(result, tables, blocks, trees, pixels, level_of(scale)); s != 0)
            return s;
        result.ppi = ppi;
        return 0;
    }

    Workers workers(threads_for_image(pixels));
    // The float image and the coefficients (wsq.h). Neither is cleared: the
    // block decoder writes every coefficient and the dequantizer every value.
    // The coefficients are only written when the blocks do not go straight
    // into the float image; afterwards their space serves the inverse
    // transform as scratch.
    const size_t n = static_cast<size_t>(pixels);
    ImageAndCoefficients space(n);
    int16_t *const qdata = space.coefficients();
    if (!qdata) {
        imagelib::diag("ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
    }
    float *fip = nullptr;
    {
        BlockDecoder blocks(area, tables, in);
        if (int s = blocks.begin(); s != 0)
            return s;
        // The helper threads get their own copy of the quantization table.
        QuantTable dqt = tables.dqt;
        fip = space.image();
        // The blocks of a stream laid out as usual go straight into the float
        // image; any other stream takes the coefficient buffer, and the same
        // steps as ever.
        if (!fip || !dqt.defined || !blocks.decode_into_image(fip, width, height, dqt, trees, workers)) {
            const std::span<int16_t> coeffs(qdata, n);
            if (int s = blocks.finish(coeffs); s != 0)
                return s;
            fip = space.image();
            if (!fip) {
                imagelib::diag("ERROR : unquantize : calloc : fip\n");
                return -91;
            }
            dqt = tables.dqt;
            if (int s = unquantize_into(fip, dqt, trees.q_tree, coeffs, width, workers); s != 0)
                return s;
        }
    }
    if (int s = synthesis_filters_defined(tables.dtt); s != 0)
        return s;
    // The helper threads get their own copy of the filters.
    const TransformTable dtt = tables.dtt;
    // The coefficients' space: first the scratch area of the inverse
    // transform, then its workspaces as far as they fit.
    const size_t scratch_floats = std::min(largest_later_step(trees.w_tree), n / 2);
    const size_t lent = n * sizeof(int16_t) - scratch_floats * sizeof(float);
    TransformWork work;
    if (!work.allocate(width, height, std::max(dtt.lofilt.size(), dtt.hifilt.size()), workers.count(), Pixels::to,
                       reinterpret_cast<float *>(qdata) + scratch_floats, lent)) {
        imagelib::diag("ERROR : wsq_reconstruct : malloc : fdata1\n");
        return -97;
    }

    auto *cdata = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(pixels)));
    if (cdata == nullptr) {
        imagelib::diag("ERROR: wsq_decode_mem : malloc : cdata\n");
        return -21;
    }
    // The last steps of the inverse transform write the pixels.
    if (reconstruct_image(fip, width, height, trees.w_tree, dtt, work, workers, cdata, tables.frame.m_shift,
                          tables.frame.r_scale, reinterpret_cast<float *>(qdata), scratch_floats, false) != 0) {
        std::free(cdata);
        imagelib::diag("ERROR : wsq_reconstruct : malloc : fdata1\n");
        return -97;
    }

    result.pixels = cdata;
    result.width = width;
    result.height = height;
    result.ppi = ppi;
    return 0;
}

}  // namespace

int scale_to_cover(int width, int height, int min_width, int min_height)
{
    int scale = 1;
    while (scale < kMaxDecodeScale && (width + 2 * scale - 1) / (2 * scale) >= min_width &&
           (height + 2 * scale - 1) / (2 * scale) >= min_height)
        scale *= 2;
    return scale;
}

int scale_for_preview(int width, int height, int side)
{
    const int shorter = std::min(width, height);
    int scale = 1;
    if (side <= 0)
        return scale;
    while (scale < kMaxDecodeScale && (shorter + 2 * scale - 1) / (2 * scale) >= side)
        scale *= 2;
    return scale;
}

int64_t max_decode_pixels() { return g_max_decode_pixels; }

void set_max_decode_pixels(int64_t pixels) { g_max_decode_pixels = pixels; }

}  // namespace wsq

namespace {

int decode_or_check(wsq::Decoded &result, const unsigned char *idata, int ilen, bool check, int scale = 1,
                    int preview_side = 0, int cover_width = 0, int cover_height = 0)
{
    wsq::DecoderTables &tables = imagelib::state().wsq_tables;
    const size_t size = (idata != nullptr && ilen > 0) ? static_cast<size_t>(ilen) : 0;
    std::span<const uint8_t> stream(idata, size);
    try {
        return wsq::decode(result, tables, stream, check, scale, preview_side, cover_width, cover_height);
    } catch (const std::bad_alloc &) {
        // Only the small vectors of the table readers can get here.
        imagelib::diag("ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
    }
}

}  // namespace

int wsq::check_mem(int &width, int &height, int &ppi, int &encoder, int &software, const unsigned char *idata, int ilen)
{
    wsq::Decoded result;
    if (int status = decode_or_check(result, idata, ilen, true); status != 0)
        return status;
    const wsq::DecoderTables &tables = imagelib::state().wsq_tables;
    width = result.width;
    height = result.height;
    ppi = result.ppi;
    encoder = tables.frame.wsq_encoder;
    software = tables.frame.software;
    return 0;
}

namespace {

int scaled(wsq::ScaledPicture &out, int scale, int preview_side, int cover_width, int cover_height,
           const unsigned char *idata, int ilen)
{
    if (scale < 0 || scale > wsq::kMaxDecodeScale || (scale & (scale - 1)) != 0) {
        imagelib::diag("ERROR: wsq_decode_mem : scale %d not supported\n", scale);
        return -20;
    }
    wsq::Decoded result;
    if (int status =
            decode_or_check(result, idata, ilen, false, std::max(scale, 1), preview_side, cover_width, cover_height);
        status != 0)
        return status;
    const wsq::DecoderTables &tables = imagelib::state().wsq_tables;
    out.pixels = result.pixels;
    out.width = result.width;
    out.height = result.height;
    out.scale = result.scale;
    out.full_width = result.full_width;
    out.full_height = result.full_height;
    out.ppi = result.ppi;
    out.encoder = tables.frame.wsq_encoder;
    out.software = tables.frame.software;
    return 0;
}

}  // namespace

int wsq::decode_mem_scaled(ScaledPicture &out, int scale, int preview_side, const unsigned char *idata, int ilen)
{
    return scaled(out, scale, preview_side, 0, 0, idata, ilen);
}

int wsq::decode_mem_covering(ScaledPicture &out, int min_width, int min_height, const unsigned char *idata, int ilen)
{
    return scaled(out, 1, 0, std::max(min_width, 1), std::max(min_height, 1), idata, ilen);
}

extern "C" int wsq_decode_mem(unsigned char **odata, int *ow, int *oh, int *od, int *oppi, int *lossyflag, int *encoder,
                              int *software, const unsigned char *idata, int ilen)
{
    wsq::Decoded result;
    if (int status = decode_or_check(result, idata, ilen, false); status != 0)
        return status;
    const wsq::DecoderTables &tables = imagelib::state().wsq_tables;

    *odata = result.pixels;
    *ow = result.width;
    *oh = result.height;
    *od = 8;
    *oppi = result.ppi;
    *lossyflag = 1;
    *encoder = tables.frame.wsq_encoder;
    *software = tables.frame.software;
    return 0;
}
