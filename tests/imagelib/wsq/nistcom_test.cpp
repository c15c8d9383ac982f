// NISTCOM feature lists: text form, parsing, merging, the comment segments
// the encoder writes and the ppi read back from a stream.
#include "wsq/nistcom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using wsq::Fet;
using wsq::FetPtr;

// EXPECT is used here because GoogleTest's ASSERT macros return without a value and so work only
// in functions returning void.
std::string text_of(const Fet &fet)
{
    std::string text;
    EXPECT_EQ(wsq::fet2string(text, fet), 0);
    return text;
}

// The COM segments of a stream written by write_nistcom_wsq alone.
std::vector<std::string> com_segments(const std::vector<uint8_t> &bytes, int length)
{
    // Each segment is the marker, a length with the high byte first that includes its own two
    // bytes, and the text. A length of 2 therefore gives an empty string.
    std::vector<std::string> texts;
    int pos = 0;
    while (pos + 4 <= length) {
        EXPECT_EQ(bytes[pos], 0xFF);
        EXPECT_EQ(bytes[pos + 1], 0xA8);
        const int seg = (bytes[pos + 2] << 8) | bytes[pos + 3];
        EXPECT_GE(seg, 2);
        texts.emplace_back(reinterpret_cast<const char *>(bytes.data()) + pos + 4, seg - 2);
        pos += 2 + seg;
    }
    // Ending exactly at length shows that the writer left nothing between or behind the segments;
    // a stray byte would stop the loop early or carry pos past the end.
    EXPECT_EQ(pos, length);
    return texts;
}

