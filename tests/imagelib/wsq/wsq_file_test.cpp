// WSQ files through read_image_file and write_image_file: the settings a read
// leaves behind, the comment scan, and the encoder arguments of a write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"
#include "support/testing.h"

namespace {

using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Checks reading and writing WSQ files on disk against the in-memory encode and decode calls,
// which serve as the reference. One print, its stream and its decoded pixels are made once and
// shared, and the tests patch copies of them to build special streams. Bitrate, ppi and comment
// are settings held outside the calls: a write takes its encoder arguments from them, and a
// successful read replaces ppi and comment. They outlast a call, so the fixture and the table
// loops set them again before each case.
constexpr int kWidth = 320;
constexpr int kHeight = 288;

// Reference encoder: passes its arguments directly, without the settings, so a file written
// through the settings can be compared with it byte for byte. Success is 0 here, but 1 for
// decoding and for the file calls. The check is EXPECT because gtest's ASSERT macros cannot be
// used in a function that returns a value.
std::vector<uint8_t> encode(const std::vector<uint8_t> &gray, int ppi, const char *comment, double bitrate,
                            int width = kWidth, int height = kHeight)
{
    unsigned char *out = nullptr;
    int length = 0;
    EXPECT_EQ(encode_wsq_to_memory(gray.data(), width, height, ppi, comment, &out, bitrate, &length), 0);
    std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> decode(const std::vector<uint8_t> &bytes)
{
    unsigned char *gray = nullptr;
    int width = 0, height = 0, ppi = 0;
    char *comment = nullptr;
    EXPECT_EQ(decode_wsq_from_memory(bytes.data(), int(bytes.size()), &gray, &width, &height, &ppi, &comment), 1);
    std::vector<uint8_t> out(gray, gray + size_t(width) * size_t(height));
    std::free(gray);
    std::free(comment);
    return out;
}

// Width and height start at -1 so that the 0 expected after a failed read must have been stored by
// the call itself.
struct Read {
    int status = 0;
    int width = -1, height = -1;
    std::vector<uint8_t> planes;
    bool has_planes = false;
};

Read read(const std::string &path)
{
    Read r;
    unsigned char *planes = nullptr;
    r.status = read_image_file(path.c_str(), &r.width, &r.height, &planes);
    r.has_planes = planes != nullptr;
    // The three planes lie one after the other, so the buffer holds 3 * width * height bytes. A
    // failed read leaves the pointer null and the vector empty.
    if (planes != nullptr)
        r.planes.assign(planes, planes + 3 * size_t(r.width) * size_t(r.height));
    return r;
}

std::vector<uint8_t> three_planes(const std::vector<uint8_t> &gray)
{
    std::vector<uint8_t> planes;
    for (int p = 0; p < 3; ++p)
        planes.insert(planes.end(), gray.begin(), gray.end());
    return planes;
}

// A COM segment holding `text`.
std::vector<uint8_t> com_segment(const std::string &text)
{
    // The big-endian length counts its own two bytes but not the marker: "third" gives 5 + 2 = 7,
    // stored as 00 07, and an empty text gives 00 02.
    std::vector<uint8_t> seg = {0xFF, 0xA8, uint8_t((text.size() + 2) >> 8), uint8_t(text.size() + 2)};
    seg.insert(seg.end(), text.begin(), text.end());
    return seg;
}

// The offset of the n-th occurrence of a marker (0xFF then `code`); entropy
// data never holds 0xFF followed by a non-zero byte.
size_t marker_offset(const std::vector<uint8_t> &s, uint8_t code, int n)
{
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        // n counts from 0 and drops only on a match, since && evaluates n-- last. With n = 1 the
        // first match lowers it to 0 and the second one is returned.
        if (s[i] == 0xFF && s[i + 1] == code && n-- == 0)
            return i;
    }
    ADD_FAILURE() << "marker not found";
    return 0;
}

// Takes the stream by value, so the shared one stays as it was.
std::vector<uint8_t> insert_at(std::vector<uint8_t> s, size_t offset, const std::vector<uint8_t> &bytes)
{
    s.insert(s.begin() + std::ptrdiff_t(offset), bytes.begin(), bytes.end());
    return s;
}

class WsqFiles : public ::testing::Test {
protected:
    // Runs once for the suite. The order matters: the stream is made from the print and the
    // decoding from the stream. Tests share these three vectors and must change only copies.
    static void SetUpTestSuite()
    {
        print_ = lumora::tools::make_fingerprint(kWidth, kHeight, 7);
        stream_ = encode(print_, 300, "first words", 0.75);  // NISTCOM, then the plain comment
        decoded_ = decode(stream_);
    }
    // The ppi 500 and the comment "before" differ from the 300 and "first words" inside the shared
    // stream, which shows whether a read replaced the settings or left them alone.
    void SetUp() override
    {
        set_wsq_bitrate(0.75);
        set_wsq_ppi(500);
        set_wsq_comment("before");
    }
    static std::vector<uint8_t> print_, stream_, decoded_;
    TempDir dir_;
};
std::vector<uint8_t> WsqFiles::print_, WsqFiles::stream_, WsqFiles::decoded_;

TEST_F(WsqFiles, ReadGivesThreeEqualPlanesAndTheFileSettings)
{
    // Only the first three characters of the extension count, in any case.
    for (const char *name : {"print.wsq", "print.WsQ", "print.wsqx", "print.WSQ"}) {
        SCOPED_TRACE(name);
        // Without this reset, every name after the first would pass on the values left by the read
        // before it.
        set_wsq_ppi(500);
        set_wsq_comment("before");
        write_file(dir_.path() / name, stream_);
        const Read r = read(dir_.file(name));
        ASSERT_EQ(r.status, 1);
        EXPECT_EQ(r.width, kWidth);
        EXPECT_EQ(r.height, kHeight);
        EXPECT_EQ(r.planes, three_planes(decoded_));
        EXPECT_EQ(get_wsq_ppi(), 300);
        EXPECT_STREQ(get_wsq_comment(), "first words");
        EXPECT_EQ(get_wsq_implementation_number(), LUMORA_WSQ_IMPLEMENTATION_NUMBER);
    }
}

TEST_F(WsqFiles, CommentScanSeesOnlySegmentsBeforeTheFirstBlock)
{
    const size_t dtt = marker_offset(stream_, 0xA4, 0);
    // Index 1 is the second Huffman table segment, which comes after the first block has begun; a
    // comment put there lies beyond the reach of the scan.
    const size_t second_dht = marker_offset(stream_, 0xA6, 1);
    const size_t nistcom = 2;
    // The segment starts right after the two SOI bytes. Its stored length L leaves out the two
    // marker bytes, so it spans L + 2 bytes: with L = 100 it would run from offset 2 up to 104.
    const std::vector<uint8_t> nistcom_segment(
        stream_.begin() + nistcom,
        stream_.begin() + std::ptrdiff_t(nistcom + 4 + ((stream_[nistcom + 2] << 8) | stream_[nistcom + 3]) - 2));
    // Cuts everything between SOI and the first table segment, which removes both comments at
    // once. The last row then puts the NISTCOM segment back alone.
    auto no_comments = stream_;
    no_comments.erase(no_comments.begin() + nistcom, no_comments.begin() + std::ptrdiff_t(dtt));

    struct Row {
        const char *name;
        std::vector<uint8_t> stream;
        const char *comment;
        int ppi;
    };
    const Row rows[] = {
        {"two comments: the second wins", stream_, "first words", 300},
        {"a third comment before the tables", insert_at(stream_, dtt, com_segment("third")), "third", 300},
        {"a comment between the blocks is not seen", insert_at(stream_, second_dht, com_segment("late")), "first words",
         300},
        {"an empty comment segment", insert_at(stream_, dtt, com_segment("")), "", 300},
        {"no comment: an empty text, ppi -1", no_comments, "", -1},
        {"NISTCOM only", insert_at(no_comments, nistcom, nistcom_segment),
         "NIST_COM 9\nPIX_WIDTH 320\nPIX_HEIGHT 288\nPIX_DEPTH 8\nPPI 300\nLOSSY 1\n"
         "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000",
         300},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        set_wsq_ppi(500);
        set_wsq_comment("before");
        write_file(dir_.path() / "scan.wsq", row.stream);
        const Read r = read(dir_.file("scan.wsq"));
        ASSERT_EQ(r.status, 1);
        // The pixels must match in every row, since comment segments carry no image data.
        EXPECT_EQ(r.planes, three_planes(decoded_));
        EXPECT_STREQ(get_wsq_comment(), row.comment);
        EXPECT_EQ(get_wsq_ppi(), row.ppi);
    }
}

TEST_F(WsqFiles, FailedReadsGiveNoImageAndKeepTheSettings)
{
    struct Row {
        const char *name;
        std::vector<uint8_t> bytes;
        bool create;
        int status;
    };
    // The second row is a complete 1 x 1 PGM image, which must still fail under a .wsq name. The
    // third loses only its last three bytes, so even a nearly whole stream must yield no partial
    // image.
    const Row rows[] = {
        {"missing file", {}, false, -2},
        {"not a WSQ stream", {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0}, true, -88},
        {"cut before the end", std::vector<uint8_t>(stream_.begin(), stream_.end() - 3), true, -39},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own file name, so the missing file cannot be one that another row
        // created.
        const std::string path = dir_.file(std::string(row.name) + ".wsq");
        if (row.create)
            write_file(path, row.bytes);
        const Read r = read(path);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
        EXPECT_FALSE(r.has_planes);
        EXPECT_EQ(get_wsq_ppi(), 500);
        EXPECT_STREQ(get_wsq_comment(), "before");
    }
}

TEST_F(WsqFiles, WriteUsesTheSettingsAndTheTruncatedMean)
{
    // B = G + 2 makes the mean G + 2/3: truncation gives G back, rounding would not.
    std::vector<uint8_t> planes = three_planes(print_);
    const size_t n = print_.size();
    // Only the third plane changes. For G = 100 the mean is (100 + 100 + 102) / 3 = 100.67, which
    // truncates to 100. Samples of 254 and 255 are left out because adding 2 would wrap them round
    // to 0 and 1.
    for (size_t i = 0; i < n; ++i) {
        if (print_[i] < 254)
            planes[2 * n + i] = uint8_t(print_[i] + 2);
    }

    struct Row {
        double bitrate;
        int ppi;
        const char *comment;
    };
    // The third comment itself begins like a NISTCOM text; the written file must still equal the
    // direct encoding given the same text.
    const Row rows[] = {{0.75, 500, "desk 4"}, {2.25, 1000, ""}, {1.5, 250, "NIST_COM 2\nPPI 1"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bitrate);
        set_wsq_bitrate(row.bitrate);
        set_wsq_ppi(row.ppi);
        set_wsq_comment(row.comment);
        // The name gets ".wsq" appended.
        ASSERT_EQ(write_image_file(dir_.file("out").c_str(), 1, kWidth, kHeight, planes.data()), 1);
        // The expected stream comes from the untouched gray print, so it matches only if the mean
        // gave back G for every sample.
        EXPECT_EQ(read_file(dir_.path() / "out.wsq"), encode(print_, row.ppi, row.comment, row.bitrate));
    }
}

TEST_F(WsqFiles, WriteWithoutHeldCommentWritesAnEmptyCommentSegment)
{
    // A fresh thread has fresh settings: no comment text held.
    const std::string path = dir_.file("fresh.wsq");
    const auto planes = three_planes(print_);
    int status = 0;
    const char *comment_after = nullptr;
    std::string comment_text;
    // Joined at once, so the locals captured by reference outlive the thread and are read only
    // after it has finished.
    std::thread([&] {
        EXPECT_EQ(get_wsq_comment(), nullptr);
        status = write_image_file(path.c_str(), 1, kWidth, kHeight, planes.data());
        // The text is copied while the thread still runs, as its settings may go when it ends.
        // Afterwards the pointer is only compared with null.
        comment_after = get_wsq_comment();
        if (comment_after)
            comment_text = comment_after;
    }).join();
    ASSERT_EQ(status, 1);
    ASSERT_NE(comment_after, nullptr);
    EXPECT_EQ(comment_text, "");

    const auto bytes = read_file(path);
    // The fresh thread set nothing itself, so this also pins its starting values: 500 ppi and
    // bitrate 0.75.
    EXPECT_EQ(bytes, encode(print_, 500, "", 0.75));
    // SOI, the NISTCOM segment, then a COM segment of length 2.
    const size_t second = 2 + 2 + ((size_t(bytes[4]) << 8) | bytes[5]);
    ASSERT_LT(second + 4, bytes.size());
    EXPECT_EQ(bytes[second], 0xFF);
    EXPECT_EQ(bytes[second + 1], 0xA8);
    // A length of 2 covers just the length field, so there is no text and the next marker starts
    // at second + 4.
    EXPECT_EQ(bytes[second + 2], 0x00);
    EXPECT_EQ(bytes[second + 3], 0x02);
    EXPECT_EQ(bytes[second + 4], 0xFF);
    EXPECT_EQ(bytes[second + 5], 0xA4);  // DTT follows
}

TEST_F(WsqFiles, GrayImageWrittenBackAfterReadingKeepsItsSamples)
{
    write_file(dir_.path() / "in.wsq", stream_);
    const Read r = read(dir_.file("in.wsq"));
    ASSERT_EQ(r.status, 1);
    // Three equal planes have an exact mean, 3g / 3 = g, so the truncation loses nothing on the
    // way back to gray.
    ASSERT_EQ(write_image_file(dir_.file("again.wsq").c_str(), 1, r.width, r.height, r.planes.data()), 1);
    // The settings now hold the file's ppi and comment; the encoder saw the
    // decoded gray samples unchanged.
    EXPECT_EQ(read_file(dir_.path() / "again.wsq"), encode(decoded_, 300, "first words", 0.75));
}

TEST_F(WsqFiles, WriteFailures)
{
    const auto planes = three_planes(print_);
    // The encoder refuses an empty image and nothing is written.
    EXPECT_LT(write_image_file(dir_.file("empty.wsq").c_str(), 1, 0, 0, planes.data()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "empty.wsq"));
    // A folder that does not exist.
    EXPECT_EQ(write_image_file(dir_.file("no/such/dir/x.wsq").c_str(), 1, kWidth, kHeight, planes.data()), -2);
}

TEST_F(WsqFiles, LongNamesWork)
{
    // Nested folders make a name of about 4090 characters; ".wsq" is appended.
    // (each part stays below the 255 bytes a single name may have).
    std::filesystem::path folder = dir_.path();
    for (;;) {
        // Room left for the file name after one more slash. A full step uses 201 characters, 200
        // and a slash. The last step is shortened to keep room: 241 left gives a folder of 141 and
        // leaves 99. The loop therefore ends with 99 to 240 characters, and the name still fits in
        // 255 bytes with ".wsq" added.
        const size_t rest = 4090 - folder.string().size() - 1;
        if (rest <= 240)
            break;
        folder /= std::string(std::min<size_t>(200, rest - 100), 'd');
    }
    std::filesystem::create_directories(folder);
    std::string name = (folder / "f").string();
    // Pads the name to exactly 4090 characters. With ".wsq" and the terminating null it takes 4095
    // bytes, just inside the 4096 of Linux's PATH_MAX.
    name += std::string(4090 - name.size(), 'n');
    ASSERT_EQ(name.size(), 4090u);
    const auto planes = three_planes(print_);
    ASSERT_EQ(write_image_file(name.c_str(), 1, kWidth, kHeight, planes.data()), 1);
    const Read r = read(name + ".wsq");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.width, kWidth);
}

}  // namespace
