// wsq_encode_1: an 8-bit gray image to a WSQ stream in memory.
//
// Stream written: SOI, COM (NISTCOM) [, COM (caller's plain comment)], DTT,
// DQT, SOF, DHT(0), SOB(0), block 1, DHT(1), SOB(1), block 2, SOB(1),
// block 3, EOI. The output buffer grows to hold what the stream takes.
//
// The big steps (the transform, the variances, the quantization, the
// counting and coding of the three blocks) are shared among helper threads
// (workers.h) for big images; the bytes are the same on any number. A block
// is counted as soon as it is quantized, while the next ones are still being
// quantized.
#include "wsq/wsq.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "imagelib.h"
#include "wsq/filters.h"
#include "wsq/huffman.h"
#include "wsq/nistcom.h"
#include "wsq/quant.h"
#include "wsq/stream.h"
#include "wsq/transform.h"
#include "wsq/workers.h"

#ifndef LUMORA_WSQ_IMPLEMENTATION_NUMBER
#define LUMORA_WSQ_IMPLEMENTATION_NUMBER 0
#endif

namespace wsq {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// The stream's segments but the comments' text: SOI, two COM headers and the
// NISTCOM fields, DTT, DQT, SOF, two DHT, three SOB, EOI (about 1.4 KB).
constexpr size_t kSegmentBytes = 4096;

// One table, then its blocks, each after an SOB naming the table.
// With `two_blocks` the table is built over both and both are written.
int write_coded_blocks(int table_id, std::span<const int16_t> first, std::span<const int16_t> second, bool two_blocks,
                       uint8_t *scratch, int scratch_size, Writer &out)
{
    std::array<uint8_t, kMaxHuffBits> huffbits{};
    std::array<uint8_t, kMaxHuffCounts + 1> huffvalues{};
    HuffCodeTable table;
    if (int s = build_block_huffman_table(huffbits, huffvalues, table, first, second); s != 0) {
        return s;
    }
    if (int s = putc_dht_table(DHT_WSQ, table_id, huffbits.data(), huffvalues.data(), out); s != 0) {
        return s;
    }
    const std::span<const int16_t> blocks[2] = {first, second};
    for (int b = 0; b < (two_blocks ? 2 : 1); ++b) {
        const std::span<const int16_t> block = blocks[b];
        int length = 0;
        int missing = -1;
        const uint8_t *coded = scratch;
        // A block whose coded bytes do not fit in the scratch area gets a
        // buffer of its worst case.
        MallocBuffer own;
        int s = compress_block_quietly(scratch, scratch_size, length, block, table, missing);
        if (s == -14) {
            const size_t bound = std::min<size_t>(coded_block_bound(block.size()), INT_MAX);
            own.reset(static_cast<unsigned char *>(std::malloc(bound)));
            if (!own) {
                imagelib::diag("ERROR : wsq_encode_1 : malloc : huff_buf\n");
                return -13;
            }
            s = compress_block(own.get(), static_cast<int>(bound), length, block, table);
            coded = own.get();
        } else if (s != 0) {
            s = compress_block(scratch, scratch_size, length, block, table);
        }
        if (s != 0)
            return s;
        if (int s = putc_sob_header(table_id, out); s != 0)
            return s;
        if (int s = putc_bytes(coded, length, out); s != 0)
            return s;
    }
    return 0;
}

// m_shift and r_scale of the pixels, their sums taken in pieces side by side.
void image_shift_and_scale(const unsigned char *idata, int num_pix, Workers &workers, float &m_shift, float &r_scale)
{
    constexpr int kPieces = 16;
    struct Sums {
        uint64_t total = 0;
        int lo = 255, hi = 0;
    } sums[kPieces];
    const int pieces = workers.count() > 1 ? kPieces : 1;
    workers.run(pieces, [&](int j, int) {
        const int begin = static_cast<int>(int64_t{num_pix} * j / pieces);
        const int end = static_cast<int>(int64_t{num_pix} * (j + 1) / pieces);
        pixel_sums(idata + begin, end - begin, sums[j].total, sums[j].lo, sums[j].hi);
    });
    Sums all;
    for (int j = 0; j < pieces; ++j) {
        all.total += sums[j].total;
        all.lo = std::min(all.lo, sums[j].lo);
        all.hi = std::max(all.hi, sums[j].hi);
    }
    pixel_shift_and_scale(all.total, all.lo, all.hi, num_pix, &m_shift, &r_scale);
}

// The symbols of the three blocks and their counts, found in four parts
// (the first two blocks and the two halves of the third, most of the
// coefficients), each part's symbols in a share of `symbols` (capacity
// bytes in all) by its size.
class BlockCounts {
public:
    BlockCounts(const std::span<const int16_t> (&blocks)[3], uint8_t *symbols, size_t capacity)
        : blocks_(blocks), symbols_(symbols)
    {
        const size_t total = blocks[0].size() + blocks[1].size() + blocks[2].size();
        const size_t sizes[kParts] = {blocks[0].size(), blocks[1].size(), blocks[2].size() / 2,
                                      blocks[2].size() - blocks[2].size() / 2};
        size_t at = 0;
        for (int p = 0; p < kParts; ++p) {
            share_[p] = total == 0 ? 0 : static_cast<size_t>(static_cast<double>(capacity) * sizes[p] / total);
            start_[p] = at;
            at += share_[p];
        }
    }

