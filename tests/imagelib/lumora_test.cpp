// lumora.h: detection by content, reads from memory and files against the
// older interface and the peers, writes, Type-8 geometry and invert, the
// failures with their statuses and messages, and nothing on stderr.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/png.h"
#include "imagelib.h"
#include "lumora.h"
#include "support/pictures.h"
#include "support/testing.h"
#include "type8.h"
#include "wsq/wsq.h"

namespace {

using lumora::testing::data_path;
using lumora::testing::Picture;
using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Checks the lumora.h calls by holding their results against the older imagelib interface, the
// codecs themselves and ImageMagick. The tests run on the Lumora fixture, which counts diagnostic
// lines in g_lines and fails a test that ends with a count above zero. Images are released with
// lumora_image_free, by ImagePtr or by hand, while written buffers and output names go back
// through lumora_free. planes_of turns interleaved pixels into three planes, the layout of the
// older interface, so that pictures from both sides compare directly.
struct ImageDeleter {
    void operator()(lumora_image *image) const { lumora_image_free(image); }
};
using ImagePtr = std::unique_ptr<lumora_image, ImageDeleter>;

// Several tests write this print's size, 800 x 750, into the messages they expect, so another
// sample would need those texts changed too.
std::string sample_print() { return std::string(LUMORA_SOURCE_DIR) + "/samples/print-500ppi.wsq"; }

// Lines the library hands to the diagnostic handler while a test runs.
int g_lines = 0;
// The text is ignored because only the number of lines matters.
void count_line(const char *, void *) { ++g_lines; }
// Stands in for count_line while a call that may legitimately write a line is running.
void drop_line(const char *, void *) {}

// The handler, the pixel limit and g_lines outlive a single test, so SetUp and TearDown bracket
// each one. A test that swaps the handler must put count_line back, or later lines go uncounted.
class Lumora : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is a global and would otherwise carry lines over from the previous test.
        g_lines = 0;
        set_diagnostic_handler(count_line, nullptr);
    }
    void TearDown() override
    {
        set_diagnostic_handler(nullptr, nullptr);
        // TearDown runs even when an ASSERT has ended the test early, so a lowered limit cannot
        // leak into the next test. Zero selects the default limit.
        set_image_pixel_limit(0);
        // No lumora_ call hands a line to the handler (or stderr).
        EXPECT_EQ(g_lines, 0);
    }
};

// The planes of a lumora image (gray as three equal planes).
std::vector<uint8_t> planes_of(const lumora_image &image)
{
    // Each side is widened before multiplying, so the product is not computed in int.
    const size_t n = size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> planes(3 * n);
    // Sample c of pixel i lies at i * channels + c and moves to c * n + i. Two colour pixels r0 g0
    // b0 r1 g1 b1 become r0 r1 g0 g1 b0 b1. With one channel the offset stays 0, so the same gray
    // value lands in all three planes.
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c)
            planes[c * n + i] = image.pixels[i * size_t(image.channels) + (image.channels == 1 ? 0 : c)];
    return planes;
}

// Uses EXPECT, since an ASSERT cannot leave a function that returns a value. After a failed read
// the result is null unless the call set the image, so callers test the pointer before using it.
ImagePtr read_memory(const std::vector<uint8_t> &bytes, const char *name = nullptr,
                     const lumora_read_options *options = nullptr)
{
    lumora_image *image = nullptr;
    const lumora_status s = lumora_read_memory(bytes.data(), bytes.size(), name, options, &image);
    EXPECT_EQ(s, LUMORA_OK) << lumora_last_error();
    return ImagePtr(image);
}

// ---- Detection and reading by content ---------------------------------

struct Fixture {
    const char *path;  // under tests/data
    lumora_format format;
    int channels;  // what a read gives
};

// Inheriting from Lumora as well as the parameter interface applies the check for zero diagnostic
// lines to every fixture file.
class ReadByContent : public Lumora, public ::testing::WithParamInterface<Fixture> {};

