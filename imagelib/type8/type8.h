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
 * Failures: decoders return null (invalid geometry, no memory, or a corrupt
 * Group 4 stream); encoders return 0 with *buffer null and *length 0. Each
 * failure writes one line on stderr.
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
enum {
    TYPE8_UNCOMPRESSED = 0,
    TYPE8_GROUP4 = 1
};

/* Statuses of the geometry file functions. */
enum {
    TYPE8_GEOMETRY_OK = 0,
    TYPE8_GEOMETRY_OPEN_FAILED = -2,   /* the ".txt" file cannot be opened or created */
    TYPE8_GEOMETRY_WRITE_FAILED = -3,  /* it was not written completely */
    TYPE8_GEOMETRY_INPUT_ERROR = -4,   /* a value line does not start with a number */
    TYPE8_GEOMETRY_BAD_PATH = -5       /* null path */
};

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
 * that starts with anything else, or a number outside the int range, gives
 * TYPE8_GEOMETRY_INPUT_ERROR and leaves the outputs untouched.
 * Writing: the three values in decimal, each followed by a line feed. */
int read_type8_geometry(const char *bin_path, int *compression, int *width, int *height);
int write_type8_geometry(const char *bin_path, int compression, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_IMAGELIB_TYPE8_TYPE8_H */
