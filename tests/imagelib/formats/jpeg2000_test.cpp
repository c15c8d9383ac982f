// JPEG 2000 through OpenJPEG: files written by OpenJPEG's tools, refusals,
// the rate rule, and our files read back by opj_decompress and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bombs.h"
#include "formats/jpeg2000.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

// Pairs an encoded file with the PNM holding its expected pixels; both names are relative to
// formats/jpeg2000.
struct Fixture {
    const char *file;
    const char *reference;
};

class Jpeg2000Fixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(Jpeg2000Fixture, DecodesToOpenJpegsPixels)
{
    const Fixture f = GetParam();
    Picture expected;
    std::vector<int> wide;
    // The third argument also collects the samples before any reduction to 8 bits. The 8-bit
    // planes alone would have lost the precision that the scaling below needs.
    ASSERT_TRUE(parse_pnm(read_file(data_path(std::string("formats/jpeg2000/") + f.reference)), expected, &wide));
    // wide and expected.planes share one index order, so each sample is rescaled in place. With a
    // maximum of 65535, a sample of 32896 becomes 32896 x 255 / 65535 = 128.
    if (expected.max_value != 255)  // other precisions scale to 0..255
        for (size_t i = 0; i < wide.size(); ++i)
            expected.planes[i] = static_cast<uint8_t>(std::lround(wide[i] * 255.0 / expected.max_value));
    Picture got;
    // The file interface reports success as 1, unlike the memory decoder used further down, which
    // reports 0.
    ASSERT_EQ(read_picture(data_path(std::string("formats/jpeg2000/") + f.file).string(), got), 1);
    EXPECT_TRUE(same_picture(got, expected));
}

INSTANTIATE_TEST_SUITE_P(Files, Jpeg2000Fixture,
                         ::testing::Values(Fixture{"rgb_lossless.jp2", "rgb_lossless.ref.ppm"},
                                           Fixture{"rgb_lossy.jp2", "rgb_lossy.ref.ppm"},
                                           Fixture{"gray_lossless.jp2", "gray_lossless.ref.ppm"},
                                           Fixture{"rgb_codestream.jpc", "rgb_codestream.ref.ppm"},
                                           Fixture{"small7x5.jp2", "small7x5.ref.ppm"},
                                           Fixture{"gray16.jp2", "gray16.ref.pgm"},
                                           Fixture{"rgb16.jp2", "rgb16.ref.ppm"},
                                           Fixture{"gray_alpha.jp2", "gray_alpha.ref.ppm"},
                                           Fixture{"rgba.jp2", "rgba.ref.ppm"}),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // generated name, so the extension is cut at the first dot. Two
                             // fixtures that differ only in extension would therefore collide.
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

// Holds one decode result in memory that frees itself. The sizes start at -7, which no picture can
// have, so a size the decoder did not store stands out.
struct Decoded {
    int status;
    int width = -7, height = -7;
    std::vector<uint8_t> planes;
};

// Runs the memory decoder and copies its buffer, so that tests need not free anything. Pixels are
// copied only at status 0, as three full planes one after another, even for gray input.
Decoded decode(const std::vector<uint8_t> &bytes, const char *format)
{
    Decoded d;
    unsigned char *planes = nullptr;
    d.status = jpeg2000_decode_mem(bytes.data(), static_cast<int>(bytes.size()), &planes, &d.width, &d.height, format);
    if (d.status == 0)
        d.planes.assign(planes, planes + 3 * size_t(d.width) * d.height);
    // Runs after a refusal as well; free accepts the null pointer that planes starts with.
    std::free(planes);
    return d;
}

// Checks the status itself, so callers that expect a refusal pass -1 and then look only at the
// returned bytes.
std::vector<uint8_t> encode(const Picture &p, const char *format, int expected_status = 0)
{
    unsigned char *out = nullptr;
    int length = 0;
    EXPECT_EQ(jpeg2000_encode_mem(p.planes.data(), p.width, p.height, &out, &length, format), expected_status);
    // If the encoder set no buffer, length is ignored and the range is empty, which gives an empty
    // vector.
    std::vector<uint8_t> bytes(out, out + (out ? length : 0));
    std::free(out);
    return bytes;
}

}  // namespace

TEST(Jpeg2000Decoder, RefusesWhatTheRasterCannotShow)
{
    struct Row {
        const char *file;
        const char *format;
    };
    // The last three rows use files that decode under their proper format name, so there the
    // refusal comes from the format argument and not from the file's content.
    const Row rows[] = {
        {"refused_ycc.jp2", "jp2"},    {"refused_signed.jpc", "jpc"}, {"refused_subsampled.jpc", "jpc"},
        {"refused_offset.jp2", "jp2"}, {"rgb_lossless.jp2", "jpc"},  // a JP2 file is no bare code stream
        {"rgb_codestream.jpc", "jp2"},                               // nor the other way round
        {"rgb_lossless.jp2", "bmp"},                                 // unknown format name
    };
    for (const auto &r : rows) {
        const auto bytes = read_file(data_path(std::string("formats/jpeg2000/") + r.file));
        EXPECT_EQ(decode(bytes, r.format).status, -1) << r.file << " as " << r.format;
    }
    // An empty vector passes a length of 0 and possibly a null data pointer.
    EXPECT_EQ(decode({}, "jp2").status, -1);
    // A code stream has to begin with the bytes FF 4F, which a block of 0x55 does not contain.
    EXPECT_EQ(decode(std::vector<uint8_t>(100, 0x55), "jpc").status, -1);
    // Through the file interface a refusal gives -1 and an empty image.
    Picture got;
    EXPECT_EQ(read_picture(data_path("formats/jpeg2000/refused_ycc.jp2").string(), got), -1);
    EXPECT_EQ(got.width, 0);
    EXPECT_TRUE(got.planes.empty());
}

