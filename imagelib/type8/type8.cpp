// Type-8 and Type-6 bilevel data to and from 8-bit gray images, and the
// geometry file that travels beside a ".bin" image.
#include "type8/type8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diag.h"
#include "image_limit.h"
#include "imagelib.h"
#include "raw_io.h"
#include "safe_output.h"
#include "state.h"
#include "type8/grp4.h"
#include "type8/type8_internal.h"

namespace imagelib::type8 {
namespace {

// This text serves as a diag format whose single %s takes the function name. Decoder::prepare and
// encode_type8_g4 pass exactly that one argument, so the placeholder must stay alone.
constexpr const char *kG4BufferMessage =
    "%s: Type-8 ANSI/EIA-538-1988 facsimile compression algorithm (FAX Group 4 standard) "
    "output_buffer failed.\n";
constexpr const char *kType6G4BufferMessage =
    "%s: Type-6 ANSI/EIA-536-1966 facsimile compression algorithm (FAX Group 4 standard) "
    "output_buffer failed.\n";

// The largest value 16 bits can hold. It is needed beside check_geometry, which bounds the product
// of the sides and not each side: 65536 x 100 passes there and is refused by start_encoder.
constexpr int kMaxType8Side = 65535;

// Rows start on a byte boundary, so the width is rounded up: 16 pixels take 2 bytes and 17 take 3.
// Widening to size_t first keeps the + 7 from overflowing an int.
size_t row_bytes(int width) { return (static_cast<size_t>(width) + 7) / 8; }

// Width and height both positive and small enough that every size derived
// from them (the padded pixel count included) fits an int.
bool check_geometry(const char *function, int width, int height)
{
    // The sign tests come first because the casts and the division need positive values. Dividing
    // INT_MAX avoids a product that could overflow. The padded width decides: 65535 x 32768 pixels
    // would fit an int, but padded to 65536 the count is INT_MAX + 1, and INT_MAX / 32768 = 65535
    // refuses it.
    if (width > 0 && height > 0 && row_bytes(width) * 8 <= static_cast<size_t>(INT_MAX) / static_cast<size_t>(height))
        return true;
    imagelib::diag("ERROR : %s : invalid image size %d x %d\n", function, width, height);
    return false;
}

bool check_input(const char *function, const unsigned char *data, int length)
{
    // A null pointer is accepted with length 0. Such an empty input is valid here and simply
    // supplies no pixels to the uncompressed decoders.
    if (length >= 0 && (data || length == 0))
        return true;
    imagelib::diag("ERROR : %s : invalid input buffer\n", function);
    return false;
}

// Replaces a library slot with a zero-filled buffer of n bytes; false (and an
// empty slot) when there is no memory.
bool refill_slot(std::vector<uint8_t> &slot, size_t n, const char *message)
{
    // Swapping with an empty vector releases the old storage at once, which clear() would not do,
    // so the old and new pictures are never held together. Pointers handed out earlier from this
    // slot become invalid here.
    std::vector<uint8_t>().swap(slot);
    try {
        slot.resize(n);
        return true;
    } catch (const std::bad_alloc &) {
        imagelib::diag("%s", message);
        return false;
    }
}

// The 8 gray pixels of each byte value: a 1 bit becomes `one`, a 0 bit `zero`.
struct Expansion {
    // Indexed by packed byte value, then by pixel from left to right, so eight pixels can be
    // copied with one memcpy instead of testing bits.
    uint8_t pixels[256][8];
};

constexpr Expansion make_expansion(uint8_t one, uint8_t zero)
{
    Expansion e{};
    // The highest bit is the leftmost pixel. With one = 255 and zero = 0, the byte 0xA0 gives 255,
    // 0, 255 and then five zeros.
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            e.pixels[b][i] = ((b >> (7 - i)) & 1) ? one : zero;
    return e;
}

// Uncompressed Type-8 data uses this polarity by default, while Type-6 and Group 4 data use
// kOneIsBlack. Both tables are built at compile time.
constexpr Expansion kOneIsWhite = make_expansion(255, 0);
constexpr Expansion kOneIsBlack = make_expansion(0, 255);

// Expands packed rows into gray rows. Bytes past `available` leave their
// pixels as they are.
void expand_rows(const uint8_t *packed, size_t available, int width, int height, const Expansion &table, uint8_t *gray)
{
    // Input rows are padded to whole bytes but output rows are exactly `width` pixels, so the two
    // offsets advance differently. For width 20 a row is 3 bytes in: 2 whole ones and one of which
    // 4 pixels count.
    const size_t bytes = row_bytes(width);
    const size_t whole = static_cast<size_t>(width) / 8;
    const int rest = width % 8;
    for (int y = 0; y < height; ++y) {
        const size_t offset = static_cast<size_t>(y) * bytes;
        // Input may end before the picture does. The test also keeps the subtraction below from
        // wrapping around, since both values are unsigned.
        if (offset >= available)
            return;
        const uint8_t *src = packed + offset;
        uint8_t *dst = gray + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Limits a row that is cut short. With width 20 and 4 bytes available, the second row
        // starts at offset 3 and n is min(2, 1) = 1, so 8 of its pixels are written and the other
        // 12 stay untouched.
        const size_t n = std::min(whole, available - offset);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(dst + i * 8, table.pixels[src[i]], 8);
        // The partial last byte is read only if the input reaches it. Copying just `rest` pixels
        // keeps the padding out of the next row, and on the last row out of the memory after the
        // image.
        if (n == whole && rest && offset + whole < available)
            std::memcpy(dst + whole * 8, table.pixels[src[whole]], static_cast<size_t>(rest));
    }
}

// Packs a gray image into rows of ceil(width / 8) bytes, padding bits 0: a
// pixel above 128 gives `white_bit`, the others its complement.
void pack(const uint8_t *gray, int width, int height, int white_bit, uint8_t *out)
{
    const size_t bytes = row_bytes(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t *src = gray + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t *dst = out + static_cast<size_t>(y) * bytes;
        // Each output byte is built in v and stored whole, so the previous content of `out` does
        // not matter. The last group may have fewer than 8 pixels, and its unset low bits are the
        // padding.
        for (int x0 = 0; x0 < width; x0 += 8) {
            const int n = std::min(8, width - x0);
            unsigned v = 0;
            // The comparison is true when the pixel's side of the threshold matches the wanted
            // polarity. With white_bit 0 a row of 0, 255, 128 gives bits 1, 0, 1 and the byte
            // 0xA0, because 128 itself counts as black.
            for (int i = 0; i < n; ++i)
                v |= static_cast<unsigned>((src[x0 + i] > 128) == (white_bit == 1)) << (7 - i);
            dst[x0 / 8] = static_cast<uint8_t>(v);
        }
    }
}

// The checks every decoder makes before it allocates: a valid input buffer,
// a valid geometry and a picture within the image size limit. 0, -1 or
// IMAGELIB_IMAGE_TOO_LARGE, after one diagnostic line.
int check_decode(const char *function, const unsigned char *data, int length, int width, int height)
{
    // The geometry must be known to be valid before the size limit is consulted, so these tests
    // run in this order and the first failure decides the result.
    if (!check_input(function, data, length) || !check_geometry(function, width, height))
        return -1;
    if (!image_size_allowed(width, height, function))
        return IMAGELIB_IMAGE_TOO_LARGE;
    return 0;
}

// Decodes straight from the caller's bytes into a library slot and returns a pointer the slot
// still owns. It stays valid until the slot is next refilled. Input refused by check_decode leaves
// the slot's earlier picture in place.
unsigned char *decode_uncompressed(const char *function, std::vector<uint8_t> &slot, const char *message,
                                   const Expansion &table, const unsigned char *data, int length, int width, int height)
{
    if (check_decode(function, data, length, width, height) != 0)
        return nullptr;
    if (!refill_slot(slot, static_cast<size_t>(width) * static_cast<size_t>(height), message))
        return nullptr;
    // Surplus input is ignored, and short input is expanded as far as it goes. The rest of the
    // picture keeps the zeros from refill_slot, which is black in gray terms.
    const size_t used = std::min(static_cast<size_t>(length), row_bytes(width) * height);
    expand_rows(data, used, width, height, table, slot.data());
    return slot.data();
}

// Group 4 data into the slot: the stream is decoded into a packed image
// (an eighth of a byte per pixel) before the slot is allocated, so a stream
// that does not decode costs no more than that.
int decode_g4(const char *function, std::vector<uint8_t> &slot, const char *message, const char *packed_message,
              const unsigned char *data, int length, int width, int height, const uint8_t **gray)
{
    *gray = nullptr;
    // The earlier picture is dropped before decoding starts, so it does not add to the peak
    // memory. Pointers from a previous call are therefore invalid even when this call fails.
    std::vector<uint8_t>().swap(slot);
    Decoder decoder;
    if (int s = decoder.prepare(function, message, packed_message, data, length, width, height, TYPE8_GROUP4); s < 0)
        return s;
    if (!refill_slot(slot, static_cast<size_t>(width) * static_cast<size_t>(height), message))
        return -1;
    // Needs both a successful prepare and a slot of width * height bytes, since expand does no
    // size check of its own.
    decoder.expand(slot.data());
    *gray = slot.data();
    return 0;
}

// Hands a new malloc'ed copy of bytes to the caller's buffer pointer.
int hand_out(const uint8_t *bytes, size_t n, unsigned char **buffer, int *length)
{
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // lack of memory. On failure the outputs keep the null and 0 that start_encoder stored. The
    // caller releases the copy with free().
    auto *out = static_cast<unsigned char *>(std::malloc(n ? n : 1));
    if (!out) {
        imagelib::diag("Error: malloc for output_type8_bytes failed\n");
        return 0;
    }
    if (n)
        std::memcpy(out, bytes, n);
    *buffer = out;
    *length = static_cast<int>(n);
    return 1;
}

// Common entry of both encoders: it clears the output arguments, then checks the picture. After
// any failure past the first test the caller sees a null buffer and length 0.
bool start_encoder(const char *function, const unsigned char *gray, int width, int height, unsigned char **buffer,
                   int *length)
{
    if (!buffer || !length) {
        imagelib::diag("ERROR : %s : invalid output arguments\n", function);
        return false;
    }
    // The old buffer is released here, so on entry *buffer must be null or a malloc'ed block,
    // never an uninitialized pointer. The gray image must not lie inside that block, as it is read
    // afterwards.
    std::free(*buffer);
    *buffer = nullptr;
    *length = 0;
    if (!gray) {
        imagelib::diag("ERROR : %s : invalid input buffer\n", function);
        return false;
    }
    if (!check_geometry(function, width, height))
        return false;
    // A Type-8 record stores the line length and count in 16 bits.
    if (width > kMaxType8Side || height > kMaxType8Side) {
        imagelib::diag("ERROR : %s : image of %d x %d pixels: a Type-8 record holds at most "
                       "65535 x 65535\n",
                       function, width, height);
        return false;
    }
    return true;
}

// A fixed set that does not depend on the locale. Taking uint8_t avoids the negative arguments
// that isspace() does not allow.
bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The order compression, width, height is the order in which read_type8_geometry assigns the
// parsed values, so both must change together.
std::string geometry_text(int compression, int width, int height)
{
    return std::to_string(compression) + "\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n";
}

// The status of a geometry or image file write that failed at SafeOutput
// status s, after its line.
int report_write(const char *function, const SafeOutput &out, int s)
{
    // Target and error text come from the failed object, so it must still be alive and be the one
    // that returned s. Every status other than kCreateFailed, a failed commit included, is
    // reported as an incomplete write.
    imagelib::diag("ERROR : %s : file %s could not be %s: %s\n", function, out.target().c_str(),
                   s == SafeOutput::kCreateFailed ? "created" : "written completely", out.error().c_str());
    return s == SafeOutput::kCreateFailed ? TYPE8_GEOMETRY_OPEN_FAILED : TYPE8_GEOMETRY_WRITE_FAILED;
}

// Writes text into out (opened for target): the SafeOutput status.
int fill(SafeOutput &out, const std::string &target, const void *data, size_t size, const char *mode_source)
{
    // Each step runs only if the one before succeeded, and the first failing status is returned.
    // The commit is left to the caller, which lets write_type8_files complete two files before it
    // commits either.
    int s = out.open(target, mode_source);
    if (s == SafeOutput::kOk)
        s = out.write(data, size);
    if (s == SafeOutput::kOk)
        s = out.finish();
    return s;
}

}  // namespace

// First half of decoding: checks the input and makes packed rows available, from which expand then
// produces gray pixels. Splitting it this way lets callers allocate the gray image only after the
// data proved decodable.
int Decoder::prepare(const char *function, const char *gray_message, const char *packed_message, const uint8_t *data,
                     int length, int width, int height, int compression)
{
    (void)gray_message;
    // Resetting both sources first means that a failed prepare leaves zero bytes available, so a
    // later expand writes nothing instead of showing data from an earlier call.
    packed_.clear();
    data_ = nullptr;
    used_ = 0;
    if (compression != TYPE8_UNCOMPRESSED && compression != TYPE8_GROUP4) {
        imagelib::diag("ERROR : read_image_file : unknown Type-8 compression type %d\n", compression);
        return kUnknownCompression;
    }
    if (int s = check_decode(function, data, length, width, height); s != 0)
        return s;
    width_ = width;
    height_ = height;
    group4_ = compression == TYPE8_GROUP4;
    if (!group4_) {
        // Uncompressed data is not copied. The caller's buffer must stay valid and unchanged until
        // the last expand.
        data_ = data;
        used_ = std::min(static_cast<size_t>(length), row_bytes(width) * height);
        return 0;
    }
    // check_geometry has bounded eight times this value by INT_MAX, so the cast to int in the
    // grp4decomp call cannot overflow.
    const size_t packed_size = row_bytes(width) * static_cast<size_t>(height);
    try {
        packed_.resize(packed_size);  // zero: rows after an early EOFB come out white
    } catch (const std::bad_alloc &) {
        // packed_message is the format here, with the function name as its argument, unlike the
        // slot messages that refill_slot prints through "%s".
        imagelib::diag(packed_message, function);
        return -1;
    }
    int produced = 0;
    const int status =
        grp4decomp(data, length, width, height, packed_.data(), static_cast<int>(packed_size), &produced);
    if (status < 0) {
        // Frees the partly decoded rows rather than keeping them for the decoder's lifetime. A
        // status of 0 or more is treated as success.
        std::vector<uint8_t>().swap(packed_);
        return status;
    }
    return 0;
}

// Type-8 shorthand that picks the function name shown in diagnostics. An unknown compression takes
// the uncompressed name here, and the longer overload then rejects it.
int Decoder::prepare(const uint8_t *data, int length, int width, int height, int compression)
{
    const bool g4 = compression == TYPE8_GROUP4;
    return prepare(g4 ? "decode_type8_g4" : "decode_type8_uncompressed",
                   "Error: malloc for type8_output_image failed\n", kG4BufferMessage, data, length, width, height,
                   compression);
}

// Writes into a caller's buffer of width * height bytes. Pixels that the input does not cover keep
// their previous values, so a caller wanting a defined result fills the buffer first, as
// decode_type8 does through refill_slot.
void Decoder::expand(uint8_t *gray) const
{
    // Group 4 rows have a fixed polarity. one_is_black_ affects uncompressed data only, and
    // prepare leaves it as it was.
    if (group4_)
        expand_rows(packed_.data(), packed_.size(), width_, height_, kOneIsBlack, gray);
    else
        expand_rows(data_, used_, width_, height_, one_is_black_ ? kOneIsBlack : kOneIsWhite, gray);
}

// Returns a status and sets *gray to slot memory, or to null on failure. Callers must not free it,
// and the next successful prepare here replaces it.
int decode_type8(const uint8_t *data, int length, int width, int height, int compression, const uint8_t **gray)
{
    *gray = nullptr;
    try {
        Decoder decoder;
        // Runs before the slot is touched, so a refused or undecodable input does not discard the
        // picture already in the slot.
        if (int s = decoder.prepare(data, length, width, height, compression); s < 0)
            return s;
        auto &slot = state().type8_output_image;
        // For uncompressed data the decoder still points at the input when the slot is released
        // here, so `data` must not be an earlier result from this slot.
        if (!refill_slot(slot, static_cast<size_t>(width) * static_cast<size_t>(height),
                         "Error: malloc for type8_output_image failed\n"))
            return -1;
        decoder.expand(slot.data());
        *gray = slot.data();
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

std::string geometry_path(const char *bin_path)
{
    std::string path = bin_path;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts as a suffix only after the last slash: "/a.b/img" becomes "/a.b/img.txt", not
    // "/a.txt". Only the last suffix goes, so "x.y.bin" gives "x.y.txt".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path + ".txt";
}

// Reads one number from the start of each non-blank line. Missing trailing values become 0, so
// empty text is accepted as 0, 0, 0, and range checks on the meaning are left to the caller.
int parse_geometry(std::span<const uint8_t> text, int values[3])
{
    // Parsed into a local array so that `values` is left unchanged when an error is found on a
    // later line.
    int read[3] = {0, 0, 0};
    size_t p = 0;
    for (int k = 0; k < 3; ++k) {
        while (p < text.size() && is_space(text[p]))
            ++p;
        if (p == text.size())
            break;  // this value and the following ones read as 0
        bool negative = false;
        if (text[p] == '+' || text[p] == '-') {
            negative = text[p] == '-';
            ++p;
        }
        // A sign must be followed directly by a digit, so "- 5" and a lone "+" are errors.
        if (p == text.size() || text[p] < '0' || text[p] > '9')
            return TYPE8_GEOMETRY_INPUT_ERROR;
        long long v = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            v = v * 10 + (text[p] - '0');
            // Checked after each digit so that v cannot overflow however many digits follow. The
            // limit is one above INT_MAX to let the magnitude of INT_MIN through.
            if (v > static_cast<long long>(INT_MAX) + 1)
                return TYPE8_GEOMETRY_INPUT_ERROR;
            ++p;
        }
        if (negative)
            v = -v;
        // Settles the case left open above: 2147483648 is rejected, while -2147483648 is accepted
        // as INT_MIN.
        if (v > INT_MAX || v < INT_MIN)
            return TYPE8_GEOMETRY_INPUT_ERROR;
        read[k] = static_cast<int>(v);
        // Only one value is taken per line: "1 2 3" reads as 1, 0, 0. Text directly after the
        // digits, or the carriage return of a CRLF ending, is skipped too.
        while (p < text.size() && text[p] != '\n')
            ++p;  // the rest of the line is ignored
    }
    for (int k = 0; k < 3; ++k)
        values[k] = read[k];
    return TYPE8_GEOMETRY_OK;
}

}  // namespace imagelib::type8

using imagelib::state;
using namespace imagelib::type8;

extern "C" {

unsigned char *decode_type8_uncompressed(const unsigned char *data, int length, int width, int height)
{
    // Exceptions must not pass through the C interface, so running out of memory becomes a null
    // result.
    try {
        return decode_uncompressed("decode_type8_uncompressed", state().type8_output_image,
                                   "Error: malloc for type8_output_image failed\n", kOneIsWhite, data, length, width,
                                   height);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

unsigned char *decode_type8_g4(const unsigned char *data, int length, int width, int height)
{
    const uint8_t *gray = nullptr;
    // The status is dropped because a null gray already signals failure. decode_type8 catches
    // bad_alloc itself, so no try block is needed here.
    decode_type8(data, length, width, height, TYPE8_GROUP4, &gray);
    return const_cast<unsigned char *>(gray);
}

unsigned char *decode_type6_uncompressed(const unsigned char *data, int length, int width, int height)
{
    try {
        // Differs from the Type-8 version in polarity and in its slot, so a Type-8 picture
        // returned earlier stays valid.
        return decode_uncompressed("decode_type6_uncompressed", state().type6_output_image_padded,
                                   "Error: malloc for type6_output_image_padded failed\n", kOneIsBlack, data, length,
                                   width, height);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

unsigned char *decode_type6_g4(const unsigned char *data, int length, int width, int height)
{
    const uint8_t *gray = nullptr;
    try {
        // The result is judged by the pointer: decode_g4 nulls it first and sets it only after
        // expanding. This slot is separate from the one for uncompressed Type-6 data.
        decode_g4("decode_type6_g4", state().type6_output_image, "Error: malloc for type6_output_image failed\n",
                  kType6G4BufferMessage, data, length, width, height, &gray);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return const_cast<unsigned char *>(gray);
}

int encode_type8_uncompressed(const unsigned char *gray, int width, int height, unsigned char **buffer, int *length)
{
    static const char *const kFn = "encode_type8_uncompressed";
    if (!start_encoder(kFn, gray, width, height, buffer, length))
        return 0;
    const size_t n = row_bytes(width) * static_cast<size_t>(height);
    // Allocated with calloc because this very buffer goes to the caller, who releases it with
    // free(). n is at least 1 after start_encoder's checks.
    auto *out = static_cast<unsigned char *>(std::calloc(n, 1));
    if (!out) {
        imagelib::diag("Error: malloc for output_type8_bytes failed\n");
        return 0;
    }
    // Polarity 1 for white matches kOneIsWhite, so decoding returns 255 for pixels above 128 and 0
    // for the others.
    pack(gray, width, height, 1, out);
    *buffer = out;
    *length = static_cast<int>(n);
    return 1;
}

// Packs the picture with 1 as black, compresses it into a library buffer that is enlarged on
// demand, then gives the caller a malloc'ed copy. Returns 1 on success and 0 on failure.
int encode_type8_g4(const unsigned char *gray, int width, int height, unsigned char **buffer, int *length)
{
    static const char *const kFn = "encode_type8_g4";
    if (!start_encoder(kFn, gray, width, height, buffer, length))
        return 0;
    const size_t packed_size = row_bytes(width) * static_cast<size_t>(height);
    std::vector<uint8_t> packed;  // type8_uncompressed_bytes: 1 is black
    try {
        packed.resize(packed_size);
    } catch (const std::bad_alloc &) {
        imagelib::diag("Error: malloc for type8_uncompressed_bytes failed\n");
        return 0;
    }
    pack(gray, width, height, 0, packed.data());

    // The stream buffer grows until the stream fits: a noisy image codes to
    // more than twice its packed size.
    auto &stream = state().type8_g4_stream;
    // The 64 extra bytes matter for tiny pictures: an 8 x 1 image packs to 1 byte and starts with
    // room for 68.
    size_t capacity = packed_size * 4 + 64;
    for (;;) {
        // grp4comp takes the capacity as an int, so doubling is cut off at INT_MAX.
        capacity = std::min(capacity, static_cast<size_t>(INT_MAX));
        // The previous attempt is released before the larger one is allocated. Nothing in it is
        // reused, as each attempt codes the whole picture again.
        std::vector<uint8_t>().swap(stream);
        try {
            stream.resize(capacity);
        } catch (const std::bad_alloc &) {
            imagelib::diag(kG4BufferMessage, kFn);
            return 0;
        }
        int produced = 0;
        const int status = grp4comp(packed.data(), static_cast<int>(packed_size), width, height, stream.data(),
                                    static_cast<int>(capacity), &produced);
        if (status == GRP4_OK) {
            stream.resize(static_cast<size_t>(produced));
            break;
        }
        // Only a full output buffer is worth another attempt, and only while the capacity can
        // still grow. Without the second test the loop would repeat at INT_MAX forever.
        if (status != GRP4_OUTPUT_FULL || capacity == static_cast<size_t>(INT_MAX))
            return 0;
        capacity *= 2;
    }
    return hand_out(stream.data(), stream.size(), buffer, length);
}

// The three outputs are assigned only after the whole file has parsed, so they keep their old
// values on every error. The numbers are not checked for plausibility.
int read_type8_geometry(const char *bin_path, int *compression, int *width, int *height)
{
    static const char *const kFn = "read_type8_geometry";
    if (!bin_path || !compression || !width || !height) {
        imagelib::diag("ERROR : %s : invalid arguments\n", kFn);
        return TYPE8_GEOMETRY_BAD_PATH;
    }
    try {
        const std::string path = geometry_path(bin_path);
        // Read without blocking on a named pipe, and no more than a geometry
        // file can sensibly hold.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        // fstat examines the descriptor already opened, so the check applies to the same file that
        // is then read. Directories, pipes and devices are reported as not openable.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            imagelib::diag("ERROR : %s : file %s could not be opened\n", kFn, path.c_str());
            return TYPE8_GEOMETRY_OPEN_FAILED;
        }
        // The extra byte reveals an oversized file: exactly TYPE8_GEOMETRY_MAX_BYTES is accepted,
        // and one more byte is refused without reading further.
        uint8_t text[TYPE8_GEOMETRY_MAX_BYTES + 1];
        const size_t got = imagelib::read_up_to(fd, text, sizeof text);
        ::close(fd);
        if (got > TYPE8_GEOMETRY_MAX_BYTES) {
            imagelib::diag("ERROR : %s : file %s : larger than %d bytes, not a geometry file\n", kFn, path.c_str(),
                           TYPE8_GEOMETRY_MAX_BYTES);
            return TYPE8_GEOMETRY_INPUT_ERROR;
        }
        int values[3];
        if (parse_geometry(std::span<const uint8_t>(text, got), values) != TYPE8_GEOMETRY_OK) {
            imagelib::diag("ERROR : %s : file %s : a value line does not start with a number\n", kFn, path.c_str());
            return TYPE8_GEOMETRY_INPUT_ERROR;
        }
        *compression = values[0];
        *width = values[1];
        *height = values[2];
        return TYPE8_GEOMETRY_OK;
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : %s : no memory\n", kFn);
        return TYPE8_GEOMETRY_OPEN_FAILED;
    }
}

// Writes the values as given, with no range check. Negative numbers are also read back unchanged
// by parse_geometry.
int write_type8_geometry(const char *bin_path, int compression, int width, int height)
{
    static const char *const kFn = "write_type8_geometry";
    if (!bin_path) {
        imagelib::diag("ERROR : %s : invalid arguments\n", kFn);
        return TYPE8_GEOMETRY_BAD_PATH;
    }
    try {
        const std::string text = geometry_text(compression, width, height);
        imagelib::SafeOutput out;
        int s = fill(out, geometry_path(bin_path), text.data(), text.size(), nullptr);
        // Commit runs only on a completely written file, and its own failure is reported through
        // the same path as the earlier steps.
        if (s == imagelib::SafeOutput::kOk)
            s = out.commit();
        return s == imagelib::SafeOutput::kOk ? TYPE8_GEOMETRY_OK : report_write(kFn, out, s);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : %s : no memory\n", kFn);
        return TYPE8_GEOMETRY_OPEN_FAILED;
    }
}

int write_type8_files(const char *bin_path, const unsigned char *gray, int width, int height, int compression,
                      const char *mode_source)
{
    static const char *const kFn = "write_type8_files";
    if (!bin_path) {
        imagelib::diag("ERROR : %s : invalid arguments\n", kFn);
        return TYPE8_GEOMETRY_BAD_PATH;
    }
    // Must start as null because the encoders free whatever the pointer holds on entry.
    unsigned char *bytes = nullptr;
    int length = 0;
    int encoded = 0;
    if (compression == TYPE8_UNCOMPRESSED)
        encoded = encode_type8_uncompressed(gray, width, height, &bytes, &length);
    else if (compression == TYPE8_GROUP4)
        encoded = encode_type8_g4(gray, width, height, &bytes, &length);
    else
        imagelib::diag("ERROR : %s : unknown Type-8 compression type %d\n", kFn, compression);
    // Takes over the encoder's buffer before the first return, so every later exit frees it. A
    // null pointer is fine, as unique_ptr skips its deleter then.
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
    if (!encoded)
        return TYPE8_ENCODE_FAILED;
    try {
        // Both files complete before either is renamed: a failure up to
        // then leaves the pair as it was.
        const std::string text = geometry_text(compression, width, height);
        imagelib::SafeOutput image, geometry;
        if (int s = fill(image, bin_path, bytes, static_cast<size_t>(length), mode_source); s != 0)
            return report_write(kFn, image, s);
        if (int s = fill(geometry, geometry_path(bin_path), text.data(), text.size(), mode_source); s != 0)
            return report_write(kFn, geometry, s);
        // The image is committed first. If the geometry commit then fails, the new image is
        // already in place, so an error returned from that point does not mean that both files are
        // unchanged.
        if (int s = image.commit(); s != 0)
            return report_write(kFn, image, s);
        if (int s = geometry.commit(); s != 0)
            return report_write(kFn, geometry, s);
        return TYPE8_GEOMETRY_OK;
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : %s : no memory\n", kFn);
        return TYPE8_GEOMETRY_OPEN_FAILED;
    }
}

}  // extern "C"
