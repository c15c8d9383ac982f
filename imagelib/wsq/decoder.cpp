// wsq_decode_mem: a WSQ stream in memory to an 8-bit gray image.
//
// Order of work: SOI; tables and comments up to SOF; the frame header; the
// ppi from the NISTCOM comment (a separate scan from the start); the subband
// trees; the Huffman-coded blocks up to EOI into 16-bit coefficients; the
// dequantized float image; the inverse transform; the pixels.
#include "wsq/wsq.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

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

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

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

int decode(Decoded &result, DecoderTables &tables, std::span<const uint8_t> stream)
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
    if (pixels == 0 || pixels > g_max_decode_pixels) {
        std::fprintf(stderr, "ERROR: wsq_decode_mem : image size %d x %d not supported\n", width,
                     height);
        return -20;
    }

    SubbandTrees trees;
    build_subband_trees(trees, width, height);
    std::array<int64_t, kMaxSubbands> area{};
    for (int i = 0; i < kMaxSubbands; ++i) {
        area[i] = int64_t{trees.q_tree[i].lx} * trees.q_tree[i].ly;
    }

    Workers workers(threads_for_image(pixels));
    std::unique_ptr<float, FreeDeleter> fip;
    {
        // Not zero-filled: the block decoder writes every entry.
        const std::unique_ptr<int16_t, FreeDeleter> qdata(static_cast<int16_t *>(
            alloc_working_buffer(static_cast<size_t>(pixels) * sizeof(int16_t))));
        if (!qdata) {
            std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : qdata1\n");
            return -20;
        }
        const std::span<int16_t> coeffs(qdata.get(), static_cast<size_t>(pixels));
        if (int s = huffman_decode_data_mem(coeffs, area, tables, in); s != 0) return s;
        // Not zero-filled either: the dequantizer writes every value.
        fip.reset(static_cast<float *>(alloc_working_buffer(static_cast<size_t>(pixels) * sizeof(float))));
        if (!fip) {
            std::fprintf(stderr, "ERROR : unquantize : calloc : fip\n");
            return -91;
        }
        if (int s = unquantize_into(fip.get(), tables.dqt, trees.q_tree, trees.w_tree, coeffs, width,
                                    height, workers);
            s != 0) {
            return s;
        }
    }
    if (int s = synthesis_filters_defined(tables.dtt); s != 0) return s;
    TransformWork work;
    if (!work.allocate(width, height, std::max(tables.dtt.lofilt.size(), tables.dtt.hifilt.size()),
                       workers.count())) {
        std::fprintf(stderr, "ERROR : wsq_reconstruct : malloc : fdata1\n");
        return -97;
    }

    auto *cdata = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(pixels)));
    if (cdata == nullptr) {
        std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : cdata\n");
        return -21;
    }
    // The last step of the inverse transform writes the pixels.
    reconstruct_image(fip.get(), width, height, trees.w_tree, tables.dtt, work, workers, cdata,
                      tables.frame.m_shift, tables.frame.r_scale);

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

extern "C" int wsq_decode_mem(unsigned char **odata, int *ow, int *oh, int *od, int *oppi,
                              int *lossyflag, int *encoder, int *software,
                              const unsigned char *idata, int ilen)
{
    wsq::DecoderTables &tables = imagelib::state().wsq_tables;
    const size_t size = (idata != nullptr && ilen > 0) ? static_cast<size_t>(ilen) : 0;
    std::span<const uint8_t> stream(idata, size);

    wsq::Decoded result;
    int status = 0;
    try {
        status = wsq::decode(result, tables, stream);
    } catch (const std::bad_alloc &) {
        // Only the small vectors of the table readers can get here.
        std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : qdata1\n");
        status = -20;
    }
    if (status != 0) return status;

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
