/*
 * Group 4 facsimile coding (ITU-T T.6) of packed bilevel images.
 *
 * Packed bilevel image: rows top to bottom, each row ceil(width / 8) bytes
 * with no gap between rows; inside a byte the most significant bit is the
 * leftmost pixel; a 1 bit is black, a 0 bit white. When the width is not a
 * multiple of 8 the last byte of each row carries padding bits: the encoder
 * ignores them and the decoder writes them as 0.
 *
 * Coded stream: bytes filled from the most significant bit down; the codes of
 * every row in pass, horizontal and vertical modes only (no uncompressed
 * extension, no end-of-line codes, no alignment between rows), exactly
 * `width` pixels per row, then EOFB and 0 bits up to the next byte boundary.
 *
 * Both functions read only their input buffer and write only the caller's
 * output buffer, never past `inbytes` or `outcapacity`; they allocate their
 * own working lists and free them before returning. Results are 0 on success
 * or one of the negative GRP4_* statuses, with a one-line diagnostic (to the
 * program's handler, stderr by default: set_diagnostic_handler); on failure
 * *outbytes is 0 and the output buffer's content is unspecified (but nothing
 * outside it was touched).
 *
 * Ownership: the caller owns both buffers; nothing is kept after a call.
 * Threads: the functions hold no state; any number of threads may code at
 * the same time.
 */
#ifndef LUMORA_IMAGELIB_TYPE8_GRP4_H
#define LUMORA_IMAGELIB_TYPE8_GRP4_H

#ifdef __cplusplus
extern "C" {
#endif

/* Texts: imagelib_status_text(IMAGELIB_SUBSYSTEM_GROUP4, status) (status.h). */
typedef enum grp4_status {
    GRP4_OK = 0,
    GRP4_INVALID_ARGUMENT = -1, /* null buffer, width < 1, height < 0, short input image */
    GRP4_OUTPUT_FULL = -2,      /* the output buffer cannot hold the result */
    GRP4_CORRUPT_STREAM = -3,   /* bad run code, a1 outside a0..width, too many rows */
    GRP4_TRUNCATED_STREAM = -4, /* the stream ends before EOFB */
    GRP4_NO_MEMORY = -5         /* the working lists could not be allocated */
} grp4_status;

/* Codes height rows of width pixels from indata (at least
 * ceil(width / 8) * height bytes) into outdata; *outbytes is the stream
 * length. GRP4_OUTPUT_FULL when the stream does not fit outcapacity bytes
 * (a noisy image codes to more than twice its packed size). */
int grp4comp(const unsigned char *indata, int inbytes, int width, int height, unsigned char *outdata, int outcapacity,
             int *outbytes);

/* Decodes a stream into a packed image of ceil(width / 8) * height bytes
 * (outcapacity must be at least that; *outbytes is set to it). Rows the
 * stream does not reach because EOFB comes early, and the rest of a row that
 * EOFB interrupts, keep the output buffer's previous content. A stream that
 * codes more rows than height, or ends before EOFB, is refused. */
int grp4decomp(const unsigned char *indata, int inbytes, int width, int height, unsigned char *outdata, int outcapacity,
               int *outbytes);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_IMAGELIB_TYPE8_GRP4_H */
