// The file interface: extension keys, output codes and the settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "imagelib.h"
#include "routes.h"
#include "support/testing.h"

using lumora::testing::TempDir;

// Holds the older imagelib calls to their observable contract: how a file name becomes an
// extension key, which status a read or write returns, and what happens to the output arguments
// and the disk. File cases work inside a TempDir, so an empty folder proves that nothing was
// written. The settings case changes process-wide values through setters and reads them back.
TEST(ExtensionKey, TakesAtMostThreeCharactersAfterTheLastDot)
{
    struct Row {
        const char *name;
        const char *key;
    };
    // The search for the last dot does not stop at a slash, so "dir.v1/file" gives "V1/". Only
    // letters are raised: the byte E9 stays as it is.
    const Row rows[] = {
        {"print.wsq", "WSQ"}, {"print.WsQ", "WSQ"},   {"print.wsqx", "WSQ"}, {"a.jpeg", "JPE"}, {"a.tiff", "TIF"},
        {"a.jp", "JP"},       {"dir.v1/file", "V1/"}, {"noext", ""},         {"a.", ""},        {"x.p\xe9m", "P\xe9M"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(imagelib::extension_key(row.name), row.key) << row.name;
}

TEST(ReadImageFile, NameWithoutDotReturns8AndLeavesOutputsUntouched)
{
    int width = 17, height = 19;
    unsigned char sentinel = 0;
    unsigned char *planes = &sentinel;
    EXPECT_EQ(read_image_file("no_extension", &width, &height, &planes), 8);
    EXPECT_EQ(width, 17);
    EXPECT_EQ(height, 19);
    EXPECT_EQ(planes, &sentinel);
}

TEST(ReadImageFile, UndecodedExtensionGivesAnEmptyImage)
{
    TempDir dir;
    lumora::testing::write_file(dir.path() / "scan.PNG", {0x89, 'P', 'N', 'G'});
    int width = 5, height = 5;
    unsigned char *planes = nullptr;
    // Status 1 comes with a 0 x 0 size here, so callers must check the size too.
    EXPECT_EQ(read_image_file(dir.file("scan.PNG").c_str(), &width, &height, &planes), 1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

TEST(WriteImageFile, UnknownCodesWriteNothing)
{
    TempDir dir;
    const unsigned char planes[3] = {1, 2, 3};
    for (int code : {0, 13, 14, -1, 100}) {
        EXPECT_EQ(write_image_file(dir.file("out").c_str(), code, 1, 1, planes), 0) << code;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WriteImageFile, PlatformFormatsOnlyAppendTheirExtension)
{
    TempDir dir;
    const unsigned char planes[3] = {1, 2, 3};
    EXPECT_EQ(write_image_file(dir.file("photo.jpeg").c_str(), IMAGELIB_FORMAT_JPEG, 1, 1, planes), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Settings, DefaultsAndCrossCallEffects)
{
    // Defaults can be seen only before a setter has run in this process.
    EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 0.75);
    EXPECT_EQ(get_wsq_ppi(), 500);
    EXPECT_EQ(get_wsq_comment(), nullptr);
    EXPECT_EQ(get_wsq_implementation_number(), 0);

    EXPECT_DOUBLE_EQ(set_wsq_bitrate(2.25), 2.25);
    EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 2.25);
    set_wsq_ppi(300);
    EXPECT_EQ(get_wsq_ppi(), 300);
    set_wsq_comment("");
    ASSERT_NE(get_wsq_comment(), nullptr);
    EXPECT_STREQ(get_wsq_comment(), "");
    set_wsq_comment("Veltrano");
    EXPECT_STREQ(get_wsq_comment(), "Veltrano");
}