// Read from memory without a name, each fixture is told by its content and
// gives the pixels the older interface gives for its file (which the format
// tests hold against the peers' references), gray ones in one channel.
TEST_P(ReadByContent, MatchesTheFileInterface)
{
    const Fixture &f = GetParam();
    const std::vector<uint8_t> bytes = read_file(data_path(f.path));
    // Detection gets only the bytes, with no name to lean on. The file variant below must come to
    // the same answer, but reports it through an output argument and keeps the return value for
    // the status.
    EXPECT_EQ(lumora_detect(bytes.data(), bytes.size()), f.format);
    lumora_format detected = LUMORA_FORMAT_UNKNOWN;
    ASSERT_EQ(lumora_detect_file(data_path(f.path).c_str(), &detected), LUMORA_OK);
    EXPECT_EQ(detected, f.format);

    ImagePtr image = read_memory(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, f.format);
    EXPECT_EQ(image->channels, f.channels);
    set_diagnostic_handler(drop_line, nullptr);  // the older interface may write its depth line
    Picture old;
    ASSERT_EQ(lumora::testing::read_picture(data_path(f.path).string(), old), 1);
    set_diagnostic_handler(count_line, nullptr);
    g_lines = 0;
    EXPECT_EQ(image->width, old.width);
    EXPECT_EQ(image->height, old.height);
    // Gray images are spread over three equal planes first, because the older interface returns
    // three planes whatever the picture holds.
    EXPECT_EQ(planes_of(*image), old.planes);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadByContent,
                         ::testing::Values(Fixture{"wsq/print-256x240-075.wsq", LUMORA_FORMAT_WSQ, 1},
                                           Fixture{"formats/jpeg2000/gray_lossless.jp2", LUMORA_FORMAT_JP2, 1},
                                           Fixture{"formats/jpeg2000/rgb_codestream.jpc", LUMORA_FORMAT_JPC, 3},
                                           Fixture{"formats/netpbm/bilevel.pbm", LUMORA_FORMAT_PBM, 1},
                                           Fixture{"formats/netpbm/gray16_im.pgm", LUMORA_FORMAT_PGM, 1},
                                           Fixture{"formats/netpbm/color.ppm", LUMORA_FORMAT_PPM, 3},
                                           Fixture{"formats/tga/gray_rle.tga", LUMORA_FORMAT_TGA, 1},
                                           Fixture{"formats/tga/true24_raw.tga", LUMORA_FORMAT_TGA, 3},
                                           Fixture{"formats/sgi/gray_verbatim.rgb", LUMORA_FORMAT_SGI, 1},
                                           Fixture{"formats/sgi/rgb_rle.rgb", LUMORA_FORMAT_SGI, 3},
                                           Fixture{"formats2/pcx_8bit.pcx", LUMORA_FORMAT_PCX, 3},
                                           Fixture{"formats2/gif_16_transparent.gif", LUMORA_FORMAT_GIF, 3},
                                           Fixture{"formats2/psd_gray_rle.psd", LUMORA_FORMAT_PSD, 1},
                                           Fixture{"formats2/iff_8planes.iff", LUMORA_FORMAT_IFF, 3},
                                           Fixture{"formats2/cel_256.cel", LUMORA_FORMAT_CEL, 3},
                                           Fixture{"formats2/fli_gimp.cel", LUMORA_FORMAT_CEL, 3}),
                         [](const auto &info) {
                             // A googletest parameter name may hold only letters, digits and
                             // underscores, so "print-256x240-075" becomes "print_256x240_075".
                             // Folder and extension are dropped, which means two fixtures with the
                             // same stem would clash.
                             std::string name = std::filesystem::path(info.param.path).stem().string();
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The platform's formats, made by ImageMagick, and transactions are told by
// their content too, and a read says who reads them.
TEST_F(Lumora, PlatformFormatsAndTransactionsAreDetectedAndLeftToTheirReaders)
{
    TempDir dir;
    struct Row {
        const char *magick;
        lumora_format format;
    };
    for (const Row &r :
         {Row{"png", LUMORA_FORMAT_PNG}, Row{"jpeg", LUMORA_FORMAT_JPEG}, Row{"bmp", LUMORA_FORMAT_BMP},
          Row{"tiff", LUMORA_FORMAT_TIFF}, Row{"ico", LUMORA_FORMAT_ICO}, Row{"webp", LUMORA_FORMAT_WEBP}}) {
        // The prefix in front of the path tells ImageMagick which format to write. A missing
        // convert program fails the test instead of skipping it.
        const std::string out = dir.file(std::string("p.") + r.magick);
        ASSERT_TRUE(lumora::testing::run("convert -size 16x8 gradient: " + std::string(r.magick) + ":" + out))
            << r.magick;
        const std::vector<uint8_t> bytes = read_file(out);
        EXPECT_EQ(lumora_detect(bytes.data(), bytes.size()), r.format) << r.magick;
        // The ability flag and the refusal below belong together: these formats are recognised,
        // yet lumora_read_file answers UNSUPPORTED for them and leaves the image null.
        EXPECT_NE(lumora_format_abilities(r.format) & LUMORA_PLATFORM, 0u);
        lumora_image *image = nullptr;
        EXPECT_EQ(lumora_read_file(out.c_str(), nullptr, &image), LUMORA_ERROR_UNSUPPORTED) << r.magick;
        EXPECT_EQ(image, nullptr);
    }
    const std::vector<uint8_t> eft = read_file(data_path("nist/signatures.eft"));
    EXPECT_EQ(lumora_detect(eft.data(), eft.size()), LUMORA_FORMAT_NIST);
    lumora_image *image = nullptr;
    EXPECT_EQ(lumora_read_memory(eft.data(), eft.size(), "s.eft", nullptr, &image), LUMORA_ERROR_UNSUPPORTED);
    // Type-8 data has no signature; neither has text.
    const std::string text = "Lumora reads images.\n";
    EXPECT_EQ(lumora_detect(text.data(), text.size()), LUMORA_FORMAT_UNKNOWN);
    // A null pointer with length 0 is accepted input and simply counts as unknown.
    EXPECT_EQ(lumora_detect(nullptr, 0), LUMORA_FORMAT_UNKNOWN);
}

// ---- WSQ ----------------------------------------------------------------

TEST_F(Lumora, WsqReadGivesGrayPixelsCommentsFieldsAndNumbers)
{
    lumora_image *raw = nullptr;
    ASSERT_EQ(lumora_read_file(sample_print().c_str(), nullptr, &raw), LUMORA_OK);
    // The raw pointer is handed to its owner right after the status check, so the fatal checks
    // further down cannot leak it.
    ImagePtr image(raw);
    EXPECT_STREQ(lumora_last_error(), "");

    // The older interface's reading of the same file.
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int w = 0, h = 0, ppi = 0;
    const std::vector<uint8_t> bytes = read_file(sample_print());
    // This call reports success as 1, whereas lumora_ calls return LUMORA_OK. It also fills the
    // buffers gray and comment, which the test has to release.
    ASSERT_EQ(decode_wsq_from_memory(bytes.data(), int(bytes.size()), &gray, &w, &h, &ppi, &comment), 1);
    EXPECT_EQ(image->width, w);
    EXPECT_EQ(image->height, h);
    EXPECT_EQ(image->channels, 1);
    EXPECT_EQ(image->bits_per_pixel, 8);
    // One comparison over w * h bytes works because the gray pixels are stored without padding
    // between rows.
    EXPECT_EQ(std::memcmp(image->pixels, gray, size_t(w) * h), 0);
    EXPECT_EQ(image->ppi, ppi);
    EXPECT_EQ(image->ppi_source, LUMORA_PPI_WSQ);
    // The older interface hands out a single comment, which must equal the last one in the list.
    // The count has to be at least 1 before count - 1 can serve as an index.
    ASSERT_GE(image->comment_count, 1);
    EXPECT_STREQ(image->comments[image->comment_count - 1], comment);
    EXPECT_EQ(image->wsq_software_number, get_wsq_implementation_number());
    EXPECT_EQ(image->wsq_encoder_number, 2);
    // These two come from the older decoder and go back through std::free, not through
    // lumora_free.
    std::free(gray);
    std::free(comment);
    ASSERT_GT(image->nistcom_count, 0);
    EXPECT_STREQ(image->nistcom[0].name, "NIST_COM");
    bool has_ppi = false;
    // The fields are pairs of text, so the resolution is parsed before it is compared with the
    // number the decoder gave. If PPI occurred twice, the last one would decide.
    for (int i = 0; i < image->nistcom_count; ++i)
        if (std::strcmp(image->nistcom[i].name, "PPI") == 0)
            has_ppi = std::atoi(image->nistcom[i].value) == ppi;
    EXPECT_TRUE(has_ppi);

    // Details only: the same facts without pixels.
    lumora_read_options options{};
    // With this option pixels stays null while size and resolution are still filled in, so callers
    // must not touch the pixels of such an image.
    options.details_only = 1;
    lumora_image *details = nullptr;
    ASSERT_EQ(lumora_read_file(sample_print().c_str(), &options, &details), LUMORA_OK);
    EXPECT_EQ(details->pixels, nullptr);
    EXPECT_EQ(details->width, w);
    EXPECT_EQ(details->ppi, ppi);
    lumora_image_free(details);
}

// Reduced WSQ reads through the options: a scale given, or the one a
// preview side chooses; the pixels are the codec's reduced picture, the full
// size is reported beside it; other formats read at full size.
TEST_F(Lumora, WsqReducedReadsTakeTheScaleOrThePreviewSide)
{
    const std::vector<uint8_t> bytes = read_file(sample_print());
    // The full-size read supplies the sizes and the resolution that each reduced read is checked
    // against.
    ImagePtr whole = read_memory(bytes);
    ASSERT_TRUE(whole);
    const int w = whole->width, h = whole->height;
    // The third row leaves the choice to the preview side. For 800 x 750 that side is (750 + 7) /
    // 8 = 94; scale 8 gives 100 x 94, while scale 16 would give 50 x 47 and fall short, so 8 is
    // expected. In the row {2, 10, 2} both are set and the explicit scale wins.
    const struct {
        int scale, preview_side, expected;
    } rows[] = {{4, 0, 4}, {32, 0, 32}, {0, (std::min(w, h) + 7) / 8, 8}, {2, 10, 2}, {1, 0, 1}};
    for (const auto &row : rows) {
        lumora_read_options options{};
        options.scale = row.scale;
        options.preview_side = row.preview_side;
        ImagePtr image = read_memory(bytes, nullptr, &options);
        ASSERT_TRUE(image);
        const int d = row.expected;
        EXPECT_EQ(image->scale, d);
        // Reduced sides round up, so a partial block at the edge still yields a pixel. At scale
        // 32, 750 rows give (750 + 31) / 32 = 24, not 23.
        EXPECT_EQ(image->width, (w + d - 1) / d);
        EXPECT_EQ(image->height, (h + d - 1) / d);
        EXPECT_EQ(image->full_width, w);
        EXPECT_EQ(image->full_height, h);
        EXPECT_EQ(image->channels, 1);
        EXPECT_EQ(image->ppi, whole->ppi);
        wsq::ScaledPicture pic;
        // The codec is called directly at the same scale to get reference pixels. It returns 0 on
        // success, and its buffer is released with std::free.
        ASSERT_EQ(wsq::decode_mem_scaled(pic, d, 0, bytes.data(), int(bytes.size())), 0);
        EXPECT_EQ(std::memcmp(image->pixels, pic.pixels, size_t(pic.width) * pic.height), 0) << d;
        std::free(pic.pixels);
    }
}

// A WSQ file named with another extension is read by its content, and above
// the limit it says why, with the size and the limit.
TEST_F(Lumora, WsqUnderAnotherNameIsReadByContentAndTooLargeSaysWhy)
{
    TempDir dir;
    const std::string disguised = dir.file("print.png");
    // The extension claims PNG, a format this library leaves to other readers, so the read can
    // succeed only if content outranks the name.
    std::filesystem::copy_file(sample_print(), disguised);
    lumora_image *image = nullptr;
    ASSERT_EQ(lumora_read_file(disguised.c_str(), nullptr, &image), LUMORA_OK) << lumora_last_error();
    EXPECT_EQ(image->format, LUMORA_FORMAT_WSQ);
    lumora_image_free(image);

    lumora_read_options options{};
    options.max_pixels = 1000;
    // The pointer still holds the freed image, so it is cleared before the next call.
    image = nullptr;
    EXPECT_EQ(lumora_read_file(disguised.c_str(), &options, &image), LUMORA_ERROR_TOO_LARGE);
    EXPECT_EQ(image, nullptr);
    // The full error is the path, a colon and the reason. lumora_last_reason gives the same text
    // without the path, for callers that show the name themselves.
    EXPECT_EQ(std::string(lumora_last_error()),
              disguised + ": image of 800 x 750 pixels exceeds the image size limit of 1000 pixels");
    EXPECT_EQ(std::string(lumora_last_reason()),
              "image of 800 x 750 pixels exceeds the image size limit of 1000 pixels");
    EXPECT_EQ(lumora_last_codec_status(), IMAGELIB_IMAGE_TOO_LARGE);
    EXPECT_EQ(lumora_last_codec_subsystem(), IMAGELIB_SUBSYSTEM_WSQ);
    // A picture read by other readers is judged by the same rule and text.
    EXPECT_EQ(lumora_check_pixel_limit("p.png", 800, 750, 1000), LUMORA_ERROR_TOO_LARGE);
    EXPECT_EQ(std::string(lumora_last_error()),
              "p.png: image of 800 x 750 pixels exceeds the image size limit of 1000 pixels");
    // The limit is inclusive: 40 x 25 is exactly 1000 pixels and passes.
    EXPECT_EQ(lumora_check_pixel_limit("p.png", 40, 25, 1000), LUMORA_OK);
    // The process's limit counts the same way, and a call's own limit above it wins.
    lumora_set_pixel_limit(1000);
    EXPECT_EQ(lumora_read_file(disguised.c_str(), nullptr, &image), LUMORA_ERROR_TOO_LARGE);
    // 800 * 750 = 600000 is just enough for this picture and far above the process's 1000, so
    // success shows that the call's own limit replaces the other one and is not combined with it.
    options.max_pixels = 800 * 750;
    EXPECT_EQ(lumora_read_file(disguised.c_str(), &options, &image), LUMORA_OK);
    lumora_image_free(image);
}

// ---- Failures ------------------------------------------------------------

TEST_F(Lumora, ReadFailuresNameTheFileAndTheReason)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.wsq");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // the path before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(dir.path() / "text.dat", {'h', 'e', 'l', 'l', 'o'});
    std::vector<uint8_t> cut = read_file(sample_print());
    // Keeps the start of the stream and drops the rest, which makes a WSQ file that ends too
    // early.
    cut.resize(200);
    write_file(dir.path() / "cut.wsq", cut);
    write_file(dir.path() / "sig.bin", {0xFF, 0x00});
    write_file(dir.path() / "no_soi.wsq", {0x12, 0x34, 0x56});
    struct Row {
        std::string path;
        lumora_status status;
        std::string reason;  // "" when only the status matters
    };
    // Content and name both matter. no_soi.wsq has no known signature and is taken as WSQ by its
    // extension, so the decoder complains and quotes the two bytes it found. sig.bin is taken as
    // Type-8 in the same way, but those data do not carry their size. text.dat matches neither by
    // content nor by extension.
    const Row rows[] = {
        {dir.file("missing.wsq"), LUMORA_ERROR_NOT_FOUND, "no such file"},
        {dir.path().string(), LUMORA_ERROR_NOT_REGULAR, "is a folder, not a file"},
        {fifo, LUMORA_ERROR_NOT_REGULAR, "is not a regular file"},  // at once, without blocking
        {dir.file("text.dat"), LUMORA_ERROR_UNKNOWN_FORMAT, ""},
        {dir.file("cut.wsq"), LUMORA_ERROR_CORRUPT, ""},
        {dir.file("no_soi.wsq"), LUMORA_ERROR_CORRUPT, "No SOI marker. {1234}"},
        {dir.file("sig.bin"), LUMORA_ERROR_NEEDS_GEOMETRY, ""},
    };
    for (const Row &r : rows) {
        // The pointer starts as a non-null dummy, so the null check proves that a failed call
        // clears its output.
        lumora_image *image = reinterpret_cast<lumora_image *>(1);
        EXPECT_EQ(lumora_read_file(r.path.c_str(), nullptr, &image), r.status) << r.path;
        EXPECT_EQ(image, nullptr);
        const std::string message = lumora_last_error();
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(message.rfind(r.path + ": ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
        if (!r.reason.empty()) {
            EXPECT_EQ(std::string(lumora_last_reason()), r.reason) << r.path;
        }
    }
    lumora_image *image = nullptr;
    lumora_read_options bad{};
    // 3 is not an accepted scale and must be refused as an argument error, although the file
    // itself is readable. A null output pointer is refused with the same status.
    bad.scale = 3;
    EXPECT_EQ(lumora_read_file(sample_print().c_str(), &bad, &image), LUMORA_ERROR_ARGUMENT);
    EXPECT_EQ(lumora_read_file(sample_print().c_str(), nullptr, nullptr), LUMORA_ERROR_ARGUMENT);
}

// ---- Writing -------------------------------------------------------------

// A colour picture and its gray by the one gray rule.
struct Pair {
    ImagePtr colour;
    ImagePtr gray;
};

// Builds the gray picture from the colour one with the library's own conversion, so a writer that
// turns colour into gray must produce the same bytes for both.
Pair test_pictures(int width, int height)
{
    Pair p{ImagePtr(lumora_image_new(width, height, 3)), ImagePtr(lumora_image_new(width, height, 1))};
    const size_t n = size_t(width) * height;
    for (size_t i = 0; i < n; ++i) {
        unsigned char *c = p.colour->pixels + 3 * i;
        // The casts wrap modulo 256, which gives varied samples in each channel. Pixel 1 is 7, 18,
        // 252; at pixel 40 the first sample is 280 - 256 = 24.
        c[0] = uint8_t(i * 7);
        c[1] = uint8_t(i * 13 + 5);
        c[2] = uint8_t(255 - i * 3);
    }
    lumora_rgb_to_gray(p.colour->pixels, n, 3, p.gray->pixels);
    return p;
}

// Copies the written bytes into a vector and frees the library's buffer at once, so callers own
// nothing that needs lumora_free. The format must be given because there is no file name to take
// it from.
std::vector<uint8_t> write_memory(const lumora_image &image, lumora_format format)
{
    lumora_write_options options{};
    options.format = format;
    unsigned char *out = nullptr;
    size_t length = 0;
    EXPECT_EQ(lumora_write_memory(&image, &options, &out, &length), LUMORA_OK) << lumora_last_error();
    std::vector<uint8_t> bytes(out, out + length);
    lumora_free(out);
    return bytes;
}

// Colour input gives the bytes of its gray for the gray formats, and the
// colour formats keep colour; what is written reads back as written (JPEG
// 2000 of small pictures is lossless), by us and by ImageMagick.
TEST_F(Lumora, WritesKeepGrayAndColourAndReadBack)
{
    const Pair p = test_pictures(37, 23);
    // Gray is the plain mean, cut to an integer: 277 / 3 = 92.
    EXPECT_EQ(p.gray->pixels[1], (7 + 18 + 252) / 3);
    EXPECT_EQ(write_memory(*p.colour, LUMORA_FORMAT_WSQ), write_memory(*p.gray, LUMORA_FORMAT_WSQ));
    EXPECT_EQ(write_memory(*p.colour, LUMORA_FORMAT_PGM), write_memory(*p.gray, LUMORA_FORMAT_PGM));
    EXPECT_EQ(write_memory(*p.colour, LUMORA_FORMAT_TYPE8), write_memory(*p.gray, LUMORA_FORMAT_TYPE8));

    TempDir dir;
    struct Row {
        lumora_format format;
        const lumora_image *image;
        int channels;  // of the picture read back
    };
    // Gray JPEG 2000 is expected back with 3 channels, while PGM, TGA and SGI return gray as 1.
    // The pixel comparison is not affected, since planes_of brings both forms to three planes.
    for (const Row &r : {Row{LUMORA_FORMAT_PGM, p.gray.get(), 1}, Row{LUMORA_FORMAT_PPM, p.colour.get(), 3},
                         Row{LUMORA_FORMAT_TGA, p.gray.get(), 1}, Row{LUMORA_FORMAT_TGA, p.colour.get(), 3},
                         Row{LUMORA_FORMAT_SGI, p.gray.get(), 1}, Row{LUMORA_FORMAT_SGI, p.colour.get(), 3},
                         Row{LUMORA_FORMAT_JP2, p.gray.get(), 3}, Row{LUMORA_FORMAT_JPC, p.colour.get(), 3}}) {
        const std::string name = lumora_format_name(r.format);
        const std::string path =
            dir.file("out-" + std::to_string(r.image->channels) + lumora_format_extension(r.format));
        // No options are passed, so the extension in the path has to select the format. The
        // channel count in the name keeps the gray and colour files of one format apart.
        ASSERT_EQ(lumora_write_file(path.c_str(), r.image, nullptr), LUMORA_OK) << lumora_last_error();
        lumora_image *back = nullptr;
        ASSERT_EQ(lumora_read_file(path.c_str(), nullptr, &back), LUMORA_OK) << lumora_last_error();
        ImagePtr held(back);
        EXPECT_EQ(back->format, r.format) << name;
        EXPECT_EQ(back->channels, r.channels) << name;
        EXPECT_EQ(planes_of(*back), planes_of(*r.image)) << name;
        // ImageMagick reads the same pixels.
        ASSERT_TRUE(lumora::testing::run("convert " + path + " -strip -depth 8 ppm:" + dir.file("back.ppm"))) << name;
        // The PPM made by ImageMagick has three samples per pixel even for gray, which matches the
        // layout of planes_of.
        EXPECT_EQ(lumora::testing::load_reference(dir.path() / "back.ppm").planes, planes_of(*r.image)) << name;
    }
}

TEST_F(Lumora, WsqOptionsReachTheStream)
{
    const Pair p = test_pictures(64, 48);
    TempDir dir;
    lumora_write_options options{};
    options.wsq_bitrate = 2.25;
    options.ppi = 1000;
    options.comment = "left index";
    const std::string path = dir.file("print");
    lumora_write_options wsq{};
    wsq.format = LUMORA_FORMAT_WSQ;
    // Asks for the name a write would use without writing anything. The returned string belongs to
    // the caller.
    char *name = lumora_output_name(path.c_str(), &wsq);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), path + ".wsq");
    lumora_free(name);
    options.format = LUMORA_FORMAT_WSQ;
    ASSERT_EQ(lumora_write_file(path.c_str(), p.colour.get(), &options), LUMORA_OK);
    // The extension was appended, so nothing may appear under the bare path.
    EXPECT_FALSE(std::filesystem::exists(path));
    lumora_image *back = nullptr;
    ASSERT_EQ(lumora_read_file((path + ".wsq").c_str(), nullptr, &back), LUMORA_OK);
    EXPECT_EQ(back->ppi, 1000);
    // The stream carries another comment ahead of the caller's own, so "left index" is found at
    // index 1.
    ASSERT_EQ(back->comment_count, 2);
    EXPECT_STREQ(back->comments[1], "left index");
    lumora_image_free(back);

    // The same through the older interface's settings and planes.
    std::vector<uint8_t> planes = planes_of(*p.colour);
    set_wsq_bitrate(2.25);
    set_wsq_ppi(1000);
    set_wsq_comment("left index");
    ASSERT_EQ(write_image_file(dir.file("old.wsq").c_str(), IMAGELIB_FORMAT_WSQ, 64, 48, planes.data()), 1);
    // These settings are process-wide, so the default bitrate and resolution are put back once the
    // file is written.
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    // Whole files are compared: equal settings must give the same bytes through both interfaces,
    // header and comments included.
    EXPECT_EQ(read_file(dir.file("old.wsq")), read_file(path + ".wsq"));

    options.comment = nullptr;
    std::string long_comment(LUMORA_WSQ_COMMENT_MAX + 1, 'c');
    // The options hold only a pointer, so the string must live until the call returns. It is one
    // character over the maximum, and the write is refused with no file created instead of the
    // comment being cut.
    options.comment = long_comment.c_str();
    options.exact_name = 1;
    EXPECT_EQ(lumora_write_file(dir.file("long.wsq").c_str(), p.gray.get(), &options), LUMORA_ERROR_CANNOT_HOLD);
    EXPECT_FALSE(std::filesystem::exists(dir.file("long.wsq")));
}

// One invert for Type-8: 255 - v before the threshold (above 128 is white),
// so of a 256-level gradient exactly the values below 127 come out white.
TEST_F(Lumora, Type8InvertTakes255MinusVBeforeTheThreshold)
{
    // A single row of 256 pixels in which pixel v has the value v, so an index in the checks below
    // is also the gray level.
    ImagePtr gradient(lumora_image_new(256, 1, 1));
    for (int v = 0; v < 256; ++v)
        gradient->pixels[v] = uint8_t(v);
    TempDir dir;
    for (lumora_format format : {LUMORA_FORMAT_TYPE8, LUMORA_FORMAT_TYPE8_G4}) {
        const std::string path = dir.file(std::string("sig-") + lumora_format_name(format) + ".bin");
        lumora_write_options options{};
        options.format = format;
        options.type8_invert = 1;
        ASSERT_EQ(lumora_write_file(path.c_str(), gradient.get(), &options), LUMORA_OK) << lumora_last_error();
        int compression = -1, w = 0, h = 0;
        // The packed data hold no width or height, so the write must also have recorded the
        // geometry. This reads it back, and the lumora_read_file call without options below
        // depends on it.
        ASSERT_EQ(read_type8_geometry(path.c_str(), &compression, &w, &h), 0);
        EXPECT_EQ(compression, format == LUMORA_FORMAT_TYPE8_G4 ? 1 : 0);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 1);
        lumora_image *back = nullptr;
        ASSERT_EQ(lumora_read_file(path.c_str(), nullptr, &back), LUMORA_OK) << lumora_last_error();
        ImagePtr held(back);
        EXPECT_EQ(back->format, format);
        EXPECT_EQ(back->bits_per_pixel, 1);
        // At v = 126 the inverted value is 129, above 128, so it turns white. At v = 127 it is
        // 128, not above the threshold, and turns black.
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(back->pixels[v], v < 127 ? 255 : 0) << v;
    }
    // Typed geometry, and the compression told by the data's size.
    const std::vector<uint8_t> packed = read_file(dir.file("sig-bin.bin"));
    // One row of 256 pixels at one bit each takes 32 bytes. When the compression is judged by
    // size, data of exactly that length count as uncompressed, so both settings must give the same
    // result.
    for (int geometry : {LUMORA_TYPE8_UNCOMPRESSED, LUMORA_TYPE8_BY_SIZE}) {
        lumora_read_options options{};
        options.format = LUMORA_FORMAT_TYPE8;
        options.type8_geometry = geometry;
        options.type8_width = 256;
        options.type8_height = 1;
        ImagePtr image = read_memory(packed, nullptr, &options);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format, LUMORA_FORMAT_TYPE8);
        EXPECT_EQ(image->pixels[0], 255);
        // Read inverted, the same invert turns it back.
        options.type8_invert = 1;
        // The file was written inverted, so inverting again on reading brings back dark for low
        // values and white for high ones.
        ImagePtr inverted = read_memory(packed, nullptr, &options);
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(inverted->pixels[v], v < 127 ? 0 : 255) << v;
    }
    const std::vector<uint8_t> g4 = read_file(dir.file("sig-bin-g4.bin"));
    lumora_read_options by_size{};
    by_size.type8_geometry = LUMORA_TYPE8_BY_SIZE;
    by_size.type8_width = 256;
    by_size.type8_height = 1;
    // No format is set in these options; the name "sig.bin" points to Type-8, and the length of
    // the data, measured against 256 x 1, then settles on Group 4.
    ImagePtr image = read_memory(g4, "sig.bin", &by_size);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, LUMORA_FORMAT_TYPE8_G4);
}