    static constexpr int kParts = 4;
    // The parts of block b.
    static int first_part(int b) { return b; }
    static int parts(int b) { return b == 2 ? 2 : 1; }

    // Counts part p. The third block is cut at a non-zero coefficient from
    // its middle on (found once, by whichever of its parts comes first): no
    // zero run spans the cut, so the parts' symbols are the block's.
    void count(int p)
    {
        std::span<const int16_t> part = blocks_[std::min(p, 2)];
        if (p >= 2) {
            std::call_once(cut_found_, [&] { cut_ = first_nonzero(part.data(), part.size() / 2, part.size()); });
            part = p == 2 ? part.first(cut_) : part.subspan(cut_);
        }
        symbol_bytes_[p] = count_block_symbols(counts_[p], part, symbols_ + start_[p], share_[p]);
    }

    // The third block's counts and symbols in one run (the second part's
    // follow the first's, or the block is walked again when either part's
    // did not fit), after every part is counted.
    void join()
    {
        add_counts(counts_[2], counts_[3]);
        if (symbol_bytes_[2] >= 0 && symbol_bytes_[3] >= 0) {
            std::memmove(symbols_ + start_[2] + symbol_bytes_[2], symbols_ + start_[3],
                         static_cast<size_t>(symbol_bytes_[3]));
            symbol_bytes_[2] += symbol_bytes_[3];
        } else {
            symbol_bytes_[2] = -1;
        }
    }