// Runs the writer on a buffer far larger than the segments these tests expect, then splits what it
// wrote. out.len is the number of bytes written, so the unused rest of the buffer is not parsed.
std::vector<std::string> write_comments(const char *comment, int width = 500, int height = 400, int ppi = 500,
                                        float bitrate = 0.75f)
{
    std::vector<uint8_t> buffer(4096);
    wsq::Writer out(buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(wsq::write_nistcom_wsq(comment, width, height, 8, ppi, 1, bitrate, out), 0);
    return com_segments(buffer, out.len);
}

constexpr const char *kNew500x400 = "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 400\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
                                    "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";

TEST(FeatureList, ParsesNamesAndValuesByTheirDelimiters)
{
    struct Row {
        std::string text;
        // The optional keeps a name without a value (nullopt) apart from one whose value is an
        // empty text.
        std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    };
    const std::string long_name(600, 'N');
    // A blank or a tab ends a name, and a line feed ends a value. In "P 1\nQ" the blank ends P,
    // the line feed ends its value 1, and Q runs to the end of the text without a value. In "P\nQ
    // R" nothing ends the name before the blank, so the line feed becomes part of it.
    const Row rows[] = {
        // Tab ends the name; the value keeps its inner blank; blank lines vanish.
        {"A\tB C\n\nD E", {{"A", "B C"}, {"D", "E"}}},
        // Trailing blanks belong to the value; a repeated name replaces in place.
        {"X 1  \nY 2\nX 3", {{"X", "3"}, {"Y", "2"}}},
        // A name alone has no value; a line feed does not end a name.
        {"P 1\nQ", {{"P", "1"}, {"Q", std::nullopt}}},
        {"P\nQ R", {{"P\nQ", "R"}}},
        // Names and values are cut to 511 characters.
        {long_name + " " + long_name, {{std::string(511, 'N'), std::string(511, 'N')}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.substr(0, 20));
        FetPtr fet;
        ASSERT_EQ(wsq::string2fet(fet, row.text), 0);
        ASSERT_TRUE(fet);
        // This has to be an ASSERT: the loop below indexes names and values by the expected count
        // and would read past a shorter list.
        ASSERT_EQ(fet->num(), static_cast<int>(row.entries.size()));
        for (size_t i = 0; i < row.entries.size(); ++i) {
            EXPECT_EQ(fet->names[i], row.entries[i].first);
            EXPECT_EQ(fet->values[i], row.entries[i].second);
        }
    }
}

TEST(FeatureList, EmptyNameFails)
{
    ::testing::internal::CaptureStderr();
    FetPtr first;
    EXPECT_EQ(wsq::string2fet(first, " A"), -2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR : string2fet : empty name string found\n");

    // Blanks, tabs and line feeds after a value are skipped, so only a text
    // that starts with a blank or a tab has an empty name.
    for (const char *text : {" A", "\tX 1\nB 2"}) {
        FetPtr fet;
        // The text "\tX 1\nB 2" shows that one bad name rejects the whole list, although a good
        // entry follows it. The pointer stays null, so callers get no half-filled list.
        EXPECT_EQ(wsq::string2fet(fet, text), -2) << text;
        EXPECT_FALSE(fet);
    }
}

TEST(FeatureList, LookupExtractAndTextForm)
{
    FetPtr fet;
    ASSERT_EQ(wsq::string2fet(fet, "NIST_COM 3\nPPI 300\nEMPTY"), 0);
    std::optional<std::string> value;
    // lookupfet returns 1 for found and 0 for missing, and reports an entry without a value as
    // found with nullopt. The return value therefore has to be checked, not just the optional.
    EXPECT_EQ(wsq::lookupfet(value, "PPI", *fet), 1);
    EXPECT_EQ(value, "300");
    EXPECT_EQ(wsq::lookupfet(value, "EMPTY", *fet), 1);
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(wsq::lookupfet(value, "ppi", *fet), 0);  // names are case-sensitive
    EXPECT_EQ(wsq::extractfet_ret(value, "PPI", *fet), 0);
    EXPECT_EQ(value, "300");
    ::testing::internal::CaptureStderr();
    // Unlike lookupfet, extractfet_ret treats a missing name as an error: it returns -2 and prints
    // a message, where success is 0.
    EXPECT_EQ(wsq::extractfet_ret(value, "MISSING", *fet), -2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR : extractfet_ret : feature MISSING not found\n");

    // An entry without a value keeps its blank and reads back without one.
    const std::string text = text_of(*fet);
    EXPECT_EQ(text, "NIST_COM 3\nPPI 300\nEMPTY ");
    // Parsing the written text again must give the same names and values, and in particular EMPTY
    // must come back as nullopt and not as an empty text.
    FetPtr again;
    ASSERT_EQ(wsq::string2fet(again, text), 0);
    EXPECT_EQ(again->names, fet->names);
    EXPECT_EQ(again->values, fet->values);
}

TEST(FeatureList, GrowsByTenOrATenth)
{
    FetPtr fet;
    ASSERT_EQ(wsq::allocfet_ret(fet, 0), 0);
    std::vector<int> capacities;
    for (int i = 0; i < 130; ++i) {
        ASSERT_EQ(wsq::updatefet_ret("N" + std::to_string(i), "v", *fet), 0);
        // Records a capacity only when it changes, so the vector lists the growth steps. The step
        // is ten, or a tenth of the capacity once that is more: 100 grows to 110, then by 11 to
        // 121, then by 12 to 133, which holds the 130 entries.
        if (capacities.empty() || capacities.back() != fet->capacity)
            capacities.push_back(fet->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 121, 133}));
    EXPECT_EQ(fet->num(), 130);

    // A missing list or one of capacity 0 is created by reallocfet_ret.
    FetPtr none;
    ASSERT_EQ(wsq::reallocfet_ret(none, 7), 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->capacity, 7);
    EXPECT_EQ(none->num(), 0);
}

TEST(NistcomFields, NewListHasTheNineEntriesInOrder)
{
    FetPtr fet;
    ASSERT_EQ(wsq::add_wsq_nistcom_fields(fet, 500, 400, 8, 500, 1, 0.75f), 0);
    EXPECT_EQ(text_of(*fet), kNew500x400);

    // The rate is printed from the single-precision value with six decimals.
    FetPtr rate;
    // An unknown ppi is passed as -1 and is still written as an entry, with the text "-1", instead
    // of being left out.
    ASSERT_EQ(wsq::add_wsq_nistcom_fields(rate, 1, 1, 8, -1, 1, 2.25f), 0);
    FetPtr odd;
    // 0.1f is not exactly a tenth, but the difference lies beyond the sixth decimal, so the text
    // is still 0.100000.
    ASSERT_EQ(wsq::add_wsq_nistcom_fields(odd, 1, 1, 8, -1, 1, 0.1f), 0);
    std::optional<std::string> value;
    ASSERT_EQ(wsq::lookupfet(value, "WSQ_BITRATE", *rate), 1);
    EXPECT_EQ(value, "2.250000");
    ASSERT_EQ(wsq::lookupfet(value, "WSQ_BITRATE", *odd), 1);
    EXPECT_EQ(value, "0.100000");
    ASSERT_EQ(wsq::lookupfet(value, "PPI", *odd), 1);
    EXPECT_EQ(value, "-1");
}

TEST(NistcomFields, LossyFlagIsNeverCleared)
{
    struct Row {
        const char *start;
        int lossy;
        const char *expected;
        bool warned;
    };
    // The flag can go from 0 to 1 but not back, since an image that once lost detail stays lossy.
    // When the request to clear it is ignored the old text is kept as it stands, so 7 stays 7 and
    // is not turned into 1.
    const Row rows[] = {
        {"NIST_COM 2\nLOSSY 1", 0, "1", true},  // kept, with a warning
        {"NIST_COM 2\nLOSSY 7", 0, "7", true},  // any value but 0 counts as lossy
        {"NIST_COM 2\nLOSSY 0", 1, "1", false}, {"NIST_COM 2\nLOSSY 0", 0, "0", false},
        {"NIST_COM 2\nLOSSY", 0, "0", false},  // no value: not lossy
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.start);
        FetPtr fet;
        ASSERT_EQ(wsq::string2fet(fet, row.start), 0);
        ::testing::internal::CaptureStderr();
        const int status = wsq::combine_nistcom(fet, 10, 20, 8, 300, row.lossy);
        // The captured text is collected before the status is asserted. GoogleTest allows one
        // capture of stderr at a time, so leaving the test early with the capture open would break
        // the next one.
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0);
        EXPECT_EQ(diagnostics, row.warned ? "WARNING : combine_nistcom : request to unset lossy flag ignored\n" : "");
        std::optional<std::string> value;
        ASSERT_EQ(wsq::lookupfet(value, "LOSSY", *fet), 1);
        EXPECT_EQ(value, row.expected);
        ASSERT_EQ(wsq::lookupfet(value, "NIST_COM", *fet), 1);
        // The count is brought up to date by the merge: NIST_COM and LOSSY were there, and the
        // width, height, depth and ppi entries make six. The three entries about colour space,
        // compression and rate are not added by this function.
        EXPECT_EQ(value, "6");
    }
}

TEST(NistcomSegments, CommentRules)
{
    struct Row {
        const char *name;
        const char *comment;
        std::vector<std::string> segments;
    };
    // A comment is merged only when it is itself a feature list starting with NIST_COM; any other
    // text is written unchanged behind the encoder's list. In a merge, existing entries keep their
    // place and get new values, and missing ones follow at the end: three given entries, two of
    // them shared with the encoder's nine, make 3 + 7 = 10.
    const Row rows[] = {
        {"no comment: one NISTCOM segment", nullptr, {kNew500x400}},
        {"plain comment: a second segment, unchanged", "scanned at desk 4\n  ", {kNew500x400, "scanned at desk 4\n  "}},
        {"empty comment: a second segment of length 2", "", {kNew500x400, ""}},
        {"NISTCOM merge: caller's order kept, encoder's values in place",
         "NIST_COM 2\nPPI 300",
         {"NIST_COM 9\nPPI 500\nPIX_WIDTH 500\nPIX_HEIGHT 400\nPIX_DEPTH 8\nLOSSY 1\n"
          "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"}},
        {"NISTCOM merge keeps the caller's extra entries",
         "NIST_COM 3\nLOSSY 0\nSOURCE scanner B",
         {"NIST_COM 10\nLOSSY 1\nSOURCE scanner B\nPIX_WIDTH 500\nPIX_HEIGHT 400\n"
          "PIX_DEPTH 8\nPPI 500\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"}},
        {"lower-case nist_com is a plain comment", "nist_com 1", {kNew500x400, "nist_com 1"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(write_comments(row.comment), row.segments);
    }
}

TEST(NistcomSegments, FailuresArePassedUp)
{
    // No room for the segment.
    std::vector<uint8_t> buffer(4096);
    // The writer is told of 20 bytes although the buffer has 4096, so the failure comes from its
    // limit and an overrun would not damage memory.
    wsq::Writer small(buffer.data(), 20);
    EXPECT_LT(wsq::write_nistcom_wsq(nullptr, 5, 5, 8, 500, 1, 0.75f, small), 0);

    // A plain comment too long for a segment.
    const std::string huge(70000, 'c');
    // The buffer has room for the whole text, so the segment length is what fails here: 16 bits
    // that include their own two bytes allow 65533 characters at most, and the text has 70000.
    std::vector<uint8_t> big(100000);
    wsq::Writer big_out(big.data(), static_cast<int>(big.size()));
    EXPECT_LT(wsq::write_nistcom_wsq(huge.c_str(), 5, 5, 8, 500, 1, 0.75f, big_out), 0);
}

// A stream of SOI, the given COM texts and a block header.
std::vector<uint8_t> stream_with(const std::vector<std::string> &comments, bool block_first = false)
{
    // With block_first set, a block header goes in before the comments too, which places them
    // where the reader should no longer look.
    std::vector<uint8_t> buffer(8192);
    wsq::Writer out(buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(wsq::putc_uint16(wsq::SOI_WSQ, out), 0);
    if (block_first) {
        EXPECT_EQ(wsq::putc_sob_header(0, out), 0);
    }
    for (const auto &text : comments)
        EXPECT_EQ(wsq::putc_com_segment(wsq::COM_WSQ, text.data(), static_cast<int>(text.size()), out), 0);
    EXPECT_EQ(wsq::putc_sob_header(0, out), 0);
    // A byte that starts no marker follows the block header, so a reader has to stop at the header
    // and not try to go on from segment to segment.
    EXPECT_EQ(wsq::putc_byte(0x55, out), 0);
    // Cut to what was written, because the readers take the size of the vector as the end of the
    // stream.
    buffer.resize(static_cast<size_t>(out.len));
    return buffer;
}

TEST(NistcomReading, PpiFromTheFirstNistcomBeforeTheFirstBlock)
{
    struct Row {
        const char *name;
        std::vector<std::string> comments;
        int status;
        int ppi;
    };
    // A missing value and an unreadable one differ: PPI without a value gives -1, as if it were
    // absent, while "dpi" gives 0. Otherwise the leading number counts and the rest is ignored, so
    // "+42dpi" is 42, and a number too large for an int stops at 2147483647.
    const Row rows[] = {
        {"NISTCOM first", {"NIST_COM 2\nPPI 300"}, 0, 300},
        {"plain comment before the NISTCOM", {"hello", "NIST_COM 2\nPPI 1000"}, 0, 1000},
        {"only the first NISTCOM counts", {"NIST_COM 2\nPPI 250", "NIST_COM 2\nPPI 600"}, 0, 250},
        {"no NISTCOM", {"PPI 300"}, 0, -1},
        {"no comment at all", {}, 0, -1},
        {"NISTCOM without PPI: unknown, no failure", {"NIST_COM 1"}, 0, -1},
        {"PPI without a value", {"NIST_COM 2\nPPI"}, 0, -1},
        {"leading blanks, sign, trailing text", {"NIST_COM 2\nPPI +42dpi"}, 0, 42},
        {"negative", {"NIST_COM 2\nPPI -7"}, 0, -7},
        {"no digits", {"NIST_COM 2\nPPI dpi"}, 0, 0},
        {"beyond int", {"NIST_COM 2\nPPI 99999999999999"}, 0, 2147483647},
        {"blanks before a name are skipped", {"NIST_COM 2\n PPI 5"}, 0, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int ppi = 0;
        const auto stream = stream_with(row.comments);
        const int status = wsq::read_ppi_wsq(ppi, stream);
        EXPECT_EQ(status, row.status);
        if (row.status == 0) {
            EXPECT_EQ(ppi, row.ppi);
        }
    }
}

TEST(NistcomReading, CommentAfterTheFirstBlockIsNotSeen)
{
    FetPtr fet;
    const auto stream = stream_with({"NIST_COM 2\nPPI 300"}, /*block_first=*/true);
    // Finding no feature list is not an error: the status is 0 and the null pointer alone tells
    // the caller that there was none.
    EXPECT_EQ(wsq::read_nistcom_wsq(fet, stream), 0);
    EXPECT_FALSE(fet);
}

TEST(NistcomReading, MalformedStreamsFail)
{
    // In the row with the cut text, the length 0x0C is 12 and promises ten characters, but only
    // eight follow. In the next row a length of 1 cannot even cover its own two bytes, and a
    // reader that subtracted 2 from it would get a negative text length.
    const std::vector<std::vector<uint8_t>> streams = {
        {},                                                                            // empty
        {0xFF, 0xA1},                                                                  // no SOI
        {0xFF, 0xA0},                                                                  // ends after SOI
        {0xFF, 0xA0, 0xFF, 0xA8, 0x00},                                                // cut inside a length
        {0xFF, 0xA0, 0xFF, 0xA8, 0x00, 0x0C, 'N', 'I', 'S', 'T', '_', 'C', 'O', 'M'},  // cut text
        {0xFF, 0xA0, 0xFF, 0xA8, 0x00, 0x01, 0xFF, 0xA3},                              // length below 2
        {0xFF, 0xA0, 0x12, 0x34},                                                      // not a marker
    };
    for (size_t i = 0; i < streams.size(); ++i) {
        FetPtr fet;
        int ppi = 0;
        EXPECT_LT(wsq::read_nistcom_wsq(fet, streams[i]), 0) << i;
        EXPECT_FALSE(fet);
        // The ppi reader has to fail on the same streams. Returning 0 with a ppi of -1 would make
        // a damaged stream look like one that merely has no ppi.
        EXPECT_LT(wsq::read_ppi_wsq(ppi, streams[i]), 0) << i;
    }
}

}  // namespace
