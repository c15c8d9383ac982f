// The named statuses and their texts (lumora/status.h).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lumora/grp4.h"
#include "lumora/imagelib.h"
#include "lumora/nist.h"
#include "lumora/type8.h"

namespace {

// One row of the table below. The subsystem and status are the two arguments of
// imagelib_status_text; the name is the identifier's spelling and serves as the trace label when a
// check fails.
struct Named {
    int subsystem;
    int status;
    const char *name;
};

// Operands of ## and # are not macro-expanded first, so the subsystem word stays a plain token and
// #x keeps the enumerator's spelling instead of its number. S(FILE, IMAGELIB_FILE_DONE) becomes
// Named{IMAGELIB_SUBSYSTEM_FILE, IMAGELIB_FILE_DONE, "IMAGELIB_FILE_DONE"}.
#define S(sub, x)                                                                                                      \
    Named { IMAGELIB_SUBSYSTEM_##sub, x, #x }

// Every status of every subsystem's enum.
const std::vector<Named> kAll = {
    S(FILE, IMAGELIB_FILE_DONE),
    S(FILE, IMAGELIB_FILE_UNKNOWN_FORMAT),
    S(FILE, IMAGELIB_FILE_NO_EXTENSION),
    S(FILE, IMAGELIB_FILE_CODEC_FAILED),
    S(FILE, IMAGELIB_FILE_CANNOT_OPEN),
    S(FILE, IMAGELIB_FILE_INCOMPLETE),
    S(FILE, IMAGELIB_FILE_TOO_BIG),
    S(FILE, IMAGELIB_FILE_IMAGE_TOO_LARGE),

    S(WSQ, IMAGELIB_WSQ_OK),
    S(WSQ, IMAGELIB_WSQ_DECODED),
    S(WSQ, IMAGELIB_WSQ_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_BAD_SEGMENT),
    S(WSQ, IMAGELIB_WSQ_BAD_CODE_LENGTH),
    S(WSQ, IMAGELIB_WSQ_TOO_MANY_HUFFMAN_VALUES),
    S(WSQ, IMAGELIB_WSQ_ENCODE_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_BAD_BLOCK_SIZES),
    S(WSQ, IMAGELIB_WSQ_ENCODE_OUTPUT_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_ENCODE_BLOCK_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_BLOCK_TOO_LONG),
    S(WSQ, IMAGELIB_WSQ_SYMBOL_WITHOUT_CODE),
    S(WSQ, IMAGELIB_WSQ_ENCODE_BAD_SIZE),
    S(WSQ, IMAGELIB_WSQ_DECODE_BAD_SIZE),
    S(WSQ, IMAGELIB_WSQ_DECODE_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_OUTPUT_FULL),
    S(WSQ, IMAGELIB_WSQ_OUTPUT_FULL_BYTES),
    S(WSQ, IMAGELIB_WSQ_COMMENT_TOO_LONG),
    S(WSQ, IMAGELIB_WSQ_END_OF_DATA),
    S(WSQ, IMAGELIB_WSQ_END_OF_DATA_BYTES),
    S(WSQ, IMAGELIB_WSQ_NO_STUFFED_ZEROS),
    S(WSQ, IMAGELIB_WSQ_BAD_BLOCK_DATA),
    S(WSQ, IMAGELIB_WSQ_INVALID_CODE),
    S(WSQ, IMAGELIB_WSQ_NO_MATCHING_CODE),
    S(WSQ, IMAGELIB_WSQ_NO_SOI),
    S(WSQ, IMAGELIB_WSQ_NO_FRAME_MARKER),
    S(WSQ, IMAGELIB_WSQ_NO_BLOCK_MARKER),
    S(WSQ, IMAGELIB_WSQ_NO_MARKER),
    S(WSQ, IMAGELIB_WSQ_INVALID_MARKER),
    S(WSQ, IMAGELIB_WSQ_BAD_MARKER),
    S(WSQ, IMAGELIB_WSQ_TRANSFORM_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_NO_LOWPASS_FILTER),
    S(WSQ, IMAGELIB_WSQ_NO_HIGHPASS_FILTER),
    S(WSQ, IMAGELIB_WSQ_RECONSTRUCT_NO_MEMORY),
    S(WSQ, IMAGELIB_WSQ_IMAGE_TOO_LARGE),

    S(CODEC_IMAGE, IMAGELIB_CODEC_OK),
    S(CODEC_IMAGE, IMAGELIB_CODEC_CORRUPTED_FILE),
    S(CODEC_IMAGE, IMAGELIB_CODEC_BAD_BITS_PER_PIXEL),
    S(CODEC_IMAGE, IMAGELIB_CODEC_NO_MEMORY),
    S(CODEC_IMAGE, IMAGELIB_CODEC_BAD_SIZE),
    S(CODEC_IMAGE, IMAGELIB_CODEC_CANNOT_OPEN),
    S(CODEC_IMAGE, IMAGELIB_CODEC_UNSUPPORTED),
    S(CODEC_IMAGE, IMAGELIB_CODEC_NO_RECORD),
    S(CODEC_IMAGE, IMAGELIB_CODEC_UNKNOWN_EXTENSION),
    S(CODEC_IMAGE, IMAGELIB_CODEC_READ_ERROR),
    S(CODEC_IMAGE, IMAGELIB_CODEC_WRITE_ERROR),
    S(CODEC_IMAGE, IMAGELIB_CODEC_CORRUPT_FILE),
    S(CODEC_IMAGE, IMAGELIB_CODEC_IMAGE_TOO_LARGE),
    S(CODEC_IMAGE, IMAGELIB_CODEC_FORMAT_TOO_SMALL),

    S(TYPE8, TYPE8_GEOMETRY_OK),
    S(TYPE8, TYPE8_GEOMETRY_OPEN_FAILED),
    S(TYPE8, TYPE8_GEOMETRY_WRITE_FAILED),
    S(TYPE8, TYPE8_GEOMETRY_INPUT_ERROR),
    S(TYPE8, TYPE8_GEOMETRY_BAD_PATH),
    S(TYPE8, TYPE8_ENCODE_FAILED),

    S(GROUP4, GRP4_OK),
    S(GROUP4, GRP4_INVALID_ARGUMENT),
    S(GROUP4, GRP4_OUTPUT_FULL),
    S(GROUP4, GRP4_CORRUPT_STREAM),
    S(GROUP4, GRP4_TRUNCATED_STREAM),
    S(GROUP4, GRP4_NO_MEMORY),

    S(NIST, NIST_OK),
    S(NIST, NIST_NEEDS_PLATFORM_DECODER),
    S(NIST, NIST_INVALID_ARGUMENT),
    S(NIST, NIST_NO_MEMORY),
    S(NIST, NIST_FILE_UNREADABLE),
    S(NIST, NIST_NOT_A_TRANSACTION),
    S(NIST, NIST_BAD_LENGTH),
    S(NIST, NIST_TRUNCATED),
    S(NIST, NIST_BAD_FIELD),
    S(NIST, NIST_UNKNOWN_TYPE),
    S(NIST, NIST_BAD_IMAGE_FIELDS),
    S(NIST, NIST_SIZE_MISMATCH),
    S(NIST, NIST_NOT_AN_IMAGE),
    S(NIST, NIST_UNSUPPORTED),
    S(NIST, NIST_TOO_LARGE),
    S(NIST, NIST_DECODE_FAILED),
};

#undef S

// The test sees no more than what kAll lists, since C++ cannot walk an enum: a status added to a
// header needs its own S row here, or nothing checks its text.
TEST(StatusText, EveryNamedStatusHasItsOwnText)
{
    // Keyed by the pair, not by the status alone, because different subsystems may use the same
    // number for different statuses.
    std::set<std::pair<int, int>> seen;
    for (const Named &n : kAll) {
        SCOPED_TRACE(n.name);
        // insert() reports false in its second member when the pair is already there, which means
        // that two enumerators share a value within one subsystem.
        EXPECT_TRUE(seen.insert({n.subsystem, n.status}).second) << "two names, one number";
        const char *text = imagelib_status_text(n.subsystem, n.status);
        // ASSERT, not EXPECT: a null text has to end the test before strlen reads it.
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        // "unknown status" is the answer for numbers without a text, so a status that exists in
        // its enum but was forgotten in the text lookup is caught here, although its text is
        // neither null nor empty.
        EXPECT_STRNE(text, "unknown status");
    }
}

// Both ways to miss are covered: subsystem numbers that have no texts (0 and 7), and real
// subsystems asked for a number they do not define.
TEST(StatusText, UnknownSubsystemOrStatus)
{
    EXPECT_STREQ(imagelib_status_text(0, 0), "unknown status");
    EXPECT_STREQ(imagelib_status_text(7, -2), "unknown status");
    EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_WSQ, -999), "unknown status");
    // 5 lies within the 0 to 18 walked by the next test, so the codec numbers have gaps and a
    // range check alone would not be enough.
    EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_CODEC_IMAGE, 5), "unknown status");
    EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_TYPE8, 1), "unknown status");
    EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_FILE, 2), "unknown status");
}