// Headers that ask OpenJPEG for far more structures than the stream can fill
// are refused before OpenJPEG reads them, each with one line.
TEST(Jpeg2000Decoder, RefusesHeadersTheStreamCannotJustify)
{
    using lumora::bombs::Jpc;
    // line is a fragment of the message expected on standard error; it is searched for, not
    // compared whole.
    struct Row {
        const char *name;
        Jpc stream;
        const char *line;
    };
    // The numbers in the messages follow from the headers: 1024 / 32 = 32 tiles each way makes 32
    // x 32 = 1024 tiles, and 2048 x 2048 pixels make 4194304 samples.
    const Row rows[] = {
        {"1024 tiles of 32 x 32", Jpc{1024, 1024, 32, 32}, "1024 tiles for 1024 x 1024 pixels"},
        {"five components", Jpc{64, 64, 0, 0, 5, 6, 15, 5}, "5 components; at most 4 are read"},
        {"2 x 2 precincts in a stream of a few bytes", Jpc{1024, 1024, 0, 0, 5, 6, 1},
         "packets cannot fit a code stream of"},
        {"4 x 4 code-blocks in a stream of a few bytes", Jpc{2048, 2048, 0, 0, 5, 2},
         "code-blocks for 4194304 samples"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(decode(lumora::bombs::jpc_empty(row.stream), "jpc").status, -1);
        // Ends the capture begun before the decode. GoogleTest allows one capture of a stream at a
        // time, so no fatal assertion may leave the loop body between the two calls.
        const std::string line = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find(row.line), std::string::npos) << line;
        // Counting line ends catches a second message, for instance one from OpenJPEG itself,
        // which the search above would let pass.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
    // Found by fuzzing under the malloc limit: 1114135 x 17 pixels in tiles
    // of 23 x 17 made OpenJPEG allocate 276 MB of tile structures for a
    // 275-byte stream whose later segments cannot even be read.
    ::testing::internal::CaptureStderr();
    // Partial tiles count as whole ones: 1114135 / 23 is a little over 48440, so 48441 columns of
    // tiles, in one row because 17 / 17 = 1.
    EXPECT_EQ(decode(read_file(data_path("crashers/jpeg2000_tile_grid_oom.jpc")), "jpc").status, -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("48441 tiles for 1114135 x 17 pixels"), std::string::npos);

    // The same kind of stream with ordinary tiles and code-blocks decodes.
    const Decoded plain = decode(lumora::bombs::jpc_empty(Jpc{1024, 1024, 256, 256}), "jpc");
    // Guards against limits that are too strict: 1024 / 256 = 4 tiles each way, 16 in all, must
    // still be accepted although the stream carries as little data as the refused ones.
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.width, 1024);
}

TEST(Jpeg2000Decoder, GrayComesBackAsThreeEqualPlanes)
{
    const Decoded d = decode(read_file(data_path("formats/jpeg2000/gray_lossless.jp2")), "jp2");
    ASSERT_EQ(d.status, 0);
    // n is the size of one plane, so the second plane starts at n and the third at 2n.
    const size_t n = size_t(d.width) * d.height;
    EXPECT_TRUE(std::equal(d.planes.begin(), d.planes.begin() + n, d.planes.begin() + n));
    EXPECT_TRUE(std::equal(d.planes.begin(), d.planes.begin() + n, d.planes.begin() + 2 * n));
}

