// Group 4 coder: known code sequences, libtiff as the peer in both directions,
// and corrupt streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../tools/lib/bilevel_samples.h"
#include "support/testing.h"
#include "tiff_oracle.h"
#include "type8/grp4.h"

using lumora::samples::packed_pattern;
using lumora::samples::Pattern;
using lumora::testing::TempDir;

namespace {

// The end-of-block code of Group 4: the 12-bit end-of-line code 000000000001 twice, 24 bits in
// all.
constexpr const char *kEofb = "000000000001000000000001";

// Bits written as text ("0010...") packed MSB first, the last byte padded with 0.
std::vector<uint8_t> bits(const std::string &text)
{
    // Rounds up to whole bytes: 25 bits need 4. The vector starts as zeros, so setting the '1'
    // bits is enough and the padding needs no step of its own.
    std::vector<uint8_t> out((text.size() + 7) / 8);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '1')
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

// Bytes in a packed row, rounded up: width 8 gives 1, width 9 gives 2. The width is widened before
// 7 is added, so the sum cannot overflow an int.
size_t stride(int width) { return (static_cast<size_t>(width) + 7) / 8; }

// Runs grp4comp with a roomy buffer and cuts the stream to the length it reports. After a failure
// the stream is empty, so a test that compares it with expected bytes cannot pass on leftovers.
int encode(const std::vector<uint8_t> &packed, int width, int height, std::vector<uint8_t> &stream)
{
    // Four times the input leaves room for patterns that grow when coded, such as the
    // checkerboard. The extra 64 bytes matter for tiny images: a 1-byte row can code to 6 bytes.
    stream.assign(packed.size() * 4 + 64, 0);
    int n = 0;
    const int status = grp4comp(packed.data(), static_cast<int>(packed.size()), width, height, stream.data(),
                                static_cast<int>(stream.size()), &n);
    stream.resize(status == GRP4_OK ? static_cast<size_t>(n) : 0);
    return status;
}

// Decodes into a buffer of exactly the packed image size and hands back the status. The buffer is
// zeroed first because the decoder leaves rows after an early EOFB untouched, and because tests
// reuse one vector for several streams.
int decode(const std::vector<uint8_t> &stream, int width, int height, std::vector<uint8_t> &packed)
{
    packed.assign(stride(width) * static_cast<size_t>(height), 0);
    // -1 becomes a huge value as size_t, so the size check below fails if the decoder reports
    // success without setting n.
    int n = -1;
    const int status = grp4decomp(stream.data(), static_cast<int>(stream.size()), width, height, packed.data(),
                                  static_cast<int>(packed.size()), &n);
    if (status == GRP4_OK) {
        EXPECT_EQ(static_cast<size_t>(n), packed.size());
    }
    return status;
}

// A row of `width` pixels: black from `black_from` on.
std::vector<uint8_t> row_black_from(int width, int black_from)
{
    // Starts all white with zero padding bits. When black_from equals the width, the loop does not
    // run and the row stays white.
    std::vector<uint8_t> row(stride(width), 0);
    for (int x = black_from; x < width; ++x)
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return row;
}

}  // namespace

// Each image has one row, so it is coded against the imaginary white row, where b1 is the width.
// In the all-white row a1 equals b1, which is vertical mode V0, a single 1 bit. In the others a1
// lies more than 3 pixels left of b1, which forces horizontal mode: 001, then a white run and a
// black run.
TEST(Grp4Comp, CodesKnownRowsAsTheStandardSays)
{
    struct Row {
        const char *name;
        int width;
        int black_from;
        std::string expected_bits;
    };
    const Row rows[] = {
        // V0 against the all-white imaginary row.
        {"white 8x1", 8, 8, std::string("1") + kEofb},
        // Horizontal: white run 0, black run 8.
        {"black 8x1", 8, 0, std::string("001") + "00110101" + "000101" + kEofb},
        // Black 2560: the extended make-up code, then the terminating code for 0.
        {"black run 2560", 2560, 0, std::string("001") + "00110101" + "000000011111" + "0000110111" + kEofb},
        // Black 5200: two 2560 codes, make-up 64, terminating 16.
        {"black run 5200", 5200, 0,
         std::string("001") + "00110101" + "000000011111" + "000000011111" + "0000001111" + "0000010111" + kEofb},
        // White 5200 then black 100 (a1 = 5200, b1 = 5300: horizontal).
        {"white run 5200", 5300, 5200,
         std::string("001") + "000000011111" + "000000011111" + "11011" + "101010" + "0000001111" + "000011010100" +
             kEofb},
    };
    for (const auto &row : rows) {
        std::vector<uint8_t> stream;
        ASSERT_EQ(encode(row_black_from(row.width, row.black_from), row.width, 1, stream), GRP4_OK) << row.name;
        EXPECT_EQ(stream, bits(row.expected_bits)) << row.name;
    }
    std::vector<uint8_t> stream;
    encode({0x00}, 8, 1, stream);
    // Written out as bytes, this does not depend on the bits() helper. V0 and EOFB make 25 bits
    // whose ones are bits 0, 12 and 24: 0x80, 0x08, 0x00, 0x80.
    EXPECT_EQ(stream, (std::vector<uint8_t>{0x80, 0x08, 0x00, 0x80}));
    encode({0xFF}, 8, 1, stream);
    // Here 001, white 0 (00110101) and black 8 (000101) take 17 bits, giving 0x26, 0xA2 and the
    // top bit of 0x80. EOFB then puts its ones at bits 28 and 40, for 41 bits in 6 bytes.
    EXPECT_EQ(stream, (std::vector<uint8_t>{0x26, 0xA2, 0x80, 0x08, 0x00, 0x80}));
}

