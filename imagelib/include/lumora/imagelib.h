/*
 * imagelib: Lumora's image library.
 *
 * Plain C functions that read and write image files and hold the WSQ
 * encoding settings. Pixels cross this interface in one form only, the
 * planar RGB raster:
 *
 *   planes = R plane, then G plane, then B plane, each width x height bytes,
 *   rows top to bottom, no padding; the sample of pixel (x, y) of a plane is
 *   at y * width + x inside it. A gray image comes as three equal planes.
 *
 * Ownership:
 *   - The planes returned by read_image_file belong to the library; they stay
 *     valid until the next read_image_file call. Never free them.
 *   - Buffers handed out by encode_wsq_to_memory and decode_wsq_from_memory
 *     (and the comment text of the latter) come from malloc; the caller
 *     releases them with free.
 *   - Input buffers are read only and never kept.
 *
 * Results: negative values are failures, passed up unchanged from the step
 * that failed (status.h names them and gives their texts); each failure
 * writes one diagnostic line, on stderr unless the program routes the lines
 * elsewhere (set_diagnostic_handler). No function ends the process or shows
 * anything to the user.
 *
 * Files are written through a temporary file beside the target, renamed over
 * it once complete: a failed write leaves an existing file as it was and no
 * partial file behind.
 *
 * State: the settings, the output buffers, the WSQ decoder tables and the last
 * image error are held per thread. A program that calls from one thread sees
 * one process-wide state; threads that convert side by side each get their
 * own, with the defaults below.
 */
#ifndef LUMORA_IMAGELIB_H
#define LUMORA_IMAGELIB_H

/* The statuses by name and imagelib_status_text. */
#include "status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Output format codes of write_image_file (the one-based position of the
 * format in the viewer's save dialog). Codes 2 to 5 are written by the
 * viewer's own picture writer; the library only appends their extension. */
enum {
    IMAGELIB_FORMAT_WSQ = 1,
    IMAGELIB_FORMAT_BMP = 2,
    IMAGELIB_FORMAT_TIFF = 3,
    IMAGELIB_FORMAT_PNG = 4,
    IMAGELIB_FORMAT_JPEG = 5,
    IMAGELIB_FORMAT_SGI = 6,
    IMAGELIB_FORMAT_TGA = 7,
    IMAGELIB_FORMAT_JP2 = 8,
    IMAGELIB_FORMAT_JPC = 9,
    IMAGELIB_FORMAT_PBM = 10,
    IMAGELIB_FORMAT_PGM = 11,
    IMAGELIB_FORMAT_PPM = 12
};

/* Status of every reader for an image whose width x height exceeds the image
 * size limit (set_image_pixel_limit): read_image_file, decode_wsq_from_memory
 * and the codecs' own decoders return it before allocating anything for the
 * image, after one diagnostic line naming the size, the limit and how to
 * raise it. (The further-format codecs keep their positive status 17 as the
 * last image error.) */
#define IMAGELIB_IMAGE_TOO_LARGE (-100)

/* Reads an image file, choosing the decoder by the file name's extension.
 * 1: done; width, height and planes describe the image (width or height 0
 *    when the extension is not one the library decodes or the content could
 *    not be decoded);
 * 8: the name has no "."; nothing was read and the outputs are untouched;
 * below 0: the file could not be read or decoded (IMAGELIB_IMAGE_TOO_LARGE:
 *    the image exceeds the image size limit); width 0, height 0, planes null.
 * Only regular files are read (a named pipe or a device fails with -2). */
int read_image_file(const char *file_name, int *width, int *height, unsigned char **planes);

/* Writes a planar RGB raster in the format of format_code, appending the
 * format's extension when the name's own differs.
 * 1: done (codes 2 to 5 write nothing here; codes 6 and 7 keep the writer's
 *    status as the last image error); 0: unknown code, nothing written;
 * -2: the file could not be created; -3: it was not written completely;
 * other negative values: the encoder failed or the format cannot hold the
 * image, and nothing was written. On any failure an existing file of that
 * name is left as it was. A new file gets the permission bits 0666 minus the
 * umask; a replaced file keeps its own. */
int write_image_file(const char *file_name, int format_code, int width, int height, const unsigned char *planes);
/* As write_image_file; a new file gets the permission bits of source_name
 * (the file the image was read from), never wider than the umask allows.
 * source_name may be null. */
int write_image_file_from(const char *file_name, int format_code, int width, int height, const unsigned char *planes,
                          const char *source_name);

