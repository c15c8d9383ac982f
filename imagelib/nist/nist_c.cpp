// The C interface of the transaction reader (nist.h) over the C++ one.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diag.h"
#include "nist/nist.h"
#include "nist/transaction.h"

using namespace imagelib::nist;

// Gives C callers an opaque handle over the C++ Transaction. The two read functions parse the
// input, and adopt moves the result into a heap handle that the caller gives back through
// nist_free. The getters take the handle const and check their indexes through record_at, field_at
// and text_value, so a bad index ends in an error code, a zero or a null pointer. Strings and
// bytes they return are borrowed and must not be used after nist_free. Decoded pixels differ: they
// are copied into a separate malloc block that belongs to the caller.
struct nist_transaction {
    Transaction t;
};

namespace {

// Null for a null handle or an index out of range, so callers need a single test. With three
// records, index 2 gives the last one, while 3 and -1 give null.
const Record *record_at(const nist_transaction *t, int record)
{
    if (!t || record < 0 || static_cast<size_t>(record) >= t->t.records.size())
        return nullptr;
    return &t->t.records[static_cast<size_t>(record)];
}

// Builds on record_at, so a null result covers a bad handle, a bad record and a bad field position
// alike. k is the position in the record's field list, not the field number.
const Field *field_at(const nist_transaction *t, int record, int k)
{
    const Record *r = record_at(t, record);
    if (!r || k < 0 || static_cast<size_t>(k) >= r->fields.size())
        return nullptr;
    return &r->fields[static_cast<size_t>(k)];
}

// The value of a text field; false for DATA and bad arguments.
bool text_value(const nist_transaction *t, int record, int k, std::string_view &value)
{
    const Field *f = field_at(t, record, k);
    if (!f || f->kind == Field::Kind::Data)
        return false;
    // Header fields get here too: the numbers of a binary record's header are kept as text, so the
    // subfield and item functions work on them as on tagged fields.
    value = field_value(t->t, *f);
    return true;
}

// Part `index` of a value split at `separator`; false past the last.
bool part_at(std::string_view value, char separator, int index, std::string_view &part)
{
    // A negative index would never equal i, and the loop would walk the whole value for nothing.
    if (index < 0)
        return false;
    Parts parts(value, separator);
    for (int i = 0; parts.next(part); ++i)
        if (i == index)
            return true;
    return false;
}

// The number of parts, at most INT_MAX.
int part_count(std::string_view value, char separator)
{
    // Parts are one more than separators, so an empty value counts as one empty part and "a",
    // separator, "b" as two.
    size_t n = 1;
    for (char c : value)
        n += c == separator;
    return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

// Moves a finished read into a new handle. On failure *out stays as the caller set it, which is
// null in both read functions. Only the status of the whole transaction is tested here: a record
// with an error of its own still gives a handle, and its status is read through nist_get_record.
int adopt(Transaction &&read, nist_transaction **out)
{
    if (read.status != NIST_OK)
        return read.status;
    auto *t = new (std::nothrow) nist_transaction;
    if (!t)
        return NIST_NO_MEMORY;
    t->t = std::move(read);
    *out = t;
    return NIST_OK;
}

}  // namespace

extern "C" {

const char *nist_status_text(int status)
{
    switch (status) {
    case NIST_OK: return "no error";
    case NIST_NEEDS_PLATFORM_DECODER: return "needs the platform's decoder";
    case NIST_INVALID_ARGUMENT: return "invalid argument";
    case NIST_NO_MEMORY: return "not enough memory";
    case NIST_FILE_UNREADABLE: return "the file cannot be read";
    case NIST_NOT_A_TRANSACTION: return "not an ANSI/NIST-ITL transaction";
    case NIST_BAD_LENGTH: return "the record's length is wrong";
    case NIST_TRUNCATED: return "the record runs past the end of the file";
    case NIST_BAD_FIELD: return "a field does not parse";
    case NIST_UNKNOWN_TYPE: return "the record's type is unknown";
    case NIST_BAD_IMAGE_FIELDS: return "the image's description is incomplete";
    case NIST_SIZE_MISMATCH: return "the image's size disagrees with its data";
    case NIST_NOT_AN_IMAGE: return "the record carries no image";
    case NIST_UNSUPPORTED: return "the image's coding is not supported";
    case NIST_TOO_LARGE: return "the image exceeds the image size limit";
    case NIST_DECODE_FAILED: return "the image cannot be decoded";
    default: return "unknown status";
    }
}

int nist_read_memory(const unsigned char *bytes, long long length, nist_transaction **out)
{
    // A null pointer is accepted together with length 0; such input then fails as not being a
    // transaction instead of as a bad argument.
    if (!out || length < 0 || (!bytes && length > 0)) {
        imagelib::diag("ERROR : nist_read_memory : invalid arguments\n");
        return NIST_INVALID_ARGUMENT;
    }
    *out = nullptr;
    try {
        // The Transaction refers to the bytes it was read from, so it needs a copy that outlives
        // the caller's buffer. The vector sits on the heap behind a shared_ptr; moving that
        // pointer into read.owned leaves the bytes where they are, and the views made by
        // read_transaction stay valid.
        auto copy = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
        Transaction read = read_transaction(*copy);
        read.owned = std::move(copy);
        return adopt(std::move(read), out);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : nist_read_memory : no memory\n");
        return NIST_NO_MEMORY;
    }
}

int nist_read_file(const char *path, nist_transaction **out)
{
    if (!out || !path) {
        imagelib::diag("ERROR : nist_read_file : invalid arguments\n");
        return NIST_INVALID_ARGUMENT;
    }
    *out = nullptr;
    try {
        Transaction read;
        // The file reader stores its own buffer in read.owned, so unlike nist_read_memory nothing
        // has to be attached here.
        if (int s = read_transaction_file(path, read); s != NIST_OK)
            return s;
        return adopt(std::move(read), out);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : nist_read_file : no memory\n");
        return NIST_NO_MEMORY;
    }
}

void nist_free(nist_transaction *t) { delete t; }

int nist_looks_like_transaction(const unsigned char *bytes, long long length)
{
    // The sign is tested before the cast, since a negative length would turn into a huge size_t.
    if (!bytes || length <= 0)
        return 0;
    return looks_like_transaction({bytes, static_cast<size_t>(length)}) ? 1 : 0;
}

int nist_record_count(const nist_transaction *t) { return t ? static_cast<int>(t->t.records.size()) : 0; }

const char *nist_summary(const nist_transaction *t) { return t ? t->t.summary.c_str() : ""; }

int nist_warning_count(const nist_transaction *t, int record)
{
    // Record -1 stands for the transaction as a whole; its warnings are kept apart from those of
    // the records. nist_warning follows the same convention.
    if (t && record == -1)
        return static_cast<int>(t->t.warnings.size());
    const Record *r = record_at(t, record);
    return r ? static_cast<int>(r->warnings.size()) : 0;
}

const char *nist_warning(const nist_transaction *t, int record, int k)
{
    const std::vector<std::string> *list = nullptr;
    if (t && record == -1)
        list = &t->t.warnings;
    else if (const Record *r = record_at(t, record))
        list = &r->warnings;
    // The list is still null when the record index was bad, so this one test covers a wrong record
    // and a wrong warning position.
    if (!list || k < 0 || static_cast<size_t>(k) >= list->size())
        return nullptr;
    return (*list)[static_cast<size_t>(k)].c_str();
}

int nist_get_record(const nist_transaction *t, int record, nist_record_info *info)
{
    const Record *r = record_at(t, record);
    if (!r || !info)
        return NIST_INVALID_ARGUMENT;
    const ImageInfo &im = r->image;
    info->type = r->type;
    info->idc = r->idc;
    info->offset = static_cast<long long>(r->offset);
    info->length = static_cast<long long>(r->length);
    info->status = r->status;
    info->error = r->error.c_str();
    info->field_count = static_cast<int>(r->fields.size());
    info->warning_count = static_cast<int>(r->warnings.size());
    info->description = r->description.c_str();
    info->is_image = r->has_image ? 1 : 0;
    // A record without an image reports Unknown, whatever its ImageInfo holds. The other image
    // values are copied as they stand, so callers should look at is_image first.
    info->compression = static_cast<int>(r->has_image ? im.compression : Compression::Unknown);
    info->compression_text = im.compression_text.c_str();
    info->width = im.width;
    info->height = im.height;
    info->bits_per_pixel = im.bits_per_pixel;
    info->ppi_x = im.ppi_x;
    info->ppi_y = im.ppi_y;
    info->impression = im.impression;
    info->position = im.position;
    info->image_type = im.image_type.c_str();
    info->data_offset = static_cast<long long>(im.data_offset);
    info->data_length = static_cast<long long>(im.data_length);
    return NIST_OK;
}

int nist_get_field(const nist_transaction *t, int record, int k, int *number, const unsigned char **value,
                   long long *length, int *binary)
{
    const Field *f = field_at(t, record, k);
    if (!f || !number || !value || !length || !binary)
        return NIST_INVALID_ARGUMENT;
    // For DATA this is a view of the raw bytes, for a binary header field a view of its decoded
    // text. Neither has to end in a zero byte, hence the separate length.
    const std::string_view v = field_value(t->t, *f);
    *number = f->number;
    *value = reinterpret_cast<const unsigned char *>(v.data());
    *length = static_cast<long long>(v.size());
    *binary = f->kind == Field::Kind::Data ? 1 : 0;
    return NIST_OK;
}

int nist_subfield_count(const nist_transaction *t, int record, int k)
{
    std::string_view value;
    return text_value(t, record, k, value) ? part_count(value, kSubfieldSeparator) : 0;
}

int nist_item_count(const nist_transaction *t, int record, int k, int subfield)
{
    std::string_view value, sub;
    // The checks run left to right: the value must be text before it is split. A missing subfield
    // gives 0 items, an empty one that exists gives 1.
    if (!text_value(t, record, k, value) || !part_at(value, kSubfieldSeparator, subfield, sub))
        return 0;
    return part_count(sub, kItemSeparator);
}

int nist_get_item(const nist_transaction *t, int record, int k, int subfield, int item, const unsigned char **value,
                  long long *length)
{
    std::string_view text, sub, v;
    // Each step fills the view the next one splits: field text, then subfield, then item. Nothing
    // is written to the outputs unless all three succeed.
    if (!value || !length || !text_value(t, record, k, text) || !part_at(text, kSubfieldSeparator, subfield, sub) ||
        !part_at(sub, kItemSeparator, item, v))
        return NIST_INVALID_ARGUMENT;
    *value = reinterpret_cast<const unsigned char *>(v.data());
    *length = static_cast<long long>(v.size());
    return NIST_OK;
}

int nist_get_stream(const nist_transaction *t, int record, const unsigned char **bytes, long long *length,
                    const char **extension, const char **companion_text)
{
    const Record *r = record_at(t, record);
    if (!r || !bytes || !length || !extension || !companion_text)
        return NIST_INVALID_ARGUMENT;
    // The test is for a DATA field, not for an image, so a Type-7 record's user-defined bytes can
    // be fetched here as well.
    if (!r->has_data)
        return NIST_NOT_AN_IMAGE;
    const auto data = record_data(t->t, *r);
    *bytes = data.data();
    *length = static_cast<long long>(data.size());
    *extension = r->kept.extension;
    *companion_text = r->kept.companion_text.c_str();
    return NIST_OK;
}

int nist_decode_image(const nist_transaction *t, int record, int *width, int *height, unsigned char **planes)
{
    // With bad arguments the outputs are left untouched; once past this test they are cleared, so
    // a failed decode leaves 0, 0 and null.
    if (!width || !height || !planes || !record_at(t, record))
        return NIST_INVALID_ARGUMENT;
    *width = 0;
    *height = 0;
    *planes = nullptr;
    Picture picture;
    const int status = decode_record(t->t, static_cast<size_t>(record), picture);
    if (status != NIST_OK)
        return status;
    // The pixels are copied out of the C++ vector because it is destroyed on return. The malloc
    // block passes to the caller, who has to release it.
    auto *out = static_cast<unsigned char *>(std::malloc(picture.planes.size()));
    if (!out) {
        imagelib::diag("ERROR : nist_decode_image : no memory\n");
        return NIST_NO_MEMORY;
    }
    std::memcpy(out, picture.planes.data(), picture.planes.size());
    *width = picture.width;
    *height = picture.height;
    *planes = out;
    return NIST_OK;
}

}  // extern "C"
