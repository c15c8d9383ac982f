// Binary PBM, PGM and PPM: headers, truncated data, encoding, and round trips
// through netpbm and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/netpbm.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// The parameter is a file name; the expected picture is found by replacing its extension with
// .ref.ppm.
class NetpbmFixture : public ::testing::TestWithParam<const char *> {};

TEST_P(NetpbmFixture, DecodesToThePeersPixels)
{
    const std::string file = GetParam();
    // Cuts at the first dot, so color.ppm leads to color.ref.ppm. Gray and bilevel files have a
    // PPM reference too, since a decoded picture holds three planes whatever the source.
    const std::string stem = file.substr(0, file.find('.'));
    const Picture expected = load_reference(data_path("formats/netpbm/" + stem + ".ref.ppm"));
    Picture got;
    ASSERT_EQ(read_picture(data_path("formats/netpbm/" + file).string(), got), 1);
    EXPECT_TRUE(same_picture(got, expected));
}

INSTANTIATE_TEST_SUITE_P(Files, NetpbmFixture,
                         ::testing::Values("color.ppm", "gray.pgm", "bilevel.pbm", "comments.pgm", "odd13.pbm"),
                         [](const auto &info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// Maximum values other than 255, written by ImageMagick (-depth 16) and
// netpbm's pamdepth (tools/fixtures/make_netpbm_maxval.sh): within 1 of the
// writer's own 8-bit decode.
class NetpbmMaxvalFixture : public ::testing::TestWithParam<const char *> {};

// Unlike the exact comparison above, this one allows a difference of 1 per sample, because two
// programs may round differently when they scale to 0..255.
TEST_P(NetpbmMaxvalFixture, ReadsWithinOneOfThePeersDecode)
{
    const std::string file = GetParam();
    const std::string stem = file.substr(0, file.find('.'));
    const Picture expected = load_reference(data_path("formats/netpbm/" + stem + ".ref.ppm"));
    Picture got;
    ASSERT_EQ(read_picture(data_path("formats/netpbm/" + file).string(), got), 1);
    // Sizes are asserted first because the loop below uses one index for both pictures.
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    ASSERT_EQ(got.planes.size(), expected.planes.size());
    // Keeps the largest difference and checks it once, so a failure prints one number and not a
    // line for each bad pixel.
    int worst = 0;
    for (size_t i = 0; i < got.planes.size(); ++i)
        worst = std::max(worst, std::abs(int(got.planes[i]) - int(expected.planes[i])));
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, NetpbmMaxvalFixture,
                         ::testing::Values("gray16_im.pgm", "color16_im.ppm", "gray1023_pamdepth.pgm",
                                           "color1023_pamdepth.ppm", "gray15_pamdepth.pgm"),
                         [](const auto &info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

using Decoder = int (*)(const unsigned char *, int, unsigned char **, int *, int *);

// Holds one decoder result. The sizes start at -1, so a value the decoder never stored cannot pass
// for the valid size 0.
struct Decoded {
    int status;
    int width = -1, height = -1;
    std::vector<uint8_t> planes;
};

// Runs any of the three decoders, which share one signature, and copies the planes out. These
// decoders report success as 1, while the encoders tested below report it as 0.
Decoded decode(Decoder decoder, const std::string &bytes)
{
    unsigned char *planes = nullptr;
    Decoded d;
    d.status = decoder(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()), &planes,
                       &d.width, &d.height);
    // Both conditions are needed: a header with a zero width or height also gives status 1, and a
    // copy must not depend on a buffer existing in that case.
    if (planes && d.status == 1)
        d.planes.assign(planes, planes + 3 * size_t(d.width) * d.height);
    std::free(planes);
    return d;
}

}  // namespace

TEST(NetpbmDecoder, HeaderRules)
{
    struct Row {
        const char *what;
        Decoder decoder;
        // A std::string can hold zero bytes. Rows whose samples contain them pass an explicit
        // length, as the literal would otherwise end at the first zero: 12 header bytes and 6 data
        // bytes make 18 in the maxval 1023 row.
        std::string bytes;
        int status, width, height;
        std::vector<uint8_t> red;  // the R plane when checked
    };
    // An odd header is not always an error. One separator ends a number, so a second space gives
    // an empty height that reads as 0, and so does a comment in that place; status is still 1.
    // Scaling examples: with maxval 1023 the sample 0x01FF = 511 gives 127.4, so 127; with maxval
    // 15 each step is worth 17, so 7 gives 119 and 8 gives 136. A two-byte sample of which only
    // one byte arrived counts as absent and stays white.
    const Row rows[] = {
        {"96 64 header", pgm_decode_mem, "P5\n96 64\n255\n" + std::string(96 * 64, 'x'), 1, 96, 64, {}},
        {"two spaces", pgm_decode_mem, "P5\n3  2\n255\n", 1, 3, 0, {}},
        {"comment before width", pgm_decode_mem, "P5\n# 9 9\n2 1\n255\nAB", 1, 2, 1, {'A', 'B'}},
        {"comment after width is a token", pgm_decode_mem, "P5 2\n# c\n1\n255\nAB", 1, 2, 0, {}},
        // Maximum values: two bytes per sample above 255, most significant
        // first; every sample scaled by round(v x 255 / maxval).
        {"maxval 1023: two-byte samples",
         pgm_decode_mem,
         std::string("P5\n3 1\n1023\n\x03\xff\x01\xff\x00\x00", 18),
         1,
         3,
         1,
         {255, 127, 0}},
        {"maxval 65535", ppm_decode_mem, std::string("P6\n1 1\n65535\n\x80\x00\xff\xff\x00\x01", 19), 1, 1, 1, {128}},
        {"maxval 15: one byte, scaled", pgm_decode_mem, "P5\n3 1\n15\n\x07\x0f\x08", 1, 3, 1, {119, 255, 136}},
        {"a sample above maxval counts as maxval", ppm_decode_mem, "P6\n1 1\n7\nabc", 1, 1, 1, {255}},
        {"cut two-byte data leaves white",
         pgm_decode_mem,
         std::string("P5\n2 1\n300\n\x00\x00\x00", 14),
         1,
         2,
         1,
         {0, 255}},
        {"maxval 0", pgm_decode_mem, "P5\n1 1\n0\nA", -1, -1, -1, {}},
        {"maxval above 65535", pgm_decode_mem, "P5\n1 1\n65536\nAB", -1, -1, -1, {}},
        {"no width", pgm_decode_mem, "P5\n# nothing\n", 1, 0, 0, {}},
        {"negative height", pgm_decode_mem, "P5\n2 -1\n255\n", 1, 2, 0, {}},
        {"PBM data follows the height", pbm_decode_mem, "P4\n8 1\n\x0f", 1, 8, 1, {255, 255, 255, 255, 0, 0, 0, 0}},
        {"ASCII PGM", pgm_decode_mem, "P2\n1 1\n255\n0\n", -1, -1, -1, {}},
        {"PPM magic for PGM", pgm_decode_mem, "P6\n1 1\n255\nabc", -1, -1, -1, {}},
        {"two bytes", pbm_decode_mem, "P4", -1, -1, -1, {}},
        {"width past int", pgm_decode_mem, "P5\n99999999999 1\n255\n", -1, -1, -1, {}},
        {"raster of 2 GiB", ppm_decode_mem, "P6\n50000 50000\n255\n", -1, -1, -1, {}},
        {"large raster without data", pgm_decode_mem, "P5\n4000 4000\n255\nabc", -1, -1, -1, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const Decoded d = decode(r.decoder, r.bytes);
        EXPECT_EQ(d.status, r.status);
        // A refused row has no sizes or pixels to compare; its -1 entries are placeholders.
        if (r.status != 1)
            continue;
        EXPECT_EQ(d.width, r.width);
        EXPECT_EQ(d.height, r.height);
        // An empty red list means that the row checks only status and size.
        if (!r.red.empty()) {
            // Guards the range built below. Red is the first plane, so its samples are the first
            // bytes of the buffer.
            ASSERT_GE(d.planes.size(), r.red.size());
            EXPECT_EQ(std::vector<uint8_t>(d.planes.begin(), d.planes.begin() + r.red.size()), r.red);
        }
    }
}

// Missing samples are no error here: the decoder still returns 1 and the unread pixels keep 255.
// The large raster in the test above shows the limit of this tolerance, where 3 bytes stand for 16
// million pixels and the file is refused.
TEST(NetpbmDecoder, ShortDataLeavesTheRestWhite)
{
    struct Row {
        Decoder decoder;
        std::string bytes;
        std::vector<uint8_t> planes;
    };
    // In the bilevel row a line of 9 pixels takes two bytes, so FF 80 is nine set bits, all black,
    // followed by padding. The second line has no data and is therefore white.
    const Row rows[] = {
        {pgm_decode_mem, "P5\n3 1\n255\n\x01\x02", {1, 2, 255, 1, 2, 255, 1, 2, 255}},
        {ppm_decode_mem, "P6\n2 1\n255\n\x01\x02\x03\x04", {1, 4, 2, 255, 3, 255}},
        {pbm_decode_mem,
         std::string("P4\n9 2\n\xff\x80", 9),
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const auto &r : rows) {
        const Decoded d = decode(r.decoder, r.bytes);
        ASSERT_EQ(d.status, 1);
        const size_t n = r.planes.size() / (r.decoder == ppm_decode_mem ? 3 : 1);
        EXPECT_EQ(std::vector<uint8_t>(d.planes.begin(), d.planes.begin() + n),
                  std::vector<uint8_t>(r.planes.begin(), r.planes.begin() + n));
    }
}

TEST(NetpbmEncoder, PbmRowsAndThreshold)
{
    // 10 x 2: gray 127 black, 128 white; (R+G+B)/3 truncates.
    Picture p;
    p.width = 10;
    p.height = 2;
    // 60 bytes are three planes of 10 x 2 = 20 samples each.
    p.planes.assign(60, 0);
    // Even positions become black and odd ones white, so an unchanged row alternates its bits,
    // starting with 1.
    for (int i = 0; i < 20; ++i) {
        const int gray = (i % 2 == 0) ? 127 : 128;
        p.planes[i] = p.planes[20 + i] = p.planes[40 + i] = static_cast<uint8_t>(gray);
    }
    // Only blue is changed, in the third plane, which starts at 40. The sum 385 / 3 is 128.33 and
    // truncates to 128; 383 / 3 on the next line is 127.67 and truncates to 127, where rounding
    // would give 128 and the other colour.
    p.planes[40 + 1] = 129;  // 128,128,129 -> 128 white
    p.planes[40 + 3] = 127;  // 128,128,127 -> 127 black
    unsigned char *out = nullptr;
    int length = 0;
    ASSERT_EQ(pbm_encode_mem(p.planes.data(), 10, 2, &out, &length), 0);
    // The comment constant brings its own line end, since the size follows it directly.
    const std::string header = std::string("P4\n") + kNetpbmComment + "10 2\n";
    // Each row of 10 bits is padded to 2 whole bytes, which makes 4 for the two rows. The exact
    // length is asserted before the buffer is read.
    ASSERT_EQ(length, static_cast<int>(header.size()) + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), header.size()), header);
    const std::vector<uint8_t> rows(out + header.size(), out + length);
    // Black is bit 1, most significant bit first. The plain pattern 10101010 10 packs to AA 80; in
    // the first row pixel 3 has turned black, giving 10111010 = BA. The six unused bits at the end
    // of a row are zero.
    EXPECT_EQ(rows, (std::vector<uint8_t>{0xBA, 0x80, 0xAA, 0x80}));
    std::free(out);
}

TEST(NetpbmEncoder, HeadersCarryTheCommentLine)
{
    const Picture p = test_pattern(640, 480);
    using Encoder = int (*)(const unsigned char *, int, int, unsigned char **, int *);
    // The comment text is spelled out and not taken from kNetpbmComment, so that a change of the
    // constant is noticed here.
    const std::pair<Encoder, std::string> rows[] = {
        {pgm_encode_mem, "P5\n# Created by Veltrano WSQ image library\n640 480\n255\n"},
        {ppm_encode_mem, "P6\n# Created by Veltrano WSQ image library\n640 480\n255\n"},
    };
    for (const auto &[encoder, header] : rows) {
        unsigned char *out = nullptr;
        int length = 0;
        ASSERT_EQ(encoder(p.planes.data(), 640, 480, &out, &length), 0);
        // PGM keeps one gray sample per pixel, 307200 bytes, and PPM three, 921600 bytes.
        const size_t pixels = encoder == ppm_encode_mem ? 3 * 640 * 480 : 640 * 480;
        EXPECT_EQ(size_t(length), header.size() + pixels);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), header.size()), header);
        std::free(out);
    }
}

