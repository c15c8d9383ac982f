/*
 * Statuses of the image library, named per subsystem, and their texts.
 *
 * The library's functions keep the plain integer results they always had;
 * this header names those integers. The same number can mean different
 * things in different subsystems (-2 is "cannot open" for the file functions
 * and "bad segment" inside a WSQ stream), so a status is always read together
 * with the subsystem that gave it:
 *
 *   subsystem                     functions                          success
 *   IMAGELIB_SUBSYSTEM_FILE       read_image_file, write_image_file,  1 (write_file_safely: 0)
 *                                 write_image_file_from,
 *                                 write_file_safely
 *   IMAGELIB_SUBSYSTEM_WSQ        encode_wsq_to_memory (0),           0 / 1
 *                                 decode_wsq_from_memory (1)
 *   IMAGELIB_SUBSYSTEM_CODEC_IMAGE get_last_image_error (TGA, SGI,   0
 *                                 PCX, GIF, PSD, IFF, CEL/FLI)
 *   IMAGELIB_SUBSYSTEM_TYPE8      read_type8_geometry,                0
 *                                 write_type8_geometry,
 *                                 write_type8_files (type8.h)
 *   IMAGELIB_SUBSYSTEM_GROUP4     grp4comp, grp4decomp (grp4.h)       0
 *   IMAGELIB_SUBSYSTEM_NIST       every nist_ function (nist.h)       0
 *
 * The file functions pass a WSQ codec's failure up unchanged: a status of
 * read_image_file or write_image_file for a WSQ file that is not one of the
 * file layer's own (below) is an imagelib_wsq_status, and
 * imagelib_status_text(IMAGELIB_SUBSYSTEM_FILE, s) gives its WSQ text.
 *
 * Ownership: imagelib_status_text returns static strings; never free them.
 * Threads: every function here may be called from any thread at any time.
 * Failures: none; an unknown subsystem or status gives "unknown status".
 */
#ifndef LUMORA_IMAGELIB_STATUS_H
#define LUMORA_IMAGELIB_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum imagelib_subsystem {
    IMAGELIB_SUBSYSTEM_FILE = 1,
    IMAGELIB_SUBSYSTEM_WSQ = 2,
    IMAGELIB_SUBSYSTEM_CODEC_IMAGE = 3,
    IMAGELIB_SUBSYSTEM_TYPE8 = 4,
    IMAGELIB_SUBSYSTEM_GROUP4 = 5,
    IMAGELIB_SUBSYSTEM_NIST = 6
} imagelib_subsystem;

/* The file layer's own statuses. */
typedef enum imagelib_file_status {
    IMAGELIB_FILE_DONE = 1,              /* read or written */
    IMAGELIB_FILE_UNKNOWN_FORMAT = 0,    /* write: format code outside 1 to 12, nothing written;
                                            write_file_safely: done */
    IMAGELIB_FILE_NO_EXTENSION = 8,      /* read: the name has no ".", nothing read */
    IMAGELIB_FILE_CODEC_FAILED = -1,     /* JPEG 2000 or Netpbm data that does not decode or
                                            encode, or no memory for the planes */
    IMAGELIB_FILE_CANNOT_OPEN = -2,      /* cannot be opened or created, or not a regular file */
    IMAGELIB_FILE_INCOMPLETE = -3,       /* not read or written completely, or no memory */
    IMAGELIB_FILE_TOO_BIG = -4,          /* 2 GiB or more, or shorter than its size */
    IMAGELIB_FILE_IMAGE_TOO_LARGE = -100 /* = IMAGELIB_IMAGE_TOO_LARGE */
} imagelib_file_status;

/* The WSQ codec's statuses (in-memory interface, and passed up by the file
 * functions). Some numbers are shared by two steps; the text names both. */