// The same number reads differently per subsystem; a WSQ failure passed up
// by the file functions gets its WSQ text; the existing text functions agree.
TEST(StatusText, SubsystemDecidesAndExistingTextsAgree)
{
    // This also needs -2 to be named in at least one of the two subsystems: if both lookups
    // missed, both texts would be "unknown status" and the check would fail.
    EXPECT_STRNE(imagelib_status_text(IMAGELIB_SUBSYSTEM_FILE, -2), imagelib_status_text(IMAGELIB_SUBSYSTEM_WSQ, -2));
    // Equality alone would also hold if both lookups missed; EveryNamedStatusHasItsOwnText rules
    // that out for the WSQ side.
    EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_FILE, IMAGELIB_WSQ_NO_SOI),
                 imagelib_status_text(IMAGELIB_SUBSYSTEM_WSQ, IMAGELIB_WSQ_NO_SOI));
    for (int code = 0; code <= 18; ++code) {
        // An empty text marks a code that get_image_error_text does not know. Such codes are
        // skipped because imagelib_status_text answers "unknown status" for a gap, so the two
        // would differ.
        if (get_image_error_text(code)[0] != '\0') {
            EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_CODEC_IMAGE, code), get_image_error_text(code));
        }
    }
    // The loop counts upwards, so it runs only while NIST_DECODE_FAILED is not the larger of the
    // two. A status added outside these bounds needs them moved.
    for (int s = NIST_DECODE_FAILED; s <= NIST_NEEDS_PLATFORM_DECODER; ++s)
        EXPECT_STREQ(imagelib_status_text(IMAGELIB_SUBSYSTEM_NIST, s), nist_status_text(s));
}

