// The formats' names, extensions and abilities, and their recognition by
// content.
#include "format_table.h"

#include <algorithm>
#include <cstring>

#include "nist/transaction.h"

namespace imagelib {

namespace {

constexpr unsigned kRead = LUMORA_CAN_READ;
constexpr unsigned kWrite = LUMORA_CAN_WRITE;
// A build without libpng (the WebAssembly module, whose page writes PNG with
// the browser's deflate) has no PNG writer.
#ifdef LUMORA_NO_PNG_WRITER
constexpr unsigned kPngWrite = 0;
#else
constexpr unsigned kPngWrite = kWrite;
#endif
constexpr unsigned kDetect = LUMORA_CAN_DETECT;
constexpr unsigned kPlatform = LUMORA_PLATFORM;

// By lumora_format number (row k holds format k + 1).
constexpr FormatInfo kFormats[] = {
    {LUMORA_FORMAT_WSQ, "wsq", "wsq", kRead | kWrite | kDetect, "WSQ"},
    {LUMORA_FORMAT_JP2, "jp2", "jp2", kRead | kWrite | kDetect, "JPEG 2000"},
    {LUMORA_FORMAT_JPC, "jpc", "jpc;j2k;j2c", kRead | kWrite | kDetect, "JPEG 2000 code stream"},
    {LUMORA_FORMAT_PBM, "pbm", "pbm", kRead | kWrite | kDetect, "PBM"},
    {LUMORA_FORMAT_PGM, "pgm", "pgm", kRead | kWrite | kDetect, "PGM"},
    {LUMORA_FORMAT_PPM, "ppm", "ppm", kRead | kWrite | kDetect, "PPM"},
    {LUMORA_FORMAT_TGA, "tga", "tga", kRead | kWrite | kDetect, "TGA"},
    {LUMORA_FORMAT_SGI, "rgb", "rgb;sgi", kRead | kWrite | kDetect, "SGI RGB"},
    {LUMORA_FORMAT_PCX, "pcx", "pcx", kRead | kDetect, "PCX"},
    {LUMORA_FORMAT_GIF, "gif", "gif", kRead | kDetect, "GIF"},
    {LUMORA_FORMAT_PSD, "psd", "psd", kRead | kDetect, "PSD"},
    {LUMORA_FORMAT_IFF, "iff", "iff;ilbm;lbm", kRead | kDetect, "IFF ILBM"},
    {LUMORA_FORMAT_CEL, "cel", "cel;fli;flc", kRead | kDetect, "CEL/FLI"},
    {LUMORA_FORMAT_TYPE8, "bin", "bin", kRead | kWrite, "Type-8"},
    {LUMORA_FORMAT_TYPE8_G4, "bin-g4", "bin", kRead | kWrite, "Type-8 Group 4"},
    {LUMORA_FORMAT_NIST, "nist", "eft;ebts;an2;nist;int", kDetect, "ANSI/NIST-ITL transaction"},
    {LUMORA_FORMAT_PNG, "png", "png", kPngWrite | kDetect | kPlatform, "PNG"},
    {LUMORA_FORMAT_JPEG, "jpg", "jpg;jpeg", kDetect | kPlatform, "JPEG"},
    {LUMORA_FORMAT_BMP, "bmp", "bmp", kDetect | kPlatform, "BMP"},
    {LUMORA_FORMAT_TIFF, "tif", "tif;tiff", kDetect | kPlatform, "TIFF"},
    {LUMORA_FORMAT_ICO, "ico", "ico", kDetect | kPlatform, "ICO"},
    {LUMORA_FORMAT_WEBP, "webp", "webp", kDetect | kPlatform, "WebP"},
};

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool has_extension(const FormatInfo &info, std::string_view ext)
{
    std::string_view list = info.extensions;
    while (!list.empty()) {
        const size_t semicolon = list.find(';');
        if (same_letters(list.substr(0, semicolon), ext))
            return true;
        if (semicolon == std::string_view::npos)
            break;
        list.remove_prefix(semicolon + 1);
    }
    return false;
}

uint16_t le16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }
uint16_t be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>((d[at] << 8) | d[at + 1]); }
uint32_t le32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t{d[at]} | (uint32_t{d[at + 1]} << 8) | (uint32_t{d[at + 2]} << 16) | (uint32_t{d[at + 3]} << 24);
}

bool starts_with(std::span<const uint8_t> d, const char *text, size_t at = 0)
{
    const size_t n = std::strlen(text);
    return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
}

