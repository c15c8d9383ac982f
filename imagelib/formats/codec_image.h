// The image record shared by the TGA, SGI RGB, PCX, GIF, PSD, IFF ILBM and
// CEL/FLI readers and the TGA and SGI RGB writers, its operations, the status
// codes of this layer and the reader dispatch by extension.
//
// Record layout:
//   - row 0 of `pixels` is the BOTTOM row of the picture, the last row the top;
//   - 24-bit pixels are B, G, R; 32-bit pixels B, G, R, A; 16-bit pixels are
//     little-endian words, blue in bits 0-4, green 5-9, red 10-14; 8-bit
//     pixels are palette indices; 4- and 1-bit pixels are packed indices, the
//     leftmost pixel in the most significant bits;
//   - palette entries are B, G, R plus one reserved byte when the entry size
//     is 4;
//   - row_stride = ceil(width * bits_per_pixel / 8), rounded up to a multiple
//     of 4 when rows_aligned is non-zero (then palette entries are 4 bytes).
//
// Status codes: 0 is success, every other value a failure (codec_status).
// Every operation stores its status as the last image error
// (state().last_image_error, read back with get_last_image_error()).
//
// Reader convention: a reader takes a file name and a caller-provided record,
// sets the last image error to 0, fills the record (width, height,
// bits_per_pixel and palette_count, then allocate_codec_image, so the caller's
// rows_aligned decides the padding) and returns 0. On failure it empties the
// record (free_codec_image), stores the code as the last image error and
// returns it. Writers write their file through a temporary file renamed over
// it (safe_output.h), follow the same convention and never change the record.
// This layer writes a diagnostic line only when a picture exceeds the image
// size limit, when a writer refuses a picture its format cannot hold, and
// when a file cannot be written (naming the file and the reason).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace imagelib {

enum codec_status : int {
    codec_ok = 0,                  // "No Error"
    codec_corrupted_file = 1,      // "Corrupted file or invalid file format" (GIF library)
    codec_bad_bits_per_pixel = 2,  // "Invalid bits per pixel for this file format"
    codec_no_memory = 3,           // "Memory allocation error"
    codec_bad_size = 4,            // "Invalid requested image size"
    codec_cannot_open = 7,         // "Unable to open file"
    codec_unsupported = 8,         // "Unsupported file format option"
    codec_no_record = 9,           // (no text) reader called without a record
    codec_unknown_extension = 10,  // "Unsupported file extension"
    codec_read_error = 11,         // "Error reading file"
    codec_write_error = 12,        // "Error writing to the output file"
    codec_corrupt_file = 16,       // "Corrupt File"
    codec_image_too_large = 17,    // "Image exceeds the image size limit"
    codec_format_too_small = 18,   // "Image too large for this file format"
};

// The largest pixel or palette buffer a record may hold (bytes). Larger
// requests fail with codec_no_memory instead of reaching the allocator.
inline constexpr uint64_t kMaxCodecBufferBytes = uint64_t{1} << 31;

struct codec_image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bits_per_pixel = 0;      // 1, 4, 8, 16, 24 or 32
    std::vector<uint8_t> pixels;     // height rows of row_stride bytes
    uint16_t palette_count = 0;      // 0 above 8 bits per pixel
    uint8_t palette_entry_size = 0;  // 3 or 4 (0 without palette)
    std::vector<uint8_t> palette;    // palette_count entries
    uint32_t row_stride = 0;
    int32_t rows_aligned = 0;
    int16_t transparent_index = -1;  // -1: none

    uint8_t *row(uint32_t y) { return pixels.data() + size_t{y} * row_stride; }
    const uint8_t *row(uint32_t y) const { return pixels.data() + size_t{y} * row_stride; }
};

// The last image error of this layer.
void set_last_image_error(int code);
int last_image_error();
// The text of a status code ("" for codes without a text).
const char *image_error_text(int code);

// Empties the record: sizes 0, no buffers, transparent_index -1.
void init_codec_image(codec_image *image);
// Releases the buffers and empties the record as init_codec_image does.
void free_codec_image(codec_image *image);
// Allocates zero-filled pixels (and a palette up to 8 bits per pixel) from
// width, height, bits_per_pixel, palette_count and rows_aligned: 0, 2, 3 or 4.
int allocate_codec_image(codec_image *image);
// Fills dest with a 24-bit copy of source (32-bit when source has a
// transparent index or is itself 32-bit). Indices at or beyond the palette
// give black. 0, 2, 3 or 4; on failure dest is empty.
int expand_to_rgb_image(codec_image *dest, const codec_image &source);
// Deep copy (transparent_index of dest stays -1). 0, 2 or 3.
int copy_codec_image(codec_image *dest, const codec_image &source);
// In-place 16-bit 5-5-5 to 24-bit conversion. 0, 2 or 3.
int convert_16_to_24(codec_image *image);
// Repacks an 8-bit record with at most 16 palette entries into 4 bits per
// pixel (more than 2 entries) or 1 bit per pixel. 0 or 3.
int compress_codec_image(codec_image *image);

// Reads the file by its extension key: TGA, CEL, RGB, GIF, PSD, IFF, PCX.
// 8 for a name without ".", 10 (record untouched) for TIF, JP2, JPC, PNG,
// JPG, BMP and any other key; else the reader's status.
int read_codec_image_file(const char *file_name, codec_image *image);

// Readers (file name, record) and the in-memory cores of ours.
int read_tga_file(const char *file_name, codec_image *image);
int read_tga_mem(std::span<const uint8_t> bytes, codec_image *image);
int read_sgi_file(const char *file_name, codec_image *image);
int read_sgi_mem(std::span<const uint8_t> bytes, codec_image *image);
int read_pcx_file(const char *file_name, codec_image *image);
int read_gif_file(const char *file_name, codec_image *image);
int read_psd_file(const char *file_name, codec_image *image);
int read_iff_file(const char *file_name, codec_image *image);
int read_cel_file(const char *file_name, codec_image *image);

