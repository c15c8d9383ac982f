// The texts of the library's statuses, per subsystem (status.h).
#include "lumora/status.h"

#include "formats/codec_image.h"
#include "imagelib.h"
#include "lumora/grp4.h"
#include "lumora/nist.h"
#include "lumora/type8.h"

namespace {

// The named codec statuses are the codec layer's own numbers.
static_assert(int(IMAGELIB_CODEC_CORRUPTED_FILE) == int(imagelib::codec_corrupted_file));
// codec_text hands a public status to image_error_text without translating it, so the two sets of
// numbers have to agree. A change on one side alone stops the build here.
static_assert(int(IMAGELIB_CODEC_CANNOT_OPEN) == int(imagelib::codec_cannot_open));
static_assert(int(IMAGELIB_CODEC_NO_RECORD) == int(imagelib::codec_no_record));
static_assert(int(IMAGELIB_CODEC_CORRUPT_FILE) == int(imagelib::codec_corrupt_file));
static_assert(int(IMAGELIB_CODEC_FORMAT_TOO_SMALL) == int(imagelib::codec_format_too_small));
// The file layer and the WSQ codec share this number. imagelib_status_text asks file_text first,
// so file_text and wsq_text should keep the same wording for it.
static_assert(IMAGELIB_FILE_IMAGE_TOO_LARGE == IMAGELIB_IMAGE_TOO_LARGE);
static_assert(IMAGELIB_WSQ_IMAGE_TOO_LARGE == IMAGELIB_IMAGE_TOO_LARGE);

// Stands in for a null from the per-subsystem functions below, which return null rather than a
// text of their own for a number they do not know.
constexpr const char *kUnknown = "unknown status";

// Null for a number outside the file layer's list is what lets imagelib_status_text go on to the
// WSQ texts. A default text here would hide them.
const char *file_text(int status)
{
    switch (status) {
    case IMAGELIB_FILE_DONE: return "done";
    case IMAGELIB_FILE_UNKNOWN_FORMAT: return "unknown output format code (nothing written)";
    case IMAGELIB_FILE_NO_EXTENSION: return "the file name has no extension";
    case IMAGELIB_FILE_CODEC_FAILED: return "the image data could not be decoded or encoded";
    case IMAGELIB_FILE_CANNOT_OPEN: return "the file cannot be opened or created";
    case IMAGELIB_FILE_INCOMPLETE: return "the file was not read or written completely";
    case IMAGELIB_FILE_TOO_BIG: return "the file is too big or shorter than its size";
    case IMAGELIB_FILE_IMAGE_TOO_LARGE: return "the image exceeds the image size limit";
    default: return nullptr;
    }
}

// Serves the WSQ subsystem directly and the file subsystem as a fallback. The cases share one
// switch, so two names given the same number would not compile.
const char *wsq_text(int status)
{
    switch (status) {
    case IMAGELIB_WSQ_OK: return "done";
    case IMAGELIB_WSQ_DECODED: return "decoded";
    case IMAGELIB_WSQ_NO_MEMORY: return "not enough memory";
    case IMAGELIB_WSQ_BAD_SEGMENT: return "a WSQ segment has an invalid length or table id";
    case IMAGELIB_WSQ_BAD_CODE_LENGTH: return "a Huffman code is longer than 16 bits";
    case IMAGELIB_WSQ_TOO_MANY_HUFFMAN_VALUES: return "a Huffman table has too many values";
    case IMAGELIB_WSQ_ENCODE_NO_MEMORY: return "not enough memory for the image to encode";
    case IMAGELIB_WSQ_BAD_BLOCK_SIZES: return "the quantization block sizes are inconsistent";
    case IMAGELIB_WSQ_ENCODE_OUTPUT_NO_MEMORY: return "not enough memory for the WSQ stream";
    case IMAGELIB_WSQ_ENCODE_BLOCK_NO_MEMORY: return "not enough memory for a coded block";
    case IMAGELIB_WSQ_BLOCK_TOO_LONG: return "a coded block does not fit its buffer";
    case IMAGELIB_WSQ_SYMBOL_WITHOUT_CODE: return "a symbol has no Huffman code";
    case IMAGELIB_WSQ_ENCODE_BAD_SIZE: return "the image size cannot be encoded as WSQ";
    case IMAGELIB_WSQ_DECODE_BAD_SIZE: return "the frame size is not supported, or not enough memory to decode it";
    case IMAGELIB_WSQ_DECODE_NO_MEMORY: return "not enough memory to decode";
    // The two statuses share one text, so a caller that must tell them apart has to compare the
    // numbers.
    case IMAGELIB_WSQ_OUTPUT_FULL:
    case IMAGELIB_WSQ_OUTPUT_FULL_BYTES: return "the WSQ stream does not fit its buffer";
    case IMAGELIB_WSQ_COMMENT_TOO_LONG: return "the comment is longer than a WSQ comment can be";
    case IMAGELIB_WSQ_END_OF_DATA:
    case IMAGELIB_WSQ_END_OF_DATA_BYTES: return "the WSQ data ends early";
    case IMAGELIB_WSQ_NO_STUFFED_ZEROS: return "a 0xFF byte of block data is not followed by 0";
    case IMAGELIB_WSQ_BAD_BLOCK_DATA: return "block data uses an undefined table or extends past the image";
    case IMAGELIB_WSQ_INVALID_CODE: return "block data holds an invalid Huffman symbol";
    case IMAGELIB_WSQ_NO_MATCHING_CODE: return "block data holds a code no table defines";
    case IMAGELIB_WSQ_NO_SOI: return "the data does not start with a WSQ SOI marker";
    case IMAGELIB_WSQ_NO_FRAME_MARKER: return "a frame, table or comment marker was expected";
    // This status has more than one cause. The text names the second in parentheses, as some
    // others below do, because the number alone cannot tell which one occurred.
    case IMAGELIB_WSQ_NO_BLOCK_MARKER:
        return "a block, table or comment marker was expected (or no memory to quantize)";
    case IMAGELIB_WSQ_NO_MARKER: return "no marker where one was expected (or no memory to unquantize)";
    case IMAGELIB_WSQ_INVALID_MARKER: return "an invalid marker (or the quantization table is not defined)";
    case IMAGELIB_WSQ_BAD_MARKER: return "a marker or table that is not allowed here";
    case IMAGELIB_WSQ_TRANSFORM_NO_MEMORY: return "not enough memory for the wavelet transform";
    case IMAGELIB_WSQ_NO_LOWPASS_FILTER: return "the low-pass filter is not defined (or no memory for the filters)";
    case IMAGELIB_WSQ_NO_HIGHPASS_FILTER: return "the high-pass filter is not defined";
    case IMAGELIB_WSQ_RECONSTRUCT_NO_MEMORY: return "not enough memory to reconstruct the image";
    case IMAGELIB_WSQ_IMAGE_TOO_LARGE: return "the image exceeds the image size limit";
    default: return nullptr;
    }
}

const char *codec_text(int status)
{
    // Answered before image_error_text is asked, so the wording for this status is fixed here
    // whatever that function holds for it.
    if (status == IMAGELIB_CODEC_NO_RECORD)
        return "no image record was given";
    const char *text = imagelib::image_error_text(status);
    // An empty text counts as no text and becomes null, so the caller shows the unknown-status
    // wording instead of a blank. The first character is read without a null check, so
    // image_error_text must return a string for every number.
    return text[0] != '\0' ? text : nullptr;
}

// Statuses of the geometry file and of the encoder share this one switch, so their numbers must
// stay distinct.
const char *type8_text(int status)
{
    switch (status) {
    case TYPE8_GEOMETRY_OK: return "done";
    case TYPE8_GEOMETRY_OPEN_FAILED: return "the file cannot be opened or created";
    case TYPE8_GEOMETRY_WRITE_FAILED: return "the file was not written completely";
    case TYPE8_GEOMETRY_INPUT_ERROR: return "the geometry file is not three numbers";
    case TYPE8_GEOMETRY_BAD_PATH: return "no file name was given";
    case TYPE8_ENCODE_FAILED: return "the image cannot be encoded as Type-8 data";
    default: return nullptr;
    }
}

// Covers each status that grp4comp and grp4decomp return. A new status there needs a case here, or
// it is reported as unknown.
const char *grp4_text(int status)
{
    switch (status) {
    case GRP4_OK: return "done";
    case GRP4_INVALID_ARGUMENT: return "invalid argument";
    // Given by the encoder when its stream outgrows the buffer, and by the decoder, before it
    // decodes anything, when the buffer is smaller than the packed rows. For width 10 and height 3
    // that is 2 bytes a row, 6 in all.
    case GRP4_OUTPUT_FULL: return "the output buffer is too small";
    case GRP4_CORRUPT_STREAM: return "the Group 4 stream is corrupt";
    case GRP4_TRUNCATED_STREAM: return "the Group 4 stream ends before its end code";
    case GRP4_NO_MEMORY: return "not enough memory";
    default: return nullptr;
    }
}

}  // namespace

