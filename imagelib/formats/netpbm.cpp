// Binary PBM, PGM and PPM: header scanning, pixel decoding and encoding.
//
// Header as read: the magic "P4"/"P5"/"P6"; then, from offset 2, "#" starts a
// comment running to the next newline, a digit 1-9 starts the width and any
// other byte is skipped. A token runs to the next space or newline (at most
// 128 bytes); one separator byte follows the width, then the height token.
// PBM pixel data starts right after the height's separator; PGM and PPM first
// skip the maximum value token and its separator.
#include "formats/netpbm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "diag.h"
#include "image_limit.h"
#include "imagelib.h"

namespace imagelib {

namespace {

using Kind = NetpbmKind;

// A raster above this size must be covered by its pixel data.
constexpr uint64_t kUncoveredRasterLimit = uint64_t{16} << 20;
constexpr size_t kMaxToken = 128;

bool is_separator(uint8_t c) { return c == ' ' || c == '\n'; }

// The end of the token starting at pos.
size_t token_end(std::span<const uint8_t> d, size_t pos, size_t max_len)
{
    size_t end = pos;
    while (end < d.size() && !is_separator(d[end]) && end - pos < max_len)
        ++end;
    return end;
}

// Leading blanks, an optional sign, then digits up to the first non-digit; no
// digits give 0. False when the value does not fit an int.
bool token_value(std::span<const uint8_t> token, long long &value)
{
    size_t i = 0;
    while (i < token.size() &&
           (token[i] == '\t' || token[i] == '\r' || token[i] == '\v' || token[i] == '\f' || token[i] == ' '))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    long long v = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        v = v * 10 + (token[i] - '0');
        if (v > INT32_MAX)
            return false;
    }
    value = negative ? -v : v;
    return true;
}

struct Header {
    long long width = 0;
    long long height = 0;
    long long maxval = 255;  // PGM and PPM: the largest sample value
    size_t data_start = 0;
};

// False when a size field cannot be held.
bool parse_header(std::span<const uint8_t> d, Kind kind, Header &h)
{
    size_t pos = 2;
    while (pos < d.size()) {
        const uint8_t c = d[pos];
        if (c == '#') {
            while (pos < d.size() && d[pos] != '\n')
                ++pos;
            if (pos < d.size())
                ++pos;
        } else if (c >= '1' && c <= '9') {
            break;
        } else {
            ++pos;
        }
    }
    if (pos >= d.size()) {  // no width: an empty image
        h = {};
        h.data_start = d.size();
        return true;
    }
    size_t end = token_end(d, pos, kMaxToken);
    if (!token_value(d.subspan(pos, end - pos), h.width))
        return false;
    pos = std::min(end + 1, d.size());
    end = token_end(d, pos, kMaxToken);
    if (!token_value(d.subspan(pos, end - pos), h.height))
        return false;
    pos = std::min(end + 1, d.size());
    if (kind != Kind::pbm) {
        end = token_end(d, pos, d.size());
        if (!token_value(d.subspan(pos, std::min(end - pos, kMaxToken)), h.maxval))
            h.maxval = 0;
        pos = std::min(end + 1, d.size());
    }
    h.data_start = pos;
    if (h.width < 0)
        h.width = 0;
    if (h.height < 0)
        h.height = 0;
    return true;
}

// Sample v of a file with maximum value maxval to 0..255: round(v x 255 /
// maxval), half up, as the JPEG 2000 reader scales precisions; values above
// maxval count as maxval.
inline uint8_t scale_sample(unsigned v, unsigned maxval)
{
    const uint64_t u = std::min(v, maxval);
    return static_cast<uint8_t>((u * 255 * 2 + maxval) / (2 * uint64_t{maxval}));
}

// The 256 (or 65536) possible samples of a file, scaled once.
std::vector<uint8_t> sample_table(unsigned maxval, bool two_bytes)
{
    std::vector<uint8_t> table(two_bytes ? 65536 : 256);
    for (unsigned v = 0; v < table.size(); ++v)
        table[v] = scale_sample(v, maxval);
    return table;
}

int decode(std::span<const uint8_t> d, Kind kind, const PixelAllocator &allocate, DecodedFacts &facts, int *width,
           int *height)
{
    static constexpr const char *kMagic[] = {"P4", "P5", "P6"};
    static constexpr const char *kFunction[] = {"pbm_decode_mem", "pgm_decode_mem", "ppm_decode_mem"};
    const char *function = kFunction[static_cast<int>(kind)];
    if (d.size() <= 2 || std::memcmp(d.data(), kMagic[static_cast<int>(kind)], 2) != 0)
        return -1;
    Header h;
    if (!parse_header(d, kind, h))
        return -1;

    const uint64_t w = static_cast<uint64_t>(h.width);
    const uint64_t hh = static_cast<uint64_t>(h.height);
    // The planar RGB raster of the older interface must stay below 2 GiB.
    const uint64_t raster = 3 * w * hh;
    if (raster > INT32_MAX)
        return -1;
    // A maximum value above 255 means two bytes per sample, most significant
    // first; the values 1 to 65535 are valid.
    const bool pixels = w * hh > 0;
    if (kind != Kind::pbm && pixels && (h.maxval < 1 || h.maxval > 65535)) {
        imagelib::diag("ERROR : %s : maximum value %lld outside 1..65535\n", function, h.maxval);
        return -1;
    }
    const unsigned maxval = static_cast<unsigned>(h.maxval);
    const unsigned sample_bytes = kind != Kind::pbm && maxval > 255 ? 2 : 1;
    const uint64_t needed = kind == Kind::pbm   ? (w + 7) / 8 * hh
                            : kind == Kind::pgm ? w * hh * sample_bytes
                                                : 3 * w * hh * sample_bytes;
    const std::span<const uint8_t> data = d.subspan(h.data_start);
    if (data.size() < needed && raster > kUncoveredRasterLimit)
        return -1;
    if (pixels && !image_size_allowed(h.width, h.height, function))
        return IMAGELIB_IMAGE_TOO_LARGE;

    // PBM and PGM pictures are gray, PPM pictures colour.
    const int channels = kind == Kind::ppm ? 3 : 1;
    facts.channels = channels;
    facts.bits_per_pixel = kind == Kind::pbm ? 1 : channels * 8 * static_cast<int>(sample_bytes);
    const size_t plane = static_cast<size_t>(w * hh);
    uint8_t *out = nullptr;
    if (pixels) {
        out = allocate(plane, channels);
        if (!out)
            return -1;
        std::memset(out, 255, plane * static_cast<size_t>(channels));
    }
    if (kind == Kind::pbm) {
        const size_t row_bytes = static_cast<size_t>((w + 7) / 8);
        for (size_t y = 0; y < hh; ++y) {
            const size_t row = y * row_bytes;
            if (row >= data.size())
                break;
            for (size_t x = 0; x < w; ++x) {
                const size_t i = row + x / 8;
                if (i >= data.size())
                    break;
                out[y * w + x] = ((data[i] >> (7 - (x & 7))) & 1) ? 0 : 255;
            }
        }
    } else if (pixels) {
        // Sample k of the data, scaled; the samples the data does not reach
        // (a cut file) leave their pixels white, a cut last pixel of a PPM
        // keeps the samples that are there.
        const std::vector<uint8_t> table = sample_table(maxval, sample_bytes == 2);
        const size_t samples = data.size() / sample_bytes;
        const size_t n = std::min(plane * static_cast<size_t>(channels), samples);
        if (sample_bytes == 2) {
            for (size_t k = 0; k < n; ++k)
                out[k] = table[(data[2 * k] << 8) | data[2 * k + 1]];
        } else {
            for (size_t k = 0; k < n; ++k)
                out[k] = table[data[k]];
        }
    }
    *width = static_cast<int>(h.width);
    *height = static_cast<int>(h.height);
    return 1;
}

int encode(const PixelView &view, unsigned char **out, int *out_length, Kind kind)
{
    const int width = view.width, height = view.height;
    if (width < 0 || height < 0)
        return -1;
    static constexpr const char *kMagic[] = {"P4\n", "P5\n", "P6\n"};
    std::string header = kMagic[static_cast<int>(kind)];
    header += kNetpbmComment;
    header += std::to_string(width) + " " + std::to_string(height) + "\n";
    if (kind != Kind::pbm)
        header += "255\n";
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t body = kind == Kind::pbm ? (w + 7) / 8 * h : (kind == Kind::pgm ? w * h : 3 * w * h);
    const uint64_t total = header.size() + body;
    if (total > INT32_MAX) {
        static constexpr const char *kFunction[] = {"pbm_encode_mem", "pgm_encode_mem", "ppm_encode_mem"};
        imagelib::diag("ERROR : %s : image of %d x %d pixels makes a file of 2 GiB or more\n",
                       kFunction[static_cast<int>(kind)], width, height);
        return -1;
    }
    auto *buffer = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(total)));
    if (!buffer)
        return -1;
    std::memcpy(buffer, header.data(), header.size());
    unsigned char *p = buffer + header.size();
    const size_t plane = static_cast<size_t>(w * h);
    switch (kind) {
    case Kind::pbm: {
        const size_t row_bytes = static_cast<size_t>((w + 7) / 8);
        std::memset(p, 0, static_cast<size_t>(body));
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                if (view.gray(y * w + x) < 128)
                    p[y * row_bytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
        break;
    }
    case Kind::pgm:
        for (size_t i = 0; i < plane; ++i)
            p[i] = view.gray(i);
        break;
    case Kind::ppm:
        for (size_t i = 0; i < plane; ++i)
            view.rgb(i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        break;
    }
    *out = buffer;
    *out_length = static_cast<int>(total);
    return 0;
}

}  // namespace

