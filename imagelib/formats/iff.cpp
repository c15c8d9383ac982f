// IFF ILBM reader (see iff.h).
#include "formats/iff.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imagelib {

namespace {

// read_iff_mem refuses any other plane count, so read_body can size its buffer for 8 plane rows
// and the index of a pixel always fits one byte.
constexpr unsigned kPlanes = 8;
constexpr size_t kBitmapHeaderSize = 20;
constexpr unsigned kMaxPaletteEntries = 256;
constexpr size_t kMaxByteRun = 129;  // one packet of two bytes yields at most 129

// Compares four bytes without looking at the size of id, so the caller must pass at least four.
// read_iff_mem takes each id with in.bytes(4, id) and gives up when that fails.
bool is_id(std::span<const uint8_t> id, const char *text) { return std::memcmp(id.data(), text, 4) == 0; }

struct BitmapHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t planes = 0;
    uint8_t masking = 0;
    uint8_t compression = 0;
    uint16_t transparent_colour = 0;
};

// Rows are padded to whole 16-bit words: width 16 takes 2 bytes, width 17 takes 2 x (32 / 16) = 4.
// Only the first width bits carry pixels.
size_t plane_row_bytes(uint32_t width) { return 2 * ((size_t{width} + 15) / 16); }

// One plane row from ByteRun1 packets: a control byte n (signed) below 0 is
// followed by one byte repeated 1 - n times, cut at the end of the row; n of
// 0 or more is followed by n + 1 literal bytes, which must fit the row.
int unpack_plane_row(CodecReader &in, std::span<uint8_t> row)
{
    // n counts the bytes filled so far. Neither branch lets it pass row.size(), so the loop ends
    // exactly at the end of the row, and an empty row reads nothing.
    size_t n = 0;
    while (n < row.size()) {
        uint8_t control;
        if (!in.u8(control))
            return codec_read_error;
        if (control & 0x80) {
            uint8_t v;
            if (!in.u8(v))
                return codec_read_error;
            // Control 0xFE is -2 and gives 3 copies, or 2 when only 2 bytes of the row are left.
            // 0x80 is -128 and gives 129 copies here; it is not a no-op.
            const size_t run = std::min<size_t>(1 - static_cast<int8_t>(control), row.size() - n);
            std::memset(row.data() + n, v, run);
            n += run;
        } else {
            const size_t run = size_t{control} + 1;
            // Tested before the literal bytes are taken, so the memcpy below cannot write past the
            // row. Unlike a repeat run, a literal run that is too long is not cut.
            if (run > row.size() - n)
                return codec_corrupt_file;
            std::span<const uint8_t> literal;
            if (!in.bytes(run, literal))
                return codec_read_error;
            std::memcpy(row.data() + n, literal.data(), run);
            n += run;
        }
    }
    return codec_ok;
}

// Unpacks 8 plane rows for each picture row, then gathers one bit from each plane into a palette
// index. The record must already be allocated at the size given by BMHD.
int read_body(CodecReader &in, uint32_t length, codec_image *image)
{
    std::fill(image->pixels.begin(), image->pixels.end(), 0);
    const size_t start = in.position();
    const size_t plane_bytes = plane_row_bytes(image->width);
    // One picture row, reused for all: plane p starts at p x plane_bytes. unpack_plane_row fills
    // its whole row or fails, so bits of the previous row are never merged.
    std::vector<uint8_t> planes(plane_bytes * kPlanes);
    for (uint32_t r = 0; r < image->height; ++r) {
        for (unsigned p = 0; p < kPlanes; ++p) {
            std::span<uint8_t> plane(planes.data() + p * plane_bytes, plane_bytes);
            if (int s = unpack_plane_row(in, plane); s != codec_ok)
                return s;
        }
        // The file starts with the top row but the record takes the rows in reverse: r = 0 goes to
        // row height - 1, the last one to row 0.
        uint8_t *dst = image->row(image->height - 1 - r);
        for (uint32_t x = 0; x < image->width; ++x) {
            const size_t byte = x / 8;
            // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1. A
            // pixel whose bit is set in planes 0 and 2 alone gets index 1 + 4 = 5.
            const unsigned bit = 7 - x % 8;
            unsigned index = 0;
            for (unsigned p = 0; p < kPlanes; ++p)
                index |= ((planes[p * plane_bytes + byte] >> bit) & 1u) << p;
            dst[x] = static_cast<uint8_t>(index);
        }
    }
    // The chunk length does not limit the reads above; a BODY that uses more or fewer bytes than
    // it declares is only found here.
    return in.position() - start == length ? codec_ok : codec_corrupt_file;
}

}  // namespace

