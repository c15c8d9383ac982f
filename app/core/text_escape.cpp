#include "core/text_escape.h"

#include <cstdio>

namespace lumora {

namespace {

// Characters that change how a terminal or a line of text shows what
// follows: C0 and C1 controls, DEL, and the bidirectional controls.
bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The code point of the UTF-8 sequence at text[i] and its length, or 0 for a
// byte that does not start a valid sequence (overlong forms, surrogates and
// values above U+10FFFF are invalid).
size_t decodeUtf8(std::string_view text, size_t i, char32_t &c)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) {
        c = b;
        return 1;
    }
    size_t n;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

void append(std::string &out, const char *format, unsigned value)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

}  // namespace

std::string escapedText(std::string_view raw, bool keepNewlines)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        char32_t c = 0;
        const size_t n = decodeUtf8(raw, i, c);
        if (n == 0) {
            append(out, "\\x%02x", static_cast<unsigned char>(raw[i]));
            ++i;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += keepNewlines ? "\n" : "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (needsEscape(c))
            append(out, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
        else
            out.append(raw.substr(i, n));
        i += n;
    }
    return out;
}

std::string jsonString(std::string_view raw)
{
    std::string out = "\"";
    for (size_t i = 0; i < raw.size();) {
        char32_t c = 0;
        const size_t n = decodeUtf8(raw, i, c);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (needsEscape(c))
                append(out, "\\u%04x", static_cast<unsigned>(c));
            else
                out.append(raw.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

}  // namespace lumora
