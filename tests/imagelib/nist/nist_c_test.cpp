// The C interface: reading from memory and from files, records, fields and
// items, streams to keep, decoding, statuses and bad arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "nist/nist.h"
#include "support/testing.h"

namespace lumora::testing {
namespace {

// Exercises the C interface as a caller would: a read call fills a transaction pointer, later
// calls address records, fields, subfields and items by zero-based index, and nist_free ends it.
// Values and streams come back as pointer plus length, not as terminated strings, so they are
// turned into std::string with that length before comparing. The expected numbers belong to the
// fixture files and change with them. Several calls meant to fail run with stderr captured to keep
// their messages out of the test output.
std::string text(const unsigned char *v, long long n)
{
    return std::string(reinterpret_cast<const char *>(v), size_t(n));
}

// Frees the transaction on every way out of a test, including the early return of a failed ASSERT.
// The pointer starts null, so a read that never filled it ends in nist_free(nullptr), which the
// last test covers.
struct Handle {
    nist_transaction *t = nullptr;
    ~Handle() { nist_free(t); }
};

TEST(NistC, ReadsRecordsFieldsAndItems)
{
    Handle h;
    ASSERT_EQ(nist_read_file(data_path("nist/tenprint.eft").c_str(), &h.t), NIST_OK);
    EXPECT_EQ(nist_record_count(h.t), 17);
    EXPECT_STREQ(nist_summary(h.t),
                 "ANSI/NIST-ITL transaction, version 0502, type CAR: 17 records (1 Type-1, 1 Type-2, 15 Type-4), "
                 "15 images");
    // Index -1 asks for the warnings of the transaction itself; 0 and up ask for those of one
    // record.
    EXPECT_EQ(nist_warning_count(h.t, -1), 0);

    nist_record_info info;
    // The index counts the Type-1 and Type-2 records too, so 4 is the third Type-4 record.
    ASSERT_EQ(nist_get_record(h.t, 4, &info), NIST_OK);
    EXPECT_EQ(info.type, 4);
    EXPECT_EQ(info.idc, 3);
    EXPECT_EQ(info.status, NIST_OK);
    EXPECT_STREQ(info.error, "");
    EXPECT_EQ(info.is_image, 1);
    EXPECT_EQ(info.compression, NIST_COMPRESSION_WSQ);
    EXPECT_STREQ(info.compression_text, "1");
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 64);
    EXPECT_EQ(info.ppi_x, 500);
    EXPECT_EQ(info.position, 3);
    EXPECT_EQ(info.impression, 1);
    EXPECT_EQ(info.field_count, 9);
    // The fixed binary fields before the image take 4 (length) + 1 (IDC) + 1 (impression) + 6
    // (positions) + 1 (resolution) + 2 + 2 (width, height) + 1 (compression) = 18 bytes. DATA is
    // the rest of the record.
    EXPECT_EQ(info.data_offset, info.offset + 18);
    EXPECT_EQ(info.data_length, info.length - 18);
    EXPECT_STREQ(info.description, "Type-4 IDC 3: right middle finger, 64 x 64, 500 ppi, WSQ");

    // Type-2 field 2.084: two subfields of two items.
    int number = 0, binary = -1;
    const unsigned char *value = nullptr;
    long long length = 0;
    ASSERT_EQ(nist_get_field(h.t, 1, 10, &number, &value, &length, &binary), NIST_OK);
    // The 10 passed above is the field's place in the record; 84 is the number from its tag.
    EXPECT_EQ(number, 84);
    EXPECT_EQ(binary, 0);
    // 0x1F parts items and 0x1E parts subfields. The literal is split because "\x1e9" would be
    // read as one longer hex escape.
    EXPECT_EQ(text(value, length), "8\x1fXX\x1e"
                                   "9\x1fUP");
    EXPECT_EQ(nist_subfield_count(h.t, 1, 10), 2);
    EXPECT_EQ(nist_item_count(h.t, 1, 10, 1), 2);
    ASSERT_EQ(nist_get_item(h.t, 1, 10, 1, 1, &value, &length), NIST_OK);
    EXPECT_EQ(text(value, length), "UP");