// Walks the chunks in file order and keeps what BMHD says for the CMAP and BODY that follow.
// Failures leave through fail_codec_read, which gets the record to empty and the status to report.
int read_iff_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    set_last_image_error(codec_ok);
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);
    CodecReader in(bytes);
    std::span<const uint8_t> id;
    uint32_t form_length;
    if (!in.bytes(4, id))
        return fail_codec_read(image, codec_read_error);
    if (!is_id(id, "FORM"))
        return fail_codec_read(image, codec_corrupt_file);
    if (!in.u32be(form_length) || !in.bytes(4, id))
        return fail_codec_read(image, codec_read_error);
    if (!is_id(id, "ILBM"))
        return fail_codec_read(image, codec_corrupt_file);

    BitmapHeader bmhd;
    bool allocated = false;
    image->transparent_index = -1;
    // Chunk ids, lengths, data and pad bytes are added to this count. It is 64 bits wide because a
    // 32-bit chunk length added to it could wrap a 32-bit count and keep the loop running.
    uint64_t count = 8;
    while (count < form_length) {
        uint32_t length;
        if (!in.bytes(4, id) || !in.u32be(length))
            return fail_codec_read(image, codec_read_error);
        count += 8;
        if (is_id(id, "BMHD")) {
            std::span<const uint8_t> d;
            if (!in.bytes(length, d))
                return fail_codec_read(image, codec_read_error);
            // A second header after the record was allocated would leave
            // the pixels at the old size.
            if (length < kBitmapHeaderSize || allocated)
                return fail_codec_read(image, codec_corrupt_file);
            bmhd.width = static_cast<uint16_t>((d[0] << 8) | d[1]);
            bmhd.height = static_cast<uint16_t>((d[2] << 8) | d[3]);
            bmhd.planes = d[8];
            bmhd.masking = d[9];
            bmhd.compression = d[10];
            bmhd.transparent_colour = static_cast<uint16_t>((d[12] << 8) | d[13]);
            if (bmhd.planes != kPlanes || bmhd.compression == 0)
                return fail_codec_read(image, codec_unsupported);
            // The size is stored now, but the pixels are allocated only at CMAP, when the number
            // of colours is known too.
            image->width = bmhd.width;
            image->height = bmhd.height;
            image->bits_per_pixel = 8;
        } else if (is_id(id, "CMAP")) {
            std::span<const uint8_t> d;
            if (!in.bytes(length, d))
                return fail_codec_read(image, codec_read_error);
            // A BODY must follow that can hold the picture: every plane row
            // takes at least two bytes per 129.
            const uint64_t least = uint64_t{image->height} * kPlanes * 2 *
                                   ((plane_row_bytes(image->width) + kMaxByteRun - 1) / kMaxByteRun);
            // For 320 x 200 a plane row has 40 bytes and needs one packet, so least is 200 x 8 x 2
            // x 1 = 3200 bytes. A short file with a huge size in its header is thus refused before
            // memory is taken for it.
            if (least > in.remaining())
                return fail_codec_read(image, codec_read_error);
            if (!codec_size_allowed(image->width, image->height, "read_iff_file"))
                return fail_codec_read(image, codec_image_too_large);
            // An incomplete last triple is dropped and colours past 256 are ignored: 100 bytes
            // give 33 entries, 900 give 256.
            const unsigned entries = std::min<uint32_t>(length / 3, kMaxPaletteEntries);
            image->palette_count = static_cast<uint16_t>(entries);
            if (bmhd.masking == 2)
                image->transparent_index = static_cast<int16_t>(bmhd.transparent_colour);
            if (int s = allocate_codec_image(image); s != codec_ok)
                return fail_codec_read(image, s);
            allocated = true;
            for (unsigned k = 0; k < entries; ++k)
                set_palette_entry(image, k, d[3 * k], d[3 * k + 1], d[3 * k + 2]);
        } else if (is_id(id, "BODY")) {
            // Compression is still 0 when no BMHD came first, so such a BODY ends as
            // codec_unsupported before the test for a missing colour map.
            if (bmhd.compression != 1)
                return fail_codec_read(image, codec_unsupported);
            if (!allocated)
                return fail_codec_read(image, codec_corrupt_file);
            if (int s = read_body(in, length, image); s != codec_ok)
                return fail_codec_read(image, s);
        } else {
            // CRNG, CAMG and every chunk this reader has no use for (DPPS,
            // DPI, GRAB, ANNO, AUTH, DEST, ...) are skipped by their length.
            if (!in.skip(length))
                return fail_codec_read(image, codec_read_error);
        }
        count += length;
        // The pad byte is not part of the chunk's length, so it is skipped and counted apart;
        // otherwise the next id would be read one byte early.
        if (length & 1) {
            if (!in.skip(1))
                return fail_codec_read(image, codec_read_error);
            ++count;
        }
    }
    // Without a colour map the record was never allocated: there is no picture.
    if (!allocated)
        return fail_codec_read(image, codec_corrupt_file);
    return codec_ok;
}

int read_iff_file(const char *file_name, codec_image *image)
{
    return read_codec_file_with(file_name, image, read_iff_mem);
}

}  // namespace imagelib
