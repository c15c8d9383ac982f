// wsq_encode_1 and wsq_decode_mem end to end: round trips, stream layout,
// segment orders the decoder accepts, decoder table lifecycle and damaged
// streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Encoded {
    int status = 0;
    Bytes stream;
};

Encoded encode(const Bytes &gray, int w, int h, float rate, int ppi = 500, const char *comment = nullptr)
{
    Encoded result;
    unsigned char *out = nullptr;
    int len = 0;
    result.status = wsq_encode_1(&out, &len, gray.data(), w, h, rate, ppi, comment);
    if (result.status == 0) {
        result.stream.assign(out, out + len);
        std::free(out);
    }
    return result;
}

struct Decoded {
    int status = 0;
    Bytes pixels;
    int w = -7, h = -7, d = -7, ppi = -7, lossy = -7, encoder = -7, software = -7;
};

Decoded decode(const Bytes &stream)
{
    Decoded r;
    unsigned char *out = nullptr;
    r.status = wsq_decode_mem(&out, &r.w, &r.h, &r.d, &r.ppi, &r.lossy, &r.encoder, &r.software, stream.data(),
                              static_cast<int>(stream.size()));
    if (r.status == 0) {
        r.pixels.assign(out, out + static_cast<size_t>(r.w) * r.h);
        std::free(out);
    } else {
        EXPECT_EQ(out, nullptr) << "nothing is handed out on failure";
    }
    return r;
}

// Same as decode, with the diagnostics kept.
Decoded decode_quiet(const Bytes &stream, std::string *err = nullptr)
{
    testing::internal::CaptureStderr();
    Decoded r = decode(stream);
    std::string text = testing::internal::GetCapturedStderr();
    if (err != nullptr)
        *err = text;
    return r;
}

double psnr(const Bytes &a, const Bytes &b)
{
    double sse = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sse += d * d;
    }
    if (sse == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * a.size() / sse);
}

// One segment of a stream: its marker and all its bytes (marker included);
// a block header carries its coded data with it.
struct Segment {
    uint16_t marker;
    Bytes bytes;
};

std::vector<Segment> split_segments(const Bytes &s)
{
    std::vector<Segment> segs;
    size_t pos = 0;
    auto be16 = [&](size_t at) { return static_cast<uint16_t>(s.at(at) << 8 | s.at(at + 1)); };
    segs.push_back({be16(0), Bytes(s.begin(), s.begin() + 2)});
    pos = 2;
    while (pos < s.size()) {
        const uint16_t marker = be16(pos);
        if (marker == wsq::EOI_WSQ) {
            segs.push_back({marker, Bytes(s.begin() + pos, s.begin() + pos + 2)});
            break;
        }
        size_t end = pos + 2 + be16(pos + 2);
        if (marker == wsq::SOB_WSQ) {
            while (!(s.at(end) == 0xFF && s.at(end + 1) != 0x00))
                ++end;
        }
        segs.push_back({marker, Bytes(s.begin() + pos, s.begin() + end)});
        pos = end;
    }
    return segs;
}

Bytes join(const std::vector<Segment> &segs)
{
    Bytes out;
    for (const Segment &seg : segs)
        out.insert(out.end(), seg.bytes.begin(), seg.bytes.end());
    return out;
}

std::vector<uint16_t> markers_of(const std::vector<Segment> &segs)
{
    std::vector<uint16_t> m;
    for (const Segment &seg : segs)
        m.push_back(seg.marker);
    return m;
}

// Removes the first segment with `marker` and hands it back.
Segment take(std::vector<Segment> &segs, uint16_t marker)
{
    for (auto it = segs.begin(); it != segs.end(); ++it) {
        if (it->marker == marker) {
            Segment seg = *it;
            segs.erase(it);
            return seg;
        }
    }
    ADD_FAILURE() << "no segment " << std::hex << marker;
    return {};
}

// Position of the n-th (0-based) segment with `marker`.
size_t index_of(const std::vector<Segment> &segs, uint16_t marker, int n = 0)
{
    for (size_t i = 0; i < segs.size(); ++i) {
        if (segs[i].marker == marker && n-- == 0)
            return i;
    }
    ADD_FAILURE() << "no segment " << std::hex << marker;
    return segs.size();
}

