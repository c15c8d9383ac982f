// The further formats through read_image_file and write_image_file: the codec
// image route with its depth line, the last image error, and the output
// codes 6 to 12.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bombs.h"
#include "support/pictures.h"

using namespace lumora::testing;

TEST(CodecRoute, DepthLineAndLastErrorFollowTheSecondRecord)
{
    TempDir dir;
    // Four bytes are less than the 18-byte TGA header, so the open succeeds and the read fails:
    // error 11, not 7.
    write_file(dir.path() / "broken.tga", {0, 0, 2, 0});
    write_file(dir.path() / "scan.tif", {'I', 'I', 42, 0});
    struct Row {
        std::string path;
        int width;
        int last_error;
        std::string line;  // on stderr
    };
    // The row order carries part of the test. scan.tif expects error 0 right after broken.tga left
    // 11, so an old error must not survive into the next read. The 32-bit file shows that the
    // depth line is not always a failure: the line is printed, yet the picture arrives with its
    // width of 23 and no error is recorded.
    const Row rows[] = {
        {data_path("formats/tga/true24_rle.tga").string(), 23, 0, ""},
        {data_path("formats/tga/true32_alpha.tga").string(), 23, 0, "ERROR: image depth = 32 not 8 or 24\n"},
        {dir.file("broken.tga"), 0, 11, "ERROR: image depth = 0 not 8 or 24\n"},
        {dir.file("scan.tif"), 0, 0, "ERROR: image depth = 0 not 8 or 24\n"},
        {dir.file("missing.rgb"), 0, 7, "ERROR: image depth = 0 not 8 or 24\n"},
        {dir.file("picture.xyz"), 0, 10, "ERROR: image depth = 0 not 8 or 24\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        Picture p;
        ::testing::internal::CaptureStderr();
        const int status = read_picture(r.path, p);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The status is 1 even when nothing was read. On this route a caller recognises failure by
        // the empty picture and the last error, not by the return value.
        EXPECT_EQ(status, 1);
        EXPECT_EQ(p.width, r.width);
        EXPECT_EQ(p.planes.empty(), r.width == 0);
        EXPECT_EQ(get_last_image_error(), r.last_error);
        EXPECT_EQ(err, r.line);
    }
}

TEST(WriteRoutes, EachCodeWritesItsFormatUnderItsExtension)
{
    TempDir dir;
    const Picture p = test_pattern(9, 4);
    struct Row {
        int code;
        const char *name;
        const char *written;
        const char *magic;
    };
    // The extension is appended when the name lacks it: "a" becomes "a.rgb", and "c.png" becomes
    // "c.png.jp2", keeping the foreign extension. Upper case counts as a match, so "b.TGA" stays,
    // and "g.ppmx" stays too because it already contains ".ppm".
    const Row rows[] = {
        {IMAGELIB_FORMAT_SGI, "a", "a.rgb", "\x01\xda"},
        {IMAGELIB_FORMAT_TGA, "b.TGA", "b.TGA", "\x00\x00\x02"},
        {IMAGELIB_FORMAT_JP2, "c.png", "c.png.jp2", "\x00\x00\x00\x0cjP"},
        {IMAGELIB_FORMAT_JPC, "d", "d.jpc", "\xff\x4f\xff\x51"},
        {IMAGELIB_FORMAT_PBM, "e", "e.pbm", "P4\n#"},
        {IMAGELIB_FORMAT_PGM, "f.PGM", "f.PGM", "P5\n#"},
        {IMAGELIB_FORMAT_PPM, "g.ppmx", "g.ppmx", "P6\n#"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.written);
        ASSERT_EQ(write_image_file(dir.file(r.name).c_str(), r.code, 9, 4, p.planes.data()), 1);
        const auto bytes = read_file(dir.path() / r.written);
        const std::string magic(r.magic,
                                std::char_traits<char>::length(r.magic) + (r.code == IMAGELIB_FORMAT_TGA ? 2 : 0));
        // Must stop the test on a short file, because the next line builds a range of magic.size()
        // bytes from the start of the data.
        ASSERT_GE(bytes.size(), magic.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + magic.size()), magic);
    }
}

