// Golden streams: a committed synthetic print encodes to the committed WSQ
// bytes, and those bytes decode to the committed gray image, byte for byte.
// Runs in the sanitizer build and in an optimised build, so the codec must
// give the same bytes at both optimisation levels. The fixtures come from
// tests/data/wsq/make_golden.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"
#include "support/testing.h"

namespace {

using lumora::testing::data_path;
using lumora::testing::read_file;

struct Golden {
    const char *input;  // the synthetic print, INPUT.pgm
    const char *name;   // its stream NAME.wsq and decoding NAME.decoded.pgm
    double bitrate;
    int ppi;
    const char *comment;
};

class GoldenStream : public ::testing::TestWithParam<Golden> {};

std::vector<uint8_t> load_gray(const std::string &file, int &width, int &height)
{
    std::vector<uint8_t> gray;
    EXPECT_TRUE(lumora::tools::from_pgm(read_file(data_path("wsq/" + file)), gray, width, height)) << file;
    return gray;
}

TEST_P(GoldenStream, GeneratorGivesTheCommittedPrint)
{
    int width = 0, height = 0;
    const auto gray = load_gray(std::string(GetParam().input) + ".pgm", width, height);
    EXPECT_EQ(gray, lumora::tools::make_fingerprint(width, height));
}

TEST_P(GoldenStream, EncodesToTheCommittedBytes)
{
    const Golden &g = GetParam();
    int width = 0, height = 0;
    const auto gray = load_gray(std::string(g.input) + ".pgm", width, height);
    unsigned char *out = nullptr;
    int length = 0;
    ASSERT_EQ(encode_wsq_to_memory(gray.data(), width, height, g.ppi, g.comment, &out, g.bitrate, &length), 0);
    const std::vector<uint8_t> stream(out, out + length);
    std::free(out);
    const auto expected = read_file(data_path(std::string("wsq/") + g.name + ".wsq"));
    ASSERT_EQ(stream.size(), expected.size());
    EXPECT_TRUE(stream == expected);
}

TEST_P(GoldenStream, DecodesToTheCommittedImage)
{
    const Golden &g = GetParam();
    int expected_width = 0, expected_height = 0;
    const auto expected = load_gray(std::string(g.name) + ".decoded.pgm", expected_width, expected_height);
    const auto stream = read_file(data_path(std::string("wsq/") + g.name + ".wsq"));
    unsigned char *gray = nullptr;
    int width = 0, height = 0, ppi = 0;
    char *comment = nullptr;
    ASSERT_EQ(decode_wsq_from_memory(stream.data(), int(stream.size()), &gray, &width, &height, &ppi, &comment), 1);
    const std::vector<uint8_t> pixels(gray, gray + size_t(width) * size_t(height));
    std::free(gray);
    std::free(comment);
    EXPECT_EQ(width, expected_width);
    EXPECT_EQ(height, expected_height);
    EXPECT_EQ(ppi, g.ppi);
    EXPECT_TRUE(pixels == expected);
}

INSTANTIATE_TEST_SUITE_P(Prints, GoldenStream,
                         ::testing::Values(Golden{"print-256x240", "print-256x240-075", 0.75, 500, nullptr},
                                           Golden{"print-203x171", "print-203x171-225", 2.25, 1000, "golden"}),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

}  // namespace