// Every width and pattern: our stream decodes in libtiff and in ours to the
// input bits; libtiff's stream decodes in ours to the input bits.
class Grp4Interop : public ::testing::TestWithParam<int> {};

// Where libtiff refuses a file, the helpers in tiff_oracle.h throw, and GoogleTest reports the
// exception as a failure of this test.
TEST_P(Grp4Interop, AgreesWithLibtiffInBothDirections)
{
    type8_testing::quiet_libtiff();
    TempDir dir;
    const int width = GetParam();
    // Wide images get fewer rows, which bounds the work: 4000 x 24 is 96,000 pixels.
    const int height = width >= 1728 ? 24 : 61;
    for (Pattern p : {Pattern::White, Pattern::Black, Pattern::Checkerboard, Pattern::Noise, Pattern::Signature}) {
        SCOPED_TRACE(std::string(lumora::samples::pattern_name(p)) + " width " + std::to_string(width));
        // The seed depends on the width alone, so each width gets its own noise and a failure can
        // be repeated: width 8 uses seed 15.
        const auto image = packed_pattern(p, width, height, 7u + static_cast<uint32_t>(width));

        std::vector<uint8_t> ours;
        ASSERT_EQ(encode(image, width, height, ours), GRP4_OK);
        EXPECT_EQ(type8_testing::libtiff_decode_g4(dir.file("ours.tif"), ours, width, height), image);
        std::vector<uint8_t> back;
        ASSERT_EQ(decode(ours, width, height, back), GRP4_OK);
        EXPECT_EQ(back, image);

        const auto theirs = type8_testing::libtiff_encode_g4(dir.file("theirs.tif"), image, width, height);
        // decode() refills the vector first, so the correct image left in it by the decode above
        // cannot make this one pass.
        ASSERT_EQ(decode(theirs, width, height, back), GRP4_OK);
        EXPECT_EQ(back, image);
        // Both coders choose modes by the same rules, so the streams agree.
        EXPECT_EQ(ours, theirs);
    }
}

// 1, 7, 8 and 9 lie around the byte boundary. 2560 is the longest run that one make-up code can
// express, and 4000 needs several codes: 2560 + 1408 + 32.
INSTANTIATE_TEST_SUITE_P(Widths, Grp4Interop, ::testing::Values(1, 7, 8, 9, 1728, 2560, 4000));

TEST(Grp4Comp, IgnoresPaddingBitsOfTheInput)
{
    const int width = 13, height = 5;
    auto clean = packed_pattern(Pattern::Noise, width, height, 3);
    auto dirty = clean;
    // 13 pixels take 2 bytes, so y * 2 + 1 is the last byte of row y. Its top five bits are pixels
    // 8 to 12 and its low three are padding.
    for (int y = 0; y < height; ++y)
        dirty[y * 2 + 1] |= 0x07;  // the three padding bits of each row
    std::vector<uint8_t> a, b;
    ASSERT_EQ(encode(clean, width, height, a), GRP4_OK);
    ASSERT_EQ(encode(dirty, width, height, b), GRP4_OK);
    EXPECT_EQ(a, b);
}