// The same number can mean different things in different subsystems, so the caller must pass the
// one the status came from. The caller does not free the text.
extern "C" const char *imagelib_status_text(int subsystem, int status)
{
    const char *text = nullptr;
    switch (subsystem) {
    case IMAGELIB_SUBSYSTEM_FILE:
        // Statuses that are not the file layer's own come from the WSQ codec.
        text = file_text(status);
        // The order decides the meaning: a number known to both layers gets the file layer's text.
        // Only negative numbers go on to wsq_text, so zero or a positive number that file_text
        // does not know ends as unknown even if the WSQ codec has a text for it.
        if (!text && status < 0)
            text = wsq_text(status);
        break;
    case IMAGELIB_SUBSYSTEM_WSQ: text = wsq_text(status); break;
    case IMAGELIB_SUBSYSTEM_CODEC_IMAGE: text = codec_text(status); break;
    case IMAGELIB_SUBSYSTEM_TYPE8: text = type8_text(status); break;
    case IMAGELIB_SUBSYSTEM_GROUP4: text = grp4_text(status); break;
    // Returned as it comes, without the null check at the end, so the wording for unknown numbers
    // is left to nist_status_text.
    case IMAGELIB_SUBSYSTEM_NIST: return nist_status_text(status);
    default: break;
    }
    // Reached with null both for an unknown subsystem and for an unknown status within a known
    // one; the two give the same text.
    return text ? text : kUnknown;
}
