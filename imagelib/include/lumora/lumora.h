/*
 * lumora.h: Lumora's image library through one call per job.
 *
 * Read any image the library knows into one struct, write it in any format the
 * library writes, from files or memory; one status type for every call and
 * codec, options per call (all zero = the defaults), the failure's message
 * without parsing anything.
 *
 *   #include <lumora/lumora.h>
 *
 *   lumora_image *img = NULL;
 *   if (lumora_read_file("print.wsq", NULL, &img) != LUMORA_OK) {
 *       fprintf(stderr, "print.wsq: %s\n", lumora_last_error());
 *       return 1;
 *   }
 *   printf("%d x %d, %d channel(s), %d ppi\n", img->width, img->height,
 *          img->channels, img->ppi);
 *
 *   lumora_write_options opt = {0};            // zero = defaults (C++: {})
 *   opt.format = LUMORA_FORMAT_WSQ;
 *   opt.wsq_bitrate = 2.25;
 *   opt.comment = "rescanned";
 *   if (lumora_write_file("print-2.25.wsq", img, &opt) != LUMORA_OK)
 *       fprintf(stderr, "%s\n", lumora_last_error());
 *   lumora_image_free(img);
 *
 * Pixels: width x height pixels of `channels` interleaved 8-bit samples
 * (1 gray, 3 R G B, 4 R G B A), rows top to bottom, no padding; 0 is black.
 * Gray images stay gray: a WSQ, PGM or gray JPEG 2000 image is read with one
 * channel and written from one.
 *
 * Ownership:
 *   - An image the library returns is the caller's; release it, pixels,
 *     comments and fields together, with lumora_image_free.
 *   - An image the caller fills in (lumora_image_init, pixels of its own) is
 *     only read by the writers, never kept or freed.
 *   - Bytes the memory writers return come from malloc; release them with
 *     lumora_free (or free).
 *   - Strings the library returns (status texts, format names, the last
 *     error) are the library's own: never free them.
 *
 * Failures: every call returns a lumora_status, LUMORA_OK (0) or a negative
 * value, and writes nothing to stderr. lumora_last_error() gives the calling
 * thread's one-line message of its last failed call (the file, the codec's own
 * words), lumora_last_codec_status() the number the failing codec gave. A
 * failed read hands out no image; a failed file write leaves an existing file
 * byte for byte as it was and no partial or temporary file behind.
 *
 * Files are written through a temporary file beside the target that is
 * flushed, closed and renamed over it. Only regular files are read: a folder,
 * a named pipe or a device is refused at once (LUMORA_ERROR_NOT_REGULAR),
 * without blocking.
 *
 * Limits: no image above the image size limit is decoded; the limit is
 * checked from the header before anything is allocated for the pixels.
 *
 * Threads: every call may run on any thread at the same time as calls on
 * other threads; options and images are not shared state. The older
 * interface of imagelib.h (settings held per thread) is built on these calls.
 *
 * Compatibility: fields are only ever added at the end of the structs, and a
 * zero in a new field keeps the old behaviour.
 */
#ifndef LUMORA_LUMORA_H
#define LUMORA_LUMORA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Statuses ---------------------------------------------------------- */

typedef enum lumora_status {
    LUMORA_OK = 0,
    LUMORA_ERROR_ARGUMENT = -1, /* a null pointer, a size or an option out of range */
    LUMORA_ERROR_NO_MEMORY = -2,
    LUMORA_ERROR_NOT_FOUND = -3,      /* no such file, or a folder of the path missing */
    LUMORA_ERROR_NOT_REGULAR = -4,    /* a folder, named pipe, device or socket, not a file */
    LUMORA_ERROR_READ = -5,           /* the file cannot be opened or read whole (2 GiB or more) */
    LUMORA_ERROR_WRITE = -6,          /* the output cannot be created, written or put in place */
    LUMORA_ERROR_UNKNOWN_FORMAT = -7, /* neither the content nor the name tells a format */
    LUMORA_ERROR_UNSUPPORTED = -8,    /* a format, variant or direction this build does not do */
    LUMORA_ERROR_CORRUPT = -9,        /* the data does not decode */
    LUMORA_ERROR_TOO_LARGE = -10,     /* the image exceeds the image size limit */
    LUMORA_ERROR_CANNOT_HOLD = -11,   /* the format cannot hold this image, comment or value */
    LUMORA_ERROR_NEEDS_GEOMETRY = -12 /* Type-8 data without its width, height and compression */
} lumora_status;