// The names match what the functions return.
TEST(StatusText, NamesMatchResults)
{
    // The calls below fail on purpose; an empty handler keeps their messages out of the test
    // output. A lambda without captures converts to the plain function pointer.
    set_diagnostic_handler([](const char *, void *) {}, nullptr);
    int w = 0, h = 0;
    unsigned char *planes = nullptr;
    EXPECT_EQ(read_image_file("/nonexistent/folder/x.wsq", &w, &h, &planes), IMAGELIB_FILE_CANNOT_OPEN);
    EXPECT_EQ(read_image_file("no-extension", &w, &h, &planes), IMAGELIB_FILE_NO_EXTENSION);
    // The pixel pointer is null, so the expected status also shows that the format number is
    // judged before a pixel is read.
    EXPECT_EQ(write_image_file("/tmp/never-written", 13, 1, 1, nullptr), IMAGELIB_FILE_UNKNOWN_FORMAT);

    // Four bytes that do not begin with a start-of-image marker.
    const unsigned char not_wsq[] = {0x12, 0x34, 0x56, 0x78};
    unsigned char *gray = nullptr;
    int ppi = 0;
    char *comment = nullptr;
    EXPECT_EQ(decode_wsq_from_memory(not_wsq, 4, &gray, &w, &h, &ppi, &comment), IMAGELIB_WSQ_NO_SOI);
    const unsigned char white[4] = {255, 255, 255, 255};
    unsigned char *out = nullptr;
    int length = 0;
    // The buffer holds real pixels and one dimension is 0, so the size is the thing to refuse.
    ASSERT_EQ(encode_wsq_to_memory(white, 0, 4, 500, "", &out, 0.75, &length), IMAGELIB_WSQ_ENCODE_BAD_SIZE);

    unsigned char stream[16];
    int bytes = 0;
    // A stream of 0 bytes for an 8 x 1 image counts as truncated, not as an invalid argument. One
    // array can serve as input and output here because there is no input to read.
    EXPECT_EQ(grp4decomp(stream, 0, 8, 1, stream, 16, &bytes), GRP4_TRUNCATED_STREAM);
    // Takes the silent handler away again, so that tests run later in the same process do not
    // inherit it.
    set_diagnostic_handler(nullptr, nullptr);
}

}  // namespace
