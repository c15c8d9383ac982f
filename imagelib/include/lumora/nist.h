/*
 * ANSI/NIST-ITL transactions (.eft, .ebts, .an2, .nist, .int) in the
 * traditional encoding: the records of a file, their fields, the images they
 * carry and those images as pixels.
 *
 * A transaction is a sequence of logical records. The first is a Type-1
 * record whose CNT field (1.003) lists the type and IDC of every following
 * record. Tagged records (Types 1, 2, 9, 10, 13 to 17 and later ones) are
 * fields "T.NNN:value" ended by GS, the last by FS; their DATA field (T.999)
 * holds the image bytes and is measured by the record's LEN. Binary records
 * (Types 3 to 8) are a fixed big-endian header followed by the image bytes.
 *
 * Calling sequence:
 *   nist_transaction *t = NULL;
 *   if (nist_read_file("card.eft", &t) == NIST_OK) {
 *       for (int i = 0; i < nist_record_count(t); ++i) {
 *           nist_record_info info;
 *           nist_get_record(t, i, &info);
 *           ... info.type, info.idc, info.status, info.width ...
 *           int w, h; unsigned char *planes = NULL;
 *           if (info.is_image && nist_decode_image(t, i, &w, &h, &planes) == NIST_OK)
 *               ... use planes ..., free(planes);
 *       }
 *       nist_free(t);
 *   }
 *
 * Ownership:
 *   - nist_read_memory copies the bytes it is given; nist_read_file reads the
 *     whole file. The transaction owns that copy and everything the getters
 *     hand out (texts, field values, streams): they stay valid until
 *     nist_free. Never free them.
 *   - The planes of nist_decode_image come from malloc and belong to the
 *     caller, who releases them with free.
 *   - Pixels cross this interface as the library's planar RGB raster (see
 *     imagelib.h): R plane, G plane, B plane, rows top to bottom, no padding;
 *     gray images come as three equal planes.
 *
 * Threads: a transaction never changes after it has been read. Any number of
 * threads may query it and decode its records at the same time; decoding uses
 * the calling thread's library state, like every other decoder of the library.
 *
 * Failures: every function returns a nist_status; negative values are
 * failures and nist_status_text names them. A damaged file is not a failed
 * read: the read succeeds as long as the file starts with a Type-1 record,
 * and each record carries its own status. A record that cannot be read
 * (a LEN that lies, a field that does not parse, uncompressed data whose size
 * disagrees with its width and height) has a negative status and an error
 * text; the records before it stay readable, and the walk goes on after it
 * only when its end is certain. Disagreements that leave a record usable
 * (CNT listing another type, IDC or number of records, an embedded stream
 * whose own size differs from the record's) are warnings. Nothing is read
 * beyond the file and no image larger than the library's image size limit
 * (set_image_pixel_limit) is decoded. A failed read or decode, and every
 * damaged record, writes one diagnostic line (to the program's handler,
 * stderr by default: set_diagnostic_handler); getters given bad
 * arguments only return NIST_INVALID_ARGUMENT (or 0, NULL). No function ends
 * the process.
 */
#ifndef LUMORA_IMAGELIB_NIST_NIST_H
#define LUMORA_IMAGELIB_NIST_NIST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum nist_status {
    NIST_OK = 0,
    NIST_NEEDS_PLATFORM_DECODER = 1, /* JPEG or PNG: decode the stream of nist_get_stream */
    NIST_INVALID_ARGUMENT = -1,      /* a null pointer or an index out of range */
    NIST_NO_MEMORY = -2,
    NIST_FILE_UNREADABLE = -3,   /* the file cannot be opened or read whole */
    NIST_NOT_A_TRANSACTION = -4, /* the bytes do not start with a Type-1 record */
    NIST_BAD_LENGTH = -5,        /* LEN unreadable, too small, or not ending where the record does */
    NIST_TRUNCATED = -6,         /* the record runs past the end of the file */
    NIST_BAD_FIELD = -7,         /* a tagged field that does not parse */
    NIST_UNKNOWN_TYPE = -8,      /* a binary record whose type CNT does not give */
    NIST_BAD_IMAGE_FIELDS = -9,  /* width, height, compression or DATA missing or invalid */
    NIST_SIZE_MISMATCH = -10,    /* uncompressed data whose size disagrees with the image's */
    NIST_NOT_AN_IMAGE = -11,     /* the record carries no image */
    NIST_UNSUPPORTED = -12,      /* a compression or pixel depth the library does not decode */
    NIST_TOO_LARGE = -13,        /* the image exceeds the image size limit */
    NIST_DECODE_FAILED = -14     /* the image decoder refused the data */
} nist_status;

/* The text of a status ("needs the platform's decoder" for
 * NIST_NEEDS_PLATFORM_DECODER); "unknown status" for other values. */
const char *nist_status_text(int status);

/* How a record's image is stored. */
typedef enum nist_compression {
    NIST_COMPRESSION_NONE = 0, /* uncompressed pixels */
    NIST_COMPRESSION_WSQ = 1,
    NIST_COMPRESSION_JPEG = 2, /* baseline JPEG (JPEGB) */
    NIST_COMPRESSION_JPEG_LOSSLESS = 3,
    NIST_COMPRESSION_JPEG2000 = 4,          /* JP2 */
    NIST_COMPRESSION_JPEG2000_LOSSLESS = 5, /* JP2L */
    NIST_COMPRESSION_PNG = 6,
    NIST_COMPRESSION_GROUP4 = 7, /* ANSI/EIA-538-1988 facsimile (Types 5, 6, 8) */
    NIST_COMPRESSION_VECTOR = 8, /* Type-8 pen vectors */
    NIST_COMPRESSION_UNKNOWN = 9
} nist_compression;