Segment comment_segment(const std::string &text)
{
    Segment seg{wsq::COM_WSQ, {0xFF, 0xA8}};
    const size_t len = text.size() + 2;
    seg.bytes.push_back(static_cast<uint8_t>(len >> 8));
    seg.bytes.push_back(static_cast<uint8_t>(len));
    const size_t at = seg.bytes.size();
    seg.bytes.resize(at + text.size());
    if (!text.empty())
        std::memcpy(seg.bytes.data() + at, text.data(), text.size());
    return seg;
}

class CodecTest : public ::testing::Test {
protected:
    static constexpr int kW = 160;
    static constexpr int kH = 136;

    static void SetUpTestSuite()
    {
        print_ = lumora::tools::make_fingerprint(kW, kH, 3);
        const Encoded e = encode(print_, kW, kH, 0.75f);
        ASSERT_EQ(e.status, 0);
        stream_ = e.stream;
        const Decoded d = decode(stream_);
        ASSERT_EQ(d.status, 0);
        decoded_ = d.pixels;
    }

    static Bytes print_;
    static Bytes stream_;
    static Bytes decoded_;
};

Bytes CodecTest::print_;
Bytes CodecTest::stream_;
Bytes CodecTest::decoded_;

TEST_F(CodecTest, StreamHasTheEncoderLayout)
{
    using namespace wsq;
    const std::vector<uint16_t> expected = {SOI_WSQ, COM_WSQ, DTT_WSQ, DQT_WSQ, SOF_WSQ, DHT_WSQ,
                                            SOB_WSQ, DHT_WSQ, SOB_WSQ, SOB_WSQ, EOI_WSQ};
    EXPECT_EQ(markers_of(split_segments(stream_)), expected);

    const Encoded with_comment = encode(print_, kW, kH, 0.75f, 500, "scanned at the desk");
    ASSERT_EQ(with_comment.status, 0);
    const auto segs = split_segments(with_comment.stream);
    ASSERT_GT(segs.size(), 3u);
    EXPECT_EQ(segs[2].marker, COM_WSQ);
    EXPECT_EQ(std::string(segs[2].bytes.begin() + 4, segs[2].bytes.end()), "scanned at the desk");
    EXPECT_EQ(segs[3].marker, DTT_WSQ);
}

TEST_F(CodecTest, DecodeGivesTheFrameAndComment)
{
    const Decoded d = decode(stream_);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.w, kW);
    EXPECT_EQ(d.h, kH);
    EXPECT_EQ(d.d, 8);
    EXPECT_EQ(d.ppi, 500);
    EXPECT_EQ(d.lossy, 1);
    EXPECT_EQ(d.encoder, 2);
    EXPECT_EQ(d.software, LUMORA_WSQ_IMPLEMENTATION_NUMBER);

    const Encoded at_1000 = encode(print_, kW, kH, 0.75f, 1000);
    EXPECT_EQ(decode(at_1000.stream).ppi, 1000);
}

TEST_F(CodecTest, EncodingIsDeterministicAndLeavesTheInput)
{
    const Bytes before = print_;
    const Encoded again = encode(print_, kW, kH, 0.75f);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.stream, stream_);
    EXPECT_EQ(print_, before);
}

// Quality and size of a print at the two usual rates.
TEST(CodecQuality, RoundTripAtUsualRates)
{
    constexpr int w = 400, h = 376;
    const Bytes print = lumora::tools::make_fingerprint(w, h, 11);
    struct Row {
        float rate;
        double min_psnr;
    };
    double last_psnr = 0.0;
    for (const Row row : {Row{0.75f, 32.0}, Row{2.25f, 38.0}}) {
        SCOPED_TRACE(row.rate);
        const Encoded e = encode(print, w, h, row.rate);
        ASSERT_EQ(e.status, 0);
        const double bpp = 8.0 * e.stream.size() / (double(w) * h);
        EXPECT_GT(bpp, 0.6 * row.rate);
        EXPECT_LT(bpp, 1.4 * row.rate);
        const Decoded d = decode(e.stream);
        ASSERT_EQ(d.status, 0);
        const double q = psnr(print, d.pixels);
        std::printf("rate %.2f: %zu bytes, %.3f bpp, PSNR %.2f dB\n", row.rate, e.stream.size(), bpp, q);
        EXPECT_GT(q, row.min_psnr);
        EXPECT_GT(q, last_psnr + 3.0) << "a higher rate gives a clearly better image";
        last_psnr = q;
    }
}