/* A short English phrase for status; never null ("unknown status"). */
const char *lumora_status_text(int status);

/* The calling thread's message of its last failed call among those that
 * return a lumora_status: one line without a final newline, the file's name
 * (or the memory read's name hint) and the reason, "print.wsq: No SOI
 * marker. {0000}"; "" after a call that succeeded. Valid until the thread's
 * next such call (the calls that cannot fail leave it as it is). */
const char *lumora_last_error(void);
/* The same message without the name: the reason alone, for a program that
 * names the file in words of its own. */
const char *lumora_last_reason(void);

/* The codec's own diagnostic lines of that call, oldest first, separated by
 * "\n" ("" when it wrote none): what the older interface would have written
 * to stderr, for a program that shows them in a verbose mode. */
const char *lumora_last_details(void);

/* The failing codec's own status of that call (imagelib_*_status, nist_status,
 * as status.h names them, with its subsystem) so that a program can tell one
 * WSQ fault from another; 0 when the failure was not a codec's. */
int lumora_last_codec_status(void);
int lumora_last_codec_subsystem(void);

/* ---- Formats ----------------------------------------------------------- */

/* Formats, by stable numbers. "Platform" formats are detected but read and
 * written by the platform (Qt, the browser), not here, except where
 * lumora_format_abilities says otherwise. */
typedef enum lumora_format {
    LUMORA_FORMAT_UNKNOWN = 0,
    LUMORA_FORMAT_WSQ = 1,
    LUMORA_FORMAT_JP2 = 2, /* JPEG 2000 file */
    LUMORA_FORMAT_JPC = 3, /* JPEG 2000 code stream */
    LUMORA_FORMAT_PBM = 4,
    LUMORA_FORMAT_PGM = 5,
    LUMORA_FORMAT_PPM = 6,
    LUMORA_FORMAT_TGA = 7,
    LUMORA_FORMAT_SGI = 8, /* SGI RGB */
    LUMORA_FORMAT_PCX = 9,
    LUMORA_FORMAT_GIF = 10,
    LUMORA_FORMAT_PSD = 11,
    LUMORA_FORMAT_IFF = 12,      /* IFF ILBM */
    LUMORA_FORMAT_CEL = 13,      /* Autodesk CEL, FLI and FLC */
    LUMORA_FORMAT_TYPE8 = 14,    /* NIST Type-8 ".bin", uncompressed packed bits */
    LUMORA_FORMAT_TYPE8_G4 = 15, /* NIST Type-8 ".bin", Group 4 (ITU-T T.6) */
    LUMORA_FORMAT_NIST = 16,     /* ANSI/NIST-ITL transaction: many images (nist.h) */
    LUMORA_FORMAT_PNG = 17,
    LUMORA_FORMAT_JPEG = 18,
    LUMORA_FORMAT_BMP = 19,
    LUMORA_FORMAT_TIFF = 20,
    LUMORA_FORMAT_ICO = 21,
    LUMORA_FORMAT_WEBP = 22
} lumora_format;

/* What the library does with a format (bits of lumora_format_abilities). */
enum {
    LUMORA_CAN_READ = 1,   /* lumora_read_* decode it */
    LUMORA_CAN_WRITE = 2,  /* lumora_write_* encode it */
    LUMORA_CAN_DETECT = 4, /* lumora_detect recognises it by content */
    LUMORA_PLATFORM = 8    /* the platform's own readers are meant for it */
};
unsigned lumora_format_abilities(lumora_format format);

/* "wsq", "jp2", ..., "bin", "bin-g4", "nist", "png": the name lumora-cli's
 * --to and the Python package use; "" for LUMORA_FORMAT_UNKNOWN. */
const char *lumora_format_name(lumora_format format);
/* The extension a file of the format is written with: ".wsq", ".bin", ...;
 * "" for LUMORA_FORMAT_UNKNOWN. */