// First finds the true stream length with a roomy buffer, then repeats the call with smaller
// capacities, and last with exactly that length.
TEST(Grp4Comp, FullOutputIsRefusedWithoutWritingPastIt)
{
    const int width = 64, height = 64;
    const auto image = packed_pattern(Pattern::Checkerboard, width, height);
    std::vector<uint8_t> stream;
    ASSERT_EQ(encode(image, width, height, stream), GRP4_OK);
    EXPECT_GT(stream.size(), 2 * image.size());  // a checkerboard codes to more than twice its size

    // The last capacity is the sharpest case: with one byte too few, the coder runs out inside the
    // closing EOFB, after the pixels are done.
    for (size_t capacity : {size_t{0}, size_t{1}, stream.size() / 2, stream.size() - 1}) {
        // The 16 bytes behind the stated capacity are a guard zone. They are not zero, so a stray
        // write of zero bits would show as well.
        std::vector<uint8_t> out(capacity + 16, 0x5A);
        // A value other than 0, so that the check below proves that the failing call set n.
        int n = 123;
        EXPECT_EQ(grp4comp(image.data(), static_cast<int>(image.size()), width, height, out.data(),
                           static_cast<int>(capacity), &n),
                  GRP4_OUTPUT_FULL)
            << capacity;
        EXPECT_EQ(n, 0);
        for (size_t i = capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x5A) << "capacity " << capacity << " byte " << i;
    }
    // The exact size has to be enough: the coder may not demand spare room or refuse on reaching
    // the last byte.
    std::vector<uint8_t> exact(stream.size());
    int n = 0;
    EXPECT_EQ(grp4comp(image.data(), static_cast<int>(image.size()), width, height, exact.data(),
                       static_cast<int>(exact.size()), &n),
              GRP4_OK);
    EXPECT_EQ(exact, stream);
}

// One argument is wrong in each call, while the vectors behind it are large enough for what the
// call claims.
TEST(Grp4Comp, RefusesInvalidArguments)
{
    std::vector<uint8_t> in(16, 0), out(64);
    int n = 0;
    EXPECT_EQ(grp4comp(in.data(), 16, 0, 1, out.data(), 64, &n), GRP4_INVALID_ARGUMENT);
    EXPECT_EQ(grp4comp(in.data(), 16, 8, -1, out.data(), 64, &n), GRP4_INVALID_ARGUMENT);
    EXPECT_EQ(grp4comp(in.data(), 1, 9, 1, out.data(), 64, &n), GRP4_INVALID_ARGUMENT);  // needs 2 bytes
    EXPECT_EQ(grp4comp(nullptr, 16, 8, 1, out.data(), 64, &n), GRP4_INVALID_ARGUMENT);
    // 8 x 2 needs 2 bytes and the capacity is 1. The input is all zero bits, which is no valid
    // code, so this answer also shows that the capacity is judged before the stream is read.
    EXPECT_EQ(grp4decomp(in.data(), 16, 8, 2, out.data(), 1, &n), GRP4_OUTPUT_FULL);
    EXPECT_EQ(grp4decomp(in.data(), -1, 8, 1, out.data(), 64, &n), GRP4_INVALID_ARGUMENT);
}

TEST(Grp4Decomp, EarlyEofbLeavesTheRemainingRowsAsTheyWere)
{
    const int width = 24;
    const auto image = packed_pattern(Pattern::Signature, width, 5, 9);
    std::vector<uint8_t> stream;
    ASSERT_EQ(encode(image, width, 5, stream), GRP4_OK);

    // 16 rows of 3 bytes, preset to a pattern so that rows the decoder does not touch can be told
    // from rows it decoded as white or black.
    std::vector<uint8_t> out(stride(width) * 16, 0xA5);
    int n = 0;
    ASSERT_EQ(grp4decomp(stream.data(), static_cast<int>(stream.size()), width, 16, out.data(),
                         static_cast<int>(out.size()), &n),
              GRP4_OK);
    // n covers the 16 rows asked for, 48 bytes, and not just the 15 bytes of the 5 rows in the
    // stream. A caller cannot tell from n that EOFB came early.
    EXPECT_EQ(n, 48);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
    for (size_t i = image.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5) << i;

    // EOFB in the middle of a row: the pixels before a0 are written, the rest
    // of the row is kept. Row: H white 3 black 2 (a0 = 5), then EOFB.
    std::vector<uint8_t> row(2, 0xFF);
    const auto mid = bits(std::string("001") + "1000" + "11" + kEofb);
    ASSERT_EQ(grp4decomp(mid.data(), static_cast<int>(mid.size()), 16, 1, row.data(), 2, &n), GRP4_OK);
    // The five decoded pixels are 00011 and the three bits after them keep their preset ones:
    // 00011111 is 0x1F. The second byte is not touched.
    EXPECT_EQ(row, (std::vector<uint8_t>{0x1F, 0xFF}));
}

