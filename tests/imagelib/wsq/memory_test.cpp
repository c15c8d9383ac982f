// WSQ encoding and decoding in memory: outputs, comments, ppi and the
// identification numbers of the last decoded stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"
#include "state.h"

namespace {

constexpr const char *kNistcom500x400 = "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 400\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
                                        "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";

// A malloc'ed text, as the library hands out.
char *malloc_text(const char *text)
{
    // One byte more than strlen for the terminating zero. It has to come from malloc because the
    // text is released with free, by the decoder or by the destructor of Decoded.
    char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

struct Encoded {
    int status = 0;
    std::vector<uint8_t> bytes;
};

// Copies the library's buffer into a vector and frees it, so callers own nothing. The buffer is
// touched only when the status is 0; note that success is 0 for the encoder but 1 for the decoder.
Encoded encode(const std::vector<uint8_t> &gray, int width, int height, int ppi, const char *comment, double bitrate)
{
    unsigned char *out = nullptr;
    int length = 0;
    Encoded result;
    result.status = encode_wsq_to_memory(gray.data(), width, height, ppi, comment, &out, bitrate, &length);
    if (result.status == 0) {
        result.bytes.assign(out, out + length);
        std::free(out);
    }
    return result;
}

// Owns the comment pointer alone. Pass it by reference, as decode does: a copy would hold the same
// pointer and both destructors would free it.
struct Decoded {
    int status = 0;
    std::vector<uint8_t> gray;
    int width = 0, height = 0, ppi = 0;
    bool has_gray = false;
    char *comment = nullptr;  // freed by the destructor
    ~Decoded() { std::free(comment); }
};

void decode(const std::vector<uint8_t> &bytes, Decoded &d)
{
    // Starting from a non-null address makes a failed decode prove that it cleared the pointer. If
    // the decoder left it alone, has_gray would be true and the failure tests would notice.
    unsigned char *gray = reinterpret_cast<unsigned char *>(&d);  // sentinel: must change
    d.status = decode_wsq_from_memory(bytes.data(), static_cast<int>(bytes.size()), &gray, &d.width, &d.height, &d.ppi,
                                      &d.comment);
    d.has_gray = gray != nullptr;
    // Read and freed only on success. After a failure the pointer might still be the sentinel,
    // which is the address of d and must not reach free.
    if (d.status == 1 && gray != nullptr) {
        d.gray.assign(gray, gray + static_cast<size_t>(d.width) * static_cast<size_t>(d.height));
        std::free(gray);
    }
}

// Peak signal-to-noise ratio in decibels: a mean squared error of 100 gives 10 * log10(65025 /
// 100), about 28.1. Equal images divide by zero and give infinity, which still passes a lower
// bound. b must be at least as long as a.
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Offsets of the COM segments before the first block of a stream.
std::vector<size_t> comment_offsets(const std::vector<uint8_t> &s)
{
    std::vector<size_t> found;
    size_t pos = 2;  // after SOI
    // Steps from marker to marker. The two length bytes, high byte first, count themselves but not
    // the marker, so a length of 7 moves pos on by 9. The walk ends at the block marker 0xA3,
    // since coded data behind it has no such chain of lengths.
    while (pos + 4 <= s.size() && s[pos] == 0xFF && s[pos + 1] != 0xA3) {
        if (s[pos + 1] == 0xA8)
            found.push_back(pos);
        pos += 2 + ((size_t(s[pos + 2]) << 8) | s[pos + 3]);
    }
    return found;
}

std::vector<uint8_t> without_segment(const std::vector<uint8_t> &s, size_t offset)
{
    // The whole segment is its marker of two bytes plus the stored length, the same sum by which
    // comment_offsets steps. The offset must be one that function returned.
    const size_t length = 2 + ((size_t(s[offset + 2]) << 8) | s[offset + 3]);
    std::vector<uint8_t> out(s.begin(), s.begin() + std::ptrdiff_t(offset));
    out.insert(out.end(), s.begin() + std::ptrdiff_t(offset + length), s.end());
    return out;
}

class MemoryInterface : public ::testing::Test {
protected:
    // The print is made once for the suite and shared by its tests, which only read it. A test
    // that changed it would change the input of those running later.
    static void SetUpTestSuite() { print_ = lumora::tools::make_fingerprint(500, 400); }
    static std::vector<uint8_t> print_;
};
std::vector<uint8_t> MemoryInterface::print_;

TEST_F(MemoryInterface, RoundTripGivesSizePpiAndComment)
{
    struct Row {
        const char *comment;  // given to the encoder
        int ppi;
        double bitrate;
        const char *expected;  // comment handed back
        size_t segments;       // COM segments in the stream
        double min_psnr;
    };
    // A null comment gives the feature list alone, while an empty one is a comment in its own
    // right and gets a second segment, which is then the one handed back. In the last row the
    // caller's list has 2 entries; SOURCE is kept beside the encoder's own nine, so the count
    // becomes 10.
    const Row rows[] = {
        {nullptr, 500, 0.75, kNistcom500x400, 1, 24.0},
        {"left index, desk 3", 500, 0.75, "left index, desk 3", 2, 24.0},
        {"", 1000, 2.25, "", 2, 32.0},
        {"NIST_COM 2\nSOURCE synthetic", 300, 0.75,
         "NIST_COM 10\nSOURCE synthetic\nPIX_WIDTH 500\nPIX_HEIGHT 400\nPIX_DEPTH 8\nPPI 300\n"
         "LOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000",
         1, 24.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.comment ? row.comment : "(none)");
        const Encoded e = encode(print_, 500, 400, row.ppi, row.comment, row.bitrate);
        ASSERT_EQ(e.status, 0);
        EXPECT_EQ(comment_offsets(e.bytes).size(), row.segments);
        // The rate is met within a few percent.
        EXPECT_LT(double(e.bytes.size()) * 8.0 / (500.0 * 400.0), row.bitrate * 1.1);

        Decoded d;
        d.comment = malloc_text("previous text, freed by the decode");
        decode(e.bytes, d);
        ASSERT_EQ(d.status, 1);
        EXPECT_EQ(d.width, 500);
        EXPECT_EQ(d.height, 400);
        EXPECT_EQ(d.ppi, row.ppi);
        ASSERT_NE(d.comment, nullptr);
        EXPECT_STREQ(d.comment, row.expected);
        EXPECT_GT(psnr(print_, d.gray), row.min_psnr);
        // Both numbers live in the library's state and not in the outputs of the call, so they
        // have to be read before another decode replaces them.
        EXPECT_EQ(imagelib::state().wsq_encoder_number, 2);
        EXPECT_EQ(get_wsq_implementation_number(), LUMORA_WSQ_IMPLEMENTATION_NUMBER);
    }
}

TEST_F(MemoryInterface, NonWsqDataFailsWithNoOutputs)
{
    // Besides another image format and plain zeros, the third input has the bytes of the start
    // marker 0xFF 0xA0 swapped, so a reader with the wrong byte order would take it for WSQ.
    const std::vector<std::vector<uint8_t>> inputs = {
        {'P', '5', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 0},
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 16},  // a JPEG start
        {0xA0, 0xFF, 0xA8, 0x00},
        {0x00, 0x00},
    };
    for (const auto &input : inputs) {
        Decoded d;
        // The outputs start with values a failure has to replace: 7 must become 0, and the 99
        // below must become 0 as well. The comment is the exception: its old text has to survive,
        // still owned by d.
        d.width = d.height = 7;
        d.comment = malloc_text("kept");
        imagelib::state().wsq_implementation_number = 99;
        decode(input, d);
        EXPECT_EQ(d.status, -88);
        EXPECT_FALSE(d.has_gray);
        EXPECT_EQ(d.width, 0);
        EXPECT_EQ(d.height, 0);
        EXPECT_EQ(d.ppi, -1);
        EXPECT_STREQ(d.comment, "kept");
        EXPECT_EQ(get_wsq_implementation_number(), 0);
    }
}

TEST_F(MemoryInterface, StreamWithoutNistcomGivesPpiMinusOne)
{
    const Encoded e = encode(print_, 500, 400, 500, nullptr, 0.75);
    ASSERT_EQ(e.status, 0);
    const auto offsets = comment_offsets(e.bytes);
    ASSERT_EQ(offsets.size(), 1u);
    // The encoder was given no comment, so its feature list is the only COM segment. Cutting it
    // out leaves a stream that can be decoded but has no ppi to report.
    const auto bare = without_segment(e.bytes, offsets[0]);

    // Without any comment segment the comment is an empty text: the text a
    // previous decode handed back never stays.
    Decoded d;
    d.comment = malloc_text("another stream's comment");
    decode(bare, d);
    ASSERT_EQ(d.status, 1);
    EXPECT_EQ(d.ppi, -1);
    EXPECT_STREQ(d.comment, "");

    // The pixels do not depend on the comments.
    Decoded full;
    decode(e.bytes, full);
    EXPECT_EQ(d.gray, full.gray);
}

std::vector<uint8_t> com_segment(const std::string &text)
{
    // The length counts its own two bytes: "plain" has 5 characters and is stored as 00 07. It is
    // written in 16 bits, so the text may have at most 65533 characters.
    std::vector<uint8_t> seg = {0xFF, 0xA8, uint8_t((text.size() + 2) >> 8), uint8_t(text.size() + 2)};
    seg.insert(seg.end(), text.begin(), text.end());
    return seg;
}

TEST_F(MemoryInterface, PpiComesFromTheNistcomWhereverItStands)
{
    const Encoded e = encode(print_, 500, 400, 500, nullptr, 0.75);
    ASSERT_EQ(e.status, 0);
    const auto offsets = comment_offsets(e.bytes);
    ASSERT_EQ(offsets.size(), 1u);
    const auto bare = without_segment(e.bytes, offsets[0]);
    // Puts the given texts, in order, directly behind the two bytes of SOI and leaves the rest of
    // the stream as it was. The rows thus differ in nothing but their comments.
    auto with_comments = [&](const std::vector<std::string> &texts) {
        std::vector<uint8_t> s(bare.begin(), bare.begin() + 2);  // SOI
        for (const auto &t : texts) {
            const auto seg = com_segment(t);
            s.insert(s.end(), seg.begin(), seg.end());
        }
        s.insert(s.end(), bare.begin() + 2, bare.end());
        return s;
    };

    struct Row {
        const char *name;
        std::vector<std::string> comments;
        int status;
        int ppi;
        const char *comment;
    };
    // Two rules are checked side by side: the ppi comes from the first NISTCOM, the returned text
    // from the last comment of any kind. In the second row that means 250 together with "tail". A
    // feature list that gives no ppi value yields -1 and does not fail the decode.
    const Row rows[] = {
        {"plain comment first", {"plain", "NIST_COM 2\nPPI 1000"}, 1, 1000, "NIST_COM 2\nPPI 1000"},
        {"first NISTCOM counts, last comment returned",
         {"NIST_COM 2\nPPI 250", "NIST_COM 2\nPPI 600", "tail"},
         1,
         250,
         "tail"},
        {"PPI without a value", {"NIST_COM 2\nPPI"}, 1, -1, "NIST_COM 2\nPPI"},
        {"NISTCOM without PPI: ppi unknown, decoded", {"NIST_COM 1"}, 1, -1, "NIST_COM 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Decoded d;
        d.comment = malloc_text("unchanged");
        decode(with_comments(row.comments), d);
        EXPECT_EQ(d.status, row.status);
        EXPECT_EQ(d.ppi, row.ppi);
        EXPECT_STREQ(d.comment, row.comment);
        EXPECT_EQ(d.has_gray, row.status == 1);
    }
}

TEST_F(MemoryInterface, FailedEncodeLeavesTheOutputsAlone)
{
    struct Row {
        int width, height;
        const char *name;
    };
    const Row rows[] = {{0, 400, "no width"}, {500, 0, "no height"}, {-3, 5, "negative width"}};
    for (const Row &row : rows) {
        unsigned char sentinel = 0;
        // The pointer aims at a local byte, so a failing encoder must neither free it nor replace
        // it. The caller then has nothing to release after an error.
        unsigned char *out = &sentinel;
        int length = 1234;
        EXPECT_LT(encode_wsq_to_memory(print_.data(), row.width, row.height, 500, nullptr, &out, 0.75, &length), 0)
            << row.name;
        EXPECT_EQ(out, &sentinel) << row.name;
        EXPECT_EQ(length, 1234) << row.name;
    }
}

TEST_F(MemoryInterface, CutStreamsFailWithoutOutputs)
{
    const Encoded e = encode(print_, 500, 400, 500, "cut", 0.75);
    ASSERT_EQ(e.status, 0);
    // The cuts leave the start marker alone, the first 40 bytes, half the stream, and all but the
    // last two bytes. Even that last case must fail: a nearly complete image is not handed out.
    for (size_t keep : {size_t(2), size_t(40), e.bytes.size() / 2, e.bytes.size() - 2}) {
        const std::vector<uint8_t> cut(e.bytes.begin(), e.bytes.begin() + std::ptrdiff_t(keep));
        Decoded d;
        decode(cut, d);
        EXPECT_LT(d.status, 0) << keep;
        EXPECT_FALSE(d.has_gray) << keep;
        EXPECT_EQ(d.width, 0) << keep;
        EXPECT_EQ(d.ppi, -1) << keep;
        // The pointer was null before the call, so a comment read ahead of the cut must not be
        // handed out either.
        EXPECT_EQ(d.comment, nullptr) << keep;
    }
}

}  // namespace