/* Writes length bytes to path the way the library writes its own files: into
 * a new temporary file beside path (created exclusively, with an
 * unpredictable name), flushed to the disk and closed, then renamed over
 * path. Permission bits as for write_image_file_from (mode_source may be
 * null). 0: done; -2: the temporary file could not be created; -3: writing,
 * closing or renaming failed. On failure path is untouched, no temporary file
 * is left and one diagnostic line names the file and the reason. */
int write_file_safely(const char *path, const void *data, long long length, const char *mode_source);

/* Geometry of the next ".bin" read: compression 0 is uncompressed packed
 * bits, 1 is Group 4. */
void set_bin_image_params(int width, int height, int compression);

/* WSQ encoding settings. Defaults: bit rate 0.75, ppi 500, no comment text.
 * Reading a WSQ file replaces the ppi (-1 when the file states none) and the
 * comment text (that of the file's last comment segment before its first
 * block, an empty text when it has none). */
double set_wsq_bitrate(double bitrate);
double get_wsq_bitrate(void);
void set_wsq_ppi(int ppi);
int get_wsq_ppi(void);
/* Keeps a private copy; an empty string sets an empty text. */
void set_wsq_comment(const char *text);
/* The library's own string, null while no text is held; valid until the next
 * setter call or WSQ read. */
const char *get_wsq_comment(void);
/* The software implementation number of the frame header of the last decoded
 * WSQ data (0 before any). */
int get_wsq_implementation_number(void);
/* The encoder number of the frame header of the last WSQ file read through
 * read_image_file (0 before any). */
int get_wsq_encoder_number(void);

/* Threads that one WSQ encode or decode may use (a process-wide setting, the
 * same for every thread that calls the library):
 *   0 (the default): automatic, one per core, but only for images of 2^20
 *     pixels (about 1000 x 1000) or more, below which threads cost about
 *     what they save; smaller images are coded on the calling thread;
 *   1: everything on the calling thread;
 *   n > 1: up to n threads for every image (at most 16).
 * A negative value counts as 0. The output does not depend on the setting:
 * the same stream, the same pixels, the same statuses. A thread that codes
 * a big image keeps its helper threads asleep for its next one and ends
 * them when it ends; when one cannot be started, the others (at least the
 * calling thread) do its share. A program that already runs one conversion
 * per core (a batch converter) sets 1. */
void set_wsq_thread_count(int n);
int get_wsq_thread_count(void);

/* A thread keeps the working memory of its last WSQ encode or decode of a
 * big image (6 bytes a pixel, for images of about 5.6 million pixels and
 * more) for its next one, which then does not pay for fresh memory: a batch
 * of big prints runs faster. release_wsq_memory gives the calling thread's
 * back; a program that codes one big image and then waits (a viewer) calls
 * it. The memory is freed anyway when the thread ends. */
void release_wsq_memory(void);

/* WSQ in memory. encode_wsq_to_memory: 0 with *out a malloc'ed stream of
 * *out_length bytes, or a negative status with the outputs untouched.
 * decode_wsq_from_memory: 1 with *gray a malloc'ed width x height image, *ppi
 * from the NISTCOM comment (-1 without one) and *comment (freed first when
 * not null) a malloc'ed copy of the last comment before the first block, ""
 * when the stream has none; or a negative status with *gray null, sizes 0,
 * ppi -1 and *comment untouched. */
int encode_wsq_to_memory(const unsigned char *gray, int width, int height, int ppi, const char *comment,
                         unsigned char **out, double bitrate, int *out_length);
int decode_wsq_from_memory(const unsigned char *wsq, int length, unsigned char **gray, int *width, int *height,
                           int *ppi, char **comment);

/* The image size limit: the most pixels (width x height) any reader decodes.
 * Readers check it from the file's header before allocating and refuse larger
 * images with a diagnostic line naming the size and the limit. One value for
 * the whole process (all threads); default 2^27 (134217728) pixels; a value
 * below 1 restores the default. */
void set_image_pixel_limit(long long pixels);
long long get_image_pixel_limit(void);

/* Diagnostics: every failure writes one line of text. By default the line
 * goes to stderr; with a handler set, the handler receives it instead (without
 * its final newline), on the thread that produced it. One handler for the
 * whole process; a null fn restores stderr. The handler must not assume the
 * line is valid after it returns. */
typedef void (*imagelib_diagnostic_fn)(const char *line, void *user);
void set_diagnostic_handler(imagelib_diagnostic_fn fn, void *user);

/* The status of the last operation of the further-format codecs (TGA, SGI,
 * PCX, GIF, PSD, IFF, CEL/FLI), 0 for success, and its text. */
int get_last_image_error(void);
const char *get_image_error_text(int code);

/* The version of the library, "5.2.0": the one version of Lumora's viewer,
 * command-line converter and library. A static string. */
const char *imagelib_version(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_IMAGELIB_H */