// A corrupt stream breaks a coding rule; a truncated one is valid as far as it goes and then ends.
// The table keeps the two statuses apart, and the loop checks that neither kind writes past the
// output.
TEST(Grp4Decomp, CorruptStreamsAreRefusedInsideTheBuffers)
{
    struct Row {
        const char *name;
        int width;
        int height;
        std::vector<uint8_t> stream;
        int status;
    };
    // 40 zero bits behind a bad code keep the stream from ending there, so the decoder meets the
    // named fault and not the end of the data.
    const std::string pad(40, '0');
    // Traces: "a1 left of a0" codes white 10 and black 4, so a0 is 14, then VL3 from b1 = 16 puts
    // a1 at 13. "a1 past the width" is VR1 from b1 = 8, which is 9. 0xFF is eight V0 codes, eight
    // white rows: with height 9 the ninth row is lacking, with height 8 just the EOFB. Two make-up
    // codes of 2560 make 5120, beyond a width of 2600.
    const Row rows[] = {
        {"empty stream", 8, 1, {}, GRP4_TRUNCATED_STREAM},
        {"eight 0 bits as a run code", 8, 1, bits("001" + std::string("00000000") + "1111"), GRP4_CORRUPT_STREAM},
        {"a1 left of a0", 16, 1, bits(std::string("001") + "00111" + "011" + "0000010" + pad), GRP4_CORRUPT_STREAM},
        {"a1 past the width", 8, 1, bits("011" + pad), GRP4_CORRUPT_STREAM},
        {"run past the width", 8, 1, bits(std::string("001") + "00111" + "11" + pad), GRP4_CORRUPT_STREAM},
        {"more rows than the height", 8, 1, bits(std::string("1") + "1" + kEofb), GRP4_CORRUPT_STREAM},
        {"ends before EOFB", 8, 9, {0xFF}, GRP4_TRUNCATED_STREAM},
        {"ends inside a row", 16, 1, bits("001"), GRP4_TRUNCATED_STREAM},
        {"ends inside a run code", 16, 1, {0x20}, GRP4_TRUNCATED_STREAM},
        {"all rows but no EOFB", 8, 8, {0xFF}, GRP4_TRUNCATED_STREAM},
        {"make-up runs without end", 2600, 1, bits("001" + std::string("000000011111") + "000000011111" + pad),
         GRP4_CORRUPT_STREAM},
    };
    for (const auto &row : rows) {
        const size_t size = stride(row.width) * static_cast<size_t>(row.height);
        std::vector<uint8_t> out(size + 32, 0x5A);
        // The input is copied into a buffer of its exact size, so that a read
        // past its end shows under the address sanitizer.
        std::vector<uint8_t> in(row.stream);
        int n = 77;
        // data() of an empty vector may or may not be null, so null is passed outright. With
        // length 0 it has to count as a truncated stream.
        EXPECT_EQ(grp4decomp(in.empty() ? nullptr : in.data(), static_cast<int>(in.size()), row.width, row.height,
                             out.data(), static_cast<int>(size), &n),
                  row.status)
            << row.name;
        EXPECT_EQ(n, 0) << row.name;
        for (size_t i = size; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x5A) << row.name;
    }
}

TEST(Grp4Decomp, CrashersFromFuzzingAreRefused)
{
    // Files named STATUS_WIDTHxHEIGHT_anything.g4 under tests/data/crashers/grp4.
    const auto dir = lumora::testing::data_path("crashers/grp4");
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no crashers";
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        int status = 0, width = 0, height = 0;
        // %d also reads a minus sign, so a negative status fits the name. The number in the name
        // is the expected result; if the values of the GRP4 statuses change, the files must be
        // renamed.
        ASSERT_EQ(std::sscanf(name.c_str(), "%d_%dx%d", &status, &width, &height), 3) << name;
        const auto stream = lumora::testing::read_file(entry.path());
        // Sized to the image and no more, so that a write past the end shows under the address
        // sanitizer.
        std::vector<uint8_t> out(stride(width) * static_cast<size_t>(height));
        int n = 0;
        EXPECT_EQ(grp4decomp(stream.data(), static_cast<int>(stream.size()), width, height, out.data(),
                             static_cast<int>(out.size()), &n),
                  status)
            << name;
    }
}