TEST(WriteRoutes, FileErrorsReachTheCaller)
{
    const Picture p = test_pattern(2, 2);
    // Codes 8 to 12: the raw writer's -2; codes 6 and 7: 1 with the last error.
    for (int code :
         {IMAGELIB_FORMAT_JP2, IMAGELIB_FORMAT_JPC, IMAGELIB_FORMAT_PBM, IMAGELIB_FORMAT_PGM, IMAGELIB_FORMAT_PPM}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(write_image_file("/nonexistent/dir/x", code, 2, 2, p.planes.data()), -2) << code;
        ::testing::internal::GetCapturedStderr();
    }
    for (int code : {IMAGELIB_FORMAT_SGI, IMAGELIB_FORMAT_TGA}) {
        // The SGI and TGA codes return 1 here as on success, so only the last image error tells
        // the caller that no file was written.
        EXPECT_EQ(write_image_file("/nonexistent/dir/x", code, 2, 2, p.planes.data()), 1) << code;
        EXPECT_EQ(get_last_image_error(), 7);
        EXPECT_STREQ(get_image_error_text(get_last_image_error()), "Unable to open file");
    }
    // A raster the JPEG 2000 encoder cannot take: its status, no file.
    TempDir dir;
    EXPECT_EQ(write_image_file(dir.file("z").c_str(), IMAGELIB_FORMAT_JP2, 0, 0, p.planes.data()), -1);
    // The name is checked with the extension the writer would have appended to "z".
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "z.jp2"));
}

// A writer whose format cannot hold an image refuses it, says why and writes
// nothing, rather than a file whose header says another size. The images are
// read from the PGM files of tools/lib/bombs.h (70000 x 2 and 2 x 70000).
TEST(WriteRoutes, WritersRefuseWhatTheirFormatCannotHold)
{
    // Sources and results use separate directories, so that the final check can demand an empty
    // output directory although source.pgm exists.
    TempDir in, out;
    struct Source {
        int width, height;
        Picture picture;
    };
    // The second size swaps the sides, so width and height are each tested over the limit. Cut to
    // a 16-bit field, 70000 would be stored as 70000 - 65536 = 4464, a header that disagrees with
    // the pixels.
    Source sources[] = {{70000, 2, {}}, {2, 70000, {}}};
    for (Source &source : sources) {
        // Both rounds write to the same path. That works because each picture is read into memory
        // before the next round overwrites the file.
        const std::string path = in.file("source.pgm");
        write_file(path, lumora::bombs::pgm(source.width, source.height));
        ASSERT_EQ(read_picture(path, source.picture), 1);
        ASSERT_EQ(source.picture.width, source.width);
    }
    struct Row {
        const char *name;
        int code;
        // Refers to an element of the sources array and doesn't copy the planes, so sources must
        // stay in place while the rows are used.
        const Source &source;
        int status;      // of write_image_file
        int last_error;  // codes 6 and 7 only
        const char *line;
    };
    const Row rows[] = {
        {"tga_wide", IMAGELIB_FORMAT_TGA, sources[0], 1, 18, "the format holds at most 65535 x 65535"},
        {"tga_tall", IMAGELIB_FORMAT_TGA, sources[1], 1, 18, "the format holds at most 65535 x 65535"},
        {"sgi_wide", IMAGELIB_FORMAT_SGI, sources[0], 1, 18, "the format holds at most 65535 x 65535"},
        {"sgi_tall", IMAGELIB_FORMAT_SGI, sources[1], 1, 18, "the format holds at most 65535 x 65535"},
        {"wsq_wide", IMAGELIB_FORMAT_WSQ, sources[0], -16, 0, "image size 70000 x 2 not supported"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = out.file(row.name);
        const Picture &p = row.source.picture;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(write_image_file(name.c_str(), row.code, p.width, p.height, p.planes.data()), row.status);
        const std::string line = ::testing::internal::GetCapturedStderr();
        // The WSQ writer reports through its return value, -16, so the last image error is checked
        // for the other two formats only.
        if (row.code == IMAGELIB_FORMAT_TGA || row.code == IMAGELIB_FORMAT_SGI) {
            EXPECT_EQ(get_last_image_error(), row.last_error);
            EXPECT_STREQ(get_image_error_text(row.last_error), "Image too large for this file format");
        }
        EXPECT_NE(line.find(row.line), std::string::npos) << line;
        // Exactly one newline: the refusal must be reported once, not again by each layer it
        // passes through.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
    // Netpbm files have no size fields to overflow, but this library's file
    // lengths stay below 2 GiB (the encoder refuses before reading a pixel).
    const std::vector<uint8_t> pixel(3, 0);
    ::testing::internal::CaptureStderr();
    // 30000 x 30000 x 3 is 2,700,000,000 bytes, above the 2^31 limit of 2,147,483,648. The buffer
    // holds a single pixel, so an encoder that touched the raster before checking the size would
    // read past it.
    EXPECT_EQ(write_image_file(out.file("huge").c_str(), IMAGELIB_FORMAT_PPM, 30000, 30000, pixel.data()), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("makes a file of 2 GiB or more"), std::string::npos);
    // Covers all the writes above, since each of them was aimed at this directory.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}
