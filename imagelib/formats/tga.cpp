// TGA reader and writer.
#include "formats/tga.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace imagelib {

namespace {

// Decodes TGA data into a codec_image record and encodes a record as an uncompressed TGA file.
// read_tga takes the header, image id, colour map and pixels from a single CodecReader, so these
// steps must run in file order, each leaving the reader where the next begins. It allocates the
// record only after checking that the remaining bytes could hold the image, and Placement then
// turns the running pixel number into a record address for raw and run-length data alike.
// encode_tga builds the whole file in memory, writing rows from the top down, and write_tga passes
// the result on to disk.
struct TgaHeader {
    uint8_t id_length;
    uint8_t map_type;
    uint8_t image_type;
    uint16_t map_first;
    uint16_t map_length;
    uint8_t map_entry_bits;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;
};

bool read_header(CodecReader &r, TgaHeader &h)
{
    // The origins are read only to move the reader past them.
    uint16_t x_origin, y_origin;
    // The chain stops at the first field that is cut off; on success the reader stands at the
    // image id.
    return r.u8(h.id_length) && r.u8(h.map_type) && r.u8(h.image_type) && r.u16le(h.map_first) &&
           r.u16le(h.map_length) && r.u8(h.map_entry_bits) && r.u16le(x_origin) && r.u16le(y_origin) &&
           r.u16le(h.width) && r.u16le(h.height) && r.u8(h.depth) && r.u8(h.descriptor);
}

// Validates the header; 0 or the refusal code.
int check_header(const TgaHeader &h)
{
    if (h.image_type == 0)
        return codec_unsupported;
    if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
        return codec_unsupported;
    // Clearing the run-length bit folds 9, 10 and 11 onto 1, 2 and 3. Together with the upper
    // limit, only those six types pass: 8 becomes 0, and 4 to 7 stay above 3.
    const int base = h.image_type & ~8;
    if (h.image_type > 11 || base < 1 || base > 3)
        return codec_unsupported;
    if (h.map_length > 256)
        return codec_unsupported;
    // Colour-mapped and gray pixels are 8-bit indices into the record's palette.
    if ((base == 1 || base == 3) && h.depth != 8)
        return codec_unsupported;
    // A colour map we read into the palette must have a known entry size.
    if (base != 2 && h.map_type == 1 && h.map_entry_bits != 15 && h.map_entry_bits != 16 && h.map_entry_bits != 24 &&
        h.map_entry_bits != 32)
        return codec_unsupported;
    return codec_ok;
}

int read_colour_map(CodecReader &r, const TgaHeader &h, codec_image *image)
{
    // Rounds up to whole bytes: 15 and 16 bits take 2, 24 takes 3, 32 takes 4.
    const unsigned file_entry = (h.map_entry_bits + 7) / 8;
    const unsigned entry = image->palette_entry_size;
    for (unsigned i = 0; i < h.map_length; ++i) {
        std::span<const uint8_t> e;
        if (!r.bytes(file_entry, e))
            return codec_read_error;
        // Entries beyond the palette are still read, so that the reader ends up at the pixel data.
        if (i >= image->palette_count)
            continue;
        uint8_t *p = image->palette.data() + size_t{i} * entry;
        // Two-byte entries hold five bits per component, the lowest going to byte 0. Each is
        // scaled by 8, so 31 becomes 248: the word 0x7C00 gives 0, 0, 248.
        if (file_entry == 2) {
            const unsigned w = e[0] | (e[1] << 8);
            p[0] = static_cast<uint8_t>((w & 31) * 8);
            p[1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
            p[2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
        } else {
            // Copies the smaller of the two entry sizes, so neither the file entry nor the palette
            // slot is overrun.
            std::memcpy(p, e.data(), std::min<size_t>(file_entry, entry));
        }
    }
    return codec_ok;
}

// Where the n-th pixel of the file's pixel data goes in the record: rows run
// bottom to top unless descriptor bit 5 says top to bottom, pixels left to
// right unless bit 4 says right to left.
struct Placement {
    codec_image *image;
    bool top_down;
    bool right_to_left;
    // Bytes stored per pixel, which is also the distance between pixels in a record row.
    unsigned keep;

    // n must be below width x height. In a 4 x 3 image, pixel 1 goes to row 0, column 1 by
    // default, to row 2 when top_down is set, and to column 2 when right_to_left is set.
    uint8_t *at(size_t n) const
    {
        const uint32_t width = image->width;
        const uint32_t i = static_cast<uint32_t>(n / width);
        const uint32_t x = static_cast<uint32_t>(n % width);
        uint8_t *row = image->row(top_down ? image->height - 1 - i : i);
        return row + size_t{right_to_left ? width - 1 - x : x} * keep;
    }
};

// The pixel data, raw or run-length, straight into the record: file_bpp
// bytes per pixel in the file, the first `keep` of them stored.
int read_pixels(CodecReader &r, bool rle, unsigned file_bpp, const Placement &place)
{
    const size_t total = size_t{place.image->width} * place.image->height;
    const unsigned keep = place.keep;
    // Raw data is fetched as one block, so a short file fails before any pixel is stored.
    if (!rle) {
        std::span<const uint8_t> data;
        if (!r.bytes(total * file_bpp, data))
            return codec_read_error;
        for (size_t n = 0; n < total; ++n)
            std::memcpy(place.at(n), data.data() + n * file_bpp, keep);
        return codec_ok;
    }
    // n runs over the whole image, not over one row, so a packet may cross from one row into the
    // next.
    size_t n = 0;
    while (n < total) {
        uint8_t h;
        if (!r.u8(h))
            return codec_read_error;
        // Both packet kinds hold 1 to 128 pixels: the header 0x83 repeats one pixel 4 times, 0x03
        // brings 4 literal ones.
        const size_t count = size_t{h & 0x7Fu} + 1;
        // A packet reaching past the end of the image is refused.
        if (count > total - n)
            return codec_corrupt_file;
        std::span<const uint8_t> data;
        if (h & 0x80) {
            if (!r.bytes(file_bpp, data))
                return codec_read_error;
            for (size_t i = 0; i < count; ++i, ++n)
                std::memcpy(place.at(n), data.data(), keep);
        } else {
            if (!r.bytes(count * file_bpp, data))
                return codec_read_error;
            for (size_t i = 0; i < count; ++i, ++n)
                std::memcpy(place.at(n), data.data() + i * file_bpp, keep);
        }
    }
    return codec_ok;
}

int read_tga(std::span<const uint8_t> bytes, codec_image *image)
{
    CodecReader r(bytes);
    TgaHeader h{};
    if (!read_header(r, h))
        return codec_read_error;
    if (int s = check_header(h); s != codec_ok)
        return s;

    // The alpha channel is kept only if the descriptor's alpha bit count has its 8 bit set.
    // Otherwise a 32-bit file becomes a 24-bit record: file_bpp is 4, keep is 3, and the fourth
    // byte of each pixel is dropped.
    const bool keep_alpha = h.depth == 32 && (h.descriptor & 0x08);
    const unsigned file_bpp = (h.depth + 7) / 8;
    // 15-bit pixels take two bytes in the file and are stored as a 16-bit record.
    unsigned bpp = h.depth == 15 ? 16 : h.depth;
    if (h.depth == 32 && !keep_alpha)
        bpp = 24;
    const unsigned keep = bpp / 8;

    if (!r.skip(h.id_length))
        return codec_read_error;
    const int base = h.image_type & ~8;
    // A true-colour image does not use its colour map, but the map lies before the pixels and has
    // to be passed over.
    if (base == 2 && h.map_type == 1) {
        if (!r.skip(size_t{h.map_length} * ((h.map_entry_bits + 7) / 8)))
            return codec_read_error;
    }

    // Refuse sizes the remaining data cannot hold before allocating: a raw
    // image needs all its pixel bytes; a run-length packet of 1 + file_bpp
    // bytes gives at most 128 pixels.
    const uint64_t pixels = uint64_t{h.width} * h.height;
    // For the other types the map is still unread here, so its bytes must not count as pixel data.
    const size_t map_bytes = (base != 2 && h.map_type == 1) ? size_t{h.map_length} * ((h.map_entry_bits + 7) / 8) : 0;
    const uint64_t left = r.remaining() > map_bytes ? r.remaining() - map_bytes : 0;
    if (pixels != 0) {
        if (!(h.image_type & 8) && pixels * file_bpp > left)
            return codec_read_error;
        // With 24-bit pixels and 40 bytes left, at most 40 / 4 * 128 = 1280 pixels are possible.
        // The division comes first because a remainder is too short for another packet.
        if ((h.image_type & 8) && pixels > left / (1 + file_bpp) * 128)
            return codec_read_error;
    }

    if (!codec_size_allowed(h.width, h.height, "read_tga_file"))
        return codec_image_too_large;
    image->width = h.width;
    image->height = h.height;
    image->bits_per_pixel = static_cast<uint8_t>(bpp);
    // Set before the allocation, which sizes the record; read_colour_map later stores no entry at
    // or beyond this count.
    image->palette_count = h.map_type == 1 ? h.map_length : 0;
    if (int s = allocate_codec_image(image); s != codec_ok)
        return s;

    if (base == 1 || base == 3) {
        if (h.map_type == 1) {
            if (int s = read_colour_map(r, h, image); s != codec_ok)
                return s;
        } else {
            // Without a map the palette becomes a gray ramp: 256 entries rise in steps of 1. The
            // division needs a palette_count that is no longer 0 after the allocation.
            const unsigned step = 256 / image->palette_count;
            for (unsigned i = 0; i < image->palette_count; ++i) {
                uint8_t *p = image->palette.data() + size_t{i} * image->palette_entry_size;
                p[0] = p[1] = p[2] = static_cast<uint8_t>(i * step);
            }
        }
    }

    const Placement place{image, (h.descriptor & 0x20) != 0, (h.descriptor & 0x10) != 0, keep};
    return read_pixels(r, (h.image_type & 8) != 0, file_bpp, place);
}

// An entry that reaches past the stored palette bytes makes the answer false, so encode_tga then
// chooses the colour-mapped form.
bool palette_is_gray(const codec_image &image)
{
    for (unsigned i = 0; i < image.palette_count; ++i) {
        const size_t at = size_t{i} * image.palette_entry_size;
        if (at + 3 > image.palette.size())
            return false;
        const uint8_t *p = image.palette.data() + at;
        if (p[0] != p[1] || p[1] != p[2])
            return false;
    }
    return true;
}

// The whole file of a record; path names the file in messages (and, for SGI
// RGB, in the header's name field).
int encode_tga(const char *path, const codec_image &image, std::vector<uint8_t> &file)
{
    const unsigned bpp = image.bits_per_pixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return codec_bad_bits_per_pixel;
    const bool has_palette = bpp <= 8 && !image.palette.empty() && image.palette_entry_size >= 3;
    if (bpp <= 8 && !has_palette)
        return codec_bad_bits_per_pixel;
    const uint64_t needed = uint64_t{image.row_stride} * image.height;
    if (image.pixels.size() < needed || uint64_t{image.row_stride} * 8 < uint64_t{image.width} * bpp)
        return codec_bad_size;
    // The header holds 16-bit sides: a wider image would be cut silently.
    if (!sides_fit_16_bits("write_tga_file", path, image.width, image.height))
        return codec_format_too_small;

    uint8_t header[kTgaHeaderSize] = {};
    bool colour_map = false;
    if (has_palette) {
        // Small palettes keep their map even when gray. Pixels are written as indices, so without
        // the map the second entry of a black and white palette would turn into gray level 1.
        if (image.palette_count > 16 && palette_is_gray(image)) {
            header[2] = 3;
        } else {
            colour_map = true;
            header[1] = 1;
            header[2] = 1;
            // Low byte first: 256 entries are stored as 0, 1.
            header[5] = static_cast<uint8_t>(image.palette_count & 0xFF);
            header[6] = static_cast<uint8_t>(image.palette_count >> 8);
            header[7] = static_cast<uint8_t>(image.palette_entry_size * 8);
        }
    } else {
        header[2] = 2;
    }
    header[12] = static_cast<uint8_t>(image.width & 0xFF);
    header[13] = static_cast<uint8_t>((image.width >> 8) & 0xFF);
    header[14] = static_cast<uint8_t>(image.height & 0xFF);
    header[15] = static_cast<uint8_t>((image.height >> 8) & 0xFF);
    // 1-bit and 4-bit indices are widened to one byte each below, so the file's depth is 8.
    header[16] = static_cast<uint8_t>(bpp < 8 ? 8 : bpp);
    // 0x20 declares rows from top to bottom and must agree with the row loop below. 0x28 adds 8
    // alpha bits, without which read_tga would drop the fourth byte.
    header[17] = bpp == 32 ? 0x28 : 0x20;

    // Rows are written without the record's padding: 10 pixels at 24 bits take 30 bytes, however
    // long the stride is.
    const size_t out_row = bpp <= 8 ? image.width : (size_t{image.width} * bpp + 7) / 8;
    // Limited to the stored palette bytes, so the copy below cannot run past their end; 0 when no
    // map is written.
    const size_t map_bytes =
        colour_map ? std::min(size_t{image.palette_count} * image.palette_entry_size, image.palette.size()) : 0;
    file.clear();
    try {
        // Reserves the exact final size, so the insertions below never have to allocate and need
        // no handler of their own.
        file.reserve(kTgaHeaderSize + map_bytes + out_row * image.height);
    } catch (const std::bad_alloc &) {
        return codec_no_memory;
    } catch (const std::length_error &) {
        return codec_no_memory;
    }
    file.insert(file.end(), header, header + kTgaHeaderSize);
    file.insert(file.end(), image.palette.begin(), image.palette.begin() + map_bytes);
    // Record row 0 is the bottom one, so counting down writes the top row first. The test before
    // the decrement lets the unsigned counter stop after row 0 and skips the loop for height 0.
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t *row = image.row(y);
        if (bpp >= 8) {
            file.insert(file.end(), row, row + out_row);
        } else {
            for (uint32_t x = 0; x < image.width; ++x)
                file.push_back(static_cast<uint8_t>(palette_index(row, bpp, x)));
        }
    }
    return codec_ok;
}

int write_tga(const char *path, const codec_image &image, const char *mode_source)
{
    // Nothing is written to disk unless the whole file could be encoded.
    std::vector<uint8_t> file;
    if (int s = encode_tga(path, image, file); s != codec_ok)
        return s;
    return write_codec_file_bytes("write_tga_file", path, file, mode_source);
}

}  // namespace

int read_tga_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    return run_codec_mem_reader(bytes, image, read_tga);
}

int read_tga_file(const char *file_name, codec_image *image)
{
    // Goes through read_tga_mem, so files and memory blocks are decoded by the same code.
    return read_codec_file_with(file_name, image, read_tga_mem);
}

int encode_tga_mem(const char *name, const codec_image &image, std::vector<uint8_t> &file)
{
    return run_codec_mem_writer(name, image, file, encode_tga);
}

int write_tga_file(const char *path, const codec_image &image, const char *mode_source)
{
    return run_codec_file_writer(path, image, mode_source, write_tga);
}

}  // namespace imagelib
