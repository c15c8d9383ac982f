// SGI RGB reader and writer.
#include "formats/sgi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace imagelib {

namespace {

// Decodes SGI RGB data into a codec_image record and encodes a record as a verbatim SGI file. On
// reading, read_sgi checks the header and the amount of data before it allocates, then spreads the
// file's separate channel planes over the interleaved pixels of the record, with decode_rle_row
// expanding compressed rows. On writing, encode_sgi does the reverse into a byte vector, turning
// palette pixels into one gray or three colour planes. Both directions pair file row i with record
// row i, so neither flips the image. The public functions at the end only hand callbacks to shared
// runners.
struct SgiHeader {
    uint16_t magic;
    uint8_t storage;
    uint8_t bytes_per_channel;
    uint16_t dimension;
    uint16_t xsize;
    uint16_t ysize;
    uint16_t zsize;
    uint32_t colour_map;
};

bool read_header(std::span<const uint8_t> bytes, SgiHeader &h)
{
    // This one size check covers all the reads below, which is why their results are not tested.
    if (bytes.size() < kSgiHeaderSize)
        return false;
    CodecReader r(bytes);
    r.u16be(h.magic);
    r.u8(h.storage);
    r.u8(h.bytes_per_channel);
    r.u16be(h.dimension);
    r.u16be(h.xsize);
    r.u16be(h.ysize);
    r.u16be(h.zsize);
    r.seek(104);
    r.u32be(h.colour_map);
    return true;
}

// Byte of a record pixel that channel j fills.
unsigned channel_byte(unsigned channels, unsigned j)
{
    // Four channels map j = 0, 1, 2 to bytes 2, 1, 0, and alpha stays in byte 3.
    if (channels == 4)
        return j == 3 ? 3 : 2 - j;
    if (channels == 2)  // gray and alpha: only the gray channel is kept
        return 0;
    // Three channels give bytes 2, 1, 0; a single channel gives 0.
    return channels - 1 - j;
}

// Decodes one run-length row into the record row at byte `first`, stepping
// `step` bytes per pixel.
int decode_rle_row(std::span<const uint8_t> row, uint8_t *dst, uint32_t width, unsigned first, unsigned step)
{
    if (row.empty())
        return codec_unsupported;  // no closing 0 byte
    size_t pos = 0;
    uint32_t x = 0;
    // The last byte is held back as the end marker, so no packet may take it as data. A row of
    // just one 0 byte skips the loop and is accepted.
    const size_t last = row.size() - 1;
    while (pos < last) {
        const uint8_t n = row[pos++];
        const unsigned count = n & 0x7F;
        if (count == 0) {
            if (n & 0x80)
                continue;     // an empty literal packet
            // The row may stop before width pixels; the rest of dst then stays as it was.
            return codec_ok;  // an early end of row
        }
        // x never exceeds width, so the subtraction cannot wrap. With width 10 and x at 8, a
        // packet of 3 is refused before it writes anything.
        if (count > width - x)
            return codec_corrupt_file;  // reaches past the record row
        if (n & 0x80) {
            if (count > last - pos)
                return codec_corrupt_file;  // literal bytes past the row's data
            for (unsigned i = 0; i < count; ++i, ++x)
                dst[size_t{x} * step + first] = row[pos++];
        } else {
            // The value to repeat must come before the closing byte.
            if (pos >= last)
                return codec_corrupt_file;
            const uint8_t v = row[pos++];
            for (unsigned i = 0; i < count; ++i, ++x)
                dst[size_t{x} * step + first] = v;
        }
    }
    if (pos != last || row[last] != 0)
        return codec_unsupported;
    return codec_ok;
}

// Once the record is allocated, a failing row returns at once and leaves the rows decoded so far
// in place; nothing is undone here.
int read_sgi(std::span<const uint8_t> bytes, codec_image *image)
{
    SgiHeader h{};
    if (!read_header(bytes, h))
        return codec_read_error;
    if (h.magic != kSgiMagic || h.colour_map != 0 || h.bytes_per_channel != 1 || h.storage > 1)
        return codec_unsupported;

    const uint32_t width = h.xsize;
    // A one-dimensional file is a single row, whatever its y size says.
    const uint32_t height = h.dimension == 1 ? 1 : h.ysize;
    const unsigned channels = h.zsize;
    const unsigned bpp = channels == 2 ? 8 : channels * 8;
    if (channels == 0 || channels > 4)
        return codec_bad_bits_per_pixel;
    if (width == 0 || height == 0)
        return codec_bad_size;

    // Refuse what the data cannot hold before allocating.
    const uint64_t rows = uint64_t{height} * channels;
    // Cannot wrap: read_header has already refused anything shorter than the header.
    const size_t after_header = bytes.size() - kSgiHeaderSize;
    // The product needs 64 bits: 65535 x 65535 x 4 does not fit in 32.
    if (h.storage == 0 && uint64_t{width} * rows > after_header)
        return codec_read_error;
    // Each row of each channel has a 4-byte offset and a 4-byte length, so 100 rows of 3 channels
    // need 2400 table bytes. This check also lets the table reads below go untested.
    if (h.storage == 1 && rows * 8 > after_header)
        return codec_read_error;

    if (!codec_size_allowed(width, height, "read_sgi_file"))
        return codec_image_too_large;
    image->width = width;
    image->height = height;
    image->bits_per_pixel = static_cast<uint8_t>(bpp);
    if (int s = allocate_codec_image(image); s != codec_ok)
        return s;
    const unsigned step = bpp / 8;
    // The alpha plane of a gray and alpha file is never decoded, but it still counts in the tables
    // and in the size checks.
    const unsigned used_channels = channels == 2 ? 1 : channels;

    if (h.storage == 1) {
        CodecReader tables(bytes.subspan(kSgiHeaderSize));
        const size_t n = static_cast<size_t>(rows);
        for (unsigned j = 0; j < used_channels; ++j) {
            for (uint32_t i = 0; i < height; ++i) {
                // Offsets fill the first n table entries and lengths the next n. With height 10
                // and 3 channels, row 4 of channel 1 has index 14: its offset is at table byte 56,
                // its length at (30 + 14) * 4 = 176.
                const size_t index = size_t{j} * height + i;
                uint32_t offset = 0, length = 0;
                tables.seek(index * 4);
                tables.u32be(offset);
                tables.seek((n + index) * 4);
                tables.u32be(length);
                // Offsets count from the start of the file, not from the end of the header.
                // Subtracting after the first test avoids the overflow that offset + length could
                // have.
                if (offset > bytes.size() || length > bytes.size() - offset)
                    return codec_read_error;
                const int s = decode_rle_row(bytes.subspan(offset, length), image->row(i), width,
                                             channel_byte(channels, j), step);
                if (s != codec_ok)
                    return s;
            }
        }
    } else {
        const uint8_t *data = bytes.data() + kSgiHeaderSize;
        const size_t plane = size_t{width} * height;
        for (unsigned j = 0; j < used_channels; ++j) {
            const unsigned at = channel_byte(channels, j);
            for (uint32_t i = 0; i < height; ++i) {
                const uint8_t *src = data + j * plane + size_t{i} * width;
                uint8_t *dst = image->row(i);
                for (uint32_t x = 0; x < width; ++x)
                    dst[size_t{x} * step + at] = src[x];
            }
        }
    }

    // An 8-bit record holds palette indices, so entry k must be gray level k for the stored
    // samples to show as they are.
    if (bpp == 8) {
        for (unsigned k = 0; k < image->palette_count; ++k) {
            uint8_t *p = image->palette.data() + size_t{k} * image->palette_entry_size;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(k);
        }
    }
    return codec_ok;
}

// High byte first: 474 is stored as 1, 218.
void put_u16be(uint8_t *p, unsigned v)
{
    p[0] = static_cast<uint8_t>((v >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// The whole file of a record; path names the file in messages (and, for SGI
// RGB, in the header's name field).
int encode_sgi(const char *path, const codec_image &image, std::vector<uint8_t> &file)
{
    const unsigned bpp = image.bits_per_pixel;
    const bool has_palette = bpp <= 8;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return codec_bad_bits_per_pixel;
    const unsigned entry = image.palette_entry_size;
    // Counts only entries whose bytes are really present: a palette_count of 256 with 4-byte
    // entries but 64 stored bytes gives 16. A zero entry size gives 0 instead of a division by
    // zero.
    const size_t palette_entries = entry ? std::min<size_t>(image.palette_count, image.palette.size() / entry) : 0;
    if (has_palette && (entry < 3 || palette_entries == 0))
        return codec_bad_bits_per_pixel;
    // The stride must hold a full row of pixels: width 10 at 4 bits needs 40 bits, so at least 5
    // bytes.
    if (uint64_t{image.row_stride} * image.height > image.pixels.size() ||
        uint64_t{image.row_stride} * 8 < uint64_t{image.width} * bpp)
        return codec_bad_size;
    // The header holds 16-bit sizes: a larger image would be cut silently.
    if (!sides_fit_16_bits("write_sgi_file", path, image.width, image.height))
        return codec_format_too_small;

    // Stays true only if every usable entry has three equal components; the loop stops at the
    // first coloured one. Records without a palette start and stay false.
    bool gray = has_palette;
    for (size_t i = 0; gray && i < palette_entries; ++i) {
        const uint8_t *p = image.palette.data() + i * entry;
        gray = p[0] == p[1] && p[1] == p[2];
    }
    const unsigned channels = has_palette ? (gray ? 1 : 3) : bpp / 8;

    const size_t plane = size_t{image.width} * image.height;
    file.clear();
    try {
        // The zero fill matters later: unset header fields, the end of the name and pixels with an
        // index outside the palette all rely on it.
        file.assign(kSgiHeaderSize + plane * channels, 0);
    } catch (const std::bad_alloc &) {
        return codec_no_memory;
    } catch (const std::length_error &) {
        return codec_no_memory;
    }
    uint8_t *h = file.data();
    put_u16be(h, kSgiMagic);
    h[2] = 0;
    h[3] = 1;
    // One plane makes a two-dimensional image, several planes a three-dimensional one.
    put_u16be(h + 4, gray ? 2 : 3);
    put_u16be(h + 6, image.width & 0xFFFF);
    put_u16be(h + 8, image.height & 0xFFFF);
    put_u16be(h + 10, gray ? 1 : (bpp == 32 ? 4 : 3));
    h[19] = 255;  // maximum pixel value
    // At most 79 bytes are copied into the 80-byte field, so a zero always ends the name.
    const size_t name_length = std::min<size_t>(std::strlen(path), 79);
    std::memcpy(h + 24, path, name_length);

    uint8_t *out = file.data() + kSgiHeaderSize;
    for (uint32_t i = 0; i < image.height; ++i) {
        const uint8_t *row = image.row(i);
        for (uint32_t x = 0; x < image.width; ++x) {
            // The same position is used in each plane; the planes lie `plane` bytes apart.
            const size_t at = size_t{i} * image.width + x;
            if (!has_palette) {
                const uint8_t *p = row + size_t{x} * (bpp / 8);
                out[at] = p[2];
                out[plane + at] = p[1];
                out[2 * plane + at] = p[0];
                if (channels == 4)
                    out[3 * plane + at] = p[3];
                continue;
            }
            const unsigned index = palette_index(row, bpp, x);
            if (index >= palette_entries)
                continue;  // black
            const uint8_t *p = image.palette.data() + size_t{index} * entry;
            out[at] = p[2];
            if (!gray) {
                out[plane + at] = p[1];
                out[2 * plane + at] = p[0];
            }
        }
    }
    return codec_ok;
}

int write_sgi(const char *path, const codec_image &image, const char *mode_source)
{
    // The file is encoded completely first, so a refused record never reaches the disk.
    std::vector<uint8_t> file;
    if (int s = encode_sgi(path, image, file); s != codec_ok)
        return s;
    return write_codec_file_bytes("write_sgi_file", path, file, mode_source);
}

}  // namespace

int read_sgi_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    return run_codec_mem_reader(bytes, image, read_sgi);
}

int read_sgi_file(const char *file_name, codec_image *image)
{
    return read_codec_file_with(file_name, image, read_sgi_mem);
}

int encode_sgi_mem(const char *name, const codec_image &image, std::vector<uint8_t> &file)
{
    return run_codec_mem_writer(name, image, file, encode_sgi);
}

int write_sgi_file(const char *path, const codec_image &image, const char *mode_source)
{
    return run_codec_file_writer(path, image, mode_source, write_sgi);
}

}  // namespace imagelib
