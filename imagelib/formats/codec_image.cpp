// The codec image record: allocation, copies, expansion to 24 bits, the status
// texts and the reader dispatch by extension key.
#include "formats/codec_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "diag.h"
#include "image_limit.h"
#include "routes.h"
#include "safe_output.h"
#include "state.h"

namespace imagelib {

namespace {

// Texts indexed by status code; codes without a text map to "".
constexpr const char *kErrorTexts[] = {
    "No Error",                                     // 0
    "Corrupted file or invalid file format",        // 1
    "Invalid bits per pixel for this file format",  // 2
    "Memory allocation error",                      // 3
    "Invalid requested image size",                 // 4
    "",                                             // 5
    "",                                             // 6
    "Unable to open file",                          // 7
    "Unsupported file format option",               // 8
    "",                                             // 9
    "Unsupported file extension",                   // 10
    "Error reading file",                           // 11
    "Error writing to the output file",             // 12
    "",                                             // 13
    "",                                             // 14
    "",                                             // 15
    "Corrupt File",                                 // 16
    "Image exceeds the image size limit",           // 17
    "Image too large for this file format",         // 18
};

// The depths allocate_codec_image accepts. Up to 8 bits a pixel is an index into the palette;
// above that the record has no palette.
bool valid_bits_per_pixel(unsigned bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// ceil(width * bpp / 8), rounded up to 4 when aligned; 64-bit, no overflow for
// 32-bit widths.
uint64_t stride_for(uint64_t width, unsigned bpp, bool aligned)
{
    // At 24 bits a width of 5 takes 15 bytes, or 16 when aligned; at 1 bit a width of 10 takes 2
    // bytes, or 4 when aligned.
    uint64_t stride = (width * bpp + 7) / 8;
    if (aligned)
        stride = (stride + 3) & ~uint64_t{3};
    return stride;
}

// Lets a function set the stored status and return the same code in one statement, so the two
// agree.
int store(int code)
{
    set_last_image_error(code);
    return code;
}

// A zero-filled buffer of count bytes: false when it cannot be had.
bool allocate_zeroed(std::vector<uint8_t> &buffer, uint64_t count)
{
    // Compared in 64 bits before the cast to size_t, which could cut a larger count down to a
    // small one where size_t has 32 bits.
    if (count > kMaxCodecBufferBytes)
        return false;
    try {
        // The new buffer is complete before the swap, so a failed allocation leaves the old
        // contents in place. After the swap the temporary releases the old storage.
        std::vector<uint8_t>(static_cast<size_t>(count), 0).swap(buffer);
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    return true;
}

}  // namespace

void set_last_image_error(int code) { state().last_image_error = code; }
int last_image_error() { return state().last_image_error; }

// Returns a text for any code, never null: codes below 0 or past the table give the same "" as
// codes without a text.
const char *image_error_text(int code)
{
    if (code < 0 || code >= static_cast<int>(std::size(kErrorTexts)))
        return "";
    return kErrorTexts[code];
}

// Swapping with an empty vector gives the memory back, which clear() would not promise.
// rows_aligned is reset too, so a caller who wants aligned rows must set it after this call. The
// transparent index becomes -1 because 0 is a valid palette index.
void init_codec_image(codec_image *image)
{
    image->width = 0;
    image->height = 0;
    image->bits_per_pixel = 0;
    std::vector<uint8_t>().swap(image->pixels);
    image->palette_count = 0;
    image->palette_entry_size = 0;
    std::vector<uint8_t>().swap(image->palette);
    image->row_stride = 0;
    image->rows_aligned = 0;
    image->transparent_index = -1;
}

// Leaves a valid empty record, so it may be called twice and the record can be used again.
void free_codec_image(codec_image *image) { init_codec_image(image); }

// Takes width, height, depth, rows_aligned and the palette fields from the record and builds
// zero-filled buffers to match. Old contents are not kept. On failure the size and depth fields
// stay as the caller set them, so callers that must hand back an empty record free it themselves.
int allocate_codec_image(codec_image *image)
{
    set_last_image_error(codec_ok);
    if (uint64_t{image->width} * image->height == 0)
        return store(codec_bad_size);
    if (!valid_bits_per_pixel(image->bits_per_pixel))
        return store(codec_bad_bits_per_pixel);
    // The old buffers go before the new ones are requested, so both sets are never held at once.
    std::vector<uint8_t>().swap(image->pixels);
    std::vector<uint8_t>().swap(image->palette);

    if (image->bits_per_pixel > 8) {
        image->palette_entry_size = 0;
        image->palette_count = 0;
    } else {
        // Entries take 4 bytes when rows are aligned or the record already asked for more than 3,
        // else 3.
        image->palette_entry_size = (image->rows_aligned > 0 || image->palette_entry_size > 3) ? 4 : 3;
        // A count of 0 asks for the full palette: 2, 16 or 256 entries for 1, 4 or 8 bits. A count
        // set by the caller is kept.
        if (image->palette_count == 0)
            image->palette_count = static_cast<uint16_t>(1u << image->bits_per_pixel);
        if (!allocate_zeroed(image->palette, uint64_t{image->palette_count} * image->palette_entry_size))
            return store(codec_no_memory);
    }

    const uint64_t stride = stride_for(image->width, image->bits_per_pixel, image->rows_aligned != 0);
    const uint64_t total = stride * image->height;
    if (total == 0)
        return store(codec_bad_size);
    // row_stride is stored through a 32-bit cast below, so a wider stride has to be refused here
    // or it would be cut.
    if (stride > UINT32_MAX || !allocate_zeroed(image->pixels, total)) {
        // Drops the palette allocated above, so a failed call leaves neither buffer behind.
        std::vector<uint8_t>().swap(image->palette);
        return store(codec_no_memory);
    }
    image->row_stride = static_cast<uint32_t>(stride);
    return codec_ok;
}

// Copies the layout fields, lets allocate_codec_image size the buffers, then copies the bytes. The
// two records must be different ones: dest is emptied first, and that would empty the source as
// well.
int copy_codec_image(codec_image *dest, const codec_image &source)
{
    set_last_image_error(codec_ok);
    free_codec_image(dest);
    dest->width = source.width;
    dest->height = source.height;
    dest->bits_per_pixel = source.bits_per_pixel;
    dest->palette_count = source.palette_count;
    dest->palette_entry_size = source.palette_entry_size;
    dest->rows_aligned = source.rows_aligned;
    // Copying an empty record succeeds and gives an empty one; allocate_codec_image would report
    // codec_bad_size for it.
    if (source.width == 0 || source.height == 0) {
        free_codec_image(dest);
        return codec_ok;
    }
    if (int s = allocate_codec_image(dest); s != codec_ok) {
        free_codec_image(dest);
        return store(s);
    }
    // Both records follow the same layout rules, so the strides agree; copy
    // no more than either holds.
    const size_t pixel_bytes = std::min(dest->pixels.size(), source.pixels.size());
    std::memcpy(dest->pixels.data(), source.pixels.data(), pixel_bytes);
    if (source.palette_count != 0) {
        const size_t palette_bytes = std::min(dest->palette.size(), source.palette.size());
        std::memcpy(dest->palette.data(), source.palette.data(), palette_bytes);
    }
    return codec_ok;
}

// Widens 5-5-5 pixels to 3 bytes in a new buffer, lowest bits first. The record changes only after
// the last row is done, so on failure it still holds its 16-bit picture.
int convert_16_to_24(codec_image *image)
{
    set_last_image_error(codec_ok);
    if (image->bits_per_pixel != 16)
        return store(codec_bad_bits_per_pixel);
    const uint64_t stride = stride_for(image->width, 24, image->rows_aligned != 0);
    std::vector<uint8_t> out;
    if (stride > UINT32_MAX || !allocate_zeroed(out, stride * image->height))
        return store(codec_no_memory);
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t *src = image->row(y);
        uint8_t *dst = out.data() + size_t{y} * stride;
        for (uint32_t x = 0; x < image->width; ++x) {
            const unsigned w = src[2 * x] | (src[2 * x + 1] << 8);
            // Each 5-bit level is multiplied by 8, giving 0 to 248, and bit 15 is ignored. For w =
            // 0x7C1F the low five bits are 31, the middle 0 and the high 31, so the bytes are 248,
            // 0, 248.
            dst[3 * x + 0] = static_cast<uint8_t>((w * 8) & 0xFF);
            dst[3 * x + 1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
            dst[3 * x + 2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
        }
    }
    image->pixels.swap(out);
    image->row_stride = static_cast<uint32_t>(stride);
    image->bits_per_pixel = 24;
    return codec_ok;
}

// Indexed pictures become 24 bits, or 32 when the source has a transparent index. 16-bit pictures
// become 24, while 24 and 32 bits are copied at their own depth. dest must not be the source
// record, because it is emptied before the source is read, and it is empty again after a failure.
int expand_to_rgb_image(codec_image *dest, const codec_image &source)
{
    set_last_image_error(codec_ok);
    if (source.width == 0 || source.height == 0) {
        free_codec_image(dest);
        return store(codec_bad_size);
    }
    free_codec_image(dest);
    const unsigned bpp = source.bits_per_pixel;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        const bool alpha = source.transparent_index >= 0;
        dest->width = source.width;
        dest->height = source.height;
        dest->rows_aligned = source.rows_aligned;
        dest->bits_per_pixel = alpha ? 32 : 24;
        if (int s = allocate_codec_image(dest); s != codec_ok) {
            free_codec_image(dest);
            return store(s);
        }
        const unsigned out_bytes = alpha ? 4 : 3;
        const unsigned entry = source.palette_entry_size;
        // Trusts the buffer over the stated count: 256 entries claimed with 48 bytes at 3 each
        // gives 16. An entry size of 0 gives 0 and avoids the division.
        const unsigned count = std::min<size_t>(source.palette_count, entry ? source.palette.size() / entry : 0);
        for (uint32_t y = 0; y < source.height; ++y) {
            const uint8_t *src = source.row(y);
            uint8_t *dst = dest->row(y);
            for (uint32_t x = 0; x < source.width; ++x) {
                const unsigned index = palette_index(src, bpp, x);
                uint8_t *p = dst + size_t{x} * out_bytes;
                if (index < count) {
                    const uint8_t *e = source.palette.data() + size_t{index} * entry;
                    p[0] = e[0];
                    p[1] = e[1];
                    p[2] = e[2];
                }  // else: black (already zero)
                // Alpha is written for every pixel, including those whose index lies past the
                // palette. Left at the buffer's zero, such a pixel would be transparent instead of
                // black.
                if (alpha)
                    p[3] = (static_cast<int>(index) == source.transparent_index) ? 0 : 255;
            }
        }
        return codec_ok;
    }
    if (int s = copy_codec_image(dest, source); s != codec_ok) {
        free_codec_image(dest);
        return store(s);
    }
    // The copy still has 16 bits, so it is widened in dest and the source stays untouched.
    if (bpp == 16) {
        if (int s = convert_16_to_24(dest); s != codec_ok) {
            free_codec_image(dest);
            return store(s);
        }
    }
    return codec_ok;
}

// Packs an 8-bit picture with a palette of at most 16 entries down to 4 bits, or to 1 bit for at
// most 2 entries. A picture that does not qualify is left as it is and counts as success. The
// palette and its count do not change.
int compress_codec_image(codec_image *image)
{
    set_last_image_error(codec_ok);
    if (image->bits_per_pixel != 8 || image->palette.empty() || image->palette_count > 16)
        return codec_ok;
    const unsigned bpp = image->palette_count > 2 ? 4 : 1;
    const uint64_t stride = stride_for(image->width, bpp, image->rows_aligned > 0);
    std::vector<uint8_t> out;
    if (!allocate_zeroed(out, stride * image->height))
        return store(codec_no_memory);
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t *src = image->row(y);
        uint8_t *dst = out.data() + size_t{y} * stride;
        for (uint32_t x = 0; x < image->width; ++x) {
            // The left pixel takes the high bits: indices 5 and 9 pack to 0x59, and the 1-bit
            // pixels 1, 0, 1 to 0xA0. Pixels are OR-ed in, so the buffer must start zeroed, and
            // the masks keep an index out of its neighbour's bits.
            if (bpp == 4)
                dst[x / 2] |= static_cast<uint8_t>((src[x] & 0x0F) << ((x & 1) ? 0 : 4));
            else
                dst[x / 8] |= static_cast<uint8_t>((src[x] & 1) << (7 - (x & 7)));
        }
    }
    image->pixels.swap(out);
    image->row_stride = static_cast<uint32_t>(stride);
    image->bits_per_pixel = static_cast<uint8_t>(bpp);
    return codec_ok;
}

// Chooses the reader by the file name's extension, not by content, so a name ending in .gif goes
// to read_gif_file whatever the file holds. The chosen reader opens the file and checks it.
int read_codec_image_file(const char *file_name, codec_image *image)
{
    set_last_image_error(codec_ok);
    if (!std::strchr(file_name, '.'))
        return codec_unsupported;
    const std::string key = extension_key(file_name);
    if (key == "TIF" || key == "JP2" || key == "JPC" || key == "PNG" || key == "JPG" || key == "BMP")
        return codec_unknown_extension;

    struct Reader {
        const char *key;
        int (*read)(const char *, codec_image *);
    };
    // The first row whose key matches exactly is used. A further format needs a row here and a
    // reader with this signature.
    static constexpr Reader kReaders[] = {
        {"TGA", read_tga_file}, {"CEL", read_cel_file}, {"RGB", read_sgi_file}, {"GIF", read_gif_file},
        {"PSD", read_psd_file}, {"IFF", read_iff_file}, {"PCX", read_pcx_file},
    };
    for (const auto &r : kReaders)
        if (key == r.key)
            return r.read(file_name, image);
    return store(codec_unknown_extension);
}

// Finds the size by seeking to the end, then reads everything in one call. It returns its status
// without storing it, which is left to the caller. An empty file succeeds with an empty buffer.
// After a failure the buffer may be full size but not filled, so it must not be used.
int read_codec_file_bytes(const char *path, std::vector<uint8_t> &bytes)
{
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    // The owner closes the file on every return below.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return codec_cannot_open;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return codec_read_error;
    const long size = std::ftell(file.get());
    // ftell gives -1 on failure, and files above 2147483647 bytes are refused. The second seek
    // goes back to the start for the read.
    if (size < 0 || size > INT32_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return codec_read_error;
    try {
        bytes.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc &) {
        return codec_no_memory;
    }
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return codec_read_error;
    return codec_ok;
}

// Reduces write_whole_file's result to two failure codes: codec_cannot_open when the file could
// not be created, codec_write_error for anything else. The status is returned but not stored.
int write_codec_file_bytes(const char *function, const char *path, std::span<const uint8_t> bytes,
                           const char *mode_source)
{
    const int s = write_whole_file(function, path, bytes.data(), bytes.size(), mode_source);
    if (s == SafeOutput::kOk)
        return codec_ok;
    return s == SafeOutput::kCreateFailed ? codec_cannot_open : codec_write_error;
}

// Prints the diagnostic itself and leaves the choice of status code to the caller. A side of 65535
// passes, 65536 does not.
bool sides_fit_16_bits(const char *function, const char *path, uint64_t width, uint64_t height)
{
    if (width <= UINT16_MAX && height <= UINT16_MAX)
        return true;
    diag("ERROR : %s : %s : image of %llu x %llu pixels: the format holds at most 65535 x 65535\n", function, path,
         static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
}

bool codec_size_allowed(uint64_t width, uint64_t height, const char *function)
{
    // The limit check takes signed sides. Clamping first keeps a value above INT64_MAX huge; a
    // bare cast would turn it negative.
    return image_size_allowed(static_cast<int64_t>(std::min<uint64_t>(width, INT64_MAX)),
                              static_cast<int64_t>(std::min<uint64_t>(height, INT64_MAX)), function);
}

// The common exit for failed reads: empties the record if there is one, stores the code and
// returns it. A null image is allowed, so a missing record can be reported the same way.
int fail_codec_read(codec_image *image, int code)
{
    if (image)
        free_codec_image(image);
    return store(code);
}

// Loads the file, then passes the bytes to the memory reader, whose result is returned as it is;
// that reader has to store its own status and empty the record on failure. The bytes live only for
// the duration of the call, so it must not keep the span.
int read_codec_file_with(const char *file_name, codec_image *image, codec_mem_reader read_mem)
{
    set_last_image_error(codec_ok);
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);
    std::vector<uint8_t> bytes;
    if (int s = read_codec_file_bytes(file_name, bytes); s != codec_ok)
        return fail_codec_read(image, s);
    return read_mem(bytes, image);
}

// Wraps a reader core that only returns codes. Running out of memory inside it becomes
// codec_no_memory, and any failure empties a partly filled record and stores the code. Other
// exceptions pass through.
int run_codec_mem_reader(std::span<const uint8_t> bytes, codec_image *image, codec_mem_reader core)
{
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);
    set_last_image_error(codec_ok);
    int s;
    try {
        s = core(bytes, image);
    } catch (const std::bad_alloc &) {
        s = codec_no_memory;
    }
    if (s != codec_ok)
        return fail_codec_read(image, s);
    return codec_ok;
}

namespace {

// Runs a writer's core, out of memory giving codec_no_memory, and stores its
// status.
template <typename Core>
int run_writer(Core core)
{
    set_last_image_error(codec_ok);
    int s;
    try {
        s = core();
    } catch (const std::bad_alloc &) {
        s = codec_no_memory;
    }
    // Stored after the core has finished, so it replaces whatever status calls inside the core
    // left behind.
    set_last_image_error(s);
    return s;
}

}  // namespace

// The lambda binds the arguments, so file and memory writers share run_writer although their cores
// have different signatures.
int run_codec_file_writer(const char *path, const codec_image &image, const char *mode_source, codec_file_writer core)
{
    return run_writer([&] { return core(path, image, mode_source); });
}

// The output vector goes straight to the core and is not cleared here on failure, so callers
// should use it only after codec_ok.
int run_codec_mem_writer(const char *name, const codec_image &image, std::vector<uint8_t> &file, codec_mem_writer core)
{
    return run_writer([&] { return core(name, image, file); });
}

}  // namespace imagelib