bool is_netpbm_separator(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#'; }

// Formats with a signature of their own, or a header no other has.
lumora_format by_signature(std::span<const uint8_t> d)
{
    static constexpr uint8_t kJp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const size_t n = d.size();
    // WSQ: SOI, then a table, a comment or the frame header (FFA2, FFA4 to FFA8).
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xA0 && d[2] == 0xFF && (d[3] == 0xA2 || (d[3] >= 0xA4 && d[3] <= 0xA8)))
        return LUMORA_FORMAT_WSQ;
    if (n >= sizeof kJp2 && std::memcmp(d.data(), kJp2, sizeof kJp2) == 0)
        return LUMORA_FORMAT_JP2;
    // A code stream: SOC, then SIZ.
    if (n >= 4 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51)
        return LUMORA_FORMAT_JPC;
    if (n >= sizeof kPng && std::memcmp(d.data(), kPng, sizeof kPng) == 0)
        return LUMORA_FORMAT_PNG;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return LUMORA_FORMAT_JPEG;
    if (starts_with(d, "GIF87a") || starts_with(d, "GIF89a"))
        return LUMORA_FORMAT_GIF;
    if (n >= 6 && starts_with(d, "8BPS") && (be16(d, 4) == 1 || be16(d, 4) == 2))
        return LUMORA_FORMAT_PSD;
    if (starts_with(d, "II*\0") || starts_with(d, "MM\0*") || starts_with(d, "II+\0") || starts_with(d, "MM\0+"))
        return LUMORA_FORMAT_TIFF;
    if (n >= 12 && starts_with(d, "RIFF") && starts_with(d, "WEBP", 8))
        return LUMORA_FORMAT_WEBP;
    if (n >= 12 && starts_with(d, "FORM") && starts_with(d, "ILBM", 8))
        return LUMORA_FORMAT_IFF;
    // SGI RGB: the magic number, RLE or verbatim storage, 1 or 2 bytes a
    // channel, 1 to 3 dimensions.
    if (n >= 12 && be16(d, 0) == 474 && d[2] <= 1 && (d[3] == 1 || d[3] == 2) && be16(d, 4) >= 1 && be16(d, 4) <= 3)
        return LUMORA_FORMAT_SGI;
    // Autodesk CEL: its magic and 8 bits a pixel; FLI and FLC: the magic
    // after the file size.
    if (n >= 32 && le16(d, 0) == 0x9119 && d[10] == 8 && d[11] == 0)
        return LUMORA_FORMAT_CEL;
    if (n >= 16 && (le16(d, 4) == 0xAF11 || le16(d, 4) == 0xAF12) && le16(d, 6) >= 1)
        return LUMORA_FORMAT_CEL;
    // A transaction starts with the Type-1 record's first field, "1.001:".
    if (nist::looks_like_transaction(d))
        return LUMORA_FORMAT_NIST;
    // BMP: "BM", then a known size of the bitmap information header.
    if (n >= 18 && d[0] == 'B' && d[1] == 'M') {
        const uint32_t info = le32(d, 14);
        if (info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
            info == 124)
            return LUMORA_FORMAT_BMP;
    }
    // Binary and plain Netpbm: "P1" to "P6" and a separator.
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && is_netpbm_separator(d[2])) {
        switch (d[1]) {
        case '1':
        case '4': return LUMORA_FORMAT_PBM;
        case '2':
        case '5': return LUMORA_FORMAT_PGM;
        default: return LUMORA_FORMAT_PPM;
        }
    }
    return LUMORA_FORMAT_UNKNOWN;
}

// Headers without a signature, told by their fields' ranges.
lumora_format by_header(std::span<const uint8_t> d)
{
    const size_t n = d.size();
    // ICO: reserved 0, type 1, at least one image, and the first entry's
    // reserved byte 0.
    if (n >= 22 && le16(d, 0) == 0 && le16(d, 2) == 1 && le16(d, 4) >= 1 && d[9] == 0)
        return LUMORA_FORMAT_ICO;
    // PCX: the manufacturer byte 10, a known version, RLE or none, 1 to 8
    // bits, a window whose corners are in order.
    if (n >= 128 && d[0] == 0x0A && (d[1] == 0 || (d[1] >= 2 && d[1] <= 5)) && d[2] <= 1 &&
        (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8) && le16(d, 8) >= le16(d, 4) && le16(d, 10) >= le16(d, 6) &&
        d[64] == 0)
        return LUMORA_FORMAT_PCX;
    // TGA: a colour map flag of 0 or 1, a known image type, a known pixel
    // depth, sides of at least 1 and no interleaving.
    if (n >= 18) {
        const uint8_t map = d[1], type = d[2], depth = d[16];
        const bool known_type = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        const bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
        const bool map_fits =
            map == 1 ? (d[7] == 15 || d[7] == 16 || d[7] == 24 || d[7] == 32) : (map == 0 && le16(d, 5) == 0);
        if (known_type && known_depth && map_fits && le16(d, 12) > 0 && le16(d, 14) > 0 && (d[17] & 0xC0) == 0)
            return LUMORA_FORMAT_TGA;
    }
    return LUMORA_FORMAT_UNKNOWN;
}

}  // namespace

const FormatInfo *format_info(lumora_format format)
{
    const int k = static_cast<int>(format) - 1;
    if (k < 0 || k >= static_cast<int>(std::size(kFormats)))
        return nullptr;
    return &kFormats[k];
}

lumora_format format_by_extension(std::string_view ext)
{
    if (ext.empty())
        return LUMORA_FORMAT_UNKNOWN;
    for (const FormatInfo &info : kFormats)
        if (has_extension(info, ext))
            return info.format;  // "bin": TYPE8, the first of the two rows
    return LUMORA_FORMAT_UNKNOWN;
}

std::string_view name_extension(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = last.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

lumora_format detect_format(std::span<const uint8_t> data, Evidence evidence)
{
    const std::span<const uint8_t> head = data.first(std::min<size_t>(data.size(), 4096));
    const lumora_format f = by_signature(head);
    if (f != LUMORA_FORMAT_UNKNOWN || evidence == Evidence::Signature)
        return f;
    return by_header(head);
}

}  // namespace imagelib

static_assert(LUMORA_FORMAT_WEBP == 22, "the format table holds one row per format number");