TEST(CodecEdges, UniformImageComesBackExactly)
{
    for (const uint8_t value : {uint8_t{0}, uint8_t{77}, uint8_t{255}}) {
        SCOPED_TRACE(int(value));
        const Bytes flat(128 * 96, value);
        const Encoded e = encode(flat, 128, 96, 0.75f);
        ASSERT_EQ(e.status, 0);
        // Both tables carry no codes: 16 zero counts and no values.
        const auto segs = split_segments(e.stream);
        for (int n = 0; n < 2; ++n) {
            const Bytes &dht = segs[index_of(segs, wsq::DHT_WSQ, n)].bytes;
            EXPECT_EQ(dht.size(), 2u + 19u);
        }
        const Decoded d = decode(e.stream);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.pixels, flat);
    }
}

TEST(CodecEdges, EncoderRefusals)
{
    struct Row {
        const char *name;
        int w, h;
        int status_a, status_b;  // either is accepted
    };
    const Row rows[] = {
        {"zero width", 0, 10, -16, -16},
        {"negative height", 10, -1, -16, -16},
        {"width beyond 16 bits", 65536, 1, -16, -16},
    };
    const Bytes pixels(256, 100);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        unsigned char *out = reinterpret_cast<unsigned char *>(&out);  // a sentinel
        unsigned char *sentinel = out;
        int len = -5;
        testing::internal::CaptureStderr();
        const int s = wsq_encode_1(&out, &len, pixels.data(), row.w, row.h, 0.75f, 500, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s == row.status_a || s == row.status_b) << s;
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(len, -5);
        EXPECT_NE(err.find("ERROR"), std::string::npos);
    }
}

// The stream's room is what it takes: images smaller than their own
// segments, comments up to the 65533 bytes a segment holds, and noise at
// rates whose coded data takes more than a byte a pixel all encode, quietly,
// and decode to their size with the comment in the stream.
TEST(CodecEdges, EverySizeAndCommentEncodes)
{
    std::mt19937 rng(1);
    struct Row {
        const char *name;
        int w, h;
        float rate;
        size_t comment_bytes;
        bool noise;
    };
    const Row rows[] = {
        {"1x1", 1, 1, 0.75f, 0, false},
        {"1x9", 1, 9, 0.75f, 0, false},
        {"9x1", 9, 1, 0.75f, 0, false},
        {"5x3", 5, 3, 0.75f, 0, true},
        {"16x16", 16, 16, 0.75f, 0, false},
        {"17x17", 17, 17, 2.25f, 0, true},
        {"256x8 with 60000 bytes of comment", 256, 8, 0.75f, 60000, false},
        {"1x1 with 65533 bytes of comment", 1, 1, 0.75f, 65533, false},
        {"64x64 noise at rate 4", 64, 64, 4.0f, 0, true},
        {"64x64 noise at rate 8", 64, 64, 8.0f, 0, true},
        {"64x64 noise at rate 16", 64, 64, 16.0f, 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes gray(size_t(row.w) * row.h);
        for (size_t i = 0; i < gray.size(); ++i) {
            gray[i] = row.noise ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i * 7 % 256);
        }
        const std::string comment(row.comment_bytes, 'c');
        testing::internal::CaptureStderr();
        const Encoded e = encode(gray, row.w, row.h, row.rate, 500, row.comment_bytes ? comment.c_str() : nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(e.status, 0);
        const Decoded d = decode_quiet(e.stream);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.w, row.w);
        EXPECT_EQ(d.h, row.h);
        if (row.comment_bytes) {
            EXPECT_NE(std::search(e.stream.begin(), e.stream.end(), comment.begin(), comment.end()), e.stream.end());
        }
    }
}