const char *lumora_format_extension(lumora_format format);
/* The format a name asks for by its extension (after the last "." of its last
 * component, any letter case: ".WsQ", ".jpeg", ".tiff", ".eft", ".an2"), or
 * LUMORA_FORMAT_UNKNOWN. ".bin" is LUMORA_FORMAT_TYPE8: the compression of a
 * Type-8 file is in its geometry file, not its name. */
lumora_format lumora_format_from_name(const char *name);
/* A format by its lumora_format_name or any of its extensions (any case,
 * with or without the "."), or LUMORA_FORMAT_UNKNOWN. */
lumora_format lumora_format_by_name(const char *name);

/* The format of bytes by their content (signatures and headers, not names):
 * every format above but Type-8, which carries no signature. Looks at no more
 * than the first 4096 bytes; LUMORA_FORMAT_UNKNOWN when nothing matches.
 * TGA, PCX and ICO have no signature and are told by their headers' fields,
 * which other data can match by chance; every other format by a signature
 * or a header no other format has. */
lumora_format lumora_detect(const void *bytes, size_t length);
/* lumora_detect on the first bytes of a file: LUMORA_OK with *format set
 * (LUMORA_FORMAT_UNKNOWN when nothing matches), or a failure for a file that
 * cannot be read (LUMORA_ERROR_NOT_REGULAR at once for a folder or a pipe). */
lumora_status lumora_detect_file(const char *path, lumora_format *format);

/* ---- Images ------------------------------------------------------------ */

/* Where an image's resolution came from. */
typedef enum lumora_ppi_source {
    LUMORA_PPI_NONE = 0,  /* the file states none (ppi 0) */
    LUMORA_PPI_WSQ = 1,   /* the WSQ stream's NISTCOM comment */
    LUMORA_PPI_FILE = 2,  /* the file format's own density field */
    LUMORA_PPI_RECORD = 3 /* an ANSI/NIST-ITL record's scale and units */
} lumora_ppi_source;

typedef struct lumora_text_field {
    const char *name;
    const char *value; /* "" for a field without a value */
} lumora_text_field;

typedef struct lumora_image {
    int width;
    int height;
    int channels;          /* 1 gray, 3 RGB, 4 RGBA */
    unsigned char *pixels; /* width * height * channels bytes; NULL after a details-only read */

    lumora_format format; /* what it was read from; LUMORA_FORMAT_UNKNOWN for the caller's own */
    int bits_per_pixel;   /* as the file stores the image (1, 8, 24, 32, ...), 0 unknown */
    int ppi;              /* pixels per inch, 0 when unknown */
    lumora_ppi_source ppi_source;

    /* WSQ: the text of every comment segment before the first block, in
     * order (each up to its first NUL byte); the fields of the first NISTCOM
     * comment; the frame header's encoder and software implementation
     * numbers. Zero and NULL for other formats. */
    int comment_count;
    char **comments;
    int nistcom_count;
    lumora_text_field *nistcom;
    int wsq_encoder_number;
    int wsq_software_number;

    /* A reduced read (lumora_read_options.scale): the divisor it was read at
     * (1 at full size) and the picture's full size. */
    int scale;
    int full_width;
    int full_height;

    void *internal_; /* the library's; never touch */
} lumora_image;

/* A zeroed image the caller fills in with pixels of its own, for the
 * writers: width, height, channels and pixels are all a writer needs. */
void lumora_image_init(lumora_image *image);
/* A new image owned by the caller, pixels allocated (not cleared); NULL when
 * the sizes are out of range or memory is short. */
lumora_image *lumora_image_new(int width, int height, int channels);
/* Releases an image the library returned, with everything it holds. NULL is
 * fine. */
void lumora_image_free(lumora_image *image);
/* Releases bytes the library returned (memory writes, streams). */
void lumora_free(void *bytes);

/* The one gray value of a colour pixel: (R + G + B) / 3, truncated, for every
 * conversion of colour to gray (WSQ, Type-8, PGM and every front end).
 * rgb holds pixels * channels bytes (channels 3 or 4; alpha is ignored). */
void lumora_rgb_to_gray(const unsigned char *rgb, size_t pixels, int channels, unsigned char *gray);