    // After join: the counts, and the symbols (null when they did not fit),
    // of block b.
    const HuffCounts &counts(int b) const { return counts_[b]; }
    const uint8_t *symbols(int b) const { return symbol_bytes_[b] >= 0 ? symbols_ + start_[b] : nullptr; }
    size_t symbol_bytes(int b) const { return static_cast<size_t>(std::max<int64_t>(symbol_bytes_[b], 0)); }

private:
    const std::span<const int16_t> (&blocks_)[3];
    uint8_t *symbols_;
    size_t share_[kParts], start_[kParts];
    std::once_flag cut_found_;
    size_t cut_ = 0;
    int64_t symbol_bytes_[kParts] = {};
    HuffCounts counts_[kParts];
};

// The two tables and the three blocks of write_coded_blocks (table 0 for
// block 1, table 1 for blocks 2 and 3) from their counts and symbols, the
// blocks coded side by side on the threads of `workers` (one after the other
// when there is one), then written in the same order. `work` holds three
// times scratch_size bytes, a third for each block's coded bytes. Returns 1,
// with nothing written, when a table or a block would fail (the caller then
// takes the one-after-the-other path, which reports the failure where it
// arises); else the status of the writing, which meets any failure at the
// same point.
int write_blocks_side_by_side(const std::span<const int16_t> (&blocks)[3], const BlockCounts &counted, uint8_t *work,
                              int scratch_size, Writer &out, Workers &workers)
{
    HuffCounts counts[2] = {counted.counts(0), counted.counts(1)};
    add_counts(counts[1], counted.counts(2));
    std::array<uint8_t, kMaxHuffBits> huffbits[2]{};
    std::array<uint8_t, kMaxHuffCounts + 1> huffvalues[2]{};
    HuffCodeTable tables[2];
    for (int t = 0; t < 2; ++t) {
        HuffSizes sizes;
        find_huff_sizes(sizes, counts[t]);
        if (!huffman_table_buildable(sizes))
            return 1;
        if (build_huffman_table(huffbits[t], huffvalues[t], tables[t], sizes) != 0)
            return 1;
    }
    int lengths[3] = {0, 0, 0};
    int statuses[3] = {0, 0, 0};
    workers.run(3, [&](int b, int) {
        int missing = -1;
        uint8_t *coded = work + static_cast<ptrdiff_t>(b) * scratch_size;
        const HuffCodeTable &table = tables[b == 0 ? 0 : 1];
        const uint8_t *symbols = counted.symbols(b);
        statuses[b] = symbols != nullptr
                          ? compress_symbols_quietly(coded, scratch_size, lengths[b], symbols, counted.symbol_bytes(b),
                                                     table, missing)
                          : compress_block_quietly(coded, scratch_size, lengths[b], blocks[b], table, missing);
    });
    if (statuses[0] != 0 || statuses[1] != 0 || statuses[2] != 0)
        return 1;
    for (int b = 0; b < 3; ++b) {
        const int t = b == 0 ? 0 : 1;
        if (b < 2) {
            if (int s = putc_dht_table(DHT_WSQ, t, huffbits[t].data(), huffvalues[t].data(), out); s != 0) {
                return s;
            }
        }
        if (int s = putc_sob_header(t, out); s != 0)
            return s;
        if (int s = putc_bytes(work + static_cast<ptrdiff_t>(b) * scratch_size, lengths[b], out); s != 0) {
            return s;
        }
    }
    return 0;
}

int encode(MallocBuffer &output, int &length, const unsigned char *idata, int w, int h, float r_bitrate, int ppi,
           const char *comment_text)
{
    // The frame header and the subband rectangles hold 16-bit sizes, and the
    // pixel count and the stream's length are ints.
    if (idata == nullptr || w < 1 || h < 1 || w > 65535 || h > 65535 || int64_t{w} * h > INT_MAX) {
        imagelib::diag("ERROR : wsq_encode_1 : image size %d x %d not supported\n", w, h);
        return -16;
    }
    const int num_pix = w * h;
    Workers workers(threads_for_image(num_pix));

    float m_shift = 0.0f;
    float r_scale = 0.0f;
    SubbandTrees trees;
    quant_params qp;
    // The float image, the coefficients and a byte a pixel for the blocks'
    // symbols (wsq.h). None is cleared: the first step of the transform
    // writes every value, and only the coefficients and symbols stored are
    // read. Until they are stored the coefficients' space serves the
    // transform as scratch, and once they are the float image's space holds
    // the coded bytes of the blocks.
    const size_t n = static_cast<size_t>(num_pix);
    ImageAndCoefficients space(n, n);
    float *const fdata = space.image();
    if (!fdata) {
        imagelib::diag("ERROR : wsq_encode_1 : malloc : fdata\n");
        return -10;
    }
    image_shift_and_scale(idata, num_pix, workers, m_shift, r_scale);
    build_subband_trees(trees, w, h);
    int16_t *sip = nullptr;
    int qsize = 0;
    {
        // The coefficients' space, until they are stored: first the scratch
        // area of the transform, then its workspaces as far as they fit.
        const size_t scratch_floats = std::min(largest_later_step(trees.w_tree), n / 2);
        const size_t lent = n * sizeof(int16_t) - scratch_floats * sizeof(float);
        float *const lender = space.together() ? reinterpret_cast<float *>(space.coefficients()) : nullptr;
        TransformWork work;
        if (!work.allocate(w, h, kH0Size, workers.count(), Pixels::from, lender ? lender + scratch_floats : nullptr,
                           lender ? lent : 0)) {
            imagelib::diag("ERROR : wsq_decompose : malloc : fdata1\n");
            return -94;
        }
        sip = space.coefficients();
        if (!sip) {
            imagelib::diag("ERROR : quantize_wsq : calloc : sip\n");
            return -90;
        }
        // The pixels go into the float image with the first step's rows.
        if (decompose_image(fdata, w, h, trees.w_tree, std::span<const float>(kH1, kH1Size),
                            std::span<const float>(kH0, kH0Size), work, workers, idata, m_shift, r_scale,
                            reinterpret_cast<float *>(sip), scratch_floats, false) != 0) {
            imagelib::diag("ERROR : wsq_decompose : malloc : fdata1\n");
            return -94;
        }
    }
    qp.r = r_bitrate;
    subband_variances(qp, trees.q_tree, fdata, w, workers);
    choose_bins(qp);

    int qsize1 = 0, qsize2 = 0, qsize3 = 0;
    block_sizes_wsq(qsize1, qsize2, qsize3, qp, trees.w_tree, trees.q_tree);
    // Sizes the coefficients cannot hold give empty blocks here and fail
    // below, once the quantizer has told how many it stored.
    const bool blocks_fit = int64_t{qsize1} + qsize2 + qsize3 <= num_pix;
    const size_t size1 = blocks_fit ? static_cast<size_t>(qsize1) : 0;
    const size_t size2 = blocks_fit ? static_cast<size_t>(qsize2) : 0;
    const size_t size3 = blocks_fit ? static_cast<size_t>(qsize3) : 0;
    const std::span<const int16_t> blocks[3] = {{sip, size1}, {sip + size1, size2}, {sip + size1 + size2, size3}};
    // The blocks' symbols are counted in the working block's extra bytes,
    // each block as soon as it is quantized, while the blocks after it are
    // still being quantized (the float image they are quantized from is
    // still needed then).
    uint8_t *const symbols = blocks_fit ? space.extra() : nullptr;
    BlockCounts counted(blocks, symbols, symbols ? n : 0);
    std::array<int, 3> count_jobs{};
    if (symbols) {
        for (int b = 0; b < 3; ++b)
            count_jobs[static_cast<size_t>(b)] = BlockCounts::parts(b);
    }
    qsize = static_cast<int>(quantize_blocks(qp, trees.q_tree, fdata, w, sip, num_pix, workers, count_jobs,
                                             [&](int b, int j) { counted.count(BlockCounts::first_part(b) + j); }));
    space.release_image();

    if (int64_t{qsize1} + qsize2 + qsize3 != qsize) {
        imagelib::diag("ERROR : wsq_encode_1 : problem w/quantization block sizes\n");
        return -11;
    }

    // The stream's room: its segments and comments, and a byte a pixel for
    // the coded data, which is far more than it takes at the usual rates; the
    // buffer grows when the coded data needs more.
    const size_t comment_bytes = comment_text != nullptr ? std::strlen(comment_text) : 0;
    Writer out = Writer::growing(n + kSegmentBytes + comment_bytes);
    if (out.buf == nullptr) {
        imagelib::diag("ERROR : wsq_encode_1 : malloc : wsq_data\n");
        return -12;
    }
    if (int s = putc_uint16(SOI_WSQ, out); s != 0)
        return s;
    if (int s = write_nistcom_wsq(comment_text, w, h, 8, ppi, 1, r_bitrate, out); s != 0)
        return s;
    if (int s = putc_transform_table(kH0, kH0Size, kH1, kH1Size, out); s != 0)
        return s;
    if (int s = putc_quantization_table(qp.q, qp.z, out); s != 0)
        return s;
    if (int s = putc_sof_header(w, h, m_shift, r_scale, LUMORA_WSQ_IMPLEMENTATION_NUMBER, out); s != 0) {
        return s;
    }

    // The coded bytes of a block go where the float image was, or into a
    // buffer of their own.
    MallocBuffer own_huff_buf;
    uint8_t *huff_buf = space.together() ? reinterpret_cast<uint8_t *>(space.image()) : nullptr;
    if (!huff_buf) {
        own_huff_buf.reset(static_cast<unsigned char *>(std::malloc(n)));
        huff_buf = own_huff_buf.get();
    }
    if (!huff_buf) {
        imagelib::diag("ERROR : wsq_encode_1 : malloc : huff_buf\n");
        return -13;
    }
    // Coded side by side where the float image was (on the helper threads
    // when there are any); else, or when that would fail, one block after
    // the other.
    int status = 1;
    if (symbols) {
        counted.join();
        status = write_blocks_side_by_side(blocks, counted, huff_buf, num_pix, out, workers);
    }
    if (status == 1) {
        if (int s = write_coded_blocks(0, blocks[0], {}, false, huff_buf, num_pix, out); s != 0)
            return s;
        if (int s = write_coded_blocks(1, blocks[1], blocks[2], true, huff_buf, num_pix, out); s != 0) {
            return s;
        }
    } else if (status != 0) {
        return status;
    }
    if (int s = putc_uint16(EOI_WSQ, out); s != 0)
        return s;

    length = out.len;
    output.reset(out.release());
    return 0;
}

}  // namespace

