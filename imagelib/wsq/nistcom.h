// NISTCOM comments and feature lists.
//
// A NISTCOM comment is a COM segment whose text starts with "NIST_COM" and
// holds one "NAME value" pair per line; its first entry is NIST_COM with the
// number of entries (itself included). Inside the codec the pairs live in a
// feature list (Fet): an ordered name-to-value list with insert-or-replace
// semantics, exact case-sensitive names, and values that may be absent.
//
// Text form: "NAME value\n" per entry, the final line feed dropped. An entry
// without a value is written as "NAME \n" (the blank kept), which reads back
// as an entry without a value.
//
// Every function returns 0 (or the result stated) on success, or a negative
// status after one diagnostic line (diag.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wsq/stream.h"

namespace wsq {

// Names and values read from a text are cut to this many characters.
constexpr size_t kMaxFetLength = 511;

// The ordered feature list. `capacity` follows the growth rule of the text
// reader and updates (grows by the larger of 10 and capacity / 10); the
// vectors hold `num()` entries.
struct Fet {
    int capacity = 0;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> values;

    int num() const { return static_cast<int>(names.size()); }
};

// A list or none.
using FetPtr = std::optional<Fet>;

// A new empty list of the given capacity.
int allocfet_ret(FetPtr &fet, int capacity);
// Grows the list to new_capacity; a missing list or one of capacity 0 is
// created instead.
int reallocfet_ret(FetPtr &fet, int new_capacity);
// Replaces the value of `name` in place, or appends the pair.
int updatefet_ret(std::string_view name, std::optional<std::string_view> value, Fet &fet);
// 1 and a copy of the value (none when the entry has no value) when found;
// 0 when not found.
int lookupfet(std::optional<std::string> &value, std::string_view name, const Fet &fet);
// 0 and a copy of the value (or none); -2 when the name is absent.
int extractfet_ret(std::optional<std::string> &value, std::string_view name, const Fet &fet);
// Frees the list (sets it to none).
void release_fet(FetPtr &fet);

// The text form of the list.
int fet2string(std::string &text, const Fet &fet);
// Parses a text into a new list (capacity 100); -2 on an empty name.
int string2fet(FetPtr &fet, std::string_view text);

// Creates (when none) or updates the list with the image attributes
// PIX_WIDTH, PIX_HEIGHT, PIX_DEPTH, PPI, LOSSY, then sets NIST_COM. On
// failure a list created here is released.
int combine_nistcom(FetPtr &fet, int width, int height, int depth, int ppi, int lossy);
// combine_nistcom, then COLORSPACE GRAY, COMPRESSION WSQ, WSQ_BITRATE
// ("%f" of the rate) and NIST_COM again.
int add_wsq_nistcom_fields(FetPtr &fet, int width, int height, int depth, int ppi, int lossy, float bitrate);

// Writes the NISTCOM COM segment, merging a caller's NISTCOM comment text
// (one starting with "NIST_COM"), and then a caller's plain comment unchanged
// as a second COM segment. `comment` may be null (no comment text).
int write_nistcom_wsq(const char *comment, int width, int height, int depth, int ppi, int lossy, float bitrate,
                      Writer &out);

// The first NISTCOM comment before the first block, parsed; none (status 0)
// when the stream has none.
int read_nistcom_wsq(FetPtr &fet, std::span<const uint8_t> stream);
// The PPI of the NISTCOM comment; -1 without NISTCOM, without a PPI entry or
// when the PPI entry has no value.
int read_ppi_wsq(int &ppi, std::span<const uint8_t> stream);

}  // namespace wsq
