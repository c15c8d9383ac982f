// The PNG writer (png.h): Paeth-filtered rows, compressed by zlib with
// Huffman coding alone, in parts of about a mebibyte that the threads share,
// inside chunks that libpng writes.
#include "formats/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "safe_output.h"
#include "wsq/workers.h"

namespace imagelib {

namespace {

// Rows of about this many filtered bytes make one part of the zlib stream.
// A fixed size (not one part per thread) keeps the bytes the same on any
// number of threads.
constexpr size_t kPartBytes = size_t{1} << 20;
// IDAT chunks of at most this many bytes.
constexpr size_t kChunkBytes = size_t{1} << 18;

// The Paeth predictor of PNG: of left (a), above (b) and upper left (c), the
// one nearest to a + b - c, ties going to a, then b.
inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered with Paeth (filter type 4) after its type byte. The first
// `bpp` bytes have no left neighbour (a = c = 0), the first row no row above
// (b = c = 0).
void filter_row(uint8_t *out, const uint8_t *row, const uint8_t *above, size_t bytes, int bpp)
{
    out[0] = 4;
    uint8_t *d = out + 1;
    const size_t first = std::min(bytes, static_cast<size_t>(bpp));
    if (above == nullptr) {
        for (size_t i = 0; i < first; ++i)
            d[i] = row[i];
        for (size_t i = first; i < bytes; ++i)
            d[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        return;
    }
    for (size_t i = 0; i < first; ++i)
        d[i] = static_cast<uint8_t>(row[i] - above[i]);
    for (size_t i = first; i < bytes; ++i)
        d[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
}

// ---- Deflate blocks of literals alone (RFC 1951) --------------------------
//
// Each block of up to kBlockBytes filtered bytes is one dynamic Huffman block
// whose literal/length code has the 256 byte values and the end of block, no
// lengths and one unused distance code: what zlib writes with
// Z_HUFFMAN_ONLY, coded here with a table per block, a histogram and a 64-bit
// bit buffer, several times faster than zlib's path through its match
// finder's data structures.

constexpr size_t kBlockBytes = size_t{1} << 16;

// Bits are packed from the least significant end, as deflate has them, into
// a buffer the caller has sized for the worst case.
class Bits {
public:
    explicit Bits(uint8_t *out) : out_(out) {}
    void put(uint32_t value, int count)
    {
        acc_ |= uint64_t{value} << fill_;
        fill_ += count;
        if (fill_ >= 32) {
            const auto word = static_cast<uint32_t>(acc_);
            std::memcpy(out_ + at_, &word, 4);  // little-endian: first byte lowest
            at_ += 4;
            acc_ >>= 32;
            fill_ -= 32;
        }
    }
    // Up to the next byte boundary with zero bits.
    void align()
    {
        for (; fill_ > 0; fill_ = fill_ > 8 ? fill_ - 8 : 0) {
            out_[at_++] = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
        }
        acc_ = 0;
    }
    void byte(uint8_t b) { out_[at_++] = b; }
    size_t size() const { return at_; }

private:
    uint8_t *out_;
    size_t at_ = 0;
    uint64_t acc_ = 0;
    int fill_ = 0;
};

// Code lengths of at most `limit` bits for the symbols' counts (0: the symbol
// does not occur), by Huffman's merging; when a length comes out too long the
// counts are halved (those above 0 staying above) and it is done again.
void code_lengths(const uint32_t *counts, int symbols, int limit, uint8_t *lengths)
{
    std::vector<uint32_t> weight(counts, counts + symbols);
    for (;;) {
        std::vector<std::pair<uint64_t, int>> heap;  // (weight, node)
        std::vector<int> parent;
        for (int i = 0; i < symbols; ++i) {
            lengths[i] = 0;
            if (weight[static_cast<size_t>(i)] > 0)
                heap.emplace_back(weight[static_cast<size_t>(i)], i);
        }
        parent.assign(static_cast<size_t>(symbols), -1);
        if (heap.size() == 1) {
            lengths[heap[0].second] = 1;
            return;
        }
        if (heap.empty())
            return;
        auto greater = [](const auto &a, const auto &b) {
            return a.first > b.first || (a.first == b.first && a.second > b.second);
        };
        std::make_heap(heap.begin(), heap.end(), greater);
        while (heap.size() > 1) {
            std::pop_heap(heap.begin(), heap.end(), greater);
            const auto a = heap.back();
            heap.pop_back();
            std::pop_heap(heap.begin(), heap.end(), greater);
            const auto b = heap.back();
            heap.pop_back();
            const int node = static_cast<int>(parent.size());
            parent.push_back(-1);
            parent[static_cast<size_t>(a.second)] = node;
            parent[static_cast<size_t>(b.second)] = node;
            heap.emplace_back(a.first + b.first, node);
            std::push_heap(heap.begin(), heap.end(), greater);
        }
        // Depths from the root (the last node made) down.
        std::vector<int> depth(parent.size(), 0);
        for (size_t n = parent.size(); n-- > 0;)
            if (parent[n] >= 0)
                depth[n] = depth[static_cast<size_t>(parent[n])] + 1;
        bool fits = true;
        for (int i = 0; i < symbols; ++i) {
            if (weight[static_cast<size_t>(i)] == 0)
                continue;
            if (depth[static_cast<size_t>(i)] > limit)
                fits = false;
            lengths[i] = static_cast<uint8_t>(depth[static_cast<size_t>(i)]);
        }
        if (fits)
            return;
        for (uint32_t &w : weight)
            if (w > 0)
                w = (w + 1) / 2;
    }
}

// Canonical codes for the lengths (RFC 1951, 3.2.2), bit-reversed for packing
// from the least significant end.
void canonical_codes(const uint8_t *lengths, int symbols, uint16_t *codes)
{
    int count[16] = {};
    for (int i = 0; i < symbols; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    int next[16] = {};
    int code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < symbols; ++i) {
        const int len = lengths[i];
        if (len == 0)
            continue;
        int c = next[len]++, reversed = 0;
        for (int b = 0; b < len; ++b)
            reversed |= ((c >> b) & 1) << (len - 1 - b);
        codes[i] = static_cast<uint16_t>(reversed);
    }
}

void literal_block(Bits &bits, const uint8_t *data, size_t n, bool final)
{
    uint32_t counts[257] = {};
    for (size_t i = 0; i < n; ++i)
        ++counts[data[i]];
    counts[256] = 1;
    uint8_t lengths[257];
    code_lengths(counts, 257, 15, lengths);
    uint16_t codes[257] = {};
    canonical_codes(lengths, 257, codes);

    // The code lengths of the 257 literal/length symbols and of the one
    // distance code, in the code length alphabet (0 to 15, no repeats).
    uint32_t cl_counts[19] = {};
    for (int i = 0; i < 257; ++i)
        ++cl_counts[lengths[i]];
    ++cl_counts[1];
    uint8_t cl_lengths[19];
    code_lengths(cl_counts, 19, 7, cl_lengths);
    uint16_t cl_codes[19] = {};
    canonical_codes(cl_lengths, 19, cl_codes);
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && cl_lengths[kOrder[hclen - 1]] == 0)
        --hclen;

    bits.put(final ? 1 : 0, 1);
    bits.put(2, 2);          // dynamic Huffman codes
    bits.put(257 - 257, 5);  // HLIT
    bits.put(1 - 1, 5);      // HDIST
    bits.put(static_cast<uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i)
        bits.put(cl_lengths[kOrder[i]], 3);
    for (int i = 0; i < 257; ++i)
        bits.put(cl_codes[lengths[i]], cl_lengths[lengths[i]]);
    bits.put(cl_codes[1], cl_lengths[1]);  // the distance code, 1 bit, unused
    for (size_t i = 0; i < n; ++i)
        bits.put(codes[data[i]], lengths[data[i]]);
    bits.put(codes[256], lengths[256]);
}

// The raw deflate data of n bytes: literal blocks, then, unless `last`, an
// empty stored block that ends on a byte boundary (what zlib's Z_SYNC_FLUSH
// writes), else the final block.
bool huffman_deflate(std::vector<uint8_t> &out, const uint8_t *data, size_t n, bool last)
{
    // A literal takes at most 15 bits; each block's header at most about
    // 150 bytes.
    out.resize(n * 2 + (n / kBlockBytes + 1) * 256 + 16);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bit words are stored little-endian");
    Bits bits(out.data());
    size_t at = 0;
    do {
        const size_t size = std::min(kBlockBytes, n - at);
        literal_block(bits, data + at, size, last && at + size == n);
        at += size;
    } while (at < n);
    if (!last) {
        bits.put(0, 3);  // a stored block, not final
        bits.align();
        for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF})
            bits.byte(b);
    } else {
        bits.align();
    }
    out.resize(bits.size());
    return true;
}

// One part of the zlib stream: raw deflate of its rows' filtered bytes,
// ending on a byte boundary (an empty stored block) unless it is the last,
// which ends the stream; with the Adler-32 of its input.
struct Part {
    int first_row = 0, rows = 0;
    std::vector<uint8_t> data;
    uLong adler = 0;
    size_t input = 0;
    bool ok = false;
};

void compress_part(Part &part, const uint8_t *pixels, size_t row_bytes, int bpp, bool last)
{
    try {
        const size_t stride = row_bytes + 1;
        std::vector<uint8_t> filtered(stride * static_cast<size_t>(part.rows));
        for (int r = 0; r < part.rows; ++r) {
            const size_t y = static_cast<size_t>(part.first_row + r);
            filter_row(filtered.data() + stride * static_cast<size_t>(r), pixels + y * row_bytes,
                       y > 0 ? pixels + (y - 1) * row_bytes : nullptr, row_bytes, bpp);
        }
        part.input = filtered.size();
        part.adler = adler32_z(adler32(0L, Z_NULL, 0), filtered.data(), filtered.size());
        part.ok = huffman_deflate(part.data, filtered.data(), filtered.size(), last);
        return;
    } catch (const std::bad_alloc &) {
    }
}

// libpng's failures end in a longjmp to png_container with the message kept.
struct Failure {
    char message[160] = {};
};

void on_error(png_structp png, png_const_charp message)
{
    auto *failure = static_cast<Failure *>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void on_flush(png_structp) {}

// The file around the zlib stream: signature, IHDR, pHYs, the stream in IDAT
// chunks, IEND. Plain locals only between setjmp and longjmp. The output
// vector's growth can throw std::bad_alloc through libpng, which is C: the
// caller reserves the whole size first.
int png_container(std::vector<uint8_t> *out, int width, int height, int color_type, int ppi, const uint8_t *stream,
                  size_t length, Failure *failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_error, on_warning);
    if (png == nullptr)
        return kPngNoMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return kPngNoMemory;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return kPngLibrary;
    }
    png_set_write_fn(png, out, on_write, on_flush);
    // libpng's own default refuses sides above a million pixels; PNG allows
    // 2^31 - 1, and the caller has checked what it hands over.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (ppi > 0) {
        const auto per_metre = static_cast<png_uint_32>(std::lround(ppi / 0.0254));
        png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    static const png_byte kIdat[5] = {'I', 'D', 'A', 'T', 0};
    static const png_byte kIend[5] = {'I', 'E', 'N', 'D', 0};
    for (size_t at = 0; at < length; at += kChunkBytes)
        png_write_chunk(png, kIdat, stream + at, std::min(kChunkBytes, length - at));
    png_write_chunk(png, kIend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

int encode_png(std::vector<uint8_t> &out, const uint8_t *pixels, int width, int height, int channels, int ppi,
               std::string &error)
{
    out.clear();
    if (pixels == nullptr || width < 1 || height < 1 || (channels != 1 && channels != 3 && channels != 4) ||
        static_cast<int64_t>(width) * channels > INT32_MAX - 2) {
        error = "the picture cannot be written as PNG";
        return kPngBadImage;
    }
    const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    try {
        // The parts, each a whole number of rows.
        const int rows_per_part =
            static_cast<int>(std::clamp<size_t>(kPartBytes / (row_bytes + 1), 1, static_cast<size_t>(height)));
        std::vector<Part> parts;
        for (int y = 0; y < height; y += rows_per_part) {
            Part part;
            part.first_row = y;
            part.rows = std::min(rows_per_part, height - y);
            parts.push_back(std::move(part));
        }
        const int64_t area = static_cast<int64_t>(width) * height;
        wsq::Workers workers(parts.size() > 1 ? wsq::threads_for_image(area) : 1);
        workers.run(static_cast<int>(parts.size()), [&](int i, int) {
            compress_part(parts[static_cast<size_t>(i)], pixels, row_bytes, channels,
                          static_cast<size_t>(i) + 1 == parts.size());
        });
        // The zlib stream: its header (deflate, 32 KiB window, the fastest
        // level), the parts, the Adler-32 of all the filtered bytes.
        size_t length = 2 + 4;
        for (const Part &part : parts) {
            if (!part.ok) {
                error = "zlib could not compress the picture";
                return kPngLibrary;
            }
            length += part.data.size();
        }
        std::vector<uint8_t> stream;
        stream.reserve(length);
        stream.push_back(0x78);
        stream.push_back(0x01);
        uLong adler = adler32(0L, Z_NULL, 0);
        for (const Part &part : parts) {
            stream.insert(stream.end(), part.data.begin(), part.data.end());
            adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.input));
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            stream.push_back(static_cast<uint8_t>(adler >> shift));
        parts.clear();

        const size_t chunks = (stream.size() + kChunkBytes - 1) / kChunkBytes;
        out.reserve(8 + 25 + 21 + stream.size() + 12 * chunks + 12);
        Failure failure;
        const int color = channels == 1   ? PNG_COLOR_TYPE_GRAY
                          : channels == 3 ? PNG_COLOR_TYPE_RGB
                                          : PNG_COLOR_TYPE_RGB_ALPHA;
        const int status = png_container(&out, width, height, color, ppi, stream.data(), stream.size(), &failure);
        if (status == kPngNoMemory)
            error = "no memory for the PNG file";
        if (status == kPngLibrary)
            error = std::string("libpng: ") + failure.message;
        if (status != 0)
            out.clear();
        return status;
    } catch (const std::bad_alloc &) {
        out.clear();
        error = "no memory for the PNG file";
        return kPngNoMemory;
    }
}

int write_png_file(const std::string &path, const uint8_t *pixels, int width, int height, int channels, int ppi,
                   const char *mode_source, std::string &error)
{
    std::vector<uint8_t> bytes;
    if (int status = encode_png(bytes, pixels, width, height, channels, ppi, error); status != 0)
        return status;
    SafeOutput out;
    if (out.open(path, mode_source) != SafeOutput::kOk || out.write(bytes.data(), bytes.size()) != SafeOutput::kOk ||
        out.commit() != SafeOutput::kOk) {
        error = out.error();
        return kPngWrite;
    }
    return 0;
}

}  // namespace imagelib
