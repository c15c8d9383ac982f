// Autodesk CEL and FLI/FLC reader (see cel.h).
#include "formats/cel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imagelib {

namespace {

// Decodes one still picture from bytes held in memory into an 8-bit record with a 256-entry
// palette. read_cel_mem picks the path by the magic word, at byte 0 or byte 4, and empties the
// record on failure, so the inner readers just return a code and may leave it half filled. They
// check the header and the size limit before allocating, and allocate before writing palette or
// rows, because allocation drops what the record held. Rows come from the file top first and go
// into the record from its last row upwards.
constexpr uint16_t kCelMagic = 0x9119;
constexpr uint16_t kFliMagic = 0xAF11;
constexpr uint16_t kFlcMagic = 0xAF12;
constexpr size_t kCelHeaderSize = 32;
constexpr size_t kFliHeaderSize = 128;
constexpr size_t kChunkHeaderSize = 16;
constexpr size_t kSubChunkHeaderSize = 6;
constexpr size_t kPaletteEntries = 256;

constexpr uint16_t kFrameChunk = 0xF1FA;

// A plain enum over uint16_t, so the type word read from the file can be compared and switched on
// directly. A type that has no name here ends the read with codec_unsupported.
enum SubChunk : uint16_t {
    kColour256 = 4,
    kDeltaFlc = 7,
    kColour64 = 11,
    kDeltaFli = 12,
    kBlack = 13,
    kByteRun = 15,
    kCopy = 16,
    kPostageStamp = 18,
};

// Sets the fields allocate_codec_image reads, then lets it build zero-filled buffers. The caller's
// rows_aligned and palette_entry_size stay as they are and decide the row stride and the bytes per
// palette entry. A zero side comes back as codec_bad_size.
int allocate_8bit(codec_image *image, uint32_t width, uint32_t height)
{
    image->width = width;
    image->height = height;
    image->bits_per_pixel = 8;
    image->palette_count = kPaletteEntries;
    image->transparent_index = -1;
    return allocate_codec_image(image);
}

int read_cel(std::span<const uint8_t> bytes, codec_image *image)
{
    CodecReader in(bytes);
    uint16_t magic, width, height;
    std::span<const uint8_t> header;
    if (!in.bytes(kCelHeaderSize, header))
        return codec_read_error;
    magic = static_cast<uint16_t>(header[0] | (header[1] << 8));
    width = static_cast<uint16_t>(header[2] | (header[3] << 8));
    height = static_cast<uint16_t>(header[4] | (header[5] << 8));
    if (magic != kCelMagic || header[10] != 8 || header[11] != 0)
        return codec_unsupported;
    // The palette and the rows must be there before the record is allocated.
    if (kPaletteEntries * 3 + uint64_t{width} * height > in.remaining())
        return codec_read_error;
    // Comes after the length check and before the allocation, so an oversized picture is refused
    // without taking memory for it.
    if (!codec_size_allowed(width, height, "read_cel_file"))
        return codec_image_too_large;
    if (int s = allocate_8bit(image, width, height); s != codec_ok)
        return s;
    std::span<const uint8_t> palette;
    // The result needs no test: the length check above already proved that the palette and all
    // rows are present.
    in.bytes(kPaletteEntries * 3, palette);
    // Levels of 0 to 63 become 0 to 252, so full intensity is 252 and not 255.
    for (unsigned k = 0; k < kPaletteEntries; ++k)
        set_palette_entry(image, k, static_cast<uint8_t>(palette[3 * k] * 4),
                          static_cast<uint8_t>(palette[3 * k + 1] * 4), static_cast<uint8_t>(palette[3 * k + 2] * 4));
    for (uint32_t r = 0; r < height; ++r) {
        std::span<const uint8_t> row;
        in.bytes(width, row);
        // With a height of 3, file row 0 goes to record row 2 and file row 2 to record row 0.
        std::memcpy(image->row(height - 1 - r), row.data(), width);
    }
    return codec_ok;
}

// Palette packets: an entry index step, a count (0 means 256) and that many
// R, G, B entries. 64-level values are scaled by 4. The packets must fill the
// sub-chunk exactly.
int read_palette(CodecReader &in, size_t data_size, bool levels64, codec_image *image)
{
    const size_t start = in.position();
    uint16_t packets;
    if (!in.u16le(packets))
        return codec_read_error;
    // The index runs on from packet to packet. A first packet with step 10 and count 2 sets
    // entries 10 and 11 and leaves the index at 12, so a following step of 3 starts at entry 15.
    unsigned index = 0;
    for (unsigned p = 0; p < packets; ++p) {
        uint8_t step, count;
        if (!in.u8(step) || !in.u8(count))
            return codec_read_error;
        index += step;
        const unsigned entries = count == 0 ? 256 : count;
        std::span<const uint8_t> rgb;
        if (!in.bytes(size_t{entries} * 3, rgb))
            return codec_read_error;
        const unsigned scale = levels64 ? 4 : 1;
        for (unsigned e = 0; e < entries; ++e, ++index)
            set_palette_entry(image, index, static_cast<uint8_t>(rgb[3 * e] * scale),
                              static_cast<uint8_t>(rgb[3 * e + 1] * scale),
                              static_cast<uint8_t>(rgb[3 * e + 2] * scale));
        // The reader is bounded by the whole file, not by this sub-chunk, so a packet that runs
        // into the next sub-chunk is caught here.
        if (in.position() - start > data_size)
            return codec_corrupt_file;
    }
    return in.position() - start == data_size ? codec_ok : codec_corrupt_file;
}

// Byte run: each row from the top starts with a packet count byte (ignored);
// a signed count n > 0 repeats the next byte n times, n <= 0 is followed by
// -n literal bytes. Runs that reach past the row are cut at its end. The
// packets must fill the sub-chunk, or leave one pad byte.
int read_byte_run(CodecReader &in, size_t data_size, codec_image *image)
{
    const size_t start = in.position();
    const uint32_t width = image->width;
    for (uint32_t r = 0; r < image->height; ++r) {
        uint8_t *row = image->row(image->height - 1 - r);
        if (!in.skip(1))
            return codec_read_error;
        uint32_t x = 0;
        while (x < width) {
            uint8_t byte;
            if (!in.u8(byte))
                return codec_read_error;
            // The byte is taken as signed: 0x05 repeats the next byte 5 times, 0xFD is -3 and
            // copies 3 literal bytes. A 0 copies nothing and leaves x where it was.
            const int n = static_cast<int8_t>(byte);
            if (n > 0) {
                uint8_t v;
                if (!in.u8(v))
                    return codec_read_error;
                // With 2 pixels left, a run of 5 writes 2 and drops the other 3; nothing carries
                // over into the next row.
                const uint32_t run = std::min<uint32_t>(static_cast<uint32_t>(n), width - x);
                std::memset(row + x, v, run);
                x += run;
            } else {
                std::span<const uint8_t> literal;
                if (!in.bytes(static_cast<size_t>(-n), literal))
                    return codec_read_error;
                const uint32_t run = std::min<uint32_t>(static_cast<uint32_t>(literal.size()), width - x);
                std::memcpy(row + x, literal.data(), run);
                x += run;
            }
            // Tested after each packet, which also ends a series of zero counts: they use up input
            // without advancing x.
            if (in.position() - start > data_size)
                return codec_corrupt_file;
        }
    }
    const size_t used = in.position() - start;
    // If 100 bytes were used, a stated size of 100 or 101 is accepted.
    return (used == data_size || used + 1 == data_size) ? codec_ok : codec_corrupt_file;
}

// Uncompressed rows without padding, so the size must equal width times height, 64000 for 320 x
// 200. Checking it first makes a count of the bytes used unnecessary.
int read_copy(CodecReader &in, size_t data_size, codec_image *image)
{
    if (data_size != uint64_t{image->width} * image->height)
        return codec_corrupt_file;
    for (uint32_t r = 0; r < image->height; ++r) {
        std::span<const uint8_t> row;
        if (!in.bytes(image->width, row))
            return codec_read_error;
        std::memcpy(image->row(image->height - 1 - r), row.data(), image->width);
    }
    return codec_ok;
}

// Walks the chunks until a frame yields a palette, pixels or both. Each step forward is taken from
// the stated size of the chunk or sub-chunk, not from where its decoder stopped, so unread
// remainders and pad bytes are passed over.
int read_fli(std::span<const uint8_t> bytes, codec_image *image)
{
    CodecReader in(bytes);
    std::span<const uint8_t> header;
    if (!in.bytes(kFliHeaderSize, header))
        return codec_read_error;
    const uint16_t magic = static_cast<uint16_t>(header[4] | (header[5] << 8));
    const uint16_t width = static_cast<uint16_t>(header[8] | (header[9] << 8));
    const uint16_t height = static_cast<uint16_t>(header[10] | (header[11] << 8));
    const uint16_t depth = static_cast<uint16_t>(header[12] | (header[13] << 8));
    if ((magic != kFliMagic && magic != kFlcMagic) || depth != 8)
        return codec_unsupported;
    // Allocation would reject a zero side too, but here it happens late; this test stops before
    // any chunk is read.
    if (width == 0 || height == 0)
        return codec_bad_size;
    if (!codec_size_allowed(width, height, "read_cel_file"))
        return codec_image_too_large;
    // The record is allocated by the first sub-chunk that fills it, so a
    // header without frames costs nothing.
    bool allocated = false;
    // Must allocate once only: a second allocation would replace the buffers and lose a palette or
    // pixels already decoded from an earlier sub-chunk.
    auto allocate = [&]() -> int {
        if (allocated)
            return codec_ok;
        allocated = true;
        return allocate_8bit(image, width, height);
    };

    bool have_palette = false, have_pixels = false;
    while (!have_palette && !have_pixels) {
        const size_t chunk_start = in.position();
        uint32_t size;
        uint16_t type, sub_chunks;
        if (!in.u32le(size) || !in.u16le(type) || !in.u16le(sub_chunks) || !in.skip(8))
            return codec_read_error;
        // The size counts the 16 bytes just read. Refusing less guarantees that each skip moves
        // forward, so the loop cannot stay on one chunk.
        if (size < kChunkHeaderSize)
            return codec_corrupt_file;
        if (type != kFrameChunk) {  // prefix chunks (0xF100) and any other kind
            if (!in.seek(chunk_start) || !in.skip(size))
                return codec_read_error;
            continue;
        }
        // Stops as soon as both parts are in. Until then the two may come in either order.
        for (unsigned c = 0; c < sub_chunks && !(have_palette && have_pixels); ++c) {
            const size_t sub_start = in.position();
            uint32_t sub_size;
            uint16_t sub_type;
            if (!in.u32le(sub_size) || !in.u16le(sub_type))
                return codec_read_error;
            if (sub_size < kSubChunkHeaderSize)
                return codec_corrupt_file;
            // Cannot wrap below zero, because sizes under 6 were refused just above.
            const size_t data_size = sub_size - kSubChunkHeaderSize;
            int s = codec_ok;
            // Palette types count as filling too, since their entries are written into the
            // record's palette buffer.
            const bool fills = sub_type == kColour256 || sub_type == kColour64 || sub_type == kBlack ||
                               sub_type == kByteRun || sub_type == kCopy;
            if (fills && (s = allocate()) != codec_ok)
                return s;
            switch (sub_type) {
            case kColour256:
            case kColour64:
                s = read_palette(in, data_size, sub_type == kColour64, image);
                have_palette = true;
                break;
            case kDeltaFlc:
            case kDeltaFli:
            // These are passed over without touching the record or either flag, so a frame made up
            // of them alone sends the loop on to the next chunk.
            case kPostageStamp: break;
            case kBlack:
                std::fill(image->pixels.begin(), image->pixels.end(), 0);
                have_pixels = true;
                break;
            case kByteRun:
                s = read_byte_run(in, data_size, image);
                have_pixels = true;
                break;
            case kCopy:
                s = read_copy(in, data_size, image);
                have_pixels = true;
                break;
            default: return codec_unsupported;
            }
            if (s != codec_ok)
                return s;
            // The next sub-chunk starts where this one's size says.
            if (!in.seek(sub_start) || !in.skip(sub_size))
                return codec_read_error;
        }
        // A frame that gave neither part: the next chunk starts where this
        // one's size says.
        if (!have_palette && !have_pixels && (!in.seek(chunk_start) || !in.skip(size)))
            return codec_read_error;
    }
    // One part may be absent. The buffers start zero-filled, so a palette without pixels gives a
    // picture of index 0 throughout, and pixels without a palette give entries that are all zero.
    return codec_ok;
}

}  // namespace

// Reads just enough to find the magic, then hands the whole span to the chosen reader, which
// parses again from byte 0. Every failure goes through fail_codec_read, so the caller gets an
// emptied record and the stored status equals the returned one.
int read_cel_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    set_last_image_error(codec_ok);
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);
    CodecReader in(bytes);
    uint16_t magic, ignored, fli_magic;
    if (!in.u16le(magic))
        return fail_codec_read(image, codec_read_error);
    int s;
    if (magic == kCelMagic) {
        s = read_cel(bytes, image);
    } else {
        // An FLI or FLC file starts with a 4-byte file size. Its low half was read as the first
        // word; this skips the high half to reach the magic at byte 4.
        if (!in.u16le(ignored) || !in.u16le(fli_magic))
            return fail_codec_read(image, codec_read_error);
        if (fli_magic != kFliMagic && fli_magic != kFlcMagic)
            return fail_codec_read(image, codec_unsupported);
        s = read_fli(bytes, image);
    }
    if (s != codec_ok)
        return fail_codec_read(image, s);
    return codec_ok;
}

int read_cel_file(const char *file_name, codec_image *image)
{
    return read_codec_file_with(file_name, image, read_cel_mem);
}

}  // namespace imagelib
