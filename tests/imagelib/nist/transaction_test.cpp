// Reading transactions: fields as text, binary headers as fields, the words
// of the listing, and damaged or hostile files (each damage a per-record
// error, the records before it intact, nothing read beyond the file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bombs.h"
#include "nist_fixtures.h"

namespace lumora::testing {
namespace {

using namespace imagelib::nist;

// An absent field gives the text "<missing>", so a failed comparison prints something readable and
// no null pointer is followed.
std::string value_of(const Transaction &t, const Record &r, int number)
{
    const Field *f = find_field(r, number);
    return f ? std::string(field_value(t, *f)) : "<missing>";
}

using Parts = std::vector<std::vector<std::string>>;

// The outer list holds the subfields and each inner list the items of one. The strings are copied
// out, so the result stays usable after the local value is gone.
Parts parts_of(const Transaction &t, const Record &r, int number)
{
    Parts out;
    const std::string value = value_of(t, r, number);
    for (const auto &sub : split_value(value)) {
        out.emplace_back();
        for (const auto item : sub)
            out.back().emplace_back(item);
    }
    return out;
}

TEST(NistFields, TaggedFieldsSplitIntoSubfieldsAndItems)
{
    const Transaction &t = fixture("tenprint.eft");
    EXPECT_EQ(t.version, "0502");
    EXPECT_EQ(t.transaction_type, "CAR");
    // The Type-1 record does not list itself, so cnt[i] describes records[i + 1]: 16 entries for
    // the 17 records of this file, and cnt[15] belongs to records[16].
    ASSERT_EQ(t.cnt.size(), 16u);
    EXPECT_EQ(t.cnt[0].type, 2);
    EXPECT_EQ(t.cnt[0].idc, 0);
    EXPECT_EQ(t.cnt[15].type, 4);
    EXPECT_EQ(t.cnt[15].idc, 15);

    const Record &type1 = t.records[0];
    const Parts cnt = parts_of(t, type1, 3);
    // The raw field has one subfield more than t.cnt, since its first subfield {"1", "16"} gives
    // the number of entries that follow. Subfield i + 1 is therefore t.cnt[i].
    ASSERT_EQ(cnt.size(), 17u);
    EXPECT_EQ(cnt[0], (std::vector<std::string>{"1", "16"}));
    // The text keeps its leading zero here, while t.cnt holds the same IDC as a number.
    EXPECT_EQ(cnt[2], (std::vector<std::string>{"4", "01"}));
    // One subfield of two items, where 2.073 below is two subfields of one item each. The nested
    // lists keep the two separators apart.
    EXPECT_EQ(parts_of(t, type1, 13), (Parts{{"EBTS", "11.0"}}));

    const Record &type2 = t.records[1];
    // Comparing the whole list checks the order of the fields as well as their presence, and that
    // no extra field was made up.
    std::vector<int> numbers;
    for (const Field &f : type2.fields)
        numbers.push_back(f.number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 5, 18, 20, 22, 24, 27, 31, 73, 84}));
    EXPECT_EQ(value_of(t, type2, 18), "M\xC3\x98LLER,\xC3\x85SA");  // UTF-8 kept as written
    EXPECT_EQ(parts_of(t, type2, 73), (Parts{{"WVFBI0000"}, {"WV0000001"}}));
    EXPECT_EQ(parts_of(t, type2, 84), (Parts{{"8", "XX"}, {"9", "UP"}}));
    // Field 1 is the record's own length as text, so it has to agree with the length the reader
    // worked out.
    EXPECT_EQ(value_of(t, type2, 1), std::to_string(type2.length));

    const Transaction &f14 = fixture("fingers14.eft");
    const Parts minutiae = parts_of(f14, f14.records[5], 12);
    ASSERT_EQ(minutiae.size(), 3u);
    // Items stay as written: "002" and the packed position keep their leading zeros, because
    // splitting does not turn anything into numbers.
    EXPECT_EQ(minutiae[1], (std::vector<std::string>{"002", "02210731180", "40", "B"}));
    // DATA is bytes, never split: a PNG stream holds separator values.
    const Field *data = find_field(f14.records[3], 999);
    // Fatal on failure, because the pointer is followed in the next lines.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->kind, Field::Kind::Data);
    // A PNG stream starts with the byte 0x89 and then the letters PNG, so the comparison skips one
    // byte.
    EXPECT_EQ(field_value(f14, *data).substr(1, 3), "PNG");
}

