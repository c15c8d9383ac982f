// Every record of the intact fixtures against the manifest its writer made:
// type, IDC, image description, the embedded bytes, and the pixels against
// their source (exact for lossless data, peers for lossy JPEG 2000 and for
// PNG, within a stated bound for WSQ). Then the image size limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imagelib.h"
#include "nist_fixtures.h"

namespace lumora::testing {
namespace {

using namespace imagelib::nist;

Compression coding(const std::string &label)
{
    static const std::map<std::string, Compression> kCodings = {
        {"NONE", Compression::None},  {"WSQ", Compression::Wsq},       {"PNG", Compression::Png},
        {"JPEGB", Compression::Jpeg}, {"JP2", Compression::Jpeg2000},  {"JP2L", Compression::Jpeg2000Lossless},
        {"G4", Compression::Group4},  {"VECTOR", Compression::Vector},
    };
    return kCodings.at(label);
}

// Peak signal-to-noise ratio of two gray pictures of the same size, in dB.
double psnr(const Picture &a, const Picture &b)
{
    const size_t n = static_cast<size_t>(a.width) * a.height;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a.planes[i]) - b.planes[i];
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// The stream written to a file and decoded by a peer into binary PNM.
Picture peer_decode(std::span<const uint8_t> stream, const std::string &extension)
{
    TempDir dir;
    const std::string in = dir.file("stream" + extension), out = dir.file("peer.ppm");
    write_file(in, {stream.begin(), stream.end()});
    const std::string command = extension == ".png" ? "convert " + in + " -strip -depth 8 ppm:" + out
                                                    : "opj_decompress -i " + in + " -o " + out + " >/dev/null";
    EXPECT_TRUE(run(command)) << command;
    Picture p;
    EXPECT_TRUE(parse_pnm(read_file(out), p));
    return p;
}

class NistManifestTest : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(NistManifestTest, RecordMatchesWhatWasWritten)
{
    const ManifestRow &m = GetParam();
    const Transaction &t = fixture(m.file);
    ASSERT_LT(m.index, t.records.size());
    const Record &r = t.records[m.index];
    EXPECT_EQ(r.type, m.type);
    EXPECT_EQ(r.idc, m.idc);
    EXPECT_EQ(r.status, NIST_OK) << r.error;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_TRUE(t.warnings.empty());
    if (m.coding == "-") {
        EXPECT_FALSE(r.has_image);
        imagelib::nist::Picture p;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(decode_record(t, m.index, p), NIST_NOT_AN_IMAGE);
        ::testing::internal::GetCapturedStderr();
        return;
    }
    ASSERT_TRUE(r.has_image);
    EXPECT_EQ(r.image.compression, coding(m.coding));
    EXPECT_EQ(r.image.width, m.width);
    EXPECT_EQ(r.image.height, m.height);
    const auto data = record_data(t, r);
    EXPECT_EQ(data.size(), m.data_length);
    EXPECT_EQ(fnv1a64(data), m.data_fnv) << "the embedded bytes differ from those written";

    imagelib::nist::Picture decoded;
    const int status = decode_record(t, m.index, decoded);
    if (m.coding == "JPEGB" || m.coding == "PNG") {
        // Left to the platform's decoder: the stream is what it gets.
        EXPECT_EQ(status, NIST_NEEDS_PLATFORM_DECODER);
        EXPECT_TRUE(decoded.planes.empty());
        EXPECT_EQ(r.image.stream_width, m.width);
        EXPECT_EQ(r.image.stream_height, m.height);
        if (m.coding == "PNG") {
            EXPECT_TRUE(same_picture(peer_decode(data, r.kept.extension), source_picture(m.source)));
        }
        return;
    }
    ASSERT_EQ(status, NIST_OK);
    const Picture got = to_picture(decoded);
    if (m.coding == "WSQ") {
        // Lossy: the same pixels as the library's WSQ decoder gives for the
        // stream, and close to the print that was coded.
        unsigned char *gray = nullptr;
        int w = 0, h = 0, ppi = 0;
        char *comment = nullptr;
        ASSERT_EQ(decode_wsq_from_memory(data.data(), int(data.size()), &gray, &w, &h, &ppi, &comment), 1);
        const std::vector<uint8_t> direct(gray, gray + size_t(w) * h);
        std::free(gray);
        std::free(comment);
        EXPECT_TRUE(same_picture(got, gray_picture(direct, w, h)));
        // 0.75 bit per pixel on a 64 x 64 print keeps about 15 dB; another
        // print compared with it gives about 11 dB.
        EXPECT_GT(psnr(got, source_picture(m.source)), 13.0);
    } else if (m.source == "peer") {
        EXPECT_TRUE(same_picture(got, peer_decode(data, r.kept.extension)));
    } else {
        EXPECT_TRUE(same_picture(got, source_picture(m.source)));
    }
    EXPECT_EQ(decoded.gray, got.planes.size() == 3 * size_t(got.width) * got.height &&
                                std::equal(got.planes.begin(), got.planes.begin() + got.planes.size() / 3,
                                           got.planes.begin() + got.planes.size() / 3));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NistManifestTest, ::testing::ValuesIn(load_manifest()), [](const auto &info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.')) + "_" + std::to_string(info.param.index);
    return name;
});

// Each kind of image is refused above the image size limit, before its
// pixels are allocated, and decodes again once the limit allows it.
TEST(NistDecode, ImageSizeLimitApplies)
{
    struct Case {
        const char *file;
        size_t index;
        const char *what;
    };
    const Case cases[] = {
        {"tenprint.eft", 2, "WSQ"},  {"tenprint.eft", 16, "uncompressed"}, {"fingers14.eft", 7, "JPEG 2000"},
        {"fingers14.eft", 3, "PNG"}, {"signatures.eft", 3, "Group 4"},     {"signatures.eft", 4, "pen vectors"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Transaction &t = fixture(c.file);
        imagelib::nist::Picture p;
        set_image_pixel_limit(1000);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(decode_record(t, c.index, p), NIST_TOO_LARGE);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("exceeds the limit"), std::string::npos);
        EXPECT_TRUE(p.planes.empty());
        set_image_pixel_limit(0);
        EXPECT_GE(decode_record(t, c.index, p), NIST_OK);
    }
}

}  // namespace
}  // namespace lumora::testing