int netpbm_decode_into(std::span<const uint8_t> bytes, NetpbmKind kind, const PixelAllocator &allocate,
                       DecodedFacts &facts, int *width, int *height)
{
    try {
        return decode(bytes, kind, allocate, facts, width, height);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int netpbm_encode(const PixelView &view, NetpbmKind kind, unsigned char **out, int *out_length)
{
    return encode(view, out, out_length, kind);
}

namespace {

int decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height, NetpbmKind kind)
{
    if (!bytes || length < 0)
        return -1;
    const std::span<const uint8_t> data(bytes, static_cast<size_t>(length));
    return decode_to_malloc_planes(planes, [&](const PixelAllocator &allocate) {
        DecodedFacts facts;
        return netpbm_decode_into(data, kind, allocate, facts, width, height);
    });
}

}  // namespace

int pbm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height)
{
    return decode_mem(bytes, length, planes, width, height, NetpbmKind::pbm);
}
int pgm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height)
{
    return decode_mem(bytes, length, planes, width, height, NetpbmKind::pgm);
}
int ppm_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height)
{
    return decode_mem(bytes, length, planes, width, height, NetpbmKind::ppm);
}

int pbm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length)
{
    return encode(PixelView::planes(width, height, planes), out, out_length, Kind::pbm);
}
int pgm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length)
{
    return encode(PixelView::planes(width, height, planes), out, out_length, Kind::pgm);
}
int ppm_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length)
{
    return encode(PixelView::planes(width, height, planes), out, out_length, Kind::ppm);
}

}  // namespace imagelib