TEST(NistFields, BinaryHeadersReadAsNumberedFields)
{
    const Transaction &t = fixture("tenprint.eft");
    const Record &r = t.records[3];  // Type-4, right index finger
    // Eight header fields and the data as the ninth. The assertion is fatal because fields[8] is
    // indexed below.
    ASSERT_EQ(r.fields.size(), 9u);
    // A binary header holds integers, not text. The reader turns them into decimal text, so these
    // records can be shown through the same calls as the tagged ones.
    EXPECT_EQ(value_of(t, r, 1), std::to_string(r.length));
    EXPECT_EQ(value_of(t, r, 2), "2");
    EXPECT_EQ(value_of(t, r, 3), "1");
    // The header has six finger position slots. Each becomes a subfield, and the unused ones stay
    // visible as 255. The listing names the finger from the 2 alone.
    EXPECT_EQ(parts_of(t, r, 4), (Parts{{"2"}, {"255"}, {"255"}, {"255"}, {"255"}, {"255"}}));
    EXPECT_EQ(value_of(t, r, 5), "0");
    EXPECT_EQ(value_of(t, r, 6), "64");
    EXPECT_EQ(value_of(t, r, 7), "64");
    EXPECT_EQ(value_of(t, r, 8), "1");
    EXPECT_EQ(r.fields[8].kind, Field::Kind::Data);
    // The header takes 18 bytes and the data is all the rest, so LEN is the only thing that tells
    // where a binary record's data ends.
    EXPECT_EQ(r.fields[8].length, r.length - 18);
    EXPECT_EQ(r.image.impression, 1);

    const Transaction &s = fixture("signatures.eft");
    const Record &vec = s.records[4];  // Type-8 pen vectors
    ASSERT_EQ(vec.fields.size(), 8u);
    EXPECT_EQ(value_of(s, vec, 3), "1");  // SIG: an official's signature
    EXPECT_EQ(value_of(s, vec, 4), "2");  // SRT: vectors
    EXPECT_EQ(value_of(s, vec, 6), "0");
    EXPECT_EQ(vec.fields[7].kind, Field::Kind::Data);
    // A pen vector takes five bytes, so a remainder would mean that the data starts or ends in the
    // wrong place.
    EXPECT_EQ(vec.fields[7].length % 5, 0u);
}