// Tables in other places than the encoder puts them: the decoded image does
// not change.
TEST_F(CodecTest, SegmentOrdersTheDecoderAccepts)
{
    using namespace wsq;
    struct Row {
        const char *name;
        std::function<void(std::vector<Segment> &)> edit;
    };
    const Row rows[] = {
        {"tables before the frame in another order",
         [](std::vector<Segment> &s) {
             // COM, DHT(0), DQT, DTT, then SOF.
             Segment dht = take(s, DHT_WSQ);
             Segment dtt = take(s, DTT_WSQ);
             Segment dqt = take(s, DQT_WSQ);
             const size_t sof = index_of(s, SOF_WSQ);
             s.insert(s.begin() + sof, {dht, dqt, dtt});
         }},
        {"tables between the frame and the first block",
         [](std::vector<Segment> &s) {
             Segment dtt = take(s, DTT_WSQ);
             Segment dqt = take(s, DQT_WSQ);
             s.insert(s.begin() + index_of(s, SOB_WSQ), {dqt, dtt});
         }},
        {"quantization table after the first block header",
         [](std::vector<Segment> &s) {
             Segment dqt = take(s, DQT_WSQ);
             s.insert(s.begin() + index_of(s, DHT_WSQ, 1), dqt);
         }},
        {"comment between blocks 1 and 2",
         [](std::vector<Segment> &s) { s.insert(s.begin() + index_of(s, DHT_WSQ, 1), comment_segment("between")); }},
        {"comments after the last block",
         [](std::vector<Segment> &s) {
             const size_t eoi = index_of(s, EOI_WSQ);
             s.insert(s.begin() + eoi, {comment_segment("one"), comment_segment("")});
         }},
        {"block 1 coded with table 5",
         [](std::vector<Segment> &s) {
             s[index_of(s, DHT_WSQ, 0)].bytes[4] = 5;
             s[index_of(s, SOB_WSQ, 0)].bytes[4] = 5;
         }},
        {"data after the end of the image",
         [](std::vector<Segment> &s) {
             s.push_back({0, {1, 2, 3}});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto segs = split_segments(stream_);
        row.edit(segs);
        const Bytes edited = join(segs);
        ASSERT_NE(edited, stream_);
        const Decoded d = decode(edited);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.pixels, decoded_);
        EXPECT_EQ(d.ppi, 500);
    }
}

// Streams that lack something or are cut: the status of the step that finds
// it, with its message.
TEST_F(CodecTest, BrokenStreams)
{
    using namespace wsq;
    struct Row {
        const char *name;
        std::function<Bytes()> make;
        int status;
        const char *message;
    };
    const Row rows[] = {
        {"cut before EOI", [] { return Bytes(stream_.begin(), stream_.end() - 2); }, -39,
         "ERROR : getc_byte : premature End Of Buffer\n"},
        {"cut inside the first block",
         [] {
             const auto segs = split_segments(stream_);
             size_t cut = 0;
             for (size_t i = 0; i <= index_of(segs, SOB_WSQ); ++i)
                 cut += segs[i].bytes.size();
             return Bytes(stream_.begin(), stream_.begin() + cut - 3);
         },
         -39, "ERROR : getc_byte : premature End Of Buffer\n"},
        {"no start marker", [] { return Bytes(stream_.begin() + 2, stream_.end()); }, -88,
         "ERROR : getc_marker_wsq : No SOI marker. {FFA8}\n"},
        {"no quantization table",
         [] {
             auto s = split_segments(stream_);
             take(s, DQT_WSQ);
             return join(s);
         },
         -92, "ERROR: unquantize : quantization table parameters not defined!\n"},
        {"no Huffman table for block 1",
         [] {
             auto s = split_segments(stream_);
             take(s, DHT_WSQ);
             return join(s);
         },
         -51, "ERROR : huffman_decode_data_mem : huffman table {0} undefined.\n"},
        {"second block coded with table 7",
         [] {
             auto s = split_segments(stream_);
             s[index_of(s, SOB_WSQ, 1)].bytes[4] = 7;
             return join(s);
         },
         -51, "ERROR : huffman_decode_data_mem : huffman table {7} undefined.\n"},
        {"frame with zero width",
         [] {
             auto s = split_segments(stream_);
             Bytes &sof = s[index_of(s, SOF_WSQ)].bytes;
             sof[8] = 0;
             sof[9] = 0;
             return join(s);
         },
         -20, "ERROR: wsq_decode_mem : image size 0 x 136 not supported\n"},
        {"frame claiming a quarter of the rows",
         [] {
             auto s = split_segments(stream_);
             Bytes &sof = s[index_of(s, SOF_WSQ)].bytes;
             sof[6] = static_cast<uint8_t>((kH / 4) >> 8);
             sof[7] = static_cast<uint8_t>(kH / 4);
             return join(s);
         },
         -51, "Decoded data extends past image buffer. "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string err;
        const Decoded d = decode_quiet(row.make(), &err);
        EXPECT_EQ(d.status, row.status) << err;
        if (row.message != nullptr) {
            EXPECT_NE(err.find(row.message), std::string::npos) << err;
        }
    }

    // Without any NISTCOM, or with a NISTCOM (another encoder's) that has no
    // PPI entry, the ppi is unknown and the stream decodes.
    auto s = split_segments(stream_);
    take(s, COM_WSQ);
    const Decoded d = decode(join(s));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.ppi, -1);
    EXPECT_EQ(d.pixels, decoded_);
    s = split_segments(stream_);
    s[index_of(s, COM_WSQ)] = comment_segment("NIST_COM 2\nPIX_WIDTH 160");
    std::string err;
    const Decoded no_ppi = decode_quiet(join(s), &err);
    ASSERT_EQ(no_ppi.status, 0) << err;
    EXPECT_EQ(no_ppi.ppi, -1);
    EXPECT_EQ(no_ppi.pixels, decoded_);
    EXPECT_EQ(err, "");
}

// Every decode starts from empty tables: a second stream without a transform
// table does not borrow the first stream's filters.
TEST_F(CodecTest, TablesDoNotOutliveADecode)
{
    using namespace wsq;
    ASSERT_EQ(decode(stream_).status, 0);
    auto s = split_segments(stream_);
    take(s, DTT_WSQ);
    std::string err;
    EXPECT_EQ(decode_quiet(join(s), &err).status, -95);
    EXPECT_EQ(err, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");

    // Nor its Huffman tables.
    ASSERT_EQ(decode(stream_).status, 0);
    s = split_segments(stream_);
    take(s, DHT_WSQ);
    EXPECT_EQ(decode_quiet(join(s)).status, -51);

    // And a good stream after failures decodes as before.
    const Decoded d = decode(stream_);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.pixels, decoded_);
}

// Every prefix and many random corruptions of a stream decode to a status
// and, on success, a whole image; never a crash (the sanitizer build checks
// the memory side).
TEST_F(CodecTest, DamagedStreamsFailCleanly)
{
    const Bytes small = encode(lumora::tools::make_fingerprint(64, 64, 5), 64, 64, 0.75f).stream;
    ASSERT_FALSE(small.empty());
    testing::internal::CaptureStderr();
    for (size_t cut = 0; cut < small.size(); ++cut) {
        const Decoded d = decode(Bytes(small.begin(), small.begin() + cut));
        EXPECT_LT(d.status, 0) << "cut at " << cut;
    }
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = small;
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f)
            damaged[rng() % damaged.size()] ^= 1u << (rng() % 8);
        const Decoded d = decode(damaged);
        if (d.status == 0) {
            EXPECT_EQ(d.pixels.size(), size_t(d.w) * d.h);
        }
    }
    testing::internal::GetCapturedStderr();
}