/* ---- Reading ----------------------------------------------------------- */

/* Type-8 geometry in the read options. */
enum {
    LUMORA_TYPE8_FROM_FILE = 0,    /* the ".txt" geometry file beside the ".bin" (files) */
    LUMORA_TYPE8_UNCOMPRESSED = 1, /* width and height below, packed bits */
    LUMORA_TYPE8_GROUP4 = 2,       /* width and height below, Group 4 */
    LUMORA_TYPE8_BY_SIZE = 3       /* width and height below; data shorter than
                                      ceil(width / 8) x height bytes is Group 4,
                                      other data packed bits */
};

typedef struct lumora_read_options {
    /* The format to read the data as; LUMORA_FORMAT_UNKNOWN (0): by its
     * signature, else by the name's extension, else by the weaker header
     * checks of lumora_detect (Type-8 ".bin" only by its name). A
     * LUMORA_FORMAT_TYPE8 read takes the compression from type8_geometry,
     * and the image's format tells which form it was. */
    lumora_format format;
    /* Refuse images of more pixels than this; 0: the process's limit
     * (lumora_set_pixel_limit). A value above the process's limit counts.
     * A reduced WSQ read (scale, preview_side, cover_width/cover_height)
     * compares the reduced picture with it, since its work and memory go
     * with that picture, and the frame with the larger of it and the
     * process's limit. */
    long long max_pixels;
    /* WSQ: 0 or 1 reads at full size; 2, 4, 8, 16 or 32 reads the picture
     * reduced by that divisor on each side (ceil(width / d) x
     * ceil(height / d)), formed from the wavelet subbands that size needs
     * without decoding the rest. Other formats read at full size (scale 1).
     * Any other value: LUMORA_ERROR_ARGUMENT. A build without the reduced
     * WSQ decode gives LUMORA_ERROR_UNSUPPORTED for a WSQ read above 1. */
    int scale;
    /* WSQ: a preview of at least this many pixels on its shorter side: the
     * largest divisor (up to 32) that keeps the shorter side at least this
     * long, unless scale is given. 0: none. (A build without the reduced WSQ
     * decode reads at full size: the image's scale tells.) */
    int preview_side;
    /* WSQ: 0 the process's setting, 1 the calling thread only, n up to 16. */
    int threads;
    /* Type-8: LUMORA_TYPE8_* and the geometry. */
    int type8_geometry;
    int type8_width;
    int type8_height;
    /* 1: check the data and fill in everything but the pixels (NULL), where
     * the format allows it without forming the picture (WSQ); other formats
     * are decoded and their pixels dropped. */
    int details_only;
    /* Type-8: 1 gives 255 - v of every pixel (white strokes on black), the
     * same invert as lumora_write_options.type8_invert. */
    int type8_invert;
    /* WSQ, without scale and preview_side: the smallest reduced picture that
     * is still at least cover_width x cover_height pixels (the largest
     * divisor up to 32 that keeps both sides that long), for a program that
     * scales it to that size itself: a thumbnail, a requested size. 0: none. */
    int cover_width;
    int cover_height;
} lumora_read_options;

/* Reads an image file. options may be NULL (all defaults). LUMORA_OK with *out
 * a new image, or a failure with *out NULL:
 *   LUMORA_ERROR_NOT_FOUND, LUMORA_ERROR_NOT_REGULAR, LUMORA_ERROR_READ,
 *   LUMORA_ERROR_UNKNOWN_FORMAT, LUMORA_ERROR_UNSUPPORTED (a platform format,
 *   a transaction: see nist.h), LUMORA_ERROR_CORRUPT, LUMORA_ERROR_TOO_LARGE,
 *   LUMORA_ERROR_NEEDS_GEOMETRY, LUMORA_ERROR_NO_MEMORY. */
lumora_status lumora_read_file(const char *path, const lumora_read_options *options, lumora_image **out);
/* The same from bytes in memory; name_hint (may be NULL) is a file name whose
 * extension is consulted as lumora_read_file consults the path's. */
lumora_status lumora_read_memory(const void *bytes, size_t length, const char *name_hint,
                                 const lumora_read_options *options, lumora_image **out);