// What the viewer's list and the command line show, and what extraction
// writes.
TEST(NistListing, DescriptionsStreamsAndNames)
{
    // One record and the texts expected for it. The index counts from 0 with the Type-1 record
    // included, so index 3 of tenprint.eft is its fourth record.
    struct Row {
        const char *file;
        size_t index;
        const char *description;
        const char *extension;
        // Text to go with data that does not carry its own size. The uncompressed images have
        // width, height and bits per pixel on three lines. The Type-8 images have a first line of
        // 0 for uncompressed or 1 for Group 4, then width and height. It is empty for the other
        // rows.
        const char *companion;
        // Made of the given base name, the index in two digits, the type, then the IDC and the
        // position where the record has them: record 3 with IDC 2 and finger 2 gives
        // card_03_type4_idc2_pos2. The index keeps the names of one transaction apart.
        const char *stem;
    };
    const Row rows[] = {
        {"tenprint.eft", 0, "Type-1: 13 fields", ".dat", "", "card_00_type1"},
        {"tenprint.eft", 1, "Type-2 IDC 0: 11 fields", ".dat", "", "card_01_type2_idc0"},
        {"tenprint.eft", 3, "Type-4 IDC 2: right index finger, 64 x 64, 500 ppi, WSQ", ".wsq", "",
         "card_03_type4_idc2_pos2"},
        {"tenprint.eft", 16, "Type-4 IDC 15: left and right thumbs, 80 x 48, 500 ppi, uncompressed 8-bit", ".raw",
         "80\n48\n8\n", "card_16_type4_idc15_pos15"},
        {"fingers14.eft", 3, "Type-14 IDC 2: left index finger, 72 x 80, 500 ppi, PNG", ".png", "",
         "card_03_type14_idc2_pos7"},
        {"fingers14.eft", 6, "Type-13 IDC 4: unknown finger, 40 x 40, 1000 ppi, uncompressed 8-bit", ".raw",
         "40\n40\n8\n", "card_06_type13_idc4_pos0"},
        {"fingers14.eft", 7, "Type-15 IDC 5: right writer's palm, 96 x 80, 500 ppi, lossless JPEG 2000", ".jp2", "",
         "card_07_type15_idc5_pos22"},
        {"faces.eft", 2, "Type-10 IDC 1: FACE, 48 x 40, JPEG", ".jpg", "", "card_02_type10_idc1"},
        {"faces.eft", 4, "Type-10 IDC 3: FACE, 48 x 40, uncompressed 24-bit", ".raw", "48\n40\n24\n",
         "card_04_type10_idc3"},
        {"signatures.eft", 2, "Type-8 IDC 1: signature, 160 x 48, 500 ppi, uncompressed 1-bit", ".bin", "0\n160\n48\n",
         "card_02_type8_idc1"},
        {"signatures.eft", 3, "Type-8 IDC 2: signature, 160 x 48, 500 ppi, Group 4", ".bin", "1\n160\n48\n",
         "card_03_type8_idc2"},
        {"signatures.eft", 4, "Type-8 IDC 3: signature, 1000 ppi, pen vectors", ".vec", "", "card_04_type8_idc3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.file) + " record " + std::to_string(row.index));
        const Transaction &t = fixture(row.file);
        const Record &r = t.records[row.index];
        EXPECT_EQ(r.description, row.description);
        // Compared as C strings, since comparing two char pointers for equality would compare
        // addresses.
        EXPECT_STREQ(r.kept.extension, row.extension);
        EXPECT_EQ(r.kept.companion_text, row.companion);
        EXPECT_EQ(record_file_stem("card", r, row.index), row.stem);
    }
    // The name depends on the record type as well as the number: field 4 is FGP in a Type-4 record
    // and SRT in a Type-8 record.
    EXPECT_STREQ(field_name(1, 3), "CNT");
    EXPECT_STREQ(field_name(4, 4), "FGP");
    EXPECT_STREQ(field_name(8, 4), "SRT");
    EXPECT_STREQ(field_name(10, 12), "CSP");
    EXPECT_STREQ(field_name(14, 12), "BPX");
    EXPECT_STREQ(field_name(15, 13), "PLP");
    // 999 is DATA even for a type that has no image, while a number without a known name gives an
    // empty string and not a null pointer.
    EXPECT_STREQ(field_name(2, 999), "DATA");
    EXPECT_STREQ(field_name(2, 18), "");
    EXPECT_EQ(fixture("tenprint.eft").summary,
              "ANSI/NIST-ITL transaction, version 0502, type CAR: 17 records (1 Type-1, 1 Type-2, 15 Type-4), "
              "15 images");
    ::testing::internal::CaptureStderr();
    // Reading this file reports its bad record on stderr. The capture around it keeps that line
    // out of the test's output.
    const Transaction &damaged = fixture("damaged_size.eft");
    ::testing::internal::GetCapturedStderr();
    // The damaged record still counts as a record and as an image: two Type-4 and one Type-14 make
    // the 3 images, one of which is the damaged one.
    EXPECT_EQ(damaged.summary,
              "ANSI/NIST-ITL transaction, version 0502, type CAR: 5 records (1 Type-1, 1 Type-2, 2 Type-4, "
              "1 Type-14), 3 images, 1 damaged");
}

// --- Damaged files

struct Damage {
    // Also the last part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char *name;
    std::vector<uint8_t> bytes;
    size_t records;                               // read, damaged ones included
    // A record that is not listed here must come out with NIST_OK.
    std::vector<std::pair<size_t, int>> damaged;  // record index and status
    // Left empty where no record is damaged; it is not looked at then.
    const char *error;                            // part of the first damaged record's text
    // Warnings about the file as a whole, such as bytes left over after the last record that could
    // be read. Those about one record are kept with the record.
    size_t transaction_warnings;
    // Exact in both directions: a record that is not listed must carry no warning.
    std::vector<size_t> warned;  // records that carry a warning
};

// GoogleTest finds this by its name and uses it to print the parameter. Without it a failure would
// show the struct's raw bytes.
void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

std::vector<uint8_t> fixture_bytes(const std::string &name) { return read_file(data_path("nist/" + name)); }

// The damaged base file with `from` replaced by `to` at its first occurrence
// from byte `after` (the same length keeps every offset).
std::vector<uint8_t> edited(const std::string &from, const std::string &to, size_t after = 0)
{
    auto b = fixture_bytes("damaged_base.eft");
    const auto at = std::search(b.begin() + static_cast<long>(after), b.end(), from.begin(), from.end());
    // Not a fatal assertion, because those can only be used in functions that return void.
    EXPECT_NE(at, b.end()) << from;
    // Kept as an index because the erase makes the iterator invalid before the insert needs the
    // place.
    const size_t pos = static_cast<size_t>(at - b.begin());
    b.erase(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + from.size()));
    b.insert(b.begin() + static_cast<long>(pos), to.begin(), to.end());
    return b;
}

