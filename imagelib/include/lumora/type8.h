/*
 * NIST Type-8 (and Type-6) bilevel images and 8-bit gray images.
 *
 * Gray image: width x height bytes, rows top to bottom, no padding, 0 black
 * and 255 white. The decoders produce only 0 and 255; the encoders take a
 * pixel above 128 as white and 128 or below as black.
 *
 * Type-8 data, compression type 0 (uncompressed): 1 bit per pixel, rows of
 * ceil(width / 8) bytes with no gap between rows, most significant bit
 * leftmost, padding bits at the end of a row 0; a 1 bit is WHITE. A complete
 * image is ceil(width / 8) * height bytes.
 * Type-8 data, compression type 1 (Group 4): one T.6 stream (see grp4.h) of
 * the same rows with the opposite polarity: a 1 bit of the coded image is
 * BLACK.
 * Type-6 data differs in the uncompressed form only: a 1 bit is black.
 *
 * Ownership:
 *   - The gray image a decoder returns belongs to the library (per thread).
 *     The two Type-8 decoders share one slot, the two Type-6 decoders have
 *     one slot each: a call frees the image its slot returned before, so copy
 *     the result before decoding again. Never free it.
 *   - The encoders free the buffer *buffer holds (when not null), then store a
 *     new malloc'ed buffer of exactly *length bytes there: it belongs to the
 *     caller, who passes it back on the next call or releases it with free.
 *   - Input buffers are read only and never kept.
 *
 * Threads: the library-owned images and the geometry of the ".bin" reader
 * are held per thread; threads may convert side by side, each seeing only
 * its own results.
 *
 * Failures: decoders return null (invalid geometry, an image above the image
 * size limit, no memory, or a corrupt Group 4 stream); encoders return 0 with
 * *buffer null and *length 0 (also for a side above 65535, which a Type-8
 * record's 16-bit line lengths cannot hold). Each failure writes one
 * diagnostic line.
 *
 * Data that does not fit the geometry is not an error: short uncompressed
 * data leaves black pixels (0), a Group 4 stream whose EOFB comes before the
 * last row leaves white rows (255), extra data is ignored.
 */
#ifndef LUMORA_IMAGELIB_TYPE8_TYPE8_H
#define LUMORA_IMAGELIB_TYPE8_TYPE8_H

#ifdef __cplusplus
extern "C" {
#endif

/* Compression types of Type-8 ".bin" files, as the geometry file stores them. */
enum { TYPE8_UNCOMPRESSED = 0, TYPE8_GROUP4 = 1 };

/* Statuses of the geometry file functions and write_type8_files (texts:
 * imagelib_status_text(IMAGELIB_SUBSYSTEM_TYPE8, status), status.h). */
typedef enum type8_status {
    TYPE8_GEOMETRY_OK = 0,
    TYPE8_GEOMETRY_OPEN_FAILED = -2,  /* the ".txt" file cannot be opened or created */
    TYPE8_GEOMETRY_WRITE_FAILED = -3, /* it was not written completely */
    TYPE8_GEOMETRY_INPUT_ERROR = -4,  /* a value line does not start with a number, or the
                                         file is larger than TYPE8_GEOMETRY_MAX_BYTES */
    TYPE8_GEOMETRY_BAD_PATH = -5,     /* null path */
    TYPE8_ENCODE_FAILED = -6          /* write_type8_files: the image cannot be encoded */
} type8_status;

/* A geometry file is three short lines; a larger file is not read. */
#define TYPE8_GEOMETRY_MAX_BYTES 4096

/* Uncompressed Type-8 data to a gray image: min(length, ceil(width / 8) *
 * height) bytes are used; a library-owned width x height image or null. */
unsigned char *decode_type8_uncompressed(const unsigned char *data, int length, int width, int height);
/* Group 4 Type-8 data to a gray image (library-owned) or null. */
unsigned char *decode_type8_g4(const unsigned char *data, int length, int width, int height);
/* Gray image to uncompressed Type-8 data of ceil(width / 8) * height bytes.
 * 1 when done, 0 on failure. */
int encode_type8_uncompressed(const unsigned char *gray, int width, int height, unsigned char **buffer, int *length);
/* Gray image to a Group 4 stream. 1 when done, 0 on failure. */
int encode_type8_g4(const unsigned char *gray, int width, int height, unsigned char **buffer, int *length);
/* Type-6 counterparts of the decoders (library-owned results, one slot each). */
unsigned char *decode_type6_uncompressed(const unsigned char *data, int length, int width, int height);
unsigned char *decode_type6_g4(const unsigned char *data, int length, int width, int height);

/* The geometry file of a ".bin" image: the path with the extension of its
 * last component replaced by ".txt" (".txt" appended when it has none),
 * holding three lines: compression type, width, height.
 * Reading: for each value, blank space and empty lines are skipped, an
 * optionally signed decimal integer is read and the rest of its line is
 * ignored; a value missing at the end of the file reads as 0. A value line
 * that starts with anything else, a number outside the int range or a file
 * above TYPE8_GEOMETRY_MAX_BYTES gives TYPE8_GEOMETRY_INPUT_ERROR and leaves
 * the outputs untouched; a name that is not a regular file (a folder, a named
 * pipe) gives TYPE8_GEOMETRY_OPEN_FAILED.
 * Writing: the three values in decimal, each followed by a line feed, through
 * a temporary file renamed over the ".txt" (an existing one is left as it
 * was when the write fails). */
int read_type8_geometry(const char *bin_path, int *compression, int *width, int *height);
int write_type8_geometry(const char *bin_path, int compression, int width, int height);

/* Writes a gray image as a Type-8 ".bin" file of the compression type (0
 * uncompressed, 1 Group 4) and its geometry file beside it. Both files are
 * written completely to temporary files first and then renamed into place,
 * the ".bin" first; mode_source (may be null) is the file whose permission
 * bits new files take. TYPE8_GEOMETRY_OK, or TYPE8_GEOMETRY_OPEN_FAILED /
 * TYPE8_GEOMETRY_WRITE_FAILED for the files (neither is changed unless both
 * temporaries were complete), or TYPE8_ENCODE_FAILED when the image cannot be
 * encoded (a side above 65535, an unknown compression type, no memory);
 * one diagnostic line names the failure. */
int write_type8_files(const char *bin_path, const unsigned char *gray, int width, int height, int compression,
                      const char *mode_source);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_IMAGELIB_TYPE8_TYPE8_H */