typedef enum imagelib_wsq_status {
    IMAGELIB_WSQ_OK = 0,      /* encode_wsq_to_memory: done */
    IMAGELIB_WSQ_DECODED = 1, /* decode_wsq_from_memory: done */
    IMAGELIB_WSQ_NO_MEMORY = -1,
    IMAGELIB_WSQ_BAD_SEGMENT = -2,     /* a segment length or table id the stream cannot have */
    IMAGELIB_WSQ_BAD_CODE_LENGTH = -3, /* a Huffman code longer than 16 bits */
    IMAGELIB_WSQ_TOO_MANY_HUFFMAN_VALUES = -4,
    IMAGELIB_WSQ_ENCODE_NO_MEMORY = -10,
    IMAGELIB_WSQ_BAD_BLOCK_SIZES = -11,
    IMAGELIB_WSQ_ENCODE_OUTPUT_NO_MEMORY = -12,
    IMAGELIB_WSQ_ENCODE_BLOCK_NO_MEMORY = -13,
    IMAGELIB_WSQ_BLOCK_TOO_LONG = -14, /* a coded block does not fit its buffer */
    IMAGELIB_WSQ_SYMBOL_WITHOUT_CODE = -15,
    IMAGELIB_WSQ_ENCODE_BAD_SIZE = -16, /* width or height outside 1..65535, or no pixels */
    IMAGELIB_WSQ_DECODE_BAD_SIZE = -20, /* a frame size the decoder refuses, or no memory */
    IMAGELIB_WSQ_DECODE_NO_MEMORY = -21,
    IMAGELIB_WSQ_OUTPUT_FULL = -32,
    IMAGELIB_WSQ_OUTPUT_FULL_BYTES = -33,
    IMAGELIB_WSQ_COMMENT_TOO_LONG = -34, /* above 65533 bytes */
    IMAGELIB_WSQ_END_OF_DATA = -39,
    IMAGELIB_WSQ_END_OF_DATA_BYTES = -40,
    IMAGELIB_WSQ_NO_STUFFED_ZEROS = -41,
    IMAGELIB_WSQ_BAD_BLOCK_DATA = -51, /* undefined table, or data past the image */
    IMAGELIB_WSQ_INVALID_CODE = -52,
    IMAGELIB_WSQ_NO_MATCHING_CODE = -53,
    IMAGELIB_WSQ_NO_SOI = -88,
    IMAGELIB_WSQ_NO_FRAME_MARKER = -89,
    IMAGELIB_WSQ_NO_BLOCK_MARKER = -90, /* also: no memory for quantizing */
    IMAGELIB_WSQ_NO_MARKER = -91,       /* also: no memory for unquantizing */
    IMAGELIB_WSQ_INVALID_MARKER = -92,  /* also: quantization table not defined */
    IMAGELIB_WSQ_BAD_MARKER = -93,      /* a marker or table not allowed here */
    IMAGELIB_WSQ_TRANSFORM_NO_MEMORY = -94,
    IMAGELIB_WSQ_NO_LOWPASS_FILTER = -95, /* also: no memory for the high-pass filter */
    IMAGELIB_WSQ_NO_HIGHPASS_FILTER = -96,
    IMAGELIB_WSQ_RECONSTRUCT_NO_MEMORY = -97,
    IMAGELIB_WSQ_IMAGE_TOO_LARGE = -100 /* = IMAGELIB_IMAGE_TOO_LARGE */
} imagelib_wsq_status;

/* The further-format codecs' statuses, as get_last_image_error returns them. */
typedef enum imagelib_codec_status {
    IMAGELIB_CODEC_OK = 0,
    IMAGELIB_CODEC_CORRUPTED_FILE = 1,
    IMAGELIB_CODEC_BAD_BITS_PER_PIXEL = 2,
    IMAGELIB_CODEC_NO_MEMORY = 3,
    IMAGELIB_CODEC_BAD_SIZE = 4,
    IMAGELIB_CODEC_CANNOT_OPEN = 7,
    IMAGELIB_CODEC_UNSUPPORTED = 8,
    IMAGELIB_CODEC_NO_RECORD = 9,
    IMAGELIB_CODEC_UNKNOWN_EXTENSION = 10,
    IMAGELIB_CODEC_READ_ERROR = 11,
    IMAGELIB_CODEC_WRITE_ERROR = 12,
    IMAGELIB_CODEC_CORRUPT_FILE = 16,
    IMAGELIB_CODEC_IMAGE_TOO_LARGE = 17,
    IMAGELIB_CODEC_FORMAT_TOO_SMALL = 18
} imagelib_codec_status;

/* The Type-8 statuses are type8_status (type8.h), the Group 4 statuses
 * grp4_status (grp4.h), the ANSI/NIST-ITL statuses nist_status (nist.h). */

/* The text of status in subsystem: a short English phrase, never null and
 * never empty. The codec statuses give get_image_error_text's texts where it
 * has one; the NIST statuses give nist_status_text's. */
const char *imagelib_status_text(int subsystem, int status);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_IMAGELIB_STATUS_H */
