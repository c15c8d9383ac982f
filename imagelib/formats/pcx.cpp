// ZSoft PCX reader (see pcx.h for the layouts).
#include "formats/pcx.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imagelib {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteTail = 769;  // marker 12 + 256 * R, G, B
constexpr uint8_t kPaletteMarker = 12;
// Used only to bound how much the input could expand to; decode_line takes its count from the mask
// 0x3F.
constexpr unsigned kMaxRun = 63;  // a run byte counts at most 0x3F repeats

// Chosen from the plane count and bits per plane, and decides how each decoded line is rearranged
// into a record row.
enum class Layout { packed, rgb_planes, bit_planes };

// There is no bounds check here, so callers must have checked the size first; read_pcx_mem does so
// against kHeaderSize before its first call.
uint16_t le16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

// Produces one scan line of line.size() bytes. Encoding 1: a byte with both
// top bits set repeats the next byte (c & 0x3F) times, any other byte stands
// for itself; a run that reaches past the line is cut at its end.
bool decode_line(CodecReader &in, bool rle, std::span<uint8_t> line)
{
    if (!rle) {
        std::span<const uint8_t> raw;
        if (!in.bytes(line.size(), raw))
            return false;
        std::copy(raw.begin(), raw.end(), line.begin());
        return true;
    }
    // Every pass consumes input but need not advance n: a run byte of 0xC0 has count 0 and stores
    // nothing. Bad data therefore ends the loop through a failed read.
    size_t n = 0;
    while (n < line.size()) {
        uint8_t c;
        if (!in.u8(c))
            return false;
        // For example, C5 20 gives five bytes of 20. A literal of C0 or more can only be coded as
        // a run, so F0 is stored as C1 F0.
        if ((c & 0xC0) != 0xC0) {
            line[n++] = c;
            continue;
        }
        uint8_t v;
        if (!in.u8(v))
            return false;
        // Repeats cut off here are dropped, not carried into the next line, so each call starts on
        // a fresh control byte.
        const size_t count = std::min<size_t>(c & 0x3F, line.size() - n);
        std::memset(line.data() + n, v, count);
        n += count;
    }
    return true;
}

}  // namespace