TEST(Jpeg2000Encoder, RateRule)
{
    struct Row {
        int width, height;
        const char *option;
    };
    // The rule switches between 2500 and 2550 pixels. Up to 2500 the rate is 1; above that the
    // rows fit 100/225 + 834 / (9 x pixels). For 51 x 50 this is 0.444444 + 0.036340 = 0.480784,
    // and for a million pixels the second term almost vanishes, leaving 0.444537.
    const Row rows[] = {
        {64, 39, "rate=1"},         // 2496 pixels
        {50, 50, "rate=1"},         // 2500 pixels
        {51, 50, "rate=0.480784"},  // 100/225 + 834/22950
        {1000, 1000, "rate=0.444537"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(jpeg2000_rate_option(r.width, r.height), r.option) << r.width << "x" << r.height;
    // The option text carries six decimals, so the number is also compared at full double
    // precision.
    EXPECT_DOUBLE_EQ(jpeg2000_rate(51, 50), 100.0 / 225.0 + 834.0 / 22950.0);
}

TEST(Jpeg2000Encoder, ResolutionLevelsFitSmallImages)
{
    // The rows fit 1 + floor(log2(shorter side)), capped at 6: a side of 17 gives 4 + 1 = 5, 32
    // gives 6, and 480 would give 9 but stays at 6. The longer side does not matter, as 1 x 40
    // shows.
    const std::tuple<int, int, int> rows[] = {
        {1, 1, 1}, {1, 40, 1}, {40, 2, 2}, {3, 3, 2}, {17, 23, 5}, {32, 32, 6}, {640, 480, 6},
    };
    for (const auto &[w, h, levels] : rows)
        EXPECT_EQ(jpeg2000_resolution_levels(w, h), levels) << w << "x" << h;
}

TEST(Jpeg2000Encoder, SmallImagesRoundTripLosslesslyThroughPeers)
{
    TempDir dir;
    // All sizes stay within the 2500 pixels for which the rate is 1; the largest, 64 x 39, has
    // 2496. A larger size would be coded with loss and fail the exact comparisons below.
    for (auto [w, h] :
         {std::pair{1, 1}, std::pair{1, 40}, std::pair{40, 2}, std::pair{3, 3}, std::pair{23, 17}, std::pair{64, 39}}) {
        const Picture p = test_pattern(w, h);
        for (const auto &[code, ext] :
             {std::pair{IMAGELIB_FORMAT_JP2, ".jp2"}, std::pair{IMAGELIB_FORMAT_JPC, ".jpc"}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ext);
            const std::string out = dir.file(std::string("o") + ext);
            ASSERT_EQ(write_image_file(out.c_str(), code, w, h, p.planes.data()), 1);
            // Three components always: opj_decompress writes them as P6.
            const std::string j2k = dir.file(std::string("o") + (code == IMAGELIB_FORMAT_JP2 ? ".jp2" : ".j2k"));
            // opj_decompress gets the bare code stream under a .j2k name, while for JP2 both names
            // are the same file. The directory is shared by all sizes, so without
            // overwrite_existing the copy would throw at the second size.
            if (code == IMAGELIB_FORMAT_JPC)
                std::filesystem::copy_file(out, j2k, std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(run("opj_decompress -i " + j2k + " -o " + dir.file("back.ppm") + " >/dev/null"));
            const auto back_bytes = read_file(dir.path() / "back.ppm");
            // Makes sure that the magic number can be read at index 1 below.
            ASSERT_GE(back_bytes.size(), 2u);
            // The digit 6 means a colour PPM; a gray result would start with P5.
            EXPECT_EQ(back_bytes[1], '6');
            Picture back;
            ASSERT_TRUE(parse_pnm(back_bytes, back));
            EXPECT_EQ(back.planes, p.planes);
            // Asks for 8 bits per sample, so that ImageMagick's output compares byte for byte with
            // the source.
            ASSERT_TRUE(run("convert " + out + " -strip -depth 8 ppm:" + dir.file("im.ppm")));
            EXPECT_EQ(load_reference(dir.path() / "im.ppm").planes, p.planes);
            Picture ours;
            // Our own reader comes after the two peers, because an error shared by our encoder and
            // decoder would cancel out in a round trip between them alone.
            ASSERT_EQ(read_picture(out, ours), 1);
            EXPECT_EQ(ours.planes, p.planes);
        }
    }
}

TEST(Jpeg2000Encoder, LargerImagesAreLossyAtTheRate)
{
    // 120 x 90 = 10800 pixels, well above the 2500 where the rate drops below 1.
    const Picture p = test_pattern(120, 90);
    const auto bytes = encode(p, "jp2");
    const double raw = 3.0 * 120 * 90;
    // Allows 5 percent over the target plus 200 bytes for headers. The raw size is 32400 bytes and
    // the target 14678, so the limit is about 15612 bytes.
    EXPECT_LT(bytes.size(), raw * jpeg2000_rate(120, 90) * 1.05 + 200);
    const Decoded d = decode(bytes, "jp2");
    ASSERT_EQ(d.status, 0);
    // The loop below indexes both pictures with one counter, so the sizes must agree first.
    ASSERT_EQ(d.planes.size(), p.planes.size());
    double error = 0;
    for (size_t i = 0; i < p.planes.size(); ++i)
        error += std::pow(double(d.planes[i]) - p.planes[i], 2);
    // The tiny addend avoids a division by zero when the pictures are identical. A result above 35
    // dB means a mean squared error below about 20.6, or roughly 4.5 levels per sample.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (error / p.planes.size() + 1e-9));
    EXPECT_GT(psnr, 35.0);
}

TEST(Jpeg2000Encoder, RefusesRastersItCannotSetUp)
{
    Picture p;
    p.width = 0;
    p.height = 5;
    EXPECT_TRUE(encode(p, "jp2", -1).empty());
    // This raster is valid, so only the unknown format name can cause the refusal.
    p = test_pattern(2, 2);
    EXPECT_TRUE(encode(p, "gif", -1).empty());
}
