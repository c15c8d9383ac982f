// Type-8 and Type-6 bilevel data to and from 8-bit gray images, and the
// geometry file that travels beside a ".bin" image.
#include "type8/type8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "diag.h"
#include "state.h"
#include "type8/grp4.h"
#include "type8/type8_internal.h"

namespace imagelib::type8 {
namespace {

constexpr const char *kG4BufferMessage =
    "%s: Type-8 ANSI/EIA-538-1988 facsimile compression algorithm (FAX Group 4 standard) "
    "output_buffer failed.\n";
constexpr const char *kType6G4BufferMessage =
    "%s: Type-6 ANSI/EIA-536-1966 facsimile compression algorithm (FAX Group 4 standard) "
    "output_buffer failed.\n";

size_t row_bytes(int width) { return (static_cast<size_t>(width) + 7) / 8; }

// Width and height both positive and small enough that every size derived
// from them (the padded pixel count included) fits an int.
bool check_geometry(const char *function, int width, int height)
{
    if (width > 0 && height > 0 &&
        row_bytes(width) * 8 <= static_cast<size_t>(INT_MAX) / static_cast<size_t>(height))
        return true;
    imagelib::diag("ERROR : %s : invalid image size %d x %d\n", function, width, height);
    return false;
}

bool check_input(const char *function, const unsigned char *data, int length)
{
    if (length >= 0 && (data || length == 0))
        return true;
    imagelib::diag("ERROR : %s : invalid input buffer\n", function);
    return false;
}

// Replaces a library slot with a zero-filled buffer of n bytes; false (and an
// empty slot) when there is no memory.
bool refill_slot(std::vector<uint8_t> &slot, size_t n, const char *message)
{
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
    uint8_t pixels[256][8];
};

constexpr Expansion make_expansion(uint8_t one, uint8_t zero)
{
    Expansion e{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            e.pixels[b][i] = ((b >> (7 - i)) & 1) ? one : zero;
    return e;
}

constexpr Expansion kOneIsWhite = make_expansion(255, 0);
constexpr Expansion kOneIsBlack = make_expansion(0, 255);

// Expands packed rows into gray rows. Bytes past `available` leave their
// pixels as they are.
void expand_rows(const uint8_t *packed, size_t available, int width, int height,
                 const Expansion &table, uint8_t *gray)
{
    const size_t bytes = row_bytes(width);
    const size_t whole = static_cast<size_t>(width) / 8;
    const int rest = width % 8;
    for (int y = 0; y < height; ++y) {
        const size_t offset = static_cast<size_t>(y) * bytes;
        if (offset >= available)
            return;
        const uint8_t *src = packed + offset;
        uint8_t *dst = gray + static_cast<size_t>(y) * static_cast<size_t>(width);
        const size_t n = std::min(whole, available - offset);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(dst + i * 8, table.pixels[src[i]], 8);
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
        for (int x0 = 0; x0 < width; x0 += 8) {
            const int n = std::min(8, width - x0);
            unsigned v = 0;
            for (int i = 0; i < n; ++i)
                v |= static_cast<unsigned>((src[x0 + i] > 128) == (white_bit == 1)) << (7 - i);
            dst[x0 / 8] = static_cast<uint8_t>(v);
        }
    }
}

unsigned char *decode_uncompressed(const char *function, std::vector<uint8_t> &slot,
                                   const char *message, const Expansion &table,
                                   const unsigned char *data, int length, int width, int height)
{
    if (!check_input(function, data, length) || !check_geometry(function, width, height))
        return nullptr;
    if (!refill_slot(slot, static_cast<size_t>(width) * static_cast<size_t>(height), message))
        return nullptr;
    const size_t used = std::min(static_cast<size_t>(length), row_bytes(width) * height);
    expand_rows(data, used, width, height, table, slot.data());
    return slot.data();
}

int decode_g4(const char *function, std::vector<uint8_t> &slot, const char *message,
              const char *packed_message, const unsigned char *data, int length, int width,
              int height, const uint8_t **gray)
{
    *gray = nullptr;
    if (!check_input(function, data, length) || !check_geometry(function, width, height))
        return -1;
    if (!refill_slot(slot, static_cast<size_t>(width) * static_cast<size_t>(height), message))
        return -1;
    const size_t packed_size = row_bytes(width) * static_cast<size_t>(height);
    std::vector<uint8_t> packed;
    try {
        packed.resize(packed_size);  // zero: rows after an early EOFB come out white
    } catch (const std::bad_alloc &) {
        imagelib::diag(packed_message, function);
        std::vector<uint8_t>().swap(slot);
        return -1;
    }
    int produced = 0;
    const int status = grp4decomp(data, length, width, height, packed.data(),
                                  static_cast<int>(packed_size), &produced);
    if (status < 0) {
        std::vector<uint8_t>().swap(slot);
        return status;
    }
    expand_rows(packed.data(), packed.size(), width, height, kOneIsBlack, slot.data());
    *gray = slot.data();
    return 0;
}

// Hands a new malloc'ed copy of bytes to the caller's buffer pointer.
int hand_out(const uint8_t *bytes, size_t n, unsigned char **buffer, int *length)
{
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

bool start_encoder(const char *function, const unsigned char *gray, int width, int height,
                   unsigned char **buffer, int *length)
{
    if (!buffer || !length) {
        imagelib::diag("ERROR : %s : invalid output arguments\n", function);
        return false;
    }
    std::free(*buffer);
    *buffer = nullptr;
    *length = 0;
    if (!gray) {
        imagelib::diag("ERROR : %s : invalid input buffer\n", function);
        return false;
    }
    return check_geometry(function, width, height);
}

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int decode_type8(const uint8_t *data, int length, int width, int height, int compression,
                 const uint8_t **gray)
{
    *gray = nullptr;
    if (compression == TYPE8_UNCOMPRESSED) {
        *gray = decode_type8_uncompressed(data, length, width, height);
        return *gray ? 0 : -1;
    }
    if (compression == TYPE8_GROUP4) {
        try {
            return decode_g4("decode_type8_g4", state().type8_output_image,
                             "Error: malloc for type8_output_image failed\n", kG4BufferMessage,
                             data, length, width, height, gray);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    imagelib::diag("ERROR : read_image_file : unknown Type-8 compression type %d\n", compression);
    return kUnknownCompression;
}

std::string geometry_path(const char *bin_path)
{
    std::string path = bin_path;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path + ".txt";
}

int parse_geometry(std::span<const uint8_t> text, int values[3])
{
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
        if (p == text.size() || text[p] < '0' || text[p] > '9')
            return TYPE8_GEOMETRY_INPUT_ERROR;
        long long v = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            v = v * 10 + (text[p] - '0');
            if (v > static_cast<long long>(INT_MAX) + 1)
                return TYPE8_GEOMETRY_INPUT_ERROR;
            ++p;
        }
        if (negative)
            v = -v;
        if (v > INT_MAX || v < INT_MIN)
            return TYPE8_GEOMETRY_INPUT_ERROR;
        read[k] = static_cast<int>(v);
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
    try {
        return decode_uncompressed("decode_type8_uncompressed", state().type8_output_image,
                                   "Error: malloc for type8_output_image failed\n", kOneIsWhite,
                                   data, length, width, height);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

unsigned char *decode_type8_g4(const unsigned char *data, int length, int width, int height)
{
    const uint8_t *gray = nullptr;
    decode_type8(data, length, width, height, TYPE8_GROUP4, &gray);
    return const_cast<unsigned char *>(gray);
}

unsigned char *decode_type6_uncompressed(const unsigned char *data, int length, int width, int height)
{
    try {
        return decode_uncompressed("decode_type6_uncompressed", state().type6_output_image_padded,
                                   "Error: malloc for type6_output_image_padded failed\n",
                                   kOneIsBlack, data, length, width, height);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

unsigned char *decode_type6_g4(const unsigned char *data, int length, int width, int height)
{
    const uint8_t *gray = nullptr;
    try {
        decode_g4("decode_type6_g4", state().type6_output_image,
                  "Error: malloc for type6_output_image failed\n", kType6G4BufferMessage, data,
                  length, width, height, &gray);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return const_cast<unsigned char *>(gray);
}

int encode_type8_uncompressed(const unsigned char *gray, int width, int height,
                              unsigned char **buffer, int *length)
{
    static const char *const kFn = "encode_type8_uncompressed";
    if (!start_encoder(kFn, gray, width, height, buffer, length))
        return 0;
    const size_t n = row_bytes(width) * static_cast<size_t>(height);
    auto *out = static_cast<unsigned char *>(std::calloc(n, 1));
    if (!out) {
        imagelib::diag("Error: malloc for output_type8_bytes failed\n");
        return 0;
    }
    pack(gray, width, height, 1, out);
    *buffer = out;
    *length = static_cast<int>(n);
    return 1;
}

int encode_type8_g4(const unsigned char *gray, int width, int height, unsigned char **buffer,
                    int *length)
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
    size_t capacity = packed_size * 4 + 64;
    for (;;) {
        capacity = std::min(capacity, static_cast<size_t>(INT_MAX));
        std::vector<uint8_t>().swap(stream);
        try {
            stream.resize(capacity);
        } catch (const std::bad_alloc &) {
            imagelib::diag(kG4BufferMessage, kFn);
            return 0;
        }
        int produced = 0;
        const int status = grp4comp(packed.data(), static_cast<int>(packed_size), width, height,
                                    stream.data(), static_cast<int>(capacity), &produced);
        if (status == GRP4_OK) {
            stream.resize(static_cast<size_t>(produced));
            break;
        }
        if (status != GRP4_OUTPUT_FULL || capacity == static_cast<size_t>(INT_MAX))
            return 0;
        capacity *= 2;
    }
    return hand_out(stream.data(), stream.size(), buffer, length);
}

int read_type8_geometry(const char *bin_path, int *compression, int *width, int *height)
{
    static const char *const kFn = "read_type8_geometry";
    if (!bin_path || !compression || !width || !height) {
        imagelib::diag("ERROR : %s : invalid arguments\n", kFn);
        return TYPE8_GEOMETRY_BAD_PATH;
    }
    std::vector<uint8_t> text;
    try {
        const std::string path = geometry_path(bin_path);
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            imagelib::diag("ERROR : %s : file %s could not be opened\n", kFn, path.c_str());
            return TYPE8_GEOMETRY_OPEN_FAILED;
        }
        uint8_t chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.insert(text.end(), chunk, chunk + got);
        std::fclose(f);
        int values[3];
        if (parse_geometry(text, values) != TYPE8_GEOMETRY_OK) {
            imagelib::diag("ERROR : %s : file %s : a value line does not start with a number\n",
                         kFn, path.c_str());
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

int write_type8_geometry(const char *bin_path, int compression, int width, int height)
{
    static const char *const kFn = "write_type8_geometry";
    if (!bin_path) {
        imagelib::diag("ERROR : %s : invalid arguments\n", kFn);
        return TYPE8_GEOMETRY_BAD_PATH;
    }
    try {
        const std::string path = geometry_path(bin_path);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            imagelib::diag("ERROR : %s : file %s could not be created\n", kFn, path.c_str());
            return TYPE8_GEOMETRY_OPEN_FAILED;
        }
        const bool written = std::fprintf(f, "%d\n%d\n%d\n", compression, width, height) > 0;
        const bool closed = std::fclose(f) == 0;
        if (!written || !closed) {
            imagelib::diag("ERROR : %s : file %s was not written completely\n", kFn,
                         path.c_str());
            return TYPE8_GEOMETRY_WRITE_FAILED;
        }
        return TYPE8_GEOMETRY_OK;
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : %s : no memory\n", kFn);
        return TYPE8_GEOMETRY_OPEN_FAILED;
    }
}

}  // extern "C"
