// Photoshop PSD reader (see psd.h).
#include "formats/psd.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imagelib {

namespace {

enum ColourMode : uint16_t {
    kBitmap = 0,
    kGrayscale = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};

constexpr size_t kColourTableSize = 768;  // 256 reds, 256 greens, 256 blues
constexpr unsigned kMaxPackBitsRun = 129;

struct Header {
    uint16_t channels = 0;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint16_t depth = 0;
    uint16_t mode = 0;
};

int check_header(CodecReader &in, Header &h)
{
    std::span<const uint8_t> signature;
    uint16_t version;
    if (!in.bytes(4, signature) || !in.u16be(version) || !in.skip(6) || !in.u16be(h.channels) || !in.u32be(h.rows) ||
        !in.u32be(h.columns) || !in.u16be(h.depth) || !in.u16be(h.mode))
        return codec_read_error;
    if (std::memcmp(signature.data(), "8BPS", 4) != 0 || version != 1)
        return codec_corrupt_file;
    if (h.channels > 4 || h.depth == 16)
        return codec_unsupported;
    if (h.mode != kGrayscale && h.mode != kIndexed && h.mode != kRgb && h.mode != kDuotone)
        return codec_unsupported;
    // Only 8 bits per channel (and 1 bit outside RGB) make a record; RGB needs
    // its three colour channels.
    if (h.channels == 0 || (h.depth != 8 && h.depth != 1) || (h.mode == kRgb && (h.channels < 3 || h.depth != 8)))
        return codec_unsupported;
    return codec_ok;
}

// One PackBits row of row.size() bytes. A control byte n >= 128 repeats the
// next byte 257 - n times, a smaller n is followed by n + 1 literal bytes;
// bytes that would reach past the row are read but not stored. The row must
// use exactly `count` bytes of input.
int unpack_row(CodecReader &in, uint16_t count, std::span<uint8_t> row)
{
    const size_t start = in.position();
    size_t n = 0;
    while (n < row.size()) {
        uint8_t control;
        if (!in.u8(control))
            return codec_read_error;
        if (control >= 128) {
            uint8_t v;
            if (!in.u8(v))
                return codec_read_error;
            const size_t run = std::min<size_t>(257u - control, row.size() - n);
            std::memset(row.data() + n, v, run);
            n += run;
        } else {
            std::span<const uint8_t> literal;
            if (!in.bytes(size_t{control} + 1, literal))
                return codec_read_error;
            const size_t run = std::min(literal.size(), row.size() - n);
            std::memcpy(row.data() + n, literal.data(), run);
            n += run;
        }
        if (in.position() - start > count)
            return codec_corrupt_file;
    }
    // Some writers close a row with no-op bytes (128) that its count includes.
    for (uint8_t next; in.position() - start < count && in.u8(next);) {
        if (next != 128) {
            in.seek(in.position() - 1);
            break;
        }
    }
    return in.position() - start == count ? codec_ok : codec_corrupt_file;
}

// Byte position of file channel k inside a record pixel.
size_t channel_byte(const Header &h, unsigned k)
{
    static constexpr size_t kRgbOrder[] = {2, 1, 0, 3};
    return h.mode == kRgb ? kRgbOrder[k] : 0;
}

int read_packbits(CodecReader &in, const Header &h, codec_image *image)
{
    const size_t counts = size_t{h.rows} * h.channels;
    std::span<const uint8_t> table;
    if (!in.bytes(counts * 2, table))
        return codec_read_error;
    // Every row takes at least two bytes per 129 samples.
    const uint64_t least = uint64_t{counts} * 2 * ((uint64_t{h.columns} + kMaxPackBitsRun - 1) / kMaxPackBitsRun);
    if (least > in.remaining())
        return codec_read_error;
    if (image->bits_per_pixel == 1)
        return codec_unsupported;

    std::vector<uint8_t> row(h.columns);
    const size_t step = h.mode == kRgb ? h.channels : 1;
    for (unsigned k = 0; k < h.channels; ++k) {
        // Outside RGB the record keeps the first channel; the others are
        // checked and dropped.
        const bool stored = h.mode == kRgb || k == 0;
        const size_t at = channel_byte(h, k);
        for (uint32_t r = 0; r < h.rows; ++r) {
            const size_t i = size_t{k} * h.rows + r;
            const uint16_t count = static_cast<uint16_t>((table[2 * i] << 8) | table[2 * i + 1]);
            if (int s = unpack_row(in, count, row); s != codec_ok)
                return s;
            if (!stored)
                continue;
            uint8_t *dst = image->row(h.rows - 1 - r) + at;
            for (uint32_t x = 0; x < h.columns; ++x)
                dst[x * step] = row[x];
        }
    }
    return codec_ok;
}

int read_raw(CodecReader &in, const Header &h, codec_image *image)
{
    if (h.mode == kRgb) {
        const uint64_t plane = uint64_t{h.rows} * h.columns;
        if (plane * h.channels > in.remaining())
            return codec_read_error;
        for (unsigned k = 0; k < h.channels; ++k) {
            const size_t at = channel_byte(h, k);
            for (uint32_t r = 0; r < h.rows; ++r) {
                std::span<const uint8_t> src;
                in.bytes(h.columns, src);
                uint8_t *dst = image->row(h.rows - 1 - r) + at;
                for (uint32_t x = 0; x < h.columns; ++x)
                    dst[size_t{x} * h.channels] = src[x];
            }
        }
        return codec_ok;
    }
    const size_t row_bytes = (size_t{h.columns} * image->bits_per_pixel + 7) / 8;
    if (uint64_t{row_bytes} * h.rows > in.remaining())
        return codec_read_error;
    for (uint32_t r = 0; r < h.rows; ++r) {
        std::span<const uint8_t> src;
        in.bytes(row_bytes, src);
        std::memcpy(image->row(h.rows - 1 - r), src.data(), row_bytes);
    }
    return codec_ok;
}

}  // namespace

