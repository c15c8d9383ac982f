// The walk over a transaction's records: the Type-1 record and its CNT, then
// every record in file order, tagged ones field by field and binary ones by
// their fixed headers, each measured by its own LEN.
#include "nist/transaction.h"
#include "diag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "nist/nist_internal.h"
#include "raw_io.h"

namespace imagelib::nist {

namespace {

// Separators of the traditional encoding.
constexpr uint8_t kFS = 0x1C;  // ends a record
constexpr uint8_t kGS = 0x1D;  // ends a field

// Field number of DATA in tagged records. It holds raw bytes in which GS and FS values may occur,
// so the field walks stop there instead of looking for a separator.
constexpr int kDataField = 999;

// Binary record headers:
//   Types 3 to 6: LEN 4, IDC 1, IMP 1, FGP 6, ISR 1, HLL 2, VLL 2, GCA 1;
//   Type 8:       LEN 4, IDC 1, SIG 1, SRT 1, ISR 1, HLL 2, VLL 2;
//   Type 7:       LEN 4, IDC 1, then user-defined bytes.
constexpr size_t kFingerHeader = 18;
constexpr size_t kSignatureHeader = 12;
constexpr size_t kShortHeader = 5;

// The resolutions a binary record's ISR 0 stands for, pixels per inch: the
// minimum scanning resolution of 19.69 ppmm, half of it for the
// low-resolution Types 3 and 5.
constexpr int kMinimumPpi = 500;
constexpr int kLowResolutionPpi = 250;

// These types have no field tags. Their layout cannot be told from the bytes alone, so the type
// has to come from CNT.
bool is_binary_type(int type) { return type >= 3 && type <= 8; }

// Size of the fixed part before the data. Type 7 and the unknown type 0 fall through to the short
// header, LEN and IDC, which is the part common to the binary layouts above.
size_t binary_header_size(int type)
{
    if (type >= 3 && type <= 6)
        return kFingerHeader;
    if (type == 8)
        return kSignatureHeader;
    return kShortHeader;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Strips blanks and tabs at both ends without copying; the result still points into the record's
// bytes. Separators and line ends are left in place.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A decimal integer (surrounding blanks allowed), at most 15 digits.
bool parse_int(std::string_view text, long long &value)
{
    text = trimmed(text);
    // Fifteen digits stay far below the limit of long long, so the loop needs no overflow check.
    // Signs are not accepted, so a successful result is zero or more, which later casts to
    // unsigned rely on.
    if (text.empty() || text.size() > 15)
        return false;
    long long v = 0;
    for (char c : text) {
        if (!is_digit(static_cast<uint8_t>(c)))
            return false;
        v = v * 10 + (c - '0');
    }
    // Written only on success, so a caller's default survives text that does not parse.
    value = v;
    return true;
}

// A decimal number such as "19.69".
bool parse_decimal(std::string_view text, double &value)
{
    text = trimmed(text);
    const size_t dot = text.find('.');
    long long whole = 0, fraction = 0;
    // Without a point the text is a plain integer. The comma expression stores the value and
    // yields true.
    if (dot == std::string_view::npos)
        return parse_int(text, whole) && ((value = static_cast<double>(whole)), true);
    const std::string_view a = text.substr(0, dot), b = text.substr(dot + 1);
    // Either side of the point may be missing, but not both: ".5" gives 0.5, "5." gives 5, and "."
    // fails.
    if ((a.empty() && b.empty()) || (!a.empty() && !parse_int(a, whole)) ||
        (!b.empty() && (b.size() > 9 || !parse_int(b, fraction))))
        return false;
    // The fraction is scaled by its digit count: "19.69" gives 19 + 69 / 100, and "19.069" gives
    // 19 + 69 / 1000, because b.size() counts the leading zero.
    value = static_cast<double>(whole) + static_cast<double>(fraction) / std::pow(10.0, b.size());
    return true;
}

// "T.NNN:" at p (before end): record type, field number and where the value
// starts. Either number may have leading zeros; at most 9 digits each.
struct Tag {
    long type = 0;
    long number = 0;
    size_t value = 0;
};

// Advances p over the digits and leaves it on the first byte not taken, which read_tag then tests
// for the point or colon. Nine digits fit even a 32-bit long. A tenth digit makes the call fail
// instead of cutting the number in two.
bool read_digits(std::span<const uint8_t> b, size_t &p, size_t end, long &out)
{
    const size_t start = p;
    long v = 0;
    while (p < end && is_digit(b[p]) && p - start < 9)
        v = v * 10 + (b[p++] - '0');
    out = v;
    return p > start && (p == end || !is_digit(b[p]));
}

bool read_tag(std::span<const uint8_t> b, size_t p, size_t end, Tag &tag)
{
    if (!read_digits(b, p, end, tag.type) || p >= end || b[p] != '.')
        return false;
    ++p;
    if (!read_digits(b, p, end, tag.number) || p >= end || b[p] != ':')
        return false;
    tag.value = p + 1;
    return true;
}

// The first GS or FS in [p, end), or end.
size_t find_separator(std::span<const uint8_t> b, size_t p, size_t end)
{
    while (p < end && b[p] != kGS && b[p] != kFS)
        ++p;
    return p;
}

// One record's walk step: where the next record starts, or stop.
struct Step {
    bool go_on = false;
    size_t next = 0;
};

// Walks the file once from front to back and fills the Transaction it was given. read_record picks
// the tagged or binary reader, which returns a Step; finish compares the record with CNT and
// writes its description. Damage in one record is kept in that record's status, and the walk goes
// on as long as a next start can be found. CNT matters in two ways: it gives binary records their
// type, and it helps to judge whether a position can be a record start.
class Walker {
public:
    explicit Walker(Transaction &t) : t_(t), b_(t.bytes) {}

    void run()
    {
        size_t pos = 0;
        for (size_t index = 0; pos < b_.size(); ++index) {
            // Tested before reading, so a file with exactly kMaxRecords records ends normally and
            // the warning appears only when bytes remain.
            if (index == kMaxRecords) {
                t_.warnings.push_back(format("the file holds more than %zu records; the %zu bytes from byte %zu are "
                                             "not read",
                                             kMaxRecords, b_.size() - pos, pos));
                t_.records_left_unread = true;
                return;
            }
            // The Type-1 record is not listed in its own CNT, so it gets a fixed entry. For the
            // others index 1 matches the first listed entry.
            const CntEntry *expected = index == 0 ? &type1_ : cnt_entry(index);
            // Past the end of CNT the bytes must prove themselves to be a record. Otherwise they
            // are treated as trailing bytes: a warning is added to the transaction and no broken
            // record is made up.
            if (index > 0 && !expected && !unlisted_record_at(pos)) {
                t_.warnings.push_back(
                    format("%zu bytes after the last record (from byte %zu) are not a record", b_.size() - pos, pos));
                return;
            }
            Record r;
            r.offset = pos;
            const Step step = read_record(index, pos, expected, r);
            finish(index, r);
            t_.records.push_back(std::move(r));
            // CNT can be read only now, as read_cnt takes the Type-1 record from t_.records. It
            // must also come before the next round, where the first binary record needs its type.
            // The reserve is capped because the number listed comes from the file.
            if (index == 0) {
                read_cnt();
                // The records CNT announces, as far as the reader reads them.
                t_.records.reserve(std::min(kMaxRecords, t_.cnt_listed + 1));
            }
            if (!step.go_on) {
                if (step.next < b_.size())
                    t_.warnings.push_back(format("the %zu bytes from byte %zu to the end of the file could not be read",
                                                 b_.size() - step.next, step.next));
                return;
            }
            pos = step.next;
        }
        // Reached when the walk has consumed the file to its last byte. The early returns above
        // have added their own warning where bytes were left.
        check_count();
    }

private:
    Transaction &t_;
    std::span<const uint8_t> b_;
    const CntEntry type1_{1, -1};

    // Entry for the record at index, or null for the Type-1 record and for records beyond the
    // list. It is also called with index + 1, to learn what should follow a record.
    const CntEntry *cnt_entry(size_t index) const
    {
        return index >= 1 && index <= t_.cnt.size() ? &t_.cnt[index - 1] : nullptr;
    }

    static void fail(Record &r, int status, std::string text)
    {
        // Since the first reason stays, the order of the checks decides what the user sees. A
        // truncated record keeps NIST_TRUNCATED even when its data size is found wrong later.
        if (r.status != NIST_OK)
            return;  // the first reason is the one reported
        r.status = status;
        r.error = std::move(text);
    }

    bool tagged_start(size_t p) const
    {
        // Field 1 is the LEN field that opens a tagged record, so "14.001:" counts as a start and
        // "14.002:" does not. Leading zeros make no difference.
        Tag tag;
        return read_tag(b_, p, b_.size(), tag) && tag.number == 1;
    }

    // A record CNT does not list must be whole to be read: a tagged LEN field
    // or a binary LEN within the file. Anything else is trailing bytes.
    bool unlisted_record_at(size_t p) const
    {
        if (tagged_start(p))
            return true;
        // Five bytes are LEN and IDC. The test also keeps be32 inside the file and the subtraction
        // below from wrapping.
        if (b_.size() - p < kShortHeader)
            return false;
        const size_t len = be32(&b_[p]);
        return len >= kShortHeader && len <= b_.size() - p;
    }

    // The bytes from p to the end of the file are the start of a field tag
    // ("14.00"): a record cut short by the end of the file.
    bool tag_cut_by_end(size_t p) const
    {
        // Accepts "14", "14." and "14.00" up to the end of the file. A colon or other byte fails,
        // as does a point without a digit before it.
        size_t digits = 0, dots = 0;
        for (; p < b_.size(); ++p) {
            if (is_digit(b_[p]))
                ++digits;
            else if (b_[p] == '.' && digits > 0 && dots == 0)
                ++dots;
            else
                return false;
        }
        return digits > 0;
    }

    // Whether a record can start at p: a tagged LEN field, or a binary LEN
    // that covers at least the header CNT leads us to expect and stays in
    // the file. A record that the end of the file cuts short counts when it
    // is too short to judge or carries the IDC CNT announces: the record
    // before it is then whole, and the cut one reports the truncation.
    bool plausible_start(size_t p, const CntEntry *expected) const
    {
        if (p >= b_.size())
            return false;
        // With fewer than five bytes left there is no LEN and IDC to judge, so the doubt goes in
        // favour of a cut record.
        if (tagged_start(p) || tag_cut_by_end(p) || b_.size() - p < kShortHeader)
            return true;
        const size_t len = be32(&b_[p]);
        // The least LEN depends on what CNT expects. If it lists a Type-4 record, a LEN of 10 is
        // refused because its header alone takes 18 bytes; without an entry 5 is enough.
        const size_t least =
            expected && is_binary_type(expected->type) ? binary_header_size(expected->type) : kShortHeader;
        if (len < least)
            return false;
        // Byte 4 is the IDC in the binary layouts. It lies inside the file, since at least five
        // bytes are left at this point.
        return len <= b_.size() - p || (expected && expected->idc == b_[p + 4]);
    }

    // After a record whose end is doubtful: the first candidate where the
    // file ends or a record plausibly starts.
    Step settle(size_t index, std::initializer_list<size_t> candidates) const
    {
        // Candidates are tried in the order given, so the caller puts the most trusted position
        // first. A 0 means no candidate. If none fits, the first is returned with go_on false and
        // becomes the start of the unread bytes.
        for (size_t c : candidates)
            if (c != 0 && (c == b_.size() || plausible_start(c, cnt_entry(index + 1))))
                return {true, c};
        return {false, *candidates.begin()};
    }

    Step read_record(size_t index, size_t pos, const CntEntry *expected, Record &r)
    {
        // The tag in the file wins over CNT: a record that opens with its LEN field is read as
        // tagged even if CNT lists another type. finish then warns about the difference.
        if (tagged_start(pos))
            return read_tagged(index, pos, r);
        if (expected && is_binary_type(expected->type))
            return read_binary(index, pos, expected->type, r);
        // The failure is recorded before read_binary runs, so the unknown type stays the reported
        // reason. Type 0 still lets the reader use LEN and IDC to get past the record.
        if (expected && expected->type > 0)
            fail(r, NIST_UNKNOWN_TYPE,
                 format("CNT lists a Type-%d record here, but the record does not start with its LEN field (%d.001); "
                        "its type is unknown",
                        expected->type, expected->type));
        else
            fail(r, NIST_UNKNOWN_TYPE, "CNT gives no type for this record and it has no field tags");
        return read_binary(index, pos, 0, r);
    }

    // --- Tagged records

    Step read_tagged(size_t index, size_t pos, Record &r)
    {
        Tag tag;
        read_tag(b_, pos, b_.size(), tag);
        r.tagged = true;
        r.type = static_cast<int>(tag.type);
        // The search is limited to 20 bytes after the colon, room for a 15-digit number with
        // blanks and its separator. A damaged LEN field therefore does not lead to a scan of the
        // whole file.
        const size_t sep = find_separator(b_, tag.value, std::min(b_.size(), tag.value + 20));
        long long len = 0;
        if (sep >= b_.size() || (b_[sep] != kGS && b_[sep] != kFS) ||
            !parse_int(std::string_view(reinterpret_cast<const char *>(&b_[tag.value]), sep - tag.value), len)) {
            r.length = std::min(b_.size(), tag.value + 20) - pos;
            fail(r, NIST_BAD_LENGTH, format("the LEN field (%d.001) is not a number ended by GS", r.type));
            return {false, pos};
        }
        // The LEN field counts itself. In "1.001:8" followed by GS the tag takes 6 bytes, the
        // digit 1 and the separator 1, so 8 is the smallest LEN that can be true.
        const size_t least = sep + 1 - pos;
        if (static_cast<unsigned long long>(len) < least) {
            r.length = least;
            fail(r, NIST_BAD_LENGTH, format("LEN %lld is shorter than the LEN field itself", len));
            return {false, pos};
        }
        // Compared with the bytes left instead of adding LEN to pos, so a huge LEN cannot
        // overflow. The cast is sound because parse_int gives no negative numbers.
        const bool truncated = static_cast<unsigned long long>(len) > b_.size() - pos;
        const size_t end = truncated ? b_.size() : pos + static_cast<size_t>(len);
        r.length = end - pos;
        if (truncated)
            fail(r, NIST_TRUNCATED,
                 format("LEN %lld runs %llu bytes past the end of the file", len,
                        static_cast<unsigned long long>(len) - (b_.size() - pos)));

        // The fields are parsed even when the record is cut short, so that whatever can be read is
        // kept.
        const size_t fs = parse_fields(pos, end, truncated, r);
        describe_tagged(r);
        if (truncated)
            return {false, end};
        // An FS where LEN ends is taken as proof of the boundary. The walk goes on even if a field
        // inside the record failed.
        if (b_[end - 1] == kFS)
            return {true, end};
        fail(r, NIST_BAD_LENGTH, format("LEN %lld does not end at the record's FS", len));
        // LEN's end is tried first, then the byte after an FS found among the fields. fs + 1 is
        // passed only when there was an FS, since 0 tells settle to skip the candidate.
        const Step step = settle(index, {end, fs == 0 ? 0 : fs + 1});
        // With DATA in the record the search below would be wrong, because image bytes may contain
        // the value of FS.
        if (step.go_on || r.has_data)
            return step;
        // A text record whose LEN is too short: its fields run on to an FS
        // after LEN's end, and a record starts after that FS.
        size_t q = end;
        while (q < b_.size() && b_[q] != kFS)
            ++q;
        // The longer reading is accepted only if the file ends after this FS or a record can start
        // there. If not, the first reading stands and the walk stops.
        if (q == b_.size() || !(q + 1 == b_.size() || plausible_start(q + 1, cnt_entry(index + 1))))
            return step;
        // Starts from an empty record instead of extending r, because r has fields cut at the
        // wrong end and warnings and errors that came from the cut. Its own error is set before
        // parsing, so it is the one reported. If FS lies 120 bytes after pos, the length is 121.
        Record whole;
        whole.offset = pos;
        whole.tagged = true;
        whole.type = r.type;
        whole.length = q + 1 - pos;
        fail(whole, NIST_BAD_LENGTH,
             format("LEN %lld does not end at the record's FS, which ends it after %zu bytes", len, whole.length));
        parse_fields(pos, q + 1, false, whole);
        describe_tagged(whole);
        r = std::move(whole);
        return {true, q + 1};
    }

    // The number of fields parse_fields finds in [pos, end) for a record of
    // `type`: the same walk, without the record.
    size_t count_fields(size_t pos, size_t end, int type) const
    {
        size_t p = pos, count = 0;
        while (p < end) {
            Tag tag;
            if (!read_tag(b_, p, end, tag) || tag.type != type)
                break;
            ++count;
            if (tag.number == kDataField)
                break;
            const size_t q = find_separator(b_, tag.value, end);
            if (q == end || b_[q] == kFS)
                break;
            p = q + 1;
        }
        return count;
    }

    // Fields of a tagged record in [pos, end). Returns the position of an FS
    // that ended the text fields, 0 when none did. The fields are counted
    // first, so that their list takes exactly their room.
    size_t parse_fields(size_t pos, size_t end, bool truncated, Record &r)
    {
        r.fields.reserve(r.fields.size() + count_fields(pos, end, r.type));
        size_t p = pos;
        bool ended = false;
        // 0 can stand for no FS because a field tag comes before the separator, so a real one lies
        // at a later position.
        size_t fs = 0;
        while (p < end) {
            Tag tag;
            if (!read_tag(b_, p, end, tag)) {
                fail(r, NIST_BAD_FIELD, format("byte %zu of the record does not start a field tag (T.NNN:)", p - pos));
                return fs;
            }
            // A tag of another type usually means that the end is wrong and the walk has entered
            // the next record. The fields found so far are kept.
            if (tag.type != r.type) {
                fail(r, NIST_BAD_FIELD, format("field %ld.%03ld in a Type-%d record", tag.type, tag.number, r.type));
                return fs;
            }
            Field f;
            f.number = static_cast<int>(tag.number);
            f.offset = tag.value;
            if (f.number == kDataField) {
                // DATA runs to the record's end, measured by LEN, never scanned.
                f.kind = Field::Kind::Data;
                // The last byte of a record is its FS and does not belong to the data. A truncated
                // record has lost its FS, so there the data runs to the end of the file.
                const size_t data_end = truncated ? end : end - 1;
                // The comparison keeps the unsigned subtraction from wrapping when nothing follows
                // the tag.
                f.length = data_end > tag.value ? data_end - tag.value : 0;
                r.fields.push_back(std::move(f));
                r.has_data = true;
                return fs;
            }
            const size_t q = find_separator(b_, tag.value, end);
            // Stored before the check for a missing separator, so an unended last field still
            // appears in the list with the bytes up to end.
            f.length = q - tag.value;
            r.fields.push_back(std::move(f));
            if (q == end) {
                fail(r, NIST_BAD_FIELD, format("field %d.%03ld is not ended by GS or FS", r.type, tag.number));
                return fs;
            }
            p = q + 1;
            if (b_[q] == kFS) {
                ended = true;
                fs = q;
                break;
            }
        }
        // The loop can leave without an FS only by running to end after a GS. The second check
        // catches an FS that comes before the end LEN gives; the caller may then try the byte
        // after it.
        if (!ended)
            fail(r, NIST_BAD_FIELD, "the last field is ended by GS, the record has no FS");
        else if (fs != end - 1)
            fail(r, NIST_BAD_LENGTH,
                 format("an FS ends the record after %zu bytes, LEN says %zu", fs + 1 - pos, end - pos));
        return fs;
    }

    // The raw bytes of a text field as a view. A missing field gives an empty view, and so do DATA
    // and binary header fields; callers that must tell a missing field from an empty one ask
    // has().
    std::string_view text(const Record &r, int number) const
    {
        const Field *f = find_field(r, number);
        if (!f || f->kind != Field::Kind::Text)
            return {};
        return std::string_view(reinterpret_cast<const char *>(b_.data() + f->offset), f->length);
    }

    bool has(const Record &r, int number) const { return find_field(r, number) != nullptr; }

    // The first item of a field's first subfield as a number.
    bool first_number(const Record &r, int number, long long &value) const
    {
        // Both views start out empty, so a missing field ends in parse_int refusing an empty text,
        // and no separate test is needed.
        std::string_view sub, item;
        Parts(text(r, number), kSubfieldSeparator).next(sub);
        Parts(sub, kItemSeparator).next(item);
        return parse_int(item, value);
    }

    void read_idc(Record &r) const
    {
        // The Type-1 record has no IDC, and its field 2 holds the version, which read_cnt takes.
        // For other types a missing or bad IDC is a warning, not an error, because the fields can
        // be used without it.
        if (r.type == 1)
            return;
        long long idc = 0;
        if (!has(r, 2))
            r.warnings.push_back(format("no IDC field (%d.002)", r.type));
        else if (!parse_int(text(r, 2), idc) || idc > 2147483647LL)
            r.warnings.push_back(format("the IDC field (%d.002) is not a number", r.type));
        else
            r.idc = static_cast<int>(idc);
    }

    static bool is_image_type(int type) { return type == 10 || (type >= 13 && type <= 17); }

    void describe_tagged(Record &r)
    {
        read_idc(r);
        if (!is_image_type(r.type))
            return;
        // Set before the checks below, so a damaged image record is still listed as an image, with
        // the error that says what is missing.
        r.has_image = true;
        ImageInfo &im = r.image;
        const int t = r.type;
        long long v = 0;
        if (t >= 13 && t <= 15 && first_number(r, 3, v) && v < 256)
            im.impression = static_cast<int>(v);
        if (t >= 13 && t <= 15 && first_number(r, 13, v) && v < 256)
            im.position = static_cast<int>(v);
        if (t == 10)
            im.image_type = std::string(trimmed(text(r, 3)));

        long long w = 0, h = 0;
        // The upper bound guards the casts to int below, and check_pixels relies on it for its
        // products. When the size is bad the record's compression is not looked at.
        if (!first_number(r, 6, w) || !first_number(r, 7, h) || w < 1 || h < 1 || w > 2147483647LL ||
            h > 2147483647LL) {
            fail(r, NIST_BAD_IMAGE_FIELDS,
                 format("the width (%d.006) or height (%d.007) is missing or not a "
                        "positive number",
                        t, t));
            return;
        }
        im.width = static_cast<int>(w);
        im.height = static_cast<int>(h);

        // SLC 1: pixels per inch, 2: pixels per centimetre, 0: aspect only.
        long long slc = 0;
        double hps = 0, vps = 0;
        // Resolution is optional: if a part is missing or out of bounds, the ppi values keep their
        // defaults and nothing is reported. The limit of 1e6 keeps the rounded result within int
        // after the factor 2.54.
        if (first_number(r, 8, slc) && (slc == 1 || slc == 2) && parse_decimal(text(r, 9), hps) &&
            parse_decimal(text(r, 10), vps) && hps < 1e6 && vps < 1e6) {
            // Per centimetre becomes per inch: 197 pixels per centimetre times 2.54 is 500.38,
            // rounded to 500.
            const double f = slc == 1 ? 1.0 : 2.54;
            im.ppi_x = static_cast<int>(std::lround(hps * f));
            im.ppi_y = static_cast<int>(std::lround(vps * f));
        }

        const Field *data = find_field(r, kDataField);
        if (!has(r, 11)) {
            fail(r, NIST_BAD_IMAGE_FIELDS, format("no compression field (%d.011)", t));
            return;
        }
        im.compression_text = std::string(trimmed(text(r, 11)));
        im.compression = compression_from_text(im.compression_text);
        if (!data) {
            fail(r, NIST_BAD_IMAGE_FIELDS, format("no DATA field (%d.999)", t));
            return;
        }
        im.data_offset = data->offset;
        im.data_length = data->length;

        // Type 10 names a colour space in field 12, where the other image types give a depth in
        // bits. For a name not listed here the depth stays unset, and check_pixels may derive it
        // from the data's size.
        if (t == 10) {
            const std::string_view csp = trimmed(text(r, 12));
            if (csp == "GRAY")
                im.bits_per_pixel = 8;
            else if (csp == "RGB" || csp == "SRGB")
                im.bits_per_pixel = 24, im.colour = true;
        } else if (first_number(r, 12, v) && v <= 64) {
            // The limit of 64 on v keeps the row size in check_pixels within 64 bits. A larger or
            // unreadable depth leaves the default in place.
            im.bits_per_pixel = static_cast<int>(v);
            im.colour = v == 24;
        }
        check_pixels(r);
    }

    // Accepts the names in either case and the one-digit codes. The digits serve binary Types 3
    // and 4, whose compression byte is turned into text first. Types 5 and 6 must not come here,
    // since their code 1 means Group4 and not WSQ. Case is folded for ASCII letters only, so the
    // locale has no effect.
    static Compression compression_from_text(const std::string &s)
    {
        std::string u;
        for (char c : s)
            u.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        if (u == "NONE" || u == "0")
            return Compression::None;
        if (u == "WSQ20" || u == "WSQ" || u == "1")
            return Compression::Wsq;
        if (u == "JPEGB" || u == "2")
            return Compression::Jpeg;
        if (u == "JPEGL" || u == "3")
            return Compression::JpegLossless;
        if (u == "JP2" || u == "4")
            return Compression::Jpeg2000;
        if (u == "JP2L" || u == "5")
            return Compression::Jpeg2000Lossless;
        if (u == "PNG" || u == "6")
            return Compression::Png;
        return Compression::Unknown;
    }

    // Uncompressed data must hold exactly width x height pixels; compressed
    // streams are asked for their own size, which their decoder trusts.
    void check_pixels(Record &r)
    {
        ImageInfo &im = r.image;
        const auto rows = static_cast<unsigned long long>(im.height);
        if (im.compression == Compression::None) {
            // Width and height are below 2^31 and the depth at most 64, so
            // width x height and the row's bits fit in 64 bits; the products
            // after them are checked.
            const unsigned long long pixels = static_cast<unsigned long long>(im.width) * rows;
            unsigned long long colour_bytes = 0;
            const bool colour_fits = !__builtin_mul_overflow(pixels, 3ULL, &colour_bytes);
            // Binary records are left out because describe_binary sets their depth from the type.
            // For a tagged 100 x 100 image, 10000 bytes mean 8 bits and 30000 bytes mean 24;
            // another size leaves the depth at 0 and fails below.
            if (im.bits_per_pixel == 0 && r.tagged) {
                // No depth stated: the data's size tells gray from colour.
                if (im.data_length == pixels)
                    im.bits_per_pixel = 8;
                else if (colour_fits && im.data_length == colour_bytes)
                    im.bits_per_pixel = 24, im.colour = true;
                if (im.bits_per_pixel)
                    r.warnings.push_back(
                        format("no pixel depth stated; %d bits per pixel from the data's size", im.bits_per_pixel));
            }
            if (im.bits_per_pixel == 0) {
                fail(r, NIST_BAD_IMAGE_FIELDS, "uncompressed data without a pixel depth");
                return;
            }
            // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
            // Rounding the whole image instead of the row would give too few bytes.
            const unsigned long long row = (static_cast<unsigned long long>(im.width) * im.bits_per_pixel + 7) / 8;
            unsigned long long expected = 0;
            if (__builtin_mul_overflow(row, rows, &expected))
                fail(r, NIST_SIZE_MISMATCH,
                     format("%d x %d pixels of %d bits take more than 2^64 bytes, DATA holds %zu", im.width, im.height,
                            im.bits_per_pixel, im.data_length));
            else if (expected != im.data_length)
                fail(r, NIST_SIZE_MISMATCH,
                     format("%d x %d pixels of %d bits take %llu bytes, DATA holds %zu", im.width, im.height,
                            im.bits_per_pixel, expected, im.data_length));
            return;
        }
        // A record that has already failed may have wrong offsets or cut data, so its stream is
        // not examined. Vector and Group4 data are skipped as well, and no size is checked for
        // them.
        if (r.status != NIST_OK || im.compression == Compression::Unknown || im.compression == Compression::Vector ||
            im.compression == Compression::Group4)
            return;
        const auto data = t_.bytes.subspan(im.data_offset, im.data_length);
        int w = 0, h = 0;
        if (!stream_size(im.compression, data, w, h)) {
            r.warnings.push_back(format("the %s stream's header could not be read", compression_name(im.compression)));
            return;
        }
        im.stream_width = w;
        im.stream_height = h;
        // A difference is only a warning. The record's numbers stay in width and height, and the
        // stream's are kept beside them.
        if (w != im.width || h != im.height)
            r.warnings.push_back(format("the record says %d x %d, its %s stream %d x %d (the stream's size is used)",
                                        im.width, im.height, compression_name(im.compression), w, h));
    }

    // --- Binary records

    Field header_field(int number, size_t offset, size_t length, std::string text)
    {
        Field f;
        f.number = number;
        f.kind = Field::Kind::Header;
        f.offset = offset;
        f.length = length;
        t_.header_texts.push_back({offset, std::move(text)});
        return f;
    }

    Step read_binary(size_t index, size_t pos, int type, Record &r)
    {
        r.type = type;
        const size_t left = b_.size() - pos;
        // LEN itself takes four bytes, so be32 must not run with fewer left.
        if (left < 4) {
            r.length = left;
            fail(r, NIST_TRUNCATED, format("only %zu bytes are left for a binary record's LEN", left));
            return {false, pos};
        }
        const size_t len = be32(&b_[pos]);
        const size_t header = binary_header_size(type);
        // A LEN of 0 to 4 would let the walk stand still or step back into the header. After this
        // test the next position lies at least five bytes further on.
        if (len < header) {
            r.length = std::min(left, header);
            fail(r, NIST_BAD_LENGTH, format("LEN %zu is shorter than the %zu-byte header", len, header));
            return {false, pos};
        }
        const bool truncated = len > left;
        r.length = truncated ? left : len;
        if (truncated)
            fail(r, NIST_TRUNCATED, format("LEN %zu runs %zu bytes past the end of the file", len, len - left));
        // The header itself is cut, so none of its fields are read. What follows may index h up to
        // the header size.
        if (left < header)
            return {false, b_.size()};

        const uint8_t *h = &b_[pos];
        r.fields.push_back(header_field(1, pos, 4, std::to_string(len)));
        r.fields.push_back(header_field(2, pos + 4, 1, std::to_string(h[4])));
        r.idc = h[4];
        if (type >= 3 && type <= 6) {
            std::string fgp;
            // The six finger position bytes become one text joined by the byte 0x1E, for example
            // 1, 0x1E, 255 and so on, so that they can be split like a repeated tagged field.
            for (int i = 0; i < 6; ++i)
                fgp += (i ? "\x1e" : "") + std::to_string(h[6 + i]);
            r.fields.push_back(header_field(3, pos + 5, 1, std::to_string(h[5])));
            r.fields.push_back(header_field(4, pos + 6, 6, fgp));
            r.fields.push_back(header_field(5, pos + 12, 1, std::to_string(h[12])));
            r.fields.push_back(header_field(6, pos + 13, 2, std::to_string(be16(h + 13))));
            r.fields.push_back(header_field(7, pos + 15, 2, std::to_string(be16(h + 15))));
            r.fields.push_back(header_field(8, pos + 17, 1, std::to_string(h[17])));
        } else if (type == 8) {
            r.fields.push_back(header_field(3, pos + 5, 1, std::to_string(h[5])));
            r.fields.push_back(header_field(4, pos + 6, 1, std::to_string(h[6])));
            r.fields.push_back(header_field(5, pos + 7, 1, std::to_string(h[7])));
            r.fields.push_back(header_field(6, pos + 8, 2, std::to_string(be16(h + 8))));
            r.fields.push_back(header_field(7, pos + 10, 2, std::to_string(be16(h + 10))));
        }
        // An unknown type gets no DATA field, because the size of its header is not known and the
        // bytes after the IDC may belong to it.
        if (type != 0) {
            Field data;
            // DATA takes the number after the last header field: 9 for Types 3 to 6, 8 for Type 8
            // and 3 for Type 7. The constant 999 holds for tagged records only, so code that looks
            // for data in both must go by the kind.
            data.number = static_cast<int>(r.fields.size()) + 1;
            data.kind = Field::Kind::Data;
            data.offset = pos + header;
            data.length = r.length - header;
            r.fields.push_back(data);
            r.has_data = true;
        }
        describe_binary(r, h);
        if (truncated)
            return {false, b_.size()};
        const size_t end = pos + len;
        // A correct LEN leads to the end of the file or to something that can be a record. Binary
        // records have no end mark to search for, so if neither holds the walk stops there.
        if (end == b_.size() || plausible_start(end, cnt_entry(index + 1)))
            return {true, end};
        fail(r, NIST_BAD_LENGTH, format("LEN %zu does not end where a record starts", len));
        return {false, end};
    }

    // ISR 0: the minimum scanning resolution; 1: the native one of 1.011 NSR
    // (the transmitting one of 1.012 NTR for the low-resolution Types 3 and 5).
    void binary_resolution(Record &r, int isr) const
    {
        const bool low = r.type == 3 || r.type == 5;
        int ppi = 0;
        if (isr == 0) {
            ppi = low ? kLowResolutionPpi : kMinimumPpi;
        } else {
            // The value is in the Type-1 record, in pixels per millimetre. With 19.69 there the
            // result is 19.69 x 25.4 = 500.126, rounded to 500. If the field is missing or out of
            // range, ppi stays 0 and the record gets a warning.
            const int field = low ? 12 : 11;
            double ppmm = 0;
            if (!t_.records.empty() && parse_decimal(text(t_.records[0], field), ppmm) && ppmm > 0 && ppmm < 1e5)
                ppi = static_cast<int>(std::lround(ppmm * 25.4));
            else
                r.warnings.push_back(
                    format("ISR %d names the resolution of field 1.%03d, which does not give one", isr, field));
        }
        r.image.ppi_x = r.image.ppi_y = ppi;
    }

    void describe_binary(Record &r, const uint8_t *h)
    {
        ImageInfo &im = r.image;
        const size_t header = binary_header_size(r.type);
        // The length includes the header, so this cannot go below zero: read_binary comes here
        // only with the whole header present.
        im.data_offset = r.offset + header;
        im.data_length = r.length - header;
        if (r.type >= 3 && r.type <= 6) {
            r.has_image = true;
            im.impression = h[5];
            // 255 marks an unused position and becomes -1. Only the first of the six bytes is used
            // for the image; the full list stays in field 4.
            im.position = h[6] == 255 ? -1 : h[6];
            im.width = be16(h + 13);
            im.height = be16(h + 15);
            const int gca = h[17];
            im.compression_text = std::to_string(gca);
            const bool bilevel = r.type == 5 || r.type == 6;
            im.bits_per_pixel = bilevel ? 1 : 8;
            // The same byte has two meanings: in Types 5 and 6 code 1 is Group4, in Types 3 and 4
            // it is WSQ. That is why the type decides which mapping is used.
            if (bilevel)
                im.compression = gca == 0 ? Compression::None : gca == 1 ? Compression::Group4 : Compression::Unknown;
            else
                im.compression = compression_from_text(im.compression_text);
            binary_resolution(r, h[12]);
        } else if (r.type == 8) {
            r.has_image = true;
            im.width = be16(h + 8);
            im.height = be16(h + 10);
            const int srt = h[6];
            im.compression_text = std::to_string(srt);
            im.compression = srt == 0   ? Compression::None
                             : srt == 1 ? Compression::Group4
                             : srt == 2 ? Compression::Vector
                                        : Compression::Unknown;
            // Codes 0 and 1 are bitmaps of one bit per pixel. Vector data has no pixels, so its
            // depth stays 0.
            im.bits_per_pixel = srt <= 1 ? 1 : 0;
            if (im.compression == Compression::Vector)
                im.ppi_x = im.ppi_y = 1000;  // pen positions in units of 0.001 inch
            else
                binary_resolution(r, h[7]);
        } else {
            return;  // Type-7: user-defined bytes
        }
        // Vector signatures are pen positions and may come without a size. For the rest a zero
        // would make the expected byte count meaningless, so the check stops here.
        if ((im.width == 0 || im.height == 0) && im.compression != Compression::Vector) {
            fail(r, NIST_BAD_IMAGE_FIELDS, format("the image size is %d x %d", im.width, im.height));
            return;
        }
        check_pixels(r);
    }

    // --- The Type-1 record's CNT and the records against it

    void read_cnt()
    {
        Record &r1 = t_.records[0];
        t_.version = std::string(trimmed(text(r1, 2)));
        t_.transaction_type = std::string(trimmed(text(r1, 4)));
        // Without CNT the transaction can still be read as far as its records are tagged. The
        // warning is left out when the Type-1 record has failed already.
        if (!has(r1, 3)) {
            if (r1.status != NIST_OK)
                return;  // the record's error says why
            r1.warnings.push_back("no CNT field (1.003): the types of binary records are unknown");
            return;
        }
        // The subfields one at a time: a CNT of millions of separators costs
        // neither a list of them nor a warning each.
        Parts subfields(text(r1, 3), kSubfieldSeparator);
        std::string_view sub, first, second;
        subfields.next(sub);
        Parts items(sub, kItemSeparator);
        long long one = 0, announced = -1;
        // The first subfield describes the Type-1 record itself: the number 1, then how many
        // records follow. -1 marks an unusable count, so that the comparison at the end is
        // skipped.
        if (!items.next(first) || !items.next(second) || !parse_int(first, one) || one != 1 ||
            !parse_int(second, announced)) {
            r1.warnings.push_back("the first CNT subfield is not 1 and the number of records");
            announced = -1;
        }
        size_t unparsed = 0, first_unparsed = 0;
        for (size_t k = 1; subfields.next(sub); ++k) {
            CntEntry e;
            long long type = 0, idc = 0;
            Parts entry(sub, kItemSeparator);
            if (entry.next(first) && parse_int(first, type) && type < 1000)
                e.type = static_cast<int>(type);
            if (entry.next(second) && parse_int(second, idc) && idc < 2147483647LL)
                e.idc = static_cast<int>(idc);
            // k starts at 1 for the second subfield, so k + 1 is the number a reader would count.
            // Only the first bad one is remembered, the rest are counted for a single warning.
            if (e.type == 0 && unparsed++ == 0)
                first_unparsed = k + 1;
            // cnt_listed counts every entry, while the stored list stops at kMaxRecords, so the
            // comparison with the announced number stays right for an overlong CNT. Entries that
            // do not parse are stored as well: entries and records are matched by position, and
            // leaving one out would shift the types of those after it.
            ++t_.cnt_listed;
            if (t_.cnt.size() < kMaxRecords)
                t_.cnt.push_back(e);
        }
        if (unparsed == 1)
            r1.warnings.push_back(format("CNT subfield %zu does not parse", first_unparsed));
        else if (unparsed > 1)
            r1.warnings.push_back(
                format("CNT subfield %zu does not parse (and %zu more like it)", first_unparsed, unparsed - 1));
        if (announced >= 0 && static_cast<unsigned long long>(announced) != t_.cnt_listed)
            r1.warnings.push_back(format("CNT announces %lld records and lists %zu", announced, t_.cnt_listed));
    }

    void finish(size_t index, Record &r)
    {
        if (const CntEntry *e = index > 0 ? cnt_entry(index) : nullptr) {
            // Type 0 on either side means unknown, and there is nothing to compare. A record
            // without an IDC is compared by type alone. If CNT lists Type 14 with IDC 1 and the
            // record has IDC 2, the warning is given.
            if (r.type != 0 && e->type != 0 && (e->type != r.type || (r.idc >= 0 && e->idc != r.idc)))
                r.warnings.push_back(format("CNT lists Type-%d IDC %d here", e->type, e->idc));
        } else if (index > 0 && !t_.cnt.empty()) {
            r.warnings.push_back("CNT does not list this record");
        }
        r.kept = kept_stream(t_, r);
        r.description = describe(r);
        // Errors also go to the diagnostic output here, one line per record, because the caller
        // gets NIST_OK for the transaction even when single records have failed.
        if (r.status != NIST_OK)
            imagelib::diag("ERROR : read_transaction : record %zu at byte %zu : %s\n", index, r.offset,
                           r.error.c_str());
    }

    void check_count()
    {
        // The Type-1 record is not part of CNT's list, so it is taken off. Extra records are not
        // reported here, as finish has given each of them a warning of its own.
        const size_t present = t_.records.size() - 1;
        if (!t_.records.empty() && find_field(t_.records[0], 3) && present < t_.cnt_listed)
            t_.warnings.push_back(
                format("CNT lists %zu records after the Type-1 record, the file holds %zu", t_.cnt_listed, present));
    }
};

}  // namespace

bool looks_like_transaction(std::span<const uint8_t> bytes)
{
    Tag tag;
    // Tests the first tag only, which must be field 1 of type 1. Leading zeros are allowed, so
    // "1.001:" and "01.1:" both pass. The LEN value is not looked at.
    return read_tag(bytes, 0, bytes.size(), tag) && tag.type == 1 && tag.number == 1;
}

// The result keeps a view of bytes and no copy, so the caller has to keep them alive as long as
// the Transaction or store them in its owned member. A failed start test is the only case here
// that sets the transaction's status; later trouble shows up in the records and warnings.
Transaction read_transaction(std::span<const uint8_t> bytes)
{
    Transaction t;
    t.bytes = bytes;
    if (!looks_like_transaction(bytes)) {
        t.status = NIST_NOT_A_TRANSACTION;
        imagelib::diag("ERROR : read_transaction : the data does not start with a Type-1 record\n");
        return t;
    }
    // The summary is made after the walk, when the records and warnings are complete.
    Walker(t).run();
    t.summary = summarise(t);
    return t;
}

int read_transaction_file(const std::string &path, Transaction &out)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (read_raw_from_filesize(path.c_str(), *bytes) < 0) {
        imagelib::diag("ERROR : read_transaction_file : file %s could not be read\n", path.c_str());
        out = Transaction{};
        out.status = NIST_FILE_UNREADABLE;
        return out.status;
    }
    out = read_transaction(*bytes);
    // Moving the shared_ptr does not move the vector's bytes, so the views in out remain valid.
    // The buffer is attached even when the status reports a failure.
    out.owned = std::move(bytes);
    return out.status;
}

// The view points into t or into the bytes it refers to, so it must not outlive them. Text and
// DATA are taken straight from the file's bytes, while a binary header number is looked up as text
// by its offset.
std::string_view field_value(const Transaction &t, const Field &f)
{
    if (f.kind == Field::Kind::Header) {
        const auto at = std::lower_bound(t.header_texts.begin(), t.header_texts.end(), f.offset,
                                         [](const HeaderText &h, size_t offset) { return h.offset < offset; });
        return at != t.header_texts.end() && at->offset == f.offset ? std::string_view(at->text) : std::string_view();
    }
    // Written as a subtraction so that offset plus length cannot overflow. A field that does not
    // fit gives an empty view.
    if (f.offset > t.bytes.size() || f.length > t.bytes.size() - f.offset)
        return {};
    return std::string_view(reinterpret_cast<const char *>(t.bytes.data() + f.offset), f.length);
}

// Splits a whole value into subfields and their items. The lists are new, but the items still
// point into value. Each part costs an entry, which is why read_cnt steps through Parts instead.
std::vector<std::vector<std::string_view>> split_value(std::string_view value)
{
    std::vector<std::vector<std::string_view>> out;
    Parts subfields(value, kSubfieldSeparator);
    for (std::string_view sub; subfields.next(sub);) {
        std::vector<std::string_view> items;
        Parts parts(sub, kItemSeparator);
        for (std::string_view item; parts.next(item);)
            items.push_back(item);
        out.push_back(std::move(items));
    }
    return out;
}

// Returns the first match when a number occurs twice. The pointer goes into r.fields and is lost
// when that list grows or the record is moved.
const Field *find_field(const Record &r, int number)
{
    for (const Field &f : r.fields)
        if (f.number == number)
            return &f;
    return nullptr;
}

// Goes by the kind of the field and not by its number, since DATA is 999 in tagged records and a
// small number in binary ones. Records without data give an empty span.
std::span<const uint8_t> record_data(const Transaction &t, const Record &r)
{
    for (const Field &f : r.fields)
        if (f.kind == Field::Kind::Data && f.offset <= t.bytes.size() && f.length <= t.bytes.size() - f.offset)
            return t.bytes.subspan(f.offset, f.length);
    return {};
}

std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char buffer[512];
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a text of 600 characters gives
    // n = 600 with 511 in the buffer. The minimum keeps the copy to what was written; longer
    // messages are cut.
    return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

}  // namespace imagelib::nist
