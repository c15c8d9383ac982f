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
};

// decode() without the picture (check true): every step that reads the
// stream, with the same statuses and lines, but the blocks' coefficients are
// only counted and no float image, transform or pixels are made.
int decode(Decoded &result, DecoderTables &tables, std::span<const uint8_t> stream, bool check = false)
{
    tables.reset();
    FilterRelease release{tables.dtt};
    Reader in(stream);

    uint16_t marker = 0;
    if (int s = getc_marker_wsq(marker, kMarkerStart, in); s != 0) return s;
    for (;;) {
        if (int s = getc_marker_wsq(marker, kMarkerTablesOrFrame, in); s != 0) return s;
        if (marker == SOF_WSQ) break;
        if (int s = getc_table_wsq(marker, tables, in); s != 0) return s;
    }
    if (int s = getc_sof_header(tables.frame, in); s != 0) return s;
    const int width = tables.frame.width;
    const int height = tables.frame.height;

    int ppi = -1;
    if (int s = read_ppi_wsq(ppi, stream); s != 0) return s;

    // Zero-sized frames have no subband trees; huge ones are refused before
    // their buffers are allocated.
    const int64_t pixels = int64_t{width} * height;
    if (!imagelib::image_size_allowed(width, height, "wsq_decode_mem")) return IMAGELIB_IMAGE_TOO_LARGE;
    if (pixels == 0 || pixels > g_max_decode_pixels) {
        imagelib::diag("ERROR: wsq_decode_mem : image size %d x %d not supported\n", width,
                     height);
        return -20;
    }

    SubbandTrees trees;
    build_subband_trees(trees, width, height);
    std::array<int64_t, kMaxSubbands> area{};
    for (int i = 0; i < kMaxSubbands; ++i) {
        area[i] = int64_t{trees.q_tree[i].lx} * trees.q_tree[i].ly;
    }

    if (check) {
        BlockDecoder blocks(area, tables, in);
        if (int s = blocks.begin(); s != 0) return s;
        if (int s = blocks.check(pixels); s != 0) return s;
        if (int s = quantization_table_defined(tables.dqt); s != 0) return s;
        if (int s = synthesis_filters_defined(tables.dtt); s != 0) return s;
        result.width = width;
        result.height = height;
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
        if (int s = blocks.begin(); s != 0) return s;
        // The helper threads get their own copy of the quantization table.
        QuantTable dqt = tables.dqt;
        fip = space.image();
        // The blocks of a stream laid out as usual go straight into the float
        // image; any other stream takes the coefficient buffer, and the same
        // steps as ever.
        if (!fip || !dqt.defined || !blocks.decode_into_image(fip, width, height, dqt, trees, workers)) {
            const std::span<int16_t> coeffs(qdata, n);
            if (int s = blocks.finish(coeffs); s != 0) return s;
            fip = space.image();
            if (!fip) {
                imagelib::diag("ERROR : unquantize : calloc : fip\n");
                return -91;
            }
            dqt = tables.dqt;
            if (int s = unquantize_into(fip, dqt, trees.q_tree, coeffs, width, workers); s != 0) return s;
        }
    }
    if (int s = synthesis_filters_defined(tables.dtt); s != 0) return s;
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

int64_t max_decode_pixels() { return g_max_decode_pixels; }

void set_max_decode_pixels(int64_t pixels) { g_max_decode_pixels = pixels; }

}  // namespace wsq

namespace {

int decode_or_check(wsq::Decoded &result, const unsigned char *idata, int ilen, bool check)
{
    wsq::DecoderTables &tables = imagelib::state().wsq_tables;
    const size_t size = (idata != nullptr && ilen > 0) ? static_cast<size_t>(ilen) : 0;
    std::span<const uint8_t> stream(idata, size);
    try {
        return wsq::decode(result, tables, stream, check);
    } catch (const std::bad_alloc &) {
        // Only the small vectors of the table readers can get here.
        imagelib::diag("ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
    }
}

}  // namespace

int wsq::check_mem(int &width, int &height, int &ppi, int &encoder, int &software,
                   const unsigned char *idata, int ilen)
{
    wsq::Decoded result;
    if (int status = decode_or_check(result, idata, ilen, true); status != 0) return status;
    const wsq::DecoderTables &tables = imagelib::state().wsq_tables;
    width = result.width;
    height = result.height;
    ppi = result.ppi;
    encoder = tables.frame.wsq_encoder;
    software = tables.frame.software;
    return 0;
}

extern "C" int wsq_decode_mem(unsigned char **odata, int *ow, int *oh, int *od, int *oppi,
                              int *lossyflag, int *encoder, int *software,
                              const unsigned char *idata, int ilen)
{
    wsq::Decoded result;
    if (int status = decode_or_check(result, idata, ilen, false); status != 0) return status;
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
