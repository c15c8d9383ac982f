// ANSI/NIST-ITL transactions for C++ callers (the viewer core, the command
// line, the tests): the records of a file with their fields and image
// descriptions, the streams to keep, and decoding into pixels. nist.h is the
// C face of the same calls; its comment gives the rules for damaged files.
//
// A Transaction refers to the file's bytes. read_transaction over a span
// leaves them with the caller, who keeps them alive while the result is used;
// read_transaction_file keeps its own copy, shared by every copy of the
// result. A Transaction never changes after it has been read, so threads may
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nist/nist.h"

namespace imagelib::nist {

enum class Compression {
    None = NIST_COMPRESSION_NONE,
    Wsq = NIST_COMPRESSION_WSQ,
    Jpeg = NIST_COMPRESSION_JPEG,
    JpegLossless = NIST_COMPRESSION_JPEG_LOSSLESS,
    Jpeg2000 = NIST_COMPRESSION_JPEG2000,
    Jpeg2000Lossless = NIST_COMPRESSION_JPEG2000_LOSSLESS,
    Png = NIST_COMPRESSION_PNG,
    Group4 = NIST_COMPRESSION_GROUP4,
    Vector = NIST_COMPRESSION_VECTOR,
    Unknown = NIST_COMPRESSION_UNKNOWN,
};

// One field. Text fields point into the file; the header fields of binary
// records carry their value as decimal text (subfields split by RS), kept by
// the transaction (field_value gives it); DATA points at the image bytes. A
// field costs 24 bytes whatever it holds: a record of millions of tiny
// fields stays within a few times its size.
struct Field {
    enum class Kind : uint8_t { Text, Header, Data };
    int number = 0;
    Kind kind = Kind::Text;
    size_t offset = 0;  // value bytes in the file (Text, Data; Header: the raw bytes)
    size_t length = 0;
};

// The image a record carries, as its fields describe it.
struct ImageInfo {
    Compression compression = Compression::Unknown;
    std::string compression_text;  // as stated: "WSQ20", "JPEGB", or a binary code such as "1"
    int width = 0;                 // HLL
    int height = 0;                // VLL
    int bits_per_pixel = 0;        // uncompressed data; 0 when not stated
    bool colour = false;           // uncompressed 24-bit data is R, G, B
    int ppi_x = 0, ppi_y = 0;      // 0 when the record states no resolution
    int impression = -1;
    int position = -1;       // first finger or palm position
    std::string image_type;  // Type-10 IMT
    size_t data_offset = 0;
    size_t data_length = 0;
    // The size the embedded stream states in its own header (WSQ SOF, JPEG
    // SOF, PNG IHDR, JPEG 2000 image header); 0 when unknown or uncompressed.
    int stream_width = 0, stream_height = 0;
};

// What keeping a record's bytes as a file means: the extension that fits
// them and the text of a companion ".txt" file (empty when none is needed).
struct KeptStream {
    const char *extension = ".dat";
    std::string companion_text;
};

struct Record {
    int type = 0;  // 0 when it cannot be known
    int idc = -1;  // -1 for Type-1 or when unreadable
    size_t offset = 0;
    size_t length = 0;  // bytes present in the file
    bool tagged = false;
    int status = NIST_OK;  // negative: the record cannot be used
    std::string error;     // why, in words
    std::vector<std::string> warnings;
    std::vector<Field> fields;
    bool has_image = false;
    bool has_data = false;  // image or user-defined bytes (DATA)
    ImageInfo image;
    KeptStream kept;
    std::string description;
};

// A CNT entry: the record type and IDC the Type-1 record announces.
struct CntEntry {
    int type = 0;  // 0 when the entry does not parse
    int idc = -1;
};

// The decimal text of a binary record's header field, by the offset of its
// raw bytes in the file.
struct HeaderText {
    size_t offset = 0;
    std::string text;
};

// The most records a transaction is read with (CNT lists at most a hundred
// IDCs per record type); the bytes after them are not read, and a warning of
// the transaction says so.
inline constexpr size_t kMaxRecords = 10000;

struct Transaction {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> owned;  // read_transaction_file's copy
    int status = NIST_OK;                               // NIST_NOT_A_TRANSACTION when nothing could be read
    std::string version;                                // 1.002 VER
    std::string transaction_type;                       // 1.004 TOT
    // The records after the Type-1 record, as CNT lists them: the first
    // kMaxRecords entries, of cnt_listed.
    std::vector<CntEntry> cnt;
    size_t cnt_listed = 0;
    std::vector<Record> records;
    std::vector<std::string> warnings;
    // True when records past kMaxRecords were left unread.
    bool records_left_unread = false;
    std::string summary;
    std::vector<HeaderText> header_texts;  // in file order
};

// True when the bytes start with a Type-1 record's LEN field.
bool looks_like_transaction(std::span<const uint8_t> bytes);

// Walks the records. status is NIST_NOT_A_TRANSACTION (with no records) when
// the bytes do not start with a Type-1 record; otherwise NIST_OK, damaged
// records carrying their own status.
Transaction read_transaction(std::span<const uint8_t> bytes);
// Reads the whole file first: NIST_OK, NIST_FILE_UNREADABLE or
// NIST_NOT_A_TRANSACTION.
int read_transaction_file(const std::string &path, Transaction &out);

// A field's value: the text as written (Text), the decimal text (Header), or
// the image bytes (Data).
std::string_view field_value(const Transaction &t, const Field &f);
// Subfields (split at RS) and their items (split at US).
std::vector<std::vector<std::string_view>> split_value(std::string_view value);

inline constexpr char kSubfieldSeparator = 0x1E;  // RS
inline constexpr char kItemSeparator = 0x1F;      // US

// The parts of a value split at one separator, one at a time and without
// copies (a value of n separators has n + 1 parts, empty ones included):
//   Parts subfields(value, kSubfieldSeparator);
//   for (std::string_view sub; subfields.next(sub);) ...
class Parts {
public:
    Parts(std::string_view value, char separator) : rest_(value), separator_(separator) {}
    bool next(std::string_view &part)
    {
        if (done_)
            return false;
        const size_t at = rest_.find(separator_);
        if (at == std::string_view::npos) {
            part = rest_;
            done_ = true;
        } else {
            part = rest_.substr(0, at);
            rest_.remove_prefix(at + 1);
        }
        return true;
    }

private:
    std::string_view rest_;
    char separator_;
    bool done_ = false;
};
// The first field of that number, or null.
const Field *find_field(const Record &r, int number);
// The image (or user-defined) bytes of a record; empty when it has none.
std::span<const uint8_t> record_data(const Transaction &t, const Record &r);

// Decoded pixels: a planar RGB raster (three equal planes for gray images).
struct Picture {
    int width = 0;
    int height = 0;
    bool gray = true;
    std::vector<uint8_t> planes;
    int scale = 1;  // a WSQ picture read reduced: the divisor of its sides
};

// NIST_OK; NIST_NEEDS_PLATFORM_DECODER for JPEG and PNG (out left empty);
// or a negative status (see nist_decode_image). With `cover` > 0 a WSQ
// record is read at the smallest reduced size that still covers cover x
// cover pixels (wsq::decode_mem_covering: a thumbnail decodes only the
// subbands it needs); other codings are read whole.
int decode_record(const Transaction &t, size_t index, Picture &out, int cover = 0);

// Words for the listing.
const char *compression_name(Compression c);  // "WSQ", "JPEG", "none", ...
const char *position_name(int position);      // "right index finger", "" when unknown
const char *impression_name(int impression);  // "live-scan rolled", "" when unknown
// The standard's mnemonic of a field ("LEN", "CNT", "HLL", "CGA", "FGP",
// "DATA", ...), "" for fields without one here (user-defined or
// profile-specific, such as most of Type-2).
const char *field_name(int type, int number);
// The file name stem for an extracted record: STEM_NN_typeT_idcI, with
// "_posP" when the record names a finger or palm position (NN is the record's
// index in the file, two digits at least).
std::string record_file_stem(const std::string &file_stem, const Record &r, size_t index);

}  // namespace imagelib::nist