// Checking a stream without forming its picture gives exactly what decoding
// it gives, status, line and numbers, for whole, cut, damaged and rearranged
// streams (the non-standard layouts take the decoder's one-after-the-other
// path).
TEST_F(CodecTest, CheckingAStreamAgreesWithDecodingIt)
{
    auto compare = [](const Bytes &stream, const std::string &what) {
        SCOPED_TRACE(what);
        std::string decode_err;
        const Decoded d = decode_quiet(stream, &decode_err);
        Decoded c;
        testing::internal::CaptureStderr();
        c.status =
            wsq::check_mem(c.w, c.h, c.ppi, c.encoder, c.software, stream.data(), static_cast<int>(stream.size()));
        const std::string check_err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.status, d.status);
        EXPECT_EQ(check_err, decode_err);
        if (d.status == 0) {
            EXPECT_EQ(std::tie(c.w, c.h, c.ppi, c.encoder, c.software),
                      std::tie(d.w, d.h, d.ppi, d.encoder, d.software));
        }
    };
    compare(stream_, "whole");
    for (size_t cut = 0; cut < stream_.size(); cut += 1 + cut / 16)
        compare(Bytes(stream_.begin(), stream_.begin() + std::ptrdiff_t(cut)), "cut at " + std::to_string(cut));
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes damaged = stream_;
        for (int f = 0; f < 1 + int(rng() % 3); ++f)
            damaged[rng() % damaged.size()] ^= 1u << (rng() % 8);
        compare(damaged, "damage " + std::to_string(trial));
    }
    for (uint16_t marker : {wsq::DQT_WSQ, wsq::DHT_WSQ, wsq::DTT_WSQ, wsq::COM_WSQ}) {
        auto segs = split_segments(stream_);
        take(segs, marker);
        compare(join(segs), "without segment " + std::to_string(marker));
    }
    // The quantization table after the first block header: a layout the
    // blocks cannot go straight into the image from.
    auto segs = split_segments(stream_);
    const Segment dqt = segs[index_of(segs, wsq::DQT_WSQ)];
    take(segs, wsq::DQT_WSQ);
    segs.insert(segs.begin() + std::ptrdiff_t(index_of(segs, wsq::SOB_WSQ, 1)), dqt);
    compare(join(segs), "table between the blocks");
}