int read_psd_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    set_last_image_error(codec_ok);
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);
    CodecReader in(bytes);
    Header h;
    if (int s = check_header(in, h); s != codec_ok)
        return fail_codec_read(image, s);

    // Colour mode data: the colour table of an indexed image; skipped for
    // duotone; not expected otherwise.
    uint32_t colour_length;
    std::span<const uint8_t> colour_data;
    if (!in.u32be(colour_length) || !in.bytes(colour_length, colour_data))
        return fail_codec_read(image, codec_read_error);
    if (colour_length > 0 && h.mode != kIndexed && h.mode != kDuotone)
        return fail_codec_read(image, codec_unsupported);
    if (colour_length > 0 && h.mode == kIndexed && colour_length < kColourTableSize)
        return fail_codec_read(image, codec_corrupt_file);

    // Image resources and layer and mask information are skipped.
    for (int section = 0; section < 2; ++section)
        if (uint32_t length; !in.u32be(length) || !in.skip(length))
            return fail_codec_read(image, codec_read_error);
    uint16_t compression;
    if (!in.u16be(compression))
        return fail_codec_read(image, codec_read_error);

    // The image data must be able to hold the picture before it is allocated.
    // (Rows and columns of 32 bits: their product fits in 64 bits, its bits
    // may not.)
    const uint64_t samples = uint64_t{h.rows} * h.columns;
    uint64_t bits = 0;
    if (compression == 0 && (__builtin_mul_overflow(samples, uint64_t{h.depth}, &bits) || bits / 8 > in.remaining()))
        return fail_codec_read(image, codec_read_error);
    if (compression != 0 &&
        (uint64_t{h.rows} * 2 > in.remaining() ||
         (h.columns + uint64_t{kMaxPackBitsRun} - 1) / kMaxPackBitsRun * 2 * h.rows > in.remaining()))
        return fail_codec_read(image, codec_read_error);

    if (!codec_size_allowed(h.columns, h.rows, "read_psd_file"))
        return fail_codec_read(image, codec_image_too_large);
    image->width = h.columns;
    image->height = h.rows;
    image->bits_per_pixel = static_cast<uint8_t>(h.mode == kRgb ? h.channels * h.depth : h.depth);
    image->palette_count = h.mode == kRgb ? 0 : 256;
    image->transparent_index = -1;
    if (int s = allocate_codec_image(image); s != codec_ok)
        return fail_codec_read(image, s);

    if (h.mode == kIndexed && colour_length > 0) {
        for (unsigned k = 0; k < 256; ++k)
            set_palette_entry(image, k, colour_data[k], colour_data[256 + k], colour_data[512 + k]);
    } else if (h.mode == kGrayscale || h.mode == kDuotone) {
        for (unsigned k = 0; k < 256; ++k)
            set_palette_entry(image, k, static_cast<uint8_t>(k), static_cast<uint8_t>(k), static_cast<uint8_t>(k));
    }

    const int s = compression == 0 ? read_raw(in, h, image) : read_packbits(in, h, image);
    if (s != codec_ok)
        return fail_codec_read(image, s);
    return codec_ok;
}

int read_psd_file(const char *file_name, codec_image *image)
{
    return read_codec_file_with(file_name, image, read_psd_mem);
}

}  // namespace imagelib