    // The DATA of a binary record is the stream kept as it is.
    ASSERT_EQ(nist_get_field(h.t, 4, 8, &number, &value, &length, &binary), NIST_OK);
    EXPECT_EQ(number, 9);
    EXPECT_EQ(binary, 1);
    // Binary data is not divided at separators: a compressed stream can hold the byte 0x1E by
    // chance.
    EXPECT_EQ(nist_subfield_count(h.t, 4, 8), 0);
    const unsigned char *stream = nullptr;
    long long stream_length = 0;
    const char *extension = nullptr, *companion = nullptr;
    ASSERT_EQ(nist_get_stream(h.t, 4, &stream, &stream_length, &extension, &companion), NIST_OK);
    // Compares addresses, not contents: both calls point at the same bytes, with no copy made for
    // either.
    EXPECT_EQ(stream, value);
    EXPECT_EQ(stream_length, length);
    EXPECT_STREQ(extension, ".wsq");
    EXPECT_STREQ(companion, "");
    EXPECT_EQ(nist_get_stream(h.t, 1, &stream, &stream_length, &extension, &companion), NIST_NOT_AN_IMAGE);

    int w = 0, ht = 0;
    unsigned char *planes = nullptr;
    ASSERT_EQ(nist_decode_image(h.t, 4, &w, &ht, &planes), NIST_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(ht, 64);
    // The planes lie one after another, 64 * 64 = 4096 bytes each, so the second starts at planes
    // + 4096.
    EXPECT_EQ(std::memcmp(planes, planes + 64 * 64, 64 * 64), 0);  // gray: equal planes
    // Decoded planes belong to the caller and are released with std::free, unlike value and
    // stream, which stay with the transaction.
    std::free(planes);
}

// Wipes and drops the source buffer before the handle is used, so decoding succeeds only if the
// read kept its own bytes.
TEST(NistC, MemoryCopyOutlivesTheCallersBuffer)
{
    auto bytes = read_file(data_path("nist/faces.eft"));
    Handle h;
    ASSERT_EQ(nist_read_memory(bytes.data(), static_cast<long long>(bytes.size()), &h.t), NIST_OK);
    // Zeroing has to come before clear(), while the elements still exist.
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();

    int w = 0, ht = 0;
    unsigned char *planes = nullptr;
    ASSERT_EQ(nist_decode_image(h.t, 4, &w, &ht, &planes), NIST_OK);  // uncompressed RGB face
    EXPECT_EQ(w, 48);
    std::free(planes);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nist_decode_image(h.t, 2, &w, &ht, &planes), NIST_NEEDS_PLATFORM_DECODER);  // JPEG
    ::testing::internal::GetCapturedStderr();
    // Until this call planes held the freed address and w held 48, so these checks show that a
    // failed decode resets its outputs.
    EXPECT_EQ(planes, nullptr);
    EXPECT_EQ(w, 0);
    const unsigned char *stream = nullptr;
    long long n = 0;
    const char *extension = nullptr, *companion = nullptr;
    ASSERT_EQ(nist_get_stream(h.t, 2, &stream, &n, &extension, &companion), NIST_OK);
    EXPECT_STREQ(extension, ".jpg");
    // FF D8 opens a JPEG stream: what the library does not decode is still handed out whole.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
    EXPECT_STREQ(nist_status_text(NIST_NEEDS_PLATFORM_DECODER), "needs the platform's decoder");
}

TEST(NistC, DamagedRecordsAndWarnings)
{
    Handle h;
    ::testing::internal::CaptureStderr();
    // A CNT that disagrees with the records gives warnings, while the read still returns NIST_OK.
    ASSERT_EQ(nist_read_file(data_path("nist/damaged_cnt.eft").c_str(), &h.t), NIST_OK);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(nist_warning_count(h.t, -1), 1);
    EXPECT_STREQ(nist_warning(h.t, -1, 0), "CNT lists 5 records after the Type-1 record, the file holds 4");
    ASSERT_EQ(nist_warning_count(h.t, 3), 1);
    EXPECT_STREQ(nist_warning(h.t, 3, 0), "CNT lists Type-4 IDC 7 here");
    EXPECT_EQ(nist_warning(h.t, 3, 1), nullptr);

    Handle d;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(nist_read_file(data_path("nist/damaged_size.eft").c_str(), &d.t), NIST_OK);
    nist_record_info info;
    ASSERT_EQ(nist_get_record(d.t, 3, &info), NIST_OK);
    EXPECT_EQ(info.status, NIST_SIZE_MISMATCH);
    // 25 x 24 = 600, while 576 is only 24 x 24. The fault stays with this record, and the file
    // still reads.
    EXPECT_STREQ(info.error, "25 x 24 pixels of 8 bits take 600 bytes, DATA holds 576");
    int w = 1, ht = 1;
    // Any non-null address will do here; it is never dereferenced. With w and ht at 1, it lets the
    // checks below prove that the call cleared all three.
    unsigned char *planes = reinterpret_cast<unsigned char *>(&w);
    EXPECT_EQ(nist_decode_image(d.t, 3, &w, &ht, &planes), NIST_SIZE_MISMATCH);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(planes, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(ht, 0);
}

TEST(NistC, RefusesBadArgumentsAndOtherFiles)
{
    // A made-up non-null value, so the null check below proves that failed reads clear it. It is
    // kept out of Handle, whose destructor would pass it to nist_free.
    nist_transaction *t = reinterpret_cast<nist_transaction *>(1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nist_read_memory(nullptr, 5, &t), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_read_memory(reinterpret_cast<const unsigned char *>("x"), -1, &t), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_read_file(nullptr, &t), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_read_file("/nonexistent/card.eft", &t), NIST_FILE_UNREADABLE);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(nist_read_file(data_path("nist/face.ref.ppm").c_str(), &t), NIST_NOT_A_TRANSACTION);
    EXPECT_EQ(t, nullptr);
    ::testing::internal::GetCapturedStderr();
    // The length leaves out the literal's closing NUL: 8 characters and the separator make 9.
    EXPECT_EQ(nist_looks_like_transaction(reinterpret_cast<const unsigned char *>("1.001:57\x1d"), 9), 1);
    EXPECT_EQ(nist_looks_like_transaction(reinterpret_cast<const unsigned char *>("P6\n"), 3), 0);
    EXPECT_EQ(nist_looks_like_transaction(nullptr, 0), 0);

    Handle h;
    ASSERT_EQ(nist_read_file(data_path("nist/signatures.eft").c_str(), &h.t), NIST_OK);
    nist_record_info info;
    int number = 0, binary = 0, w = 0, ht = 0;
    const unsigned char *value = nullptr;
    long long length = 0;
    unsigned char *planes = nullptr;
    // The records are numbered 0 to 4, so 5 is the first index past the end.
    EXPECT_EQ(nist_get_record(h.t, 5, &info), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_get_record(h.t, -1, &info), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_get_record(nullptr, 0, &info), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_get_field(h.t, 0, 99, &number, &value, &length, &binary), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_get_item(h.t, 0, 2, 5, 0, &value, &length), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_decode_image(h.t, 9, &w, &ht, &planes), NIST_INVALID_ARGUMENT);
    EXPECT_EQ(nist_record_count(nullptr), 0);
    EXPECT_EQ(nist_warning(h.t, 7, 0), nullptr);
    EXPECT_STREQ(nist_status_text(12345), "unknown status");
    ::testing::internal::CaptureStderr();
    // Record 1 exists but has no image, which is a different status from the index 9 refused
    // above.
    EXPECT_EQ(nist_decode_image(h.t, 1, &w, &ht, &planes), NIST_NOT_AN_IMAGE);
    ::testing::internal::GetCapturedStderr();
    nist_free(nullptr);
}

}  // namespace
}  // namespace lumora::testing