void *alloc_working_buffer(size_t bytes)
{
    if (bytes >= kHugeBlock) {
        if (bytes > SIZE_MAX - kHugePage)
            return nullptr;
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void *p = std::aligned_alloc(kHugePage, rounded);
        if (p != nullptr)
            advise_huge_pages(p, rounded);
        return p;
    }
    void *p = std::malloc(bytes > 0 ? bytes : 1);
    if (p != nullptr && bytes >= 2 * kHugePage)
        advise_huge_pages(p, bytes);
    return p;
}

namespace {

// The working block of the last big call on this thread, kept for the next
// one: the C library maps blocks of kHugeBlock and more afresh for every call,
// and the system clears every page of a fresh mapping when it is first
// written, which costs a big image as much time as a pass of the transform
// and does not get faster with more threads. Freed when the thread ends, when
// a call needs a larger block or a much smaller one, and by
// release_working_memory.
struct RetainedBlock {
    void *block = nullptr;
    size_t bytes = 0;
    ~RetainedBlock() { std::free(block); }

    // The block kept, when it holds `wanted` bytes and not too many more
    // (its size into `size`), else null.
    void *take(size_t wanted, size_t &size)
    {
        void *p = nullptr;
        if (block != nullptr && bytes >= wanted && bytes / 2 <= wanted) {
            p = block;
            size = bytes;
        } else {
            std::free(block);
        }
        block = nullptr;
        bytes = 0;
        return p;
    }
    void keep(void *p, size_t size)
    {
        std::free(block);
        block = p;
        bytes = size;
    }
};

thread_local RetainedBlock t_retained;

}  // namespace