// Writers: 0, 7 (cannot create), 12 (not written completely), 2, 3, 4 or 18
// (a side above 65535, which the format's 16-bit sizes cannot hold; nothing
// is written). mode_source (may be null) is the file whose permission bits a
// new file takes.
int write_tga_file(const char *path, const codec_image &image, const char *mode_source = nullptr);
int write_sgi_file(const char *path, const codec_image &image, const char *mode_source = nullptr);
// The writers' bytes in memory, with the same statuses (name stands for the
// path in messages and in the SGI RGB header's name field).
int encode_tga_mem(const char *name, const codec_image &image, std::vector<uint8_t> &file);
int encode_sgi_mem(const char *name, const codec_image &image, std::vector<uint8_t> &file);

// Helpers for readers and writers.
// The palette index of pixel x of a 1-, 4- or 8-bit row (leftmost pixel in
// the high bits).
inline unsigned palette_index(const uint8_t *row, unsigned bits_per_pixel, uint32_t x)
{
    if (bits_per_pixel == 8)
        return row[x];
    if (bits_per_pixel == 4)
        return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
    return (row[x / 8] >> (7 - (x & 7))) & 1;
}
// Stores palette entry k as B, G, R; indices beyond palette_count are ignored.
inline void set_palette_entry(codec_image *image, unsigned k, uint8_t r, uint8_t g, uint8_t b)
{
    if (k >= image->palette_count)
        return;
    uint8_t *e = image->palette.data() + size_t{k} * image->palette_entry_size;
    e[0] = b;
    e[1] = g;
    e[2] = r;
}
// The whole file: 0, 7 (cannot open), 11 (read failed or 2 GiB and more),
// 3 (no memory).
int read_codec_file_bytes(const char *path, std::vector<uint8_t> &bytes);
// Writes the bytes through a temporary file renamed over path: 0, 7 (cannot
// be created) or 12 (not written completely); on failure one diagnostic line
// "ERROR : function : path : reason" and path is left as it was.
int write_codec_file_bytes(const char *function, const char *path, std::span<const uint8_t> bytes,
                           const char *mode_source);
// True when width and height fit a format's 16-bit size fields; otherwise
// writes a diagnostic line for `function` and returns false.
bool sides_fit_16_bits(const char *function, const char *path, uint64_t width, uint64_t height);
// True when width x height may be decoded (image_limit.h); the reader then
// returns codec_image_too_large otherwise.
bool codec_size_allowed(uint64_t width, uint64_t height, const char *function);
// The end of a failed read: empties the record, stores and returns code.
int fail_codec_read(codec_image *image, int code);

// A reader's in-memory core and a writer's core, run by the helpers below.
using codec_mem_reader = int (*)(std::span<const uint8_t> bytes, codec_image *image);
using codec_file_writer = int (*)(const char *path, const codec_image &image, const char *mode_source);
// Reads the whole file, then hands its bytes to read_mem (a reader that keeps
// the reader convention itself). A missing record gives 9, a file that cannot
// be read its read_codec_file_bytes status.
int read_codec_file_with(const char *file_name, codec_image *image, codec_mem_reader read_mem);
// Runs a reader core that returns a status without emptying the record:
// 9 without a record; out of memory gives 3; a failure empties the record.
int run_codec_mem_reader(std::span<const uint8_t> bytes, codec_image *image, codec_mem_reader core);
// Runs a writer core, out of memory giving 3, and stores its status.
int run_codec_file_writer(const char *path, const codec_image &image, const char *mode_source, codec_file_writer core);
// The same for a core that gives the file's bytes in memory.
using codec_mem_writer = int (*)(const char *name, const codec_image &image, std::vector<uint8_t> &file);
int run_codec_mem_writer(const char *name, const codec_image &image, std::vector<uint8_t> &file, codec_mem_writer core);

// A bounded little/big-endian reader over a byte span. Each read returns
// false (and reads nothing) when fewer bytes are left than asked.
class CodecReader {
public:
    explicit CodecReader(std::span<const uint8_t> data) : data_(data) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool seek(size_t position)
    {
        if (position > data_.size())
            return false;
        pos_ = position;
        return true;
    }
    bool skip(size_t count)
    {
        if (count > remaining())
            return false;
        pos_ += count;
        return true;
    }
    bool u8(uint8_t &v)
    {
        if (remaining() < 1)
            return false;
        v = data_[pos_++];
        return true;
    }
    bool u16le(uint16_t &v)
    {
        if (remaining() < 2)
            return false;
        v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool u16be(uint16_t &v)
    {
        if (remaining() < 2)
            return false;
        v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool u32le(uint32_t &v)
    {
        if (remaining() < 4)
            return false;
        v = uint32_t{data_[pos_]} | (uint32_t{data_[pos_ + 1]} << 8) | (uint32_t{data_[pos_ + 2]} << 16) |
            (uint32_t{data_[pos_ + 3]} << 24);
        pos_ += 4;
        return true;
    }
    bool u32be(uint32_t &v)
    {
        if (remaining() < 4)
            return false;
        v = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) | (uint32_t{data_[pos_ + 2]} << 8) |
            uint32_t{data_[pos_ + 3]};
        pos_ += 4;
        return true;
    }
    // count bytes as a view into the data, or an empty span when short.
    bool bytes(size_t count, std::span<const uint8_t> &out)
    {
        if (count > remaining())
            return false;
        out = data_.subspan(pos_, count);
        pos_ += count;
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

}  // namespace imagelib