// A failed write leaves an existing file byte for byte and nothing beside it.
TEST_F(Lumora, FailedWritesLeaveTheOldFileAlone)
{
    TempDir dir;
    const Pair p = test_pictures(8, 8);
    const std::string target = dir.file("keep.wsq");
    write_file(target, {'o', 'l', 'd'});
    lumora_write_options options{};
    // An oversized comment is a convenient way to make a write fail while the target already
    // exists.
    std::string long_comment(LUMORA_WSQ_COMMENT_MAX + 1, 'c');
    options.comment = long_comment.c_str();
    EXPECT_EQ(lumora_write_file(target.c_str(), p.gray.get(), &options), LUMORA_ERROR_CANNOT_HOLD);
    EXPECT_EQ(read_file(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(lumora_write_file(dir.file("no/such/folder.pgm").c_str(), p.gray.get(), nullptr), LUMORA_ERROR_WRITE);
    EXPECT_EQ(std::string(lumora_last_error()).rfind(dir.file("no/such/folder.pgm") + ": ", 0), 0u);
    // The two statuses differ on purpose: .jpg is a known format that this library does not write,
    // whereas .xyz is not known at all.
    EXPECT_EQ(lumora_write_file(dir.file("a.jpg").c_str(), p.gray.get(), nullptr), LUMORA_ERROR_UNSUPPORTED);
    EXPECT_EQ(lumora_write_file(dir.file("a.xyz").c_str(), p.gray.get(), nullptr), LUMORA_ERROR_UNKNOWN_FORMAT);
    // Counts the folder's entries. Only keep.wsq may be there, so a temporary file left by a
    // failed write would show up.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// PNG goes through the library's writer: gray stays one channel, colour
// three or four, with the resolution the image has (none when it has none).
TEST_F(Lumora, PngWritesAreTheLibraryWritersBytes)
{
    TempDir dir;
    const Pair p = test_pictures(37, 21);
    for (const lumora_image *image : {p.gray.get(), p.colour.get()}) {
        for (int ppi : {0, 500}) {
            // Copies the struct but not the pixels, so copy shares its buffer with the picture
            // owned by p and must not be freed. Only the resolution changes.
            lumora_image copy = *image;
            copy.ppi = ppi;
            const std::string name = dir.file("p.png");
            ASSERT_EQ(lumora_write_file(name.c_str(), &copy, nullptr), LUMORA_OK) << lumora_last_error();
            std::vector<uint8_t> expected;
            std::string error;
            // The expected bytes come straight from the writer, which returns 0 on success. A
            // resolution of 0 stands for none.
            ASSERT_EQ(imagelib::encode_png(expected, copy.pixels, copy.width, copy.height, copy.channels, ppi, error),
                      0);
            EXPECT_TRUE(read_file(name) == expected) << copy.channels << " channel(s), " << ppi << " ppi";
        }
    }
    EXPECT_TRUE(lumora_format_abilities(LUMORA_FORMAT_PNG) & LUMORA_CAN_WRITE);
}

// ---- Names ---------------------------------------------------------------

TEST_F(Lumora, NamesAndExtensions)
{
    struct Row {
        const char *name;
        lumora_format from_name;  // lumora_format_from_name
        lumora_format by_name;    // lumora_format_by_name
    };
    // The first lookup reads a file name's extension, the second a bare format name, so most rows
    // match in one column only. ".jpeg" works in both. A dot in a folder name does not count, and
    // "a.wsqx" is unknown here because the whole extension is compared.
    const Row rows[] = {
        {"scan.WsQ", LUMORA_FORMAT_WSQ, LUMORA_FORMAT_UNKNOWN},
        {"dir.v1/scan", LUMORA_FORMAT_UNKNOWN, LUMORA_FORMAT_UNKNOWN},
        {"a.wsqx", LUMORA_FORMAT_UNKNOWN, LUMORA_FORMAT_UNKNOWN},
        {"PHOTO.JPEG", LUMORA_FORMAT_JPEG, LUMORA_FORMAT_UNKNOWN},
        {"x.tiff", LUMORA_FORMAT_TIFF, LUMORA_FORMAT_UNKNOWN},
        {"sig.BIN", LUMORA_FORMAT_TYPE8, LUMORA_FORMAT_UNKNOWN},
        {"case.an2", LUMORA_FORMAT_NIST, LUMORA_FORMAT_UNKNOWN},
        {"bin-g4", LUMORA_FORMAT_UNKNOWN, LUMORA_FORMAT_TYPE8_G4},
        {"TIFF", LUMORA_FORMAT_UNKNOWN, LUMORA_FORMAT_TIFF},
        {".jpeg", LUMORA_FORMAT_JPEG, LUMORA_FORMAT_JPEG},
        {"rgb", LUMORA_FORMAT_UNKNOWN, LUMORA_FORMAT_SGI},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(lumora_format_from_name(r.name), r.from_name) << r.name;
        EXPECT_EQ(lumora_format_by_name(r.name), r.by_name) << r.name;
    }
    struct Output {
        const char *path;
        lumora_format format;
        const char *written;
    };
    // An extension is kept when its first three characters fit the format, regardless of case:
    // "a.wsqx" stays. "a.jpeg" begins with JPE, which is not JPG, and so becomes "a.jpeg.jpg".
    // Otherwise the format's extension is added to the name and never replaces what is there.
    for (const Output &o :
         {Output{"a.WSQ", LUMORA_FORMAT_WSQ, "a.WSQ"}, Output{"a.wsqx", LUMORA_FORMAT_WSQ, "a.wsqx"},
          Output{"a.png", LUMORA_FORMAT_WSQ, "a.png.wsq"}, Output{"a.jpeg", LUMORA_FORMAT_JPEG, "a.jpeg.jpg"},
          Output{"s", LUMORA_FORMAT_TYPE8_G4, "s.bin"}, Output{"d.v1/s", LUMORA_FORMAT_PGM, "d.v1/s.pgm"}}) {
        lumora_write_options options{};
        options.format = o.format;
        char *name = lumora_output_name(o.path, &options);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, o.written) << o.path;
        lumora_free(name);
    }
    // Walks the enumeration by number, so it relies on the values from WSQ to WEBP having no gaps.
    // A format added after WEBP needs a new upper bound here.
    for (int f = LUMORA_FORMAT_WSQ; f <= LUMORA_FORMAT_WEBP; ++f) {
        const auto format = lumora_format(f);
        EXPECT_EQ(lumora_format_by_name(lumora_format_name(format)), format);
        EXPECT_EQ(lumora_format_extension(format)[0], '.');
    }
    EXPECT_STREQ(lumora_format_name(LUMORA_FORMAT_UNKNOWN), "");
    EXPECT_STREQ(lumora_version(), imagelib_version());
}

// Calls on two threads keep their own limits and messages.
TEST_F(Lumora, ThreadsKeepTheirOwnMessages)
{
    // Each string is written by one thread and read only after the joins, so no lock is needed.
    std::string small_message, full_message;
    std::thread small([&] {
        lumora_read_options options{};
        options.max_pixels = 10;
        lumora_image *image = nullptr;
        // Twenty rounds on each side make it likely that failing and successful reads overlap.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(lumora_read_file(sample_print().c_str(), &options, &image), LUMORA_ERROR_TOO_LARGE);
        // The message belongs to the thread that made the call, so it has to be fetched before the
        // thread ends.
        small_message = lumora_last_reason();
    });
    std::thread full([&] {
        for (int i = 0; i < 20; ++i) {
            lumora_image *image = nullptr;
            EXPECT_EQ(lumora_read_file(sample_print().c_str(), nullptr, &image), LUMORA_OK);
            lumora_image_free(image);
        }
        full_message = lumora_last_error();
    });
    small.join();
    full.join();
    EXPECT_EQ(small_message, "image of 800 x 750 pixels exceeds the image size limit of 10 pixels");
    // The other thread's failures must not show up here, nor may its limit of 10 pixels have
    // stopped these reads.
    EXPECT_EQ(full_message, "");
}

}  // namespace
