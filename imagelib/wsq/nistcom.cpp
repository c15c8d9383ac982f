// NISTCOM comments and feature lists.
#include "wsq/nistcom.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "diag.h"

namespace wsq {

namespace {

// Keeps NISTCOM feature lists, ordered names with optional values in two parallel vectors, and
// carries them to and from WSQ COM segments. For writing, a caller's NISTCOM text is parsed into a
// list or a new list is started, the picture's fields are set in it, and the list is printed as
// one name and value per line. For reading, the segments before the first block are searched for a
// NISTCOM, which is parsed back into a list. The NIST_COM entry holds the entry count, so it is
// set again once other fields have been added. Failures come back as negative statuses.
constexpr char kNistCom[] = "NIST_COM";
// Leaves out the closing zero byte, so the comparisons using it test only how a text begins.
constexpr size_t kNistComLength = 8;

std::string decimal(int value)
{
    // The longest 32-bit value, -2147483648, takes 11 characters and the zero byte.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// Exact, case-sensitive search from the front. The index found serves both names and values, which
// is why the two vectors must keep the same length.
int find_entry(std::string_view name, const Fet &fet)
{
    for (int i = 0; i < fet.num(); ++i) {
        if (fet.names[static_cast<size_t>(i)] == name)
            return i;
    }
    return -1;
}

// A line feed is left out on purpose: string2fet treats it as the end of a value, not as a gap
// between name and value.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Replaces whatever fet held by an empty list. The new list is built aside and moved in last, so a
// failed allocation leaves the old one in place. A negative capacity counts as 0.
int allocfet_ret(FetPtr &fet, int capacity)
{
    try {
        Fet list;
        list.capacity = std::max(capacity, 0);
        list.names.reserve(static_cast<size_t>(list.capacity));
        list.values.reserve(static_cast<size_t>(list.capacity));
        fet = std::move(list);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : allocfet_ret : calloc : fet->names\n");
        return -3;
    }
    return 0;
}

int reallocfet_ret(FetPtr &fet, int new_capacity)
{
    // With no list, or one of capacity 0, there is nothing to keep, so a fresh list is made.
    if (!fet || fet->capacity == 0)
        return allocfet_ret(fet, new_capacity);
    if (new_capacity <= fet->capacity)
        return 0;
    try {
        fet->names.reserve(static_cast<size_t>(new_capacity));
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : reallocfet_ret : realloc : fet->names\n");
        return -2;
    }
    try {
        fet->values.reserve(static_cast<size_t>(new_capacity));
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : reallocfet_ret : realloc : fet->values");
        return -3;
    }
    // Raised only after both vectors have room; if the second reserve fails, the old capacity
    // still holds for both.
    fet->capacity = new_capacity;
    return 0;
}

// Overwrites the value of a known name in place, or appends a new entry at the end, so names stay
// unique and keep the order in which they first came. A missing value is stored as an entry
// without one.
int updatefet_ret(std::string_view name, std::optional<std::string_view> value, Fet &fet)
{
    const int index = find_entry(name, fet);
    if (index >= 0) {
        try {
            auto &slot = fet.values[static_cast<size_t>(index)];
            // The new string is complete before it is moved into the slot, so the old value
            // survives a failed allocation.
            if (value)
                slot = std::string(*value);
            else
                slot.reset();
        } catch (const std::bad_alloc &) {
            imagelib::diag("ERROR : updatefet_ret : malloc : fet->values[]\n");
            return -2;
        }
        return 0;
    }
    if (fet.num() >= fet.capacity) {
        // Grows by a tenth but by at least 10 entries: a capacity of 6 becomes 16, one of 250
        // becomes 275.
        const int grow = std::max(10, fet.capacity / 10);
        try {
            fet.names.reserve(static_cast<size_t>(fet.capacity) + static_cast<size_t>(grow));
            fet.values.reserve(static_cast<size_t>(fet.capacity) + static_cast<size_t>(grow));
        } catch (const std::bad_alloc &) {
            imagelib::diag("ERROR : reallocfet_ret : realloc : fet->names\n");
            return -2;
        }
        fet.capacity += grow;
    }
    try {
        fet.names.emplace_back(name);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : updatefet_ret : malloc : fet->names[]\n");
        return -3;
    }
    try {
        if (value)
            fet.values.emplace_back(std::string(*value));
        else
            fet.values.emplace_back(std::nullopt);
    } catch (const std::bad_alloc &) {
        // Takes the name back out, or names would be one longer than values and later entries
        // would pair up wrongly.
        fet.names.pop_back();
        imagelib::diag("ERROR : updatefet_ret : malloc : fet->values[]\n");
        return -4;
    }
    return 0;
}

// Returns 1 when the name exists, even if its entry has no value, in which case value ends up
// empty. An unknown name gives 0 and leaves value untouched, so callers must check both the result
// and value.
int lookupfet(std::optional<std::string> &value, std::string_view name, const Fet &fet)
{
    const int index = find_entry(name, fet);
    if (index < 0)
        return 0;
    try {
        value = fet.values[static_cast<size_t>(index)];
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : lookupfet : malloc : value\n");
        return -2;
    }
    return 1;
}

// Unlike lookupfet, treats an unknown name as an error, and returns 0 rather than 1 when it is
// found.
int extractfet_ret(std::optional<std::string> &value, std::string_view name, const Fet &fet)
{
    const int index = find_entry(name, fet);
    if (index < 0) {
        // The view need not end in a zero byte, so its length goes along as the precision, which
        // printf takes as an int.
        imagelib::diag("ERROR : extractfet_ret : feature %.*s not found\n",
                       static_cast<int>(std::min<size_t>(name.size(), INT_MAX)), name.data());
        return -2;
    }
    try {
        value = fet.values[static_cast<size_t>(index)];
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : extractfet_ret : malloc : value\n");
        return -3;
    }
    return 0;
}

void release_fet(FetPtr &fet) { fet.reset(); }

int fet2string(std::string &text, const Fet &fet)
{
    try {
        size_t size = 1;
        for (int i = 0; i < fet.num(); ++i) {
            const auto &value = fet.values[static_cast<size_t>(i)];
            // The 2 covers the blank and the line feed of each entry. For PPI with 500 the size is
            // 1 + 3 + 3 + 2 = 9, enough for the line.
            size += fet.names[static_cast<size_t>(i)].size() + (value ? value->size() : 0) + 2;
        }
        std::string out;
        out.reserve(size);
        for (int i = 0; i < fet.num(); ++i) {
            const auto &value = fet.values[static_cast<size_t>(i)];
            out += fet.names[static_cast<size_t>(i)];
            // Written even when there is no value: string2fet ends a name only at a blank, so
            // without it the next line would be read as part of this name.
            out += ' ';
            if (value)
                out += *value;
            out += '\n';
        }
        // Drops the line feed after the last entry; an empty list has none and gives an empty
        // text.
        if (!out.empty())
            out.pop_back();
        text = std::move(out);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : fet2string : malloc : str\n");
        return -2;
    }
    return 0;
}

// Parses into a list of its own and replaces fet only at the end, so a failure leaves the caller's
// list unchanged. "NIST_COM 2\nPPI 500" gives two entries, NIST_COM with 2 and PPI with 500. A
// repeated name keeps its first position and takes the last value, and an empty text gives an
// empty list.
int string2fet(FetPtr &fet, std::string_view text)
{
    FetPtr list;
    if (int status = allocfet_ret(list, 100); status < 0)
        return status;

    size_t pos = 0;
    const size_t size = text.size();
    while (pos < size) {
        // The name runs to the first blank or tab; a line feed does not end it.
        const size_t name_start = pos;
        while (pos < size && !is_blank(text[pos]))
            ++pos;
        std::string_view name = text.substr(name_start, pos - name_start);
        while (pos < size && is_blank(text[pos]))
            ++pos;
        // The value runs to the next line feed, inner and trailing blanks kept.
        const size_t value_start = pos;
        while (pos < size && text[pos] != '\n')
            ++pos;
        std::string_view value = text.substr(value_start, pos - value_start);
        // Skips blank lines and the indentation of the next line, so the next pass starts on the
        // first character of a name.
        while (pos < size && (is_blank(text[pos]) || text[pos] == '\n'))
            ++pos;

        // Reached only when the text itself starts with a blank or tab, as later passes begin past
        // them.
        if (name.empty()) {
            imagelib::diag("ERROR : string2fet : empty name string found\n");
            return -2;
        }
        // Over-long names and values are cut to the length a list holds.
        name = name.substr(0, kMaxFetLength);
        value = value.substr(0, kMaxFetLength);
        std::optional<std::string_view> stored;
        if (!value.empty())
            stored = value;
        if (int status = updatefet_ret(name, stored, *list); status < 0)
            return status;
    }
    fet = std::move(list);
    return 0;
}

int combine_nistcom(FetPtr &fet, int width, int height, int depth, int ppi, int lossy)
{
    const bool created = !fet;
    // Drops the list only if it was created here. A list passed in by the caller stays, with the
    // updates made before the failure.
    auto fail = [&](int status) {
        if (created)
            release_fet(fet);
        return status;
    };
    if (created) {
        // Room for exactly the entries set here: NIST_COM, PIX_WIDTH, PIX_HEIGHT, PIX_DEPTH, PPI
        // and LOSSY.
        if (int status = allocfet_ret(fet, 6); status < 0)
            return fail(status);
        // Added first because the printed text must begin with NIST_COM to be recognised by
        // write_nistcom_wsq and read_nistcom_wsq. The value is set again below.
        if (int status = updatefet_ret(kNistCom, "6", *fet); status < 0)
            return fail(status);
    }
    if (int status = updatefet_ret("PIX_WIDTH", decimal(width), *fet); status < 0)
        return fail(status);
    if (int status = updatefet_ret("PIX_HEIGHT", decimal(height), *fet); status < 0)
        return fail(status);
    if (int status = updatefet_ret("PIX_DEPTH", decimal(depth), *fet); status < 0)
        return fail(status);
    if (int status = updatefet_ret("PPI", decimal(ppi), *fet); status < 0)
        return fail(status);

    // A lossy image stays lossy: an entry without a value counts as unset.
    std::optional<std::string> lossy_value;
    const int found = lookupfet(lossy_value, "LOSSY", *fet);
    if (found < 0)
        return fail(found);
    // Compares text, so any stored value other than exactly "0" counts as lossy. With "1" stored
    // and lossy 0 the entry stays "1"; a nonzero lossy is written as given.
    if (found == 1 && lossy_value && *lossy_value != "0" && lossy == 0) {
        imagelib::diag("WARNING : combine_nistcom : request to unset lossy flag ignored\n");
    } else if (int status = updatefet_ret("LOSSY", decimal(lossy), *fet); status < 0) {
        return fail(status);
    }

    if (int status = updatefet_ret(kNistCom, decimal(fet->num()), *fet); status < 0)
        return fail(status);
    return 0;
}

int add_wsq_nistcom_fields(FetPtr &fet, int width, int height, int depth, int ppi, int lossy, float bitrate)
{
    // Must be noted before combine_nistcom runs, since that call fills an empty fet.
    const bool created = !fet;
    auto fail = [&](int status) {
        if (created)
            release_fet(fet);
        return status;
    };
    // Returns directly because combine_nistcom has already released a list it created itself.
    if (int status = combine_nistcom(fet, width, height, depth, ppi, lossy); status < 0)
        return status;
    if (int status = updatefet_ret("COLORSPACE", "GRAY", *fet); status < 0)
        return fail(status);
    if (int status = updatefet_ret("COMPRESSION", "WSQ", *fet); status < 0)
        return fail(status);
    // Holds the longest float in this format: 39 digits, a sign, the point and six decimals. A
    // rate of 0.75 is written as 0.750000.
    char rate[64];
    std::snprintf(rate, sizeof rate, "%f", static_cast<double>(bitrate));
    if (int status = updatefet_ret("WSQ_BITRATE", rate, *fet); status < 0)
        return fail(status);
    // The three fields above may be new, so the count is taken again; a list started from nothing
    // goes from 6 to 9.
    if (int status = updatefet_ret(kNistCom, decimal(fet->num()), *fet); status < 0)
        return fail(status);
    return 0;
}

// Writes the NISTCOM segment whether or not a comment is given. A comment that is itself a NISTCOM
// is merged into that segment, so its own extra fields are kept; any other comment follows
// unchanged in a second COM segment.
int write_nistcom_wsq(const char *comment, int width, int height, int depth, int ppi, int lossy, float bitrate,
                      Writer &out)
{
    FetPtr fet;
    const char *plain = nullptr;
    if (comment != nullptr) {
        if (std::strncmp(comment, kNistCom, kNistComLength) == 0) {
            if (int status = string2fet(fet, comment); status < 0)
                return status;
        } else {
            plain = comment;
        }
    }
    if (int status = add_wsq_nistcom_fields(fet, width, height, depth, ppi, lossy, bitrate); status < 0)
        return status;

    std::string text;
    if (int status = fet2string(text, *fet); status < 0)
        return status;
    release_fet(fet);
    // The segment writer takes its length as an int, so a longer text is refused before the cast.
    if (text.size() > static_cast<size_t>(INT_MAX))
        return -2;
    if (int status = putc_com_segment(COM_WSQ, text.data(), static_cast<int>(text.size()), out); status < 0)
        return status;

    if (plain != nullptr) {
        const size_t length = std::strlen(plain);
        if (length > static_cast<size_t>(INT_MAX))
            return -2;
        if (int status = putc_com_segment(COM_WSQ, plain, static_cast<int>(length), out); status < 0)
            return status;
    }
    return 0;
}

// Stops at the first NISTCOM found. When there is none before the first block, the result is 0
// with fet empty, so callers must test fet as well as the status.
int read_nistcom_wsq(FetPtr &fet, std::span<const uint8_t> stream)
{
    fet.reset();
    Reader in(stream);
    uint16_t marker = 0;
    if (int status = getc_marker_wsq(marker, kMarkerStart, in); status < 0)
        return status;
    if (int status = getc_marker_wsq(marker, kMarkerAny, in); status < 0)
        return status;

    while (marker != SOB_WSQ) {
        // The COM text starts after the 2-byte length.
        if (marker == COM_WSQ && in.remaining() >= 2 + kNistComLength &&
            std::memcmp(in.cur + 2, kNistCom, kNistComLength) == 0) {
            std::string text;
            if (int status = getc_comment(text, in); status < 0)
                return status;
            // The comment is a zero-terminated text: it ends at its first NUL.
            return string2fet(fet, std::string_view(text.c_str()));
        }
        // Any other segment, plain comments included, is passed over; a broken one ends the search
        // with its error, where scan_comments would return 0.
        if (int status = getc_skip_marker_segment(marker, in); status < 0)
            return status;
        if (int status = getc_marker_wsq(marker, kMarkerAny, in); status < 0)
            return status;
    }
    return 0;
}

int read_ppi_wsq(int &ppi, std::span<const uint8_t> stream)
{
    FetPtr fet;
    if (int status = read_nistcom_wsq(fet, stream); status < 0)
        return status;
    if (!fet) {
        ppi = -1;
        return 0;
    }
    // A NISTCOM without a PPI entry, or with an entry without a value, says
    // nothing about the resolution: ppi -1, and the decode goes on.
    std::optional<std::string> value;
    const int found = lookupfet(value, "PPI", *fet);
    if (found < 0)
        return found;
    if (found == 0 || !value) {
        ppi = -1;
        return 0;
    }

    // A decimal integer: leading white space, an optional sign, the digits;
    // anything after them is ignored and no digits give 0. Values beyond the
    // int range stop at its ends.
    const std::string &text = *value;
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Capped at 2147483648, one above INT_MAX, so that a minus sign can still reach INT_MIN.
        // Capping at each digit also keeps the product from overflowing however many digits
        // follow.
        magnitude = std::min<long long>(magnitude * 10 + (text[pos] - '0'), static_cast<long long>(INT_MAX) + 1);
        ++pos;
    }
    const long long signed_value = negative ? -magnitude : magnitude;
    // Brings a positive 2147483648 down to 2147483647. A value of "500dpi" arrives here as 500.
    ppi = static_cast<int>(std::clamp<long long>(signed_value, INT_MIN, INT_MAX));
    return 0;
}

}  // namespace wsq