// Overwrites four bytes with v, highest byte first: 10 becomes 00 00 00 0A. The vector is taken by
// value, so the caller's copy is unchanged. A binary record begins with its LEN in this form, so
// writing at the record's offset replaces its LEN.
std::vector<uint8_t> with_be32(std::vector<uint8_t> b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return b;
}

// damaged_base.eft: Type-1 (0 to 199), Type-2 (200 to 346), Type-4 WSQ
// (347 to 1265), Type-4 uncompressed (1266 to 1859), Type-14 WSQ (1860 on).
constexpr size_t kFirstType4 = 347;

// Most rows change one thing in the same base file of 2924 bytes, so the record numbers mean the
// same throughout: 0 Type-1, 1 Type-2, 2 and 3 Type-4, 4 Type-14. A row that changes the length of
// the text does so in the last record or behind it, which leaves the offsets of the earlier
// records as they were.
std::vector<Damage> damages()
{
    // Works on its own copy, so the shared base can be used again by the next row.
    auto plus = [](std::vector<uint8_t> b, const std::string &tail) {
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const auto base = fixture_bytes("damaged_base.eft");
    // The record count shows how far the walk could go on. A binary record has no end mark, so a
    // wrong LEN in record 2 ends the walk there and gives 3 records. A tagged record ends with FS,
    // so a short LEN in record 1 still gives all 5. Binary records do not carry their type either:
    // with a short CNT, records 2 and 3 have none, while the tagged record 4 names its own and
    // only gets a warning.
    return {
        {"len_long",
         fixture_bytes("damaged_len_long.eft"),
         3,
         {{2, NIST_BAD_LENGTH}},
         "LEN 956 does not end where a record starts",
         1,
         {}},
        {"len_short",
         fixture_bytes("damaged_len_short.eft"),
         5,
         {{4, NIST_BAD_LENGTH}},
         "LEN 1039 does not end at the record's FS",
         1,
         {}},
        {"missing_fs",
         fixture_bytes("damaged_missing_fs.eft"),
         5,
         {{1, NIST_BAD_FIELD}},
         "field 2.084 is not ended by GS or FS",
         0,
         {}},
        {"cnt", fixture_bytes("damaged_cnt.eft"), 5, {}, "", 1, {3, 4}},
        {"cnt_short",
         fixture_bytes("damaged_cnt_short.eft"),
         5,
         {{2, NIST_UNKNOWN_TYPE}, {3, NIST_UNKNOWN_TYPE}},
         "CNT gives no type for this record",
         0,
         {2, 3, 4}},
        {"truncated",
         fixture_bytes("damaged_truncated.eft"),
         5,
         {{4, NIST_TRUNCATED}},
         "LEN 1064 runs 811 bytes past the end of the file",
         0,
         {}},
        {"field",
         fixture_bytes("damaged_field.eft"),
         5,
         {{1, NIST_BAD_FIELD}},
         "byte 27 of the record does not start a field tag",
         0,
         {}},
        {"size",
         fixture_bytes("damaged_size.eft"),
         5,
         {{3, NIST_SIZE_MISMATCH}},
         "25 x 24 pixels of 8 bits take 600 bytes, DATA holds 576",
         0,
         {}},
        // A text record's LEN too short while its FS is intact: the fields
        // tell where it ends, and the walk goes on there.
        {"text_len_short",
         edited("2.001:147", "2.001:140"),
         5,
         {{1, NIST_BAD_LENGTH}},
         "LEN 140 does not end at the record's FS, which ends it after 147 bytes",
         0,
         {}},
        {"type1_len", edited("1.001:200", "1.001:2x0"), 1, {{0, NIST_BAD_LENGTH}}, "is not a number", 1, {}},
        {"binary_len_below_header",
         with_be32(base, kFirstType4, 10),
         3,
         {{2, NIST_BAD_LENGTH}},
         "LEN 10 is shorter than the 18-byte header",
         1,
         {}},
        {"binary_len_huge",
         with_be32(base, kFirstType4, 0xFFFFFFF0u),
         3,
         {{2, NIST_TRUNCATED}},
         "LEN 4294967280 runs 4294964703 bytes past the end of the file",
         0,
         {}},
        {"tagged_len_huge",
         edited("14.001:1064", "14.001:99999999"),
         5,
         {{4, NIST_TRUNCATED}},
         "LEN 99999999 runs",
         0,
         {}},
        {"field_of_another_type",
         edited("2.018:", "3.018:"),
         5,
         {{1, NIST_BAD_FIELD}},
         "field 3.018 in a Type-2 record",
         0,
         {}},
        {"width_not_a_number",
         edited("14.006:40", "14.006:4A"),
         5,
         {{4, NIST_BAD_IMAGE_FIELDS}},
         "width (14.006)",
         0,
         {}},
        // A stream whose own size differs from the record's: a warning, the
        // stream's size wins.
        {"stream_size_differs", edited("14.006:40", "14.006:41"), 5, {}, "", 0, {4}},
        {"trailing_bytes", plus(base, "\r\n"), 5, {}, "", 1, {}},
        {"unlisted_record",
         plus(base, std::string("2.001:17\x1d"
                                "2.002:1\x1c",
                                17)),
         6,
         {},
         "",
         0,
         {5}},
        // 1073764994 x 2147437309 pixels of 64 bits: a product past 2^64,
        // which must not wrap round to the 537552 bytes given.
        {"size_overflow",
         bombs::nist::uncompressed_record(1073764994, 2147437309, 64, 537552),
         2,
         {{1, NIST_SIZE_MISMATCH}},
         "take more than 2^64 bytes, DATA holds 537552",
         0,
         {}},
    };
}

// Each row of damages() runs as a test of its own, so one failing file does not hide the others.
class NistDamagedTest : public ::testing::TestWithParam<Damage> {};

TEST_P(NistDamagedTest, EachDamageIsARecordErrorAndTheRestStaysReadable)
{
    const Damage &d = GetParam();
    ::testing::internal::CaptureStderr();
    const Transaction t = read_transaction(d.bytes);
    // The capture must end here, since GoogleTest allows one at a time and the loop below starts
    // its own.
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // Damage inside a file does not change the status of the transaction. A caller has to look at
    // the status of each record.
    ASSERT_EQ(t.status, NIST_OK);
    ASSERT_EQ(t.records.size(), d.records);
    EXPECT_EQ(t.warnings.size(), d.transaction_warnings);
    size_t lines = 0;
    // Stepping one past each hit keeps the search from finding the same line again. The number of
    // lines must equal the number of damaged records, so warnings must not be reported as errors.
    for (size_t at = 0; (at = diagnostics.find("ERROR : read_transaction : record", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, d.damaged.size()) << diagnostics;

    for (size_t i = 0; i < t.records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const Record &r = t.records[i];
        // Stays NIST_OK unless the row lists this record.
        int expected = NIST_OK;
        for (const auto &[index, status] : d.damaged)
            if (index == i)
                expected = status;
        EXPECT_EQ(r.status, expected) << r.error;
        // The text and the status go together: there is an error text exactly when the status is
        // not NIST_OK.
        EXPECT_EQ(r.error.empty(), expected == NIST_OK);
        // Both sides are yes or no. In the cnt row only records 3 and 4 may carry warnings,
        // however many each has.
        EXPECT_EQ(!r.warnings.empty(), std::count(d.warned.begin(), d.warned.end(), i) == 1);
        // The length is cut to what the file holds, whatever LEN claims. With a LEN of 4294967280
        // at offset 347 of 2924 bytes, at most 2577 bytes may be left to the record.
        EXPECT_LE(r.offset + r.length, d.bytes.size());
        if (!r.has_image)
            continue;
        imagelib::nist::Picture p;
        ::testing::internal::CaptureStderr();
        // Decoding a damaged image record gives back the status found while reading. An image
        // record that only has a warning must still decode.
        EXPECT_EQ(decode_record(t, i, p), expected);
        ::testing::internal::GetCapturedStderr();
    }
    if (!d.damaged.empty()) {
        // Only the first damaged record's text is compared; any further ones are checked by their
        // status alone.
        const std::string &error = t.records[d.damaged[0].first].error;
        EXPECT_NE(error.find(d.error), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NistDamagedTest, ::testing::ValuesIn(damages()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NistDamage, TruncatedRecordShowsWhatItHolds)
{
    ::testing::internal::CaptureStderr();
    const auto bytes = fixture_bytes("damaged_truncated.eft");
    const Transaction t = read_transaction(bytes);
    ::testing::internal::GetCapturedStderr();
    // The cut falls into the last record, the Type-14 one. Its fields before the cut must be there
    // even though the record has an error status.
    const Record &r = t.records.back();
    EXPECT_EQ(r.type, 14);
    EXPECT_EQ(r.idc, 3);
    EXPECT_EQ(r.image.width, 40);
    EXPECT_EQ(r.image.compression, Compression::Wsq);
    // The record starts at byte 1860 and claims 1064 bytes, 811 more than the file has, so 253 are
    // present. The last 100 of them are image data.
    EXPECT_EQ(record_data(t, r).size(), 100u);
    // The length is the 253 bytes present, not the 1064 of LEN.
    EXPECT_EQ(r.offset + r.length, bytes.size());
}

// Every prefix of a transaction: no read beyond the bytes given, and every
// record that lies wholly before the cut reads as in the whole file.
TEST(NistDamage, EveryPrefixKeepsTheRecordsBeforeTheCut)
{
    const auto whole = fixture_bytes("damaged_base.eft");
    ::testing::internal::CaptureStderr();
    const Transaction full = read_transaction(whole);
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, not a view into the whole file. A read past the cut then
        // leaves the allocation, where a memory checker can see it, instead of finding the valid
        // bytes that follow.
        const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(n));
        const Transaction t = read_transaction(prefix);
        // The opening tag "1.001:" has six characters. Anything shorter cannot be told to be a
        // transaction, and from six bytes on the status must be NIST_OK even if nothing else is
        // complete.
        if (n < 6) {
            EXPECT_EQ(t.status, NIST_NOT_A_TRANSACTION);
            continue;
        }
        ASSERT_EQ(t.status, NIST_OK);
        for (size_t i = 0; i < full.records.size(); ++i) {
            const Record &f = full.records[i];
            // Records lie in file order, so the first one that crosses the cut ends the check.
            // With n = 1000 the records ending at 200 and 347 are compared, and the Type-4 record
            // ending at 1266 stops the loop.
            if (f.offset + f.length > n)
                break;
            // Fatal, so that a missing record does not lead to an index past the end below.
            ASSERT_LT(i, t.records.size()) << "cut at " << n;
            EXPECT_EQ(t.records[i].status, NIST_OK) << "cut at " << n << ", record " << i << ": " << t.records[i].error;
            // The type of a binary record comes from CNT in the Type-1 record. That record lies
            // before the others, so it is whole whenever a later one is.
            EXPECT_EQ(t.records[i].type, f.type);
        }
        // This covers the record that was cut as well, whose length must not reach past n.
        for (const Record &r : t.records)
            EXPECT_LE(r.offset + r.length, n);
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(NistDamage, RecordCountIsCapped)
{
    // The literal is split after \x1d because a hex escape takes in every hex digit that follows,
    // and the next tag starts with a digit. LEN counts the separators: 9 bytes and 11 bytes make
    // 20.
    std::string file = "1.001:20\x1d"
                       "1.002:0502\x1c";
    // With the Type-1 record this makes 10002 records, two more than are kept. Each has the right
    // LEN of 18, so only the cap can end the walk.
    for (int i = 0; i < 10001; ++i)
        file += "2.001:18\x1d"
                "2.002:00\x1c";
    const Transaction t = read_transaction({reinterpret_cast<const uint8_t *>(file.data()), file.size()});
    EXPECT_EQ(t.records.size(), 10000u);
    // One warning for the whole file, not one for each record left out.
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_NE(t.warnings[0].find("more than 10000 records"), std::string::npos);
    // The walk stops between two records, so the last one kept is complete.
    EXPECT_EQ(t.records.back().status, NIST_OK);
}

TEST(NistDamage, NotATransaction)
{
    // No bytes at all, a first record of another type, a Type-1 record that does not start with
    // field 1, and the start of a bare binary record. The two text rows are longer than six bytes,
    // so it is their content that is refused.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'2', '.', '0', '0', '1', ':', '9', 0x1C},
        {'1', '.', '0', '0', '2', ':', '9', 0x1C},
        {0x00, 0x00, 0x00, 0x12, 0x01},
    };
    for (const auto &in : inputs) {
        ::testing::internal::CaptureStderr();
        const Transaction t = read_transaction(in);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.status, NIST_NOT_A_TRANSACTION);
        EXPECT_TRUE(t.records.empty());
        // The quick check must give the same answer as the full reader.
        EXPECT_FALSE(looks_like_transaction(in));
    }
    // One real file, so that a check that always says no would fail.
    EXPECT_TRUE(looks_like_transaction(fixture_bytes("faces.eft")));
}

}  // namespace
}  // namespace lumora::testing