// Header checks and the estimate of decodable data all come before allocation, so a short file
// claiming a huge picture is refused without taking the memory.
int read_pcx_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    set_last_image_error(codec_ok);
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);
    if (bytes.size() < kHeaderSize)
        return fail_codec_read(image, codec_read_error);
    if (bytes[0] != 10)
        return fail_codec_read(image, codec_unsupported);

    const uint8_t version = bytes[1];
    const uint8_t encoding = bytes[2];
    const uint8_t bits = bytes[3];
    const uint16_t x_min = le16(bytes, 4), y_min = le16(bytes, 6);
    const uint16_t x_max = le16(bytes, 8), y_max = le16(bytes, 10);
    const uint8_t planes = bytes[65];
    const uint16_t bytes_per_line = le16(bytes, 66);
    const uint16_t palette_info = le16(bytes, 68);

    if (encoding > 1)
        return fail_codec_read(image, codec_unsupported);
    Layout layout;
    unsigned record_bits;
    if (planes == 1) {
        layout = Layout::packed;
        record_bits = bits;
    } else if (planes == 3 && bits == 8) {
        layout = Layout::rgb_planes;
        record_bits = 24;
    } else if (planes >= 2 && planes <= 4 && bits == 1) {
        layout = Layout::bit_planes;
        record_bits = 4;
    } else {
        return fail_codec_read(image, codec_unsupported);
    }
    // Keeps the unsigned subtractions below from wrapping.
    if (x_max < x_min || y_max < y_min)
        return fail_codec_read(image, codec_bad_size);

    // Both corners are inclusive, so 0 to 639 is 640 pixels. The 32-bit type is needed because 0
    // to 65535 gives 65536.
    const uint32_t width = uint32_t{x_max} - x_min + 1;
    const uint32_t height = uint32_t{y_max} - y_min + 1;
    // Each plane's scan line must hold a row of the picture.
    if (uint64_t{bytes_per_line} * 8 < uint64_t{width} * bits)
        return fail_codec_read(image, codec_corrupt_file);

    const bool palette_at_end = layout == Layout::packed && bits == 8 && version == 5;
    if (palette_at_end) {
        if (bytes.size() < kHeaderSize + kPaletteTail)
            return fail_codec_read(image, codec_read_error);
        if (bytes[bytes.size() - kPaletteTail] != kPaletteMarker)
            return fail_codec_read(image, codec_unsupported);
    }

    // The scan lines must fit the data before the record is allocated: a run
    // pair yields at most 63 bytes.
    const uint64_t line_bytes = uint64_t{planes} * bytes_per_line;
    const uint64_t decoded = line_bytes * height;
    const uint64_t available = bytes.size() - kHeaderSize;
    // This is a coarse upper bound: it allows 63 bytes for each input byte, although a run takes
    // two. Passing it does not prove the data suffices, so decode_line still checks each read.
    if (decoded > (encoding == 1 ? available * kMaxRun : available))
        return fail_codec_read(image, codec_read_error);

    if (!codec_size_allowed(width, height, "read_pcx_file"))
        return fail_codec_read(image, codec_image_too_large);
    image->width = width;
    image->height = height;
    image->bits_per_pixel = static_cast<uint8_t>(record_bits);
    image->palette_count = 0;
    if (int s = allocate_codec_image(image); s != codec_ok)
        return fail_codec_read(image, s);

    if (palette_at_end) {
        // The + 1 steps over the marker byte to the first red value.
        const uint8_t *p = bytes.data() + bytes.size() - kPaletteTail + 1;
        for (unsigned k = 0; k < 256; ++k, p += 3)
            set_palette_entry(image, k, p[0], p[1], p[2]);
    } else if (record_bits <= 7) {
        if (record_bits == 1 && palette_info == 0) {
            set_palette_entry(image, 0, 0, 0, 0);
            set_palette_entry(image, 1, 255, 255, 255);
        } else {
            // The header palette has room for 16 triples, at offsets 16 to 63, so larger counts
            // must not be read from it.
            const unsigned count = std::min<unsigned>(image->palette_count, 16);
            for (unsigned k = 0; k < count; ++k)
                set_palette_entry(image, k, bytes[16 + 3 * k], bytes[17 + 3 * k], bytes[18 + 3 * k]);
        }
    }

    CodecReader in(bytes);
    in.seek(kHeaderSize);
    std::vector<uint8_t> line(static_cast<size_t>(line_bytes));
    const size_t row_bytes = (size_t{width} * record_bits + 7) / 8;
    for (uint32_t j = 0; j < height; ++j) {
        if (!decode_line(in, encoding == 1, line))
            return fail_codec_read(image, codec_read_error);
        uint8_t *row = image->row(height - 1 - j);
        switch (layout) {
        // Copies only the bytes that hold pixels, leaving out any padding at the end of the file's
        // line.
        case Layout::packed: std::memcpy(row, line.data(), std::min<size_t>(row_bytes, bytes_per_line)); break;
        case Layout::rgb_planes: {
            // One decoded line holds the three planes end to end, each bytes_per_line long
            // including padding, so the offsets use that and not width.
            const uint8_t *r = line.data();
            const uint8_t *g = r + bytes_per_line;
            const uint8_t *b = g + bytes_per_line;
            for (uint32_t x = 0; x < width; ++x) {
                // The record stores blue first, then green, then red.
                row[3 * x + 0] = b[x];
                row[3 * x + 1] = g[x];
                row[3 * x + 2] = r[x];
            }
            break;
        }
        case Layout::bit_planes:
            for (uint32_t x = 0; x < width; ++x) {
                unsigned index = 0;
                for (unsigned p = 0; p < planes; ++p) {
                    // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1 in each
                    // plane. Set in planes 0 and 2 only, it gives index 5.
                    const uint8_t byte = line[size_t{p} * bytes_per_line + x / 8];
                    index |= ((byte >> (7 - x % 8)) & 1u) << p;
                }
                // Even pixels take the high nibble, odd ones the low. Since nibbles are ORed in,
                // the row must be zero beforehand.
                row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
            }
            break;
        }
    }
    return codec_ok;
}

int read_pcx_file(const char *file_name, codec_image *image)
{
    return read_codec_file_with(file_name, image, read_pcx_mem);
}

}  // namespace imagelib