typedef struct nist_transaction nist_transaction;

/* Reads a transaction from memory (the bytes are copied) or from a file.
 * NIST_OK with *out set (free it with nist_free), or a failure with *out
 * NULL: NIST_INVALID_ARGUMENT, NIST_NO_MEMORY, NIST_FILE_UNREADABLE,
 * NIST_NOT_A_TRANSACTION. Damaged records do not fail the read. */
int nist_read_memory(const unsigned char *bytes, long long length, nist_transaction **out);
int nist_read_file(const char *path, nist_transaction **out);
void nist_free(nist_transaction *t);

/* True (1) when the bytes start like a transaction (a Type-1 record's LEN
 * field, "1.001:"), else 0: a cheap test for choosing a reader by content. */
int nist_looks_like_transaction(const unsigned char *bytes, long long length);

/* The records read, in file order (the Type-1 record is 0). A record that
 * could not be read is counted too: it carries the error. */
int nist_record_count(const nist_transaction *t);

/* One line summarising the transaction: version, transaction type, records
 * by type and the number of damaged ones. */
const char *nist_summary(const nist_transaction *t);

/* Warnings of a record (index 0 ..) or, for record -1, of the transaction
 * itself (records missing from CNT or from the file, bytes not read). */
int nist_warning_count(const nist_transaction *t, int record);
const char *nist_warning(const nist_transaction *t, int record, int k);

/* What a record is. Texts belong to the transaction. Fields that do not apply
 * are -1 (idc, impression, position) or 0 (sizes, resolution). */
typedef struct nist_record_info {
    int type;          /* record type, 0 when it cannot be known */
    int idc;           /* image designation character; -1 for Type-1 */
    long long offset;  /* first byte of the record in the file */
    long long length;  /* its bytes present in the file */
    int status;        /* NIST_OK, or why the record cannot be used */
    const char *error; /* the reason in words; "" when status is NIST_OK */
    int field_count;
    int warning_count;
    const char *description;      /* one line: type, IDC, position, size, compression */
    int is_image;                 /* 1 when the record carries an image */
    int compression;              /* nist_compression */
    const char *compression_text; /* as the record states it ("WSQ20", "1", ...) */
    int width, height;            /* HLL, VLL */
    int bits_per_pixel;           /* of uncompressed data; 0 when the record does not say */
    int ppi_x, ppi_y;             /* pixels per inch; 0 when the record does not say */
    int impression;               /* IMP */
    int position;                 /* first finger (FGP) or palm (PLP) position */
    const char *image_type;       /* Type-10 IMT ("FACE", ...); "" otherwise */
    long long data_offset;        /* the image bytes in the file */
    long long data_length;
} nist_record_info;

int nist_get_record(const nist_transaction *t, int record, nist_record_info *info);

/* Fields of a record in order. Tagged records list their fields as written;
 * binary records list their header as fields numbered the way the standard
 * numbers them (4.001 LEN, 4.002 IDC, ..., 4.009 DATA; 8.001 ... 8.008).
 * *value points at the field's text, *length bytes, not NUL-terminated; it
 * may hold RS (0x1E) between subfields and US (0x1F) between items. The DATA
 * field has *binary 1 and its image bytes as value. */
int nist_get_field(const nist_transaction *t, int record, int k, int *number, const unsigned char **value,
                   long long *length, int *binary);
/* Subfields of field k and the items of one subfield (a field without RS is
 * one subfield, a subfield without US one item; DATA has none). Counts are 0
 * on bad arguments (and stop at INT_MAX). Each call walks the field anew,
 * copying nothing. */
int nist_subfield_count(const nist_transaction *t, int record, int k);
int nist_item_count(const nist_transaction *t, int record, int k, int subfield);
int nist_get_item(const nist_transaction *t, int record, int k, int subfield, int item, const unsigned char **value,
                  long long *length);

/* The image bytes as the file holds them, the file name extension that fits
 * them (".wsq", ".jpg", ".jp2", ".jpc", ".png", ".bin", ".raw", ".vec" or
 * ".dat"), and the text of a companion ".txt" file ("" when none is needed):
 * for ".bin" the Type-8 geometry file (compression, width, height), for
 * ".raw" the width, height and bits per pixel, one per line.
 * NIST_NOT_AN_IMAGE when the record has no DATA. */
int nist_get_stream(const nist_transaction *t, int record, const unsigned char **bytes, long long *length,
                    const char **extension, const char **companion_text);

/* Decodes a record's image into a new planar RGB raster (free it with free).
 * NIST_OK; NIST_NEEDS_PLATFORM_DECODER for JPEG and PNG, with *planes NULL
 * (take the stream from nist_get_stream); or a failure with *planes NULL and
 * width and height 0: the record's own status when it is damaged,
 * NIST_NOT_AN_IMAGE, NIST_UNSUPPORTED, NIST_TOO_LARGE, NIST_DECODE_FAILED,
 * NIST_NO_MEMORY. Compressed images take their size from their own stream. */
int nist_decode_image(const nist_transaction *t, int record, int *width, int *height, unsigned char **planes);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_IMAGELIB_NIST_NIST_H */