// A big picture's working block is kept by the thread for its next call and
// comes back holding the last call's values: the streams and pixels stay
// those of a fresh block, for an encode after a decode and the other way
// round, for a somewhat smaller picture, and after the block is given back.
TEST(CodecWorkingMemory, KeptBlockGivesTheSameStreamsAndPixels)
{
    constexpr int kSide = 2400;  // a working block above the size the thread keeps
    static_assert(size_t{kSide} * kSide * 6 >= wsq::kHugeBlock);
    const Bytes print = lumora::tools::make_fingerprint(kSide, kSide, 4);
    release_wsq_memory();
    const Encoded first = encode(print, kSide, kSide, 0.75f);
    ASSERT_EQ(first.status, 0);
    const Decoded decoded = decode(first.stream);
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(encode(print, kSide, kSide, 0.75f).stream, first.stream);
    EXPECT_EQ(decode(first.stream).pixels, decoded.pixels);
    // A somewhat smaller picture gets the same block, its values left from
    // the big one: it codes as it does in a fresh block.
    constexpr int kW = 2380, kH = 2360;
    static_assert(size_t{kW} * kH * 6 >= wsq::kHugeBlock);
    const Bytes smaller = lumora::tools::make_fingerprint(kW, kH, 5);
    release_wsq_memory();
    const Encoded fresh = encode(smaller, kW, kH, 0.75f);
    const Decoded fresh_pixels = decode(fresh.stream);
    EXPECT_EQ(encode(print, kSide, kSide, 0.75f).stream, first.stream);
    EXPECT_EQ(encode(smaller, kW, kH, 0.75f).stream, fresh.stream);
    EXPECT_EQ(decode(first.stream).pixels, decoded.pixels);
    EXPECT_EQ(decode(fresh.stream).pixels, fresh_pixels.pixels);
    release_wsq_memory();
    EXPECT_EQ(encode(print, kSide, kSide, 0.75f).stream, first.stream);
}

TEST(CodecLimits, PixelLimitRefusesHugeFrames)
{
    // A valid stream of 64 x 64, refused once the limit is below its size.
    const Bytes stream = encode(lumora::tools::make_fingerprint(64, 64, 2), 64, 64, 1.0f).stream;
    const int64_t saved = wsq::max_decode_pixels();
    wsq::set_max_decode_pixels(64 * 64 - 1);
    std::string err;
    EXPECT_EQ(decode_quiet(stream, &err).status, -20);
    EXPECT_EQ(err, "ERROR: wsq_decode_mem : image size 64 x 64 not supported\n");
    wsq::set_max_decode_pixels(64 * 64);
    EXPECT_EQ(decode(stream).status, 0);
    wsq::set_max_decode_pixels(saved);
}

}  // namespace
