// The library's one table of formats (lumora_format): names, extensions,
// abilities, and the recognition of a format by its content.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lumora.h"

namespace imagelib {

struct FormatInfo {
    lumora_format format;
    const char *name;        // lumora_format_name
    const char *extensions;  // ";"-separated, without dots; the first is written
    unsigned abilities;      // LUMORA_CAN_* and LUMORA_PLATFORM
    const char *title;       // "WSQ", "PNG": how messages name the format
};

// The row of a format, or null for LUMORA_FORMAT_UNKNOWN and unknown numbers.
const FormatInfo *format_info(lumora_format format);

// The format whose extensions hold ext (without the dot, any letter case),
// or LUMORA_FORMAT_UNKNOWN; "bin" gives LUMORA_FORMAT_TYPE8.
lumora_format format_by_extension(std::string_view ext);

// The extension of the last component of a path, after its last ".",
// without the dot ("" when there is none).
std::string_view name_extension(std::string_view path);

// How sure a recognition must be.
enum class Evidence {
    Signature,  // a signature or a header no other format has
    Any,        // also the weaker header checks (TGA, PCX, BMP and ICO headers)
};

// The format of the first bytes of data (no more than 4096 are looked at).
lumora_format detect_format(std::span<const uint8_t> data, Evidence evidence);

}  // namespace imagelib
