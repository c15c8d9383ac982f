// Golden streams of the big-picture paths: prints above the sizes where the
// codec fuses the transform's first level (2^21 pixels) and its second level
// (2^23 pixels) and shares its work among helper threads, encoded on one
// thread and on two, must give the committed checksums of the stream, of its
// decode on either, and of its decode at a quarter of the size. The prints
// come from the project's own generator (make_fingerprint), so nothing big is
// committed. Runs in the sanitizer build and in an optimised build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"
#include "wsq/wsq.h"

namespace {

// FNV-1a, 64 bits.
uint64_t checksum(const unsigned char *p, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

struct Golden {
    int width, height;
    uint64_t stream, decoded, quarter;
};

class LargeGolden : public ::testing::TestWithParam<Golden> {
protected:
    void TearDown() override { set_wsq_thread_count(0); }
};

TEST_P(LargeGolden, OneAndTwoThreadsGiveTheCommittedStreamAndPictures)
{
    const Golden &g = GetParam();
    const std::vector<uint8_t> print = lumora::tools::make_fingerprint(g.width, g.height);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        set_wsq_thread_count(threads);
        unsigned char *out = nullptr;
        int length = 0;
        ASSERT_EQ(encode_wsq_to_memory(print.data(), g.width, g.height, 500, nullptr, &out, 0.75, &length), 0);
        const uint64_t stream = checksum(out, size_t(length));
        EXPECT_EQ(stream, g.stream) << std::hex << "0x" << stream;

        unsigned char *gray = nullptr;
        int width = 0, height = 0, ppi = 0;
        char *comment = nullptr;
        ASSERT_EQ(decode_wsq_from_memory(out, length, &gray, &width, &height, &ppi, &comment), 1);
        ASSERT_EQ(width, g.width);
        ASSERT_EQ(height, g.height);
        const uint64_t decoded = checksum(gray, size_t(width) * size_t(height));
        EXPECT_EQ(decoded, g.decoded) << std::hex << "0x" << decoded;
        std::free(gray);
        std::free(comment);

        wsq::ScaledPicture quarter;
        ASSERT_EQ(wsq::decode_mem_scaled(quarter, 4, 0, out, length), 0);
        const uint64_t reduced = checksum(quarter.pixels, size_t(quarter.width) * size_t(quarter.height));
        EXPECT_EQ(reduced, g.quarter) << std::hex << "0x" << reduced;
        std::free(quarter.pixels);
        std::free(out);
    }
}

// 1600 x 1500: the fused first level and two threads; 3000 x 2800: the
// fused second level too.
INSTANTIATE_TEST_SUITE_P(
    Prints, LargeGolden,
    ::testing::Values(Golden{1600, 1500, 0xc7dee72daa48eb0bULL, 0x269d449cd5c5f01aULL, 0x29293bf046330754ULL},
                      Golden{3000, 2800, 0x3ab05c75e5cdd28fULL, 0x63bd9c2310d9b4b1ULL, 0xca9d1397683464f3ULL}),
    [](const auto &info) { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

}  // namespace