TEST(NetpbmWriter, PeersReadOurFilesToTheSamePixels)
{
    TempDir dir;
    // None of these widths is a multiple of 8, so PBM rows end in padding bits: 13 pixels take 2
    // bytes and 17 take 3.
    for (auto [w, h] : {std::pair{13, 5}, std::pair{1, 1}, std::pair{17, 3}}) {
        Picture p = test_pattern(w, h);
        struct Row {
            int code;
            const char *ext;
        };
        for (const Row r :
             {Row{IMAGELIB_FORMAT_PPM, ".ppm"}, Row{IMAGELIB_FORMAT_PGM, ".pgm"}, Row{IMAGELIB_FORMAT_PBM, ".pbm"}}) {
            const std::string out = dir.file(std::string("o") + r.ext);
            ASSERT_EQ(write_image_file(out.c_str(), r.code, w, h, p.planes.data()), 1);
            // What the format can hold of the picture.
            Picture expected = p;
            const size_t n = size_t(w) * h;
            // The condition on the format ends the loop at once for PPM, which keeps the colours
            // unchanged.
            for (size_t i = 0; i < n && r.code != IMAGELIB_FORMAT_PPM; ++i) {
                // Must match the encoder's own conversion: the sum is formed in int, where up to
                // 765 fits, and the division truncates.
                int gray = (p.planes[i] + p.planes[n + i] + p.planes[2 * n + i]) / 3;
                // The same threshold as in the row test above: 127 is black and 128 is white.
                if (r.code == IMAGELIB_FORMAT_PBM)
                    gray = gray < 128 ? 0 : 255;
                expected.planes[i] = expected.planes[n + i] = expected.planes[2 * n + i] = static_cast<uint8_t>(gray);
            }
            // In the first command netpbm parses our file and ImageMagick only rewrites the
            // result; in the second ImageMagick parses it itself. Both strings end in ppm: so that
            // the output path can be appended directly.
            for (const std::string &tool : {"pnmtopnm " + out + " | pamtopnm | convert - -strip -depth 8 ppm:",
                                            "convert " + out + " -strip -depth 8 ppm:"}) {
                ASSERT_TRUE(run(tool + dir.file("back.ppm"))) << tool;
                EXPECT_EQ(load_reference(dir.path() / "back.ppm").planes, expected.planes)
                    << tool << " " << w << "x" << h;
            }
            // Our reader has to give the reduced picture too, not the original colours.
            Picture ours;
            ASSERT_EQ(read_picture(out, ours), 1);
            EXPECT_EQ(ours.planes, expected.planes);
        }
    }
}