/* ---- Writing ----------------------------------------------------------- */

/* The most bytes a WSQ comment can hold (its segment's 16-bit length counts
 * itself). */
#define LUMORA_WSQ_COMMENT_MAX 65533

typedef struct lumora_write_options {
    /* The format to write; LUMORA_FORMAT_UNKNOWN (0): by the file name's
     * extension (memory writes must name one). */
    lumora_format format;
    /* WSQ: bits per pixel, 0 for 0.75. */
    double wsq_bitrate;
    /* WSQ: pixels per inch; 0: the image's own ppi, or 500 when it has none;
     * a negative value is written as it is (-1: none stated, as a WSQ file
     * without a PPI field reads). */
    int ppi;
    /* WSQ: a comment (NULL: none). Text starting with "NIST_COM" is merged
     * into the NISTCOM comment, other text is written as a comment of its
     * own. At most LUMORA_WSQ_COMMENT_MAX bytes (LUMORA_ERROR_CANNOT_HOLD). */
    const char *comment;
    /* Type-8: 1 takes 255 - v before the black and white threshold. */
    int type8_invert;
    /* Files: 0 keeps a name whose extension's first three letters (any
     * case) are those of the format's extension (".WSQ", ".wsqx") and
     * appends the format's extension to any other name, as write_image_file
     * does ("scan" becomes "scan.wsq", "scan.png" "scan.png.wsq", "x.jpeg"
     * "x.jpeg.jpg"; lumora_output_name tells the name); 1 writes exactly
     * this name. */
    int exact_name;
    /* Files: a file whose permission bits a new file takes (never wider than
     * the umask allows); NULL: 0666 minus the umask. A replaced file keeps
     * its own bits. */
    const char *mode_source;
    /* WSQ: threads, as in lumora_read_options. */
    int threads;
} lumora_write_options;

/* Writes an image in a format (Type-8 also writes its ".txt" geometry file
 * beside the ".bin": both are complete before either is renamed into place).
 * Colour images are made gray with lumora_rgb_to_gray for the gray formats.
 * LUMORA_OK, or LUMORA_ERROR_ARGUMENT, LUMORA_ERROR_UNKNOWN_FORMAT,
 * LUMORA_ERROR_UNSUPPORTED (a format the library does not write),
 * LUMORA_ERROR_CANNOT_HOLD, LUMORA_ERROR_WRITE, LUMORA_ERROR_NO_MEMORY. */
lumora_status lumora_write_file(const char *path, const lumora_image *image, const lumora_write_options *options);
/* The same into memory: *out a malloc'ed buffer of *length bytes (Type-8:
 * the ".bin" data only). options->format must be set. */
lumora_status lumora_write_memory(const lumora_image *image, const lumora_write_options *options, unsigned char **out,
                                  size_t *length);
/* The name lumora_write_file writes for path and options: a malloc'ed string
 * (lumora_free), NULL when the format is unknown. */
char *lumora_output_name(const char *path, const lumora_write_options *options);

/* Writes bytes to a file through the same safe output path (temporary
 * beside it, flushed, renamed over it). mode_source as in the write
 * options. LUMORA_OK or LUMORA_ERROR_WRITE. */
lumora_status lumora_write_bytes(const char *path, const void *bytes, size_t length, const char *mode_source);

/* ---- Process settings -------------------------------------------------- */

/* The image size limit of every reader: at most this many pixels (width x
 * height). One value for the process; default 2^27; below 1 restores the
 * default. */
void lumora_set_pixel_limit(long long pixels);
long long lumora_get_pixel_limit(void);

/* The image size limit's verdict on a picture of width x height pixels, for
 * a program that reads it with other readers (the platform's): LUMORA_OK,
 * or LUMORA_ERROR_TOO_LARGE with the library's own message as the last
 * error ("name: image of W x H pixels exceeds the image size limit of N
 * pixels"; name may be NULL). max_pixels as in lumora_read_options. */
lumora_status lumora_check_pixel_limit(const char *name, long long width, long long height, long long max_pixels);

/* The version of the library, "5.2.0". */
const char *lumora_version(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_LUMORA_H */