void release_working_memory() { t_retained.keep(nullptr, 0); }

ImageAndCoefficients::ImageAndCoefficients(size_t pixels, size_t extra_bytes)
    : pixels_(pixels), extra_bytes_(extra_bytes)
{
    const size_t bytes = pixels * (sizeof(float) + sizeof(int16_t)) + extra_bytes;
    if (bytes >= kHugeBlock) {
        block_ = t_retained.take(bytes, block_bytes_);
        if (block_ != nullptr)
            return;
    }
    block_ = alloc_working_buffer(bytes);
    block_bytes_ = bytes;
}

ImageAndCoefficients::~ImageAndCoefficients()
{
    if (block_ != nullptr && block_bytes_ >= kHugeBlock)
        t_retained.keep(block_, block_bytes_);
    else
        std::free(block_);
    std::free(image_);
    std::free(coefficients_);
}

float *ImageAndCoefficients::image()
{
    if (block_ != nullptr)
        return static_cast<float *>(block_);
    if (image_ == nullptr)
        image_ = alloc_working_buffer(pixels_ * sizeof(float));
    return static_cast<float *>(image_);
}

int16_t *ImageAndCoefficients::coefficients()
{
    if (block_ != nullptr)
        return reinterpret_cast<int16_t *>(static_cast<float *>(block_) + pixels_);
    if (coefficients_ == nullptr)
        coefficients_ = alloc_working_buffer(pixels_ * sizeof(int16_t));
    return static_cast<int16_t *>(coefficients_);
}

uint8_t *ImageAndCoefficients::extra()
{
    if (block_ == nullptr || extra_bytes_ == 0)
        return nullptr;
    return static_cast<uint8_t *>(block_) + pixels_ * (sizeof(float) + sizeof(int16_t));
}

void ImageAndCoefficients::release_image()
{
    std::free(image_);
    image_ = nullptr;
}

}  // namespace wsq

extern "C" int wsq_encode_1(unsigned char **odata, int *olen, const unsigned char *idata, int w, int h, float r_bitrate,
                            int ppi, const char *comment_text)
{
    wsq::MallocBuffer output;
    int length = 0;
    int status = 0;
    try {
        status = wsq::encode(output, length, idata, w, h, r_bitrate, ppi, comment_text);
    } catch (const std::bad_alloc &) {
        // Only the small tables of the comment and Huffman steps can get here.
        imagelib::diag("ERROR : wsq_encode_1 : malloc : wsq_data\n");
        status = -12;
    }
    if (status != 0)
        return status;
    *odata = output.release();
    *olen = length;
    return 0;
}

extern "C" void release_wsq_memory(void) { wsq::release_working_memory(); }
