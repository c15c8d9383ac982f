// The WSQ stream layer: bounded fields, markers, and the segment readers and
// writers, pinned byte for byte and message for message.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "wsq/filters.h"
#include "wsq/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Runs a writer into a buffer of `alloc` bytes; gives its status, bytes and
// diagnostics.
struct Written {
    // Zero when the writer succeeded; the failing cases here expect a negative code that tells
    // which function refused.
    int status;
    Bytes bytes;
    std::string err;
};

Written write_with(int alloc, const std::function<int(wsq::Writer &)> &fn)
{
    // The extra byte past `alloc` is a guard: the writer is told only about `alloc` bytes, so a
    // changed 0xEE means it went over the limit. It also keeps the vector non-empty when `alloc`
    // is 0.
    Bytes buf(static_cast<size_t>(alloc) + 1, 0xEE);
    wsq::Writer w(buf.data(), alloc);
    // The capture wraps only the call of `fn`, so `err` holds just what the writer printed.
    // GoogleTest allows one stderr capture at a time, so `fn` must not itself call write_with or
    // read_with.
    CaptureStderr();
    const int s = fn(w);
    std::string err = GetCapturedStderr();
    // This check runs for each writer in the document, including those that are meant to fail. It
    // must come before the resize below, which cuts the guard byte off.
    EXPECT_EQ(buf[static_cast<size_t>(alloc)], 0xEE) << "write past alloc";
    // Trims to what the writer counts as written. A failed writer is trimmed the same way, so
    // tests can inspect the part it had completed.
    buf.resize(static_cast<size_t>(w.len));
    return {s, buf, err};
}

// Runs a reader over `bytes`; gives its status, diagnostics and how many
// bytes it consumed.
struct Read {
    int status;
    std::string err;
    // Measured from the cursor after the call, on success and on failure alike, so a test can tell
    // whether a refused read moved on.
    size_t consumed;
};

Read read_with(const Bytes &bytes, const std::function<int(wsq::Reader &)> &fn)
{
    // The reader works directly on the storage of `bytes`, which has to outlive `fn`. It starts at
    // the first byte, so the pointer difference taken at the end is the number of bytes consumed.
    wsq::Reader r(bytes.data(), bytes.size());
    CaptureStderr();
    const int s = fn(r);
    return {s, GetCapturedStderr(), static_cast<size_t>(r.cur - bytes.data())};
}

// Joins the parts in order. Taking Bytes elements lets callers mix literal byte lists with the
// results of helpers such as dht_table in one expected sequence.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------------------
// Plain fields.

TEST(WsqFields, BigEndianRoundTrip)
{
    // The fields take 1 + 2 + 4 + 4 = 11 bytes, exactly `alloc`, so this also shows that a write
    // ending right at the limit is accepted.
    const auto w = write_with(11, [](wsq::Writer &out) {
        // Each status is checked before the next write, so a failure is returned as it was and not
        // hidden by a later field that succeeds.
        if (int s = wsq::putc_byte(0x7F, out); s < 0)
            return s;
        if (int s = wsq::putc_uint16(0xABCD, out); s < 0)
            return s;
        if (int s = wsq::putc_uint32(0x01020304u, out); s < 0)
            return s;
        const uint8_t raw[] = {9, 8, 7, 6};
        return wsq::putc_bytes(raw, 4, out);
    });
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.bytes, (Bytes{0x7F, 0xAB, 0xCD, 1, 2, 3, 4, 9, 8, 7, 6}));

    // One reader is used for the four fields in a row, because the test depends on each call
    // leaving the cursor at the start of the next field.
    wsq::Reader r(w.bytes.data(), w.bytes.size());
    uint8_t b = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint8_t raw[4] = {};
    ASSERT_EQ(wsq::getc_byte(b, r), 0);
    ASSERT_EQ(wsq::getc_uint16(u16, r), 0);
    ASSERT_EQ(wsq::getc_uint32(u32, r), 0);
    ASSERT_EQ(wsq::getc_bytes(raw, 4, r), 0);
    EXPECT_EQ(b, 0x7F);
    EXPECT_EQ(u16, 0xABCD);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(raw[0], 9);
    EXPECT_EQ(raw[3], 6);
    // 1 + 2 + 4 + 4 bytes have been read out of 11, so a field that took too many or too few would
    // show up here.
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(WsqFields, ReadsPastTheEndFailAndConsumeNothing)
{
    struct Row {
        const char *name;
        Bytes input;
        std::function<int(wsq::Reader &)> fn;
        // -39 comes from the single-byte reader and -40 from getc_bytes. The 16-bit and 32-bit
        // rows expect the getc_bytes code and text, so the wider fields pass on its failure
        // unchanged.
        int status;
        const char *err;
    };
    const char *kByte = "ERROR : getc_byte : premature End Of Buffer\n";
    const char *kBytes = "ERROR : getc_bytes : premature End Of Buffer\n";
    const std::vector<Row> rows = {
        {"byte of nothing",
         {},
         [](wsq::Reader &r) {
             uint8_t v;
             return wsq::getc_byte(v, r);
         },
         -39,
         kByte},
        {"3 of 2 bytes",
         {1, 2},
         [](wsq::Reader &r) {
             uint8_t v[3];
             return wsq::getc_bytes(v, 3, r);
         },
         -40,
         kBytes},
        {"uint16 of 1 byte",
         {0xFF},
         [](wsq::Reader &r) {
             uint16_t v;
             return wsq::getc_uint16(v, r);
         },
         -40,
         kBytes},
        {"uint32 of 3 bytes",
         {1, 2, 3},
         [](wsq::Reader &r) {
             uint32_t v;
             return wsq::getc_uint32(v, r);
         },
         -40,
         kBytes},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Read got = read_with(row.input, row.fn);
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.err, row.err);
        // A short read is refused as a whole: asking for 3 bytes of 2 leaves the cursor at 0, not
        // at 2.
        EXPECT_EQ(got.consumed, 0u);
    }
}

TEST(WsqFields, WritesPastAllocFailWithTheirLine)
{
    // putc_byte reports the current length, putc_bytes the length it would need.
    auto w = write_with(2, [](wsq::Writer &out) {
        // Fills both bytes of the buffer. The following putc_byte then finds length 2 with `alloc`
        // 2, and its message gives request = 2, the length before the write.
        wsq::putc_uint16(0xFFA0, out);
        return wsq::putc_byte(1, out);
    });
    EXPECT_EQ(w.status, -32);
    EXPECT_EQ(w.err, "ERROR : putc_byte : buffer overlow : alloc = 2, request = 2\n");

    // The EOI marker of an encoder whose buffer is one byte short.
    w = write_with(5, [](wsq::Writer &out) {
        // Four bytes leave one free, and the two-byte marker would need 4 + 2 = 6 of 5. That sum
        // is the request printed by putc_bytes.
        const uint8_t body[4] = {1, 2, 3, 4};
        wsq::putc_bytes(body, 4, out);
        return wsq::putc_uint16(wsq::EOI_WSQ, out);
    });
    EXPECT_EQ(w.status, -33);
    EXPECT_EQ(w.err, "ERROR : putc_bytes : buffer overlow : alloc = 5, request = 6\n");
    // The free fifth byte stays unused: a field that doesn't fit is not written in part.
    EXPECT_EQ(w.bytes.size(), 4u);
}

// ---------------------------------------------------------------------------
// Markers.

struct MarkerRow {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and made of
    // letters, digits and underscores.
    const char *name;
    // Selects which markers are acceptable at this point of the stream. It is a plain int, so the
    // rows can also pass a value outside the named kinds.
    int kind;
    Bytes input;
    int status;
    // The whole diagnostic, newline included. An empty string demands silence.
    std::string err;
};

// An empty fixture; it exists to hand the rows to the test body, so a new marker case needs only a
// new row.
class WsqMarker : public ::testing::TestWithParam<MarkerRow> {};

TEST_P(WsqMarker, AcceptsOnlyItsKind)
{
    const MarkerRow &row = GetParam();
    uint16_t marker = 0;
    // The marker is returned through the reference, while the return value carries the status.
    const Read got = read_with(row.input, [&](wsq::Reader &r) { return wsq::getc_marker_wsq(marker, row.kind, r); });
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.err, row.err);
    if (row.status == 0) {
        // Compared on success only, since these tests set no rule for the output value after a
        // refusal. The high byte comes first: {0xFF, 0xA0} must give 0xFFA0.
        EXPECT_EQ(marker, (row.input[0] << 8) | row.input[1]);
    }
    // The two bytes read stay read, success or not.
    EXPECT_EQ(got.consumed, row.input.size() >= 2 ? 2u : 0u);
}

// For the kind any, the rows pin both edges of the range: 0xFF9F and 0xFFA9 give -92, while a
// first byte other than 0xFF gives -91 beforehand. An unknown kind gives -93 whatever the bytes.
// Its message pads with blanks, so 0x00A0 prints as two spaces and A0, whereas the -91 message
// prints 00A0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WsqMarker,
    ::testing::Values(
        MarkerRow{"soi", wsq::kMarkerStart, {0xFF, 0xA0}, 0, ""},
        MarkerRow{
            "start_eoi", wsq::kMarkerStart, {0xFF, 0xA1}, -88, "ERROR : getc_marker_wsq : No SOI marker. {FFA1}\n"},
        MarkerRow{"start_text",
                  wsq::kMarkerStart,
                  {0x12, 0x34, 0x56},
                  -88,
                  "ERROR : getc_marker_wsq : No SOI marker. {1234}\n"},
        MarkerRow{"frame_sof", wsq::kMarkerTablesOrFrame, {0xFF, 0xA2}, 0, ""},
        MarkerRow{"frame_dtt", wsq::kMarkerTablesOrFrame, {0xFF, 0xA4}, 0, ""},
        MarkerRow{"frame_dqt", wsq::kMarkerTablesOrFrame, {0xFF, 0xA5}, 0, ""},
        MarkerRow{"frame_dht", wsq::kMarkerTablesOrFrame, {0xFF, 0xA6}, 0, ""},
        MarkerRow{"frame_com", wsq::kMarkerTablesOrFrame, {0xFF, 0xA8}, 0, ""},
        MarkerRow{"frame_sob",
                  wsq::kMarkerTablesOrFrame,
                  {0xFF, 0xA3},
                  -89,
                  "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
        MarkerRow{"frame_drt",
                  wsq::kMarkerTablesOrFrame,
                  {0xFF, 0xA7},
                  -89,
                  "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
        MarkerRow{"block_sob", wsq::kMarkerTablesOrBlock, {0xFF, 0xA3}, 0, ""},
        MarkerRow{"block_com", wsq::kMarkerTablesOrBlock, {0xFF, 0xA8}, 0, ""},
        MarkerRow{"block_sof",
                  wsq::kMarkerTablesOrBlock,
                  {0xFF, 0xA2},
                  -90,
                  "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA2}\n"},
        MarkerRow{"block_eoi",
                  wsq::kMarkerTablesOrBlock,
                  {0xFF, 0xA1},
                  -90,
                  "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}\n"},
        MarkerRow{"any_soi", wsq::kMarkerAny, {0xFF, 0xA0}, 0, ""},
        MarkerRow{"any_drt", wsq::kMarkerAny, {0xFF, 0xA7}, 0, ""},
        MarkerRow{"any_com", wsq::kMarkerAny, {0xFF, 0xA8}, 0, ""},
        MarkerRow{
            "any_no_ff", wsq::kMarkerAny, {0x00, 0xA0}, -91, "ERROR : getc_marker_wsq : no marker found {00A0}\n"},
        MarkerRow{
            "any_a9", wsq::kMarkerAny, {0xFF, 0xA9}, -92, "ERROR : getc_marker_wsq : {FFA9} not a valid marker\n"},
        MarkerRow{
            "any_9f", wsq::kMarkerAny, {0xFF, 0x9F}, -92, "ERROR : getc_marker_wsq : {FF9F} not a valid marker\n"},
        MarkerRow{"unknown_kind", 3, {0xFF, 0xA0}, -93, "ERROR : getc_marker_wsq : Invalid marker -> {FFA0}\n"},
        MarkerRow{"unknown_kind_small", 3, {0x00, 0xA0}, -93, "ERROR : getc_marker_wsq : Invalid marker -> {  A0}\n"},
        MarkerRow{"truncated", wsq::kMarkerAny, {0xFF}, -40, "ERROR : getc_bytes : premature End Of Buffer\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WsqTables, DispatchRefusesRestartAndFrameMarkers)
{
    // 0xFFA7 passes the kind any but is no table.
    for (uint16_t marker : {wsq::DRT_WSQ, wsq::SOF_WSQ, wsq::EOI_WSQ}) {
        wsq::DecoderTables tables;
        // Shaped like a real segment, with length 4, two data bytes and a marker behind it, so the
        // refusal must come from the marker value and not from short input.
        const Bytes body = {0x00, 0x04, 0x00, 0x00, 0xFF, 0xA1};
        const Read got = read_with(body, [&](wsq::Reader &r) { return wsq::getc_table_wsq(marker, tables, r); });
        EXPECT_EQ(got.status, -93);
        // This message gives the marker in decimal, for example 65447 for 0xFFA7, unlike the
        // hexadecimal of getc_marker_wsq.
        EXPECT_EQ(got.err, "ERROR: getc_table_wsq : Invalid table defined -> {" + std::to_string(marker) + "}\n");
        // The marker is judged before the body is touched, so the cursor still stands on the
        // length field.
        EXPECT_EQ(got.consumed, 0u);
    }
}

// ---------------------------------------------------------------------------
// Scaled decimals.

TEST(WsqScaledDecimal, ReadingDividesInSinglePrecision)
{
    // With scale 0 there is no division, so the integer comes back as it is.
    EXPECT_EQ(wsq::scaled_decimal_value(0, 0), 0.0f);
    EXPECT_EQ(wsq::scaled_decimal_value(0, 65535), 65535.0f);
    // Two divisions by ten, not one by a hundred: each step rounds to single precision, and the
    // comparison is exact, so the expected value must take the same steps.
    EXPECT_EQ(wsq::scaled_decimal_value(2, 44), 44.0f / 10.0f / 10.0f);
    // 15000 / 10 / 10 / 10 / 10 = 1.5, where each intermediate result is a whole number up to the
    // last step.
    EXPECT_EQ(wsq::scaled_decimal_value(4, 15000), 1.5f);
    // v converted to single precision first, then divided e times.
    float x = static_cast<float>(3774028186u);
    // The cast has already rounded the 32-bit value to the 24 significant bits of a float.
    // Dividing in double, or once by 1e10, could end in a different last bit and fail the exact
    // comparison below.
    for (int i = 0; i < 10; ++i)
        x /= 10.0f;
    EXPECT_EQ(wsq::scaled_decimal_value(10, 3774028186u), x);
    // A large scale underflows to zero rather than looping forever.
    EXPECT_EQ(wsq::scaled_decimal_value(255, 1), 0.0f);
}

// ---------------------------------------------------------------------------
// DTT.

TEST(WsqTransformTable, EncoderFiltersGiveTheNineEntries)
{
    const auto w = write_with(64, [](wsq::Writer &out) {
        return wsq::putc_transform_table(wsq::kH0, wsq::kH0Size, wsq::kH1, wsq::kH1Size, out);
    });
    ASSERT_EQ(w.status, 0) << w.err;
    // 2 marker bytes, 2 length bytes, 2 filter sizes and 9 entries of 6 bytes make 2 + 2 + 2 + 54
    // = 60.
    ASSERT_EQ(w.bytes.size(), 60u);
    // The length counts itself but not the marker, hence 58 for a segment of 60 bytes. The sizes
    // follow as lowpass 9, then highpass 7.
    EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 6), (Bytes{0xFF, 0xA4, 0x00, 58, 9, 7}));

    // An entry stands for value / 10^scale, negated when sign is 1. The first one, scale 9 with
    // 852698573, is about 0.8527.
    struct Entry {
        uint8_t sign, scale;
        uint32_t value;
    };
    // Lowpass taps 4..8, then highpass taps 3..6.
    const Entry expected[9] = {
        {0, 9, 852698573u}, {0, 10, 3774028186u}, {1, 10, 1106243994u}, {1, 11, 2384946381u}, {0, 11, 3782845235u},
        {0, 9, 788485632u}, {1, 10, 4180923187u}, {1, 11, 4068942234u}, {0, 10, 645388851u},
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Entries start after the 6 header bytes and are 6 bytes apart, so entry 5, the first
        // highpass one, begins at offset 36.
        const uint8_t *p = w.bytes.data() + 6 + 6 * i;
        // Assembled by hand, high byte first, so the layout is checked without relying on the
        // reader under test elsewhere. The casts come before the shifts, so a high byte of 128 or
        // more does not overflow a signed int.
        const uint32_t v = (uint32_t(p[2]) << 24) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 8) | uint32_t(p[5]);
        EXPECT_EQ(p[0], expected[i].sign);
        EXPECT_EQ(p[1], expected[i].scale);
        EXPECT_EQ(v, expected[i].value);
    }
}

TEST(WsqTransformTable, ReaderBuildsTheSynthesisFilters)
{
    const auto w = write_with(64, [](wsq::Writer &out) {
        return wsq::putc_transform_table(wsq::kH0, wsq::kH0Size, wsq::kH1, wsq::kH1Size, out);
    });
    ASSERT_EQ(w.status, 0);
    // Segment readers begin at the length field, because the marker has been taken off the stream
    // by getc_marker_wsq before they are called.
    const Bytes body(w.bytes.begin() + 2, w.bytes.end());

    wsq::TransformTable dtt;
    const Read got = read_with(body, [&](wsq::Reader &r) { return wsq::getc_transform_table(dtt, r); });
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.consumed, body.size());
    EXPECT_TRUE(dtt.lo_defined);
    EXPECT_TRUE(dtt.hi_defined);
    // The sizes change places: the 7-tap highpass filter of the encoder yields the lowpass filter
    // here, and the 9-tap lowpass filter yields the highpass one.
    ASSERT_EQ(dtt.losize, 7);
    ASSERT_EQ(dtt.hisize, 9);
    ASSERT_EQ(dtt.lofilt.size(), 7u);
    ASSERT_EQ(dtt.hifilt.size(), 9u);

    const float *h0 = wsq::kH0;
    const float *h1 = wsq::kH1;
    // Apart from the swap, alternate taps change sign: indices 0, 2, 4 and 6 for the lowpass
    // filter, and the odd indices for the highpass filter below. The centre taps h1[3] and h0[4]
    // keep their sign.
    const float lo[7] = {-h1[0], h1[1], -h1[2], h1[3], -h1[2], h1[1], -h1[0]};
    const float hi[9] = {h0[0], -h0[1], h0[2], -h0[3], h0[4], -h0[3], h0[2], -h0[1], h0[0]};
    // A tolerance is used because the taps went through a rounded decimal and repeated
    // single-precision divisions. The symmetry checks further down are exact, since mirrored taps
    // come from the same transmitted entry.
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(dtt.lofilt[i], lo[i], 1e-6) << "lofilt " << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(dtt.hifilt[i], hi[i], 1e-6) << "hifilt " << i;
    // Symmetric halves are exact copies.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dtt.lofilt[i], dtt.lofilt[6 - i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dtt.hifilt[i], dtt.hifilt[8 - i]);
}

// Even filter lengths: the halves mirror with a sign flip for the highpass.
TEST(WsqTransformTable, EvenLengthsAndReplacement)
{
    // Builds the six bytes of one coefficient as they stand in the stream: sign, scale, then the
    // value with its high byte first.
    auto entry = [](uint8_t sign, uint8_t scale, uint32_t v) {
        return Bytes{sign, scale, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    // hisize 4, losize 2: first group c0 = 0.5, c1 = -0.25; second group 0.75.
    const Bytes body = cat({{0x00, 28, 4, 2}, entry(0, 1, 5), entry(1, 2, 25), entry(0, 2, 75)});
    wsq::TransformTable dtt;
    // The reader has to replace the old vector, not just overwrite its beginning: the comparison
    // below demands exactly two taps out of the former 200.
    dtt.lofilt.assign(200, 1.0f);  // left over from an earlier segment
    const Read got = read_with(body, [&](wsq::Reader &r) { return wsq::getc_transform_table(dtt, r); });
    ASSERT_EQ(got.status, 0) << got.err;
    // Entries run outwards from the middle with alternating sign: 5 / 10 = 0.5 stays, and the
    // next, -25 / 100 = -0.25, becomes 0.25. That gives the right half 0.5, 0.25. The left half is
    // its mirror image negated: -0.25, -0.5.
    EXPECT_EQ(dtt.hifilt, (std::vector<float>{-0.25f, -0.5f, 0.5f, 0.25f}));
    // The single entry 75 / 100 = 0.75 appears negated on both sides; the even lowpass filter
    // mirrors without the sign flip.
    EXPECT_EQ(dtt.lofilt, (std::vector<float>{-0.75f, -0.75f}));

    // Cut inside the second group: the status of the field reader.
    const Bytes cut(body.begin(), body.end() - 3);
    const Read short_read = read_with(cut, [&](wsq::Reader &r) { return wsq::getc_transform_table(dtt, r); });
    EXPECT_EQ(short_read.status, -40);
    EXPECT_EQ(short_read.err, "ERROR : getc_bytes : premature End Of Buffer\n");
}

TEST(WsqTransformTable, MagnitudesTooLargeFailTheSegment)
{
    // 4294967296 is 2^32, one more than an unsigned 32-bit value can hold, and a float represents
    // it exactly. The other filter is kept small so that only one of them can cause the failure.
    const float big[3] = {1.0f, 4294967296.0f, 1.0f};
    const float ok[3] = {0.5f, -0.25f, 0.5f};
    auto w = write_with(64, [&](wsq::Writer &out) { return wsq::putc_transform_table(big, 3, ok, 3, out); });
    EXPECT_EQ(w.status, -82);
    EXPECT_EQ(w.err, "ERROR: putc_transform_table : lofilt[1] to high at 4294967296.000000\n");
    // A NaN makes every ordered comparison false, so the range check must be phrased in a way that
    // refuses it too; a bare "greater than the limit" would let it through.
    const float nan_taps[3] = {0.0f, 0.0f, std::nanf("")};
    w = write_with(64, [&](wsq::Writer &out) { return wsq::putc_transform_table(ok, 3, nan_taps, 3, out); });
    EXPECT_EQ(w.status, -83);
    // Only the beginning is compared, because the way a NaN is printed varies between C libraries.
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(w.err.rfind("ERROR: putc_transform_table : hifilt[2] to high at ", 0), 0u) << w.err;
    // A negative tap is checked by its magnitude.
    const float negative[3] = {0.0f, -5e9f, 0.0f};
    // 5e9 is above 2^32 - 1 and exact in single precision, so the printed number is predictable.
    // It appears without its minus sign, being the magnitude that was checked.
    w = write_with(64, [&](wsq::Writer &out) { return wsq::putc_transform_table(ok, 3, negative, 3, out); });
    EXPECT_EQ(w.status, -83);
    EXPECT_EQ(w.err, "ERROR: putc_transform_table : hifilt[1] to high at 5000000000.000000\n");
}

// ---------------------------------------------------------------------------
// DQT.

TEST(WsqQuantTable, LayoutAndReadBack)
{
    // The braces set all 64 entries to zero, so subbands not filled in below count as not coded.
    std::array<float, 64> q{};
    std::array<float, 64> z{};
    // The scale is the largest that keeps the value within 16 bits: 1.5 becomes 15000 at scale 4,
    // since scale 5 would need 150000.
    q[0] = 1.5f;
    z[0] = 1.25f;  // (4, 15000) and (4, 12500)
    // 65534.5 can't be scaled up at all and is rounded to 65535, the largest 16-bit value.
    q[1] = 65534.5f;
    z[1] = 0.0f;  // just below the limit: scale 0
    // A zero in q decides for both numbers: z is 9 here, yet its bytes are expected to be zero as
    // well.
    q[2] = 0.0f;
    z[2] = 9.0f;  // not coded: all zero
    // 100 becomes 10000 and 120 becomes 12000 at scale 2; at scale 3 both would exceed 16 bits.
    // Index 59 is the last subband that is coded.
    q[59] = 100.0f;
    z[59] = 120.0f;
    q[60] = 7.0f;
    z[60] = 7.0f;  // subbands 60..63 carry no data
    // The size is fixed: 2 marker, 2 length and 3 bin centre bytes plus 64 * 6 for the subbands
    // make 391, so the buffer is filled exactly.
    const auto w = write_with(391, [&](wsq::Writer &out) { return wsq::putc_quantization_table(q, z, out); });
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_EQ(w.bytes.size(), 391u);
    // 0x0185 is 389, the 391 bytes less the marker. The bin centre follows as scale 2 with value
    // 44, which is 0.44.
    EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 7), (Bytes{0xFF, 0xA5, 0x01, 0x85, 2, 0x00, 44}));
    // Cuts out the six bytes of subband i, scale and 16-bit value for q and then the same for z,
    // which start after the 7 header bytes.
    auto entry = [&](int i) { return Bytes(w.bytes.begin() + 7 + 6 * i, w.bytes.begin() + 13 + 6 * i); };
    // 0x3A98 is 15000 and 0x30D4 is 12500.
    EXPECT_EQ(entry(0), (Bytes{4, 0x3A, 0x98, 4, 0x30, 0xD4}));
    EXPECT_EQ(entry(1), (Bytes{0, 0xFF, 0xFF, 0, 0, 0}));
    EXPECT_EQ(entry(2), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(entry(59), (Bytes{2, 0x27, 0x10, 2, 0x2E, 0xE0}));
    for (int i = 60; i < 64; ++i)
        EXPECT_EQ(entry(i), (Bytes{0, 0, 0, 0, 0, 0})) << i;

    wsq::QuantTable dqt;
    const Bytes body(w.bytes.begin() + 2, w.bytes.end());
    const Read got = read_with(body, [&](wsq::Reader &r) { return wsq::getc_dqt_table(dqt, r); });
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(dqt.defined);
    // Exact equality holds because the expected value comes from the same conversion function with
    // the same scale and integer.
    EXPECT_EQ(dqt.center, wsq::scaled_decimal_value(2, 44));
    EXPECT_EQ(dqt.q[0], 1.5f);
    EXPECT_EQ(dqt.z[0], 1.25f);
    // The rounding of the writer is visible here: 65534.5 went in and 65535 comes out.
    EXPECT_EQ(dqt.q[1], 65535.0f);
    EXPECT_EQ(dqt.q[2], 0.0f);
    EXPECT_EQ(dqt.z[2], 0.0f);
    EXPECT_EQ(dqt.q[59], 100.0f);
    EXPECT_EQ(dqt.z[59], 120.0f);
    // The writer dropped the 7.0 given for subband 60, so it can't come back.
    EXPECT_EQ(dqt.q[60], 0.0f);
}

TEST(WsqQuantTable, WidthsTooLargeFailTheEncode)
{
    // The first row marks the edge: 65535.0 is refused although 65534.5 passes in the test above.
    // In the second row q is non-zero, so that the subband is coded and its z matters.
    struct Row {
        int index;
        float q, z;
        int status;
        const char *err;
    };
    const Row rows[] = {
        {3, 65535.0f, 1.0f, -86, "ERROR : putc_quantization_table : Q[3] to high at 65535.000000\n"},
        {7, 1.0f, 70000.0f, -87, "ERROR : putc_quantization_table : Z[7] to high at 70000.000000\n"},
    };
    for (const Row &row : rows) {
        std::array<float, 64> q{};
        std::array<float, 64> z{};
        q[row.index] = row.q;
        z[row.index] = row.z;
        const auto w = write_with(391, [&](wsq::Writer &out) { return wsq::putc_quantization_table(q, z, out); });
        EXPECT_EQ(w.status, row.status);
        EXPECT_EQ(w.err, row.err);
    }
}

// ---------------------------------------------------------------------------
// SOF, SOB, COM.

TEST(WsqFrameHeader, LayoutAndReadBack)
{
    // Both numbers are stored as one scale byte and a 16-bit value: 127.5 is 12750 (0x31CE) at
    // scale 2, and 0.25 is 25000 (0x61A8) at scale 5.
    struct Row {
        float m_shift, r_scale;
        Bytes m_bytes, r_bytes;
    };
    const Row rows[] = {
        {127.5f, 1.0f, {2, 0x31, 0xCE}, {4, 0x27, 0x10}},
        {0.0f, 0.25f, {0, 0, 0}, {5, 0x61, 0xA8}},      // all-black image: m_shift 0
        {-3.0f, 65534.5f, {0, 0, 0}, {0, 0xFF, 0xFF}},  // only positive values are coded
    };
    for (const Row &row : rows) {
        const auto w = write_with(19, [&](wsq::Writer &out) {
            // The arguments are width, then height, but the stream holds the height first: 0x026E
            // is 622 and 0x0221 is 545. Two different sizes are used so that swapping them would
            // be noticed.
            return wsq::putc_sof_header(545, 622, row.m_shift, row.r_scale, 0x1234, out);
        });
        ASSERT_EQ(w.status, 0) << w.err;
        // The length 17 leaves out the marker. After it come black 0, white 255, the two sizes,
        // the two scaled numbers, the byte 2 and the 16-bit software number.
        EXPECT_EQ(
            w.bytes,
            cat({{0xFF, 0xA2, 0, 17, 0, 255, 0x02, 0x6E, 0x02, 0x21}, row.m_bytes, row.r_bytes, {2, 0x12, 0x34}}));

        wsq::FrameHeader frame;
        const Bytes body(w.bytes.begin() + 2, w.bytes.end());
        const Read got = read_with(body, [&](wsq::Reader &r) { return wsq::getc_sof_header(frame, r); });
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(frame.black, 0);
        EXPECT_EQ(frame.white, 255);
        EXPECT_EQ(frame.width, 545);
        EXPECT_EQ(frame.height, 622);
        EXPECT_EQ(frame.wsq_encoder, 2);
        EXPECT_EQ(frame.software, 0x1234);
        // A shift that is zero or negative was written as three zero bytes, so -3 reads back as 0.
        EXPECT_FLOAT_EQ(frame.m_shift, row.m_shift > 0 ? row.m_shift : 0.0f);
    }
    EXPECT_EQ(
        write_with(19, [](wsq::Writer &out) { return wsq::putc_sof_header(1, 1, 1.0f, 1.0f, 0, out); }).bytes.size(),
        19u);
}

TEST(WsqBlockHeader, LayoutAndReadBack)
{
    const auto w = write_with(5, [](wsq::Writer &out) { return wsq::putc_sob_header(1, out); });
    ASSERT_EQ(w.status, 0);
    // The length 3 is made up of its own two bytes and the one id byte.
    EXPECT_EQ(w.bytes, (Bytes{0xFF, 0xA3, 0, 3, 1}));
    // Starts at a value that isn't in the stream, so the 1 expected below can only come from the
    // reader.
    uint8_t id = 9;
    const Read got = read_with(Bytes(w.bytes.begin() + 2, w.bytes.end()),
                               [&](wsq::Reader &r) { return wsq::getc_sob_header(id, r); });
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(id, 1);
}

TEST(WsqComment, WriteAndReadTexts)
{
    // Covers the empty text, a text with a zero byte inside, and the longest one allowed. The
    // explicit count 3 is needed because a string built from the literal alone would end at the
    // zero byte.
    const std::string texts[] = {"", "hello", std::string("a\0b", 3), std::string(65533, 'x')};
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.size());
        // Four bytes for marker and length plus the text: no byte to spare, so a terminating zero
        // written by mistake would not fit.
        const auto w = write_with(int(text.size()) + 4, [&](wsq::Writer &out) {
            return wsq::putc_com_segment(wsq::COM_WSQ, text.data(), int(text.size()), out);
        });
        ASSERT_EQ(w.status, 0) << w.err;
        // The field counts its own two bytes, so the text of 65533 gives 65535, the highest number
        // it can hold.
        const size_t length = text.size() + 2;
        EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 4),
                  (Bytes{0xFF, 0xA8, uint8_t(length >> 8), uint8_t(length)}));
        EXPECT_EQ(std::string(w.bytes.begin() + 4, w.bytes.end()), text);

        // Old content must be replaced, not appended to, even when the comment read is empty.
        std::string back = "old";
        const Read got = read_with(Bytes(w.bytes.begin() + 2, w.bytes.end()),
                                   [&](wsq::Reader &r) { return wsq::getc_comment(back, r); });
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(back, text);
    }

    // Too long for the 16-bit length: refused before anything is written.
    const std::string too_long(65534, 'y');
    // The buffer is far larger than needed, so the refusal can only stem from the length rule:
    // 65534 + 2 = 65536 would wrap to 0 in 16 bits.
    const auto w = write_with(70000, [&](wsq::Writer &out) {
        return wsq::putc_com_segment(wsq::COM_WSQ, too_long.data(), int(too_long.size()), out);
    });
    EXPECT_EQ(w.status, -34);
    EXPECT_EQ(w.err, "ERROR : putc_com_segment : comment of 65534 bytes exceeds 65533\n");
    EXPECT_TRUE(w.bytes.empty());
}

TEST(WsqComment, CorruptLengths)
{
    struct Row {
        const char *name;
        // Begins with the length field. Lengths 0 and 1 are impossible because the field itself
        // takes two bytes; length 6 promises four characters where only two follow.
        Bytes body;
        int status;
        const char *err;
    };
    const Row rows[] = {
        {"length 1", {0x00, 0x01, 'a'}, -2, "ERROR : getc_comment : invalid segment length 1\n"},
        {"length 0", {0x00, 0x00}, -2, "ERROR : getc_comment : invalid segment length 0\n"},
        {"text cut", {0x00, 0x06, 'a', 'b'}, -40, "ERROR : getc_bytes : premature End Of Buffer\n"},
        {"no length", {0x00}, -40, "ERROR : getc_bytes : premature End Of Buffer\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = "kept";
        const Read got = read_with(row.body, [&](wsq::Reader &r) { return wsq::getc_comment(text, r); });
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.err, row.err);
        // The output is left alone on failure, including the case where the length was valid and
        // the text itself was cut short.
        EXPECT_EQ(text, "kept");
    }
}

// ---------------------------------------------------------------------------
// DHT.

// One table: id, 16 counts, values.
Bytes dht_table(uint8_t id, const std::array<uint8_t, 16> &bits, const Bytes &values)
{
    // Braces are needed here: they make a vector holding the one element `id`, while parentheses
    // would make `id` zero bytes.
    Bytes t{id};
    t.insert(t.end(), bits.begin(), bits.end());
    t.insert(t.end(), values.begin(), values.end());
    return t;
}

// A DHT segment body (length first) holding the given tables.
Bytes dht_body(std::initializer_list<Bytes> tables)
{
    Bytes all = cat(tables);
    // Two more for the length field itself. With 258 values, a table of 1 + 16 + 258 = 275 bytes
    // gives 277, or 0x0115, so both length bytes are in use.
    const size_t length = all.size() + 2;
    return cat({{uint8_t(length >> 8), uint8_t(length)}, all});
}

TEST(WsqHuffmanTable, WriterLayoutReadsBack)
{
    // Entry i counts the codes of i + 1 bits, and entries not listed are zero. Here 2 + 3 = 5
    // codes, which must match the number of values, because the writer gets only pointers and
    // takes the number from the counts.
    const std::array<uint8_t, 16> bits = {0, 2, 3};
    const Bytes values = {5, 6, 1, 2, 3};
    const auto w = write_with(
        26, [&](wsq::Writer &out) { return wsq::putc_dht_table(wsq::DHT_WSQ, 1, bits.data(), values.data(), out); });
    ASSERT_EQ(w.status, 0) << w.err;
    // The length 24 is 2 + 1 + 16 + 5; with the marker that fills the 26-byte buffer.
    EXPECT_EQ(w.bytes, cat({{0xFF, 0xA6, 0, 24}, dht_table(1, bits, values)}));

    std::array<wsq::HuffTable, 8> dht{};
    const Read got = read_with(Bytes(w.bytes.begin() + 2, w.bytes.end()),
                               [&](wsq::Reader &r) { return wsq::getc_dht_tables(dht, r); });
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(dht[1].defined);
    EXPECT_FALSE(dht[0].defined);
    EXPECT_EQ(dht[1].huffbits, bits);
    // The sixth entry is compared too: it must be zero, so nothing is stored beyond the five
    // counted values.
    EXPECT_EQ(Bytes(dht[1].huffvalues.begin(), dht[1].huffvalues.begin() + 6), (Bytes{5, 6, 1, 2, 3, 0}));
}

TEST(WsqHuffmanTable, SlotRules)
{
    const std::array<uint8_t, 16> one = {1};
    const std::array<uint8_t, 16> two = {0, 2};
    // Shared by the steps up to the segment with slots 5 and 0, each of which builds on the slots
    // filled before it; their order matters.
    std::array<wsq::HuffTable, 8> dht{};

    // A later segment replaces a slot silently.
    Read got =
        read_with(dht_body({dht_table(0, one, {7})}), [&](wsq::Reader &r) { return wsq::getc_dht_tables(dht, r); });
    ASSERT_EQ(got.status, 0);
    got =
        read_with(dht_body({dht_table(0, two, {8, 9})}), [&](wsq::Reader &r) { return wsq::getc_dht_tables(dht, r); });
    ASSERT_EQ(got.status, 0) << got.err;
    // Slot 0 was already defined, yet the first table of a segment may overwrite it. Only the
    // tables after the first are held to the rule that their slot must be free.
    EXPECT_EQ(dht[0].huffbits, two);
    EXPECT_EQ(dht[0].huffvalues[0], 8);
    EXPECT_EQ(dht[0].huffvalues[1], 9);

    // Two tables in one segment fill two slots.
    got = read_with(dht_body({dht_table(3, one, {1}), dht_table(4, two, {2, 3})}),
                    [&](wsq::Reader &r) { return wsq::getc_dht_tables(dht, r); });
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(dht[3].defined);
    EXPECT_TRUE(dht[4].defined);
    EXPECT_EQ(dht[4].huffvalues[1], 3);

    // A further table naming a slot defined earlier fails silently with -2.
    got = read_with(dht_body({dht_table(5, one, {1}), dht_table(0, one, {2})}),
                    [&](wsq::Reader &r) { return wsq::getc_dht_tables(dht, r); });
    EXPECT_EQ(got.status, -2);
    // The status alone reports this refusal, so a caller that looks only at the diagnostics would
    // miss it.
    EXPECT_EQ(got.err, "");
    // There is no rollback: slot 5 was filled before the second table was refused, and it stays
    // defined.
    EXPECT_TRUE(dht[5].defined);
    EXPECT_EQ(dht[0].huffvalues[0], 8);  // not overwritten

    // ... and so does a repeat inside the same segment.
    std::array<wsq::HuffTable, 8> fresh{};
    got = read_with(dht_body({dht_table(2, one, {1}), dht_table(2, one, {2})}),
                    [&](wsq::Reader &r) { return wsq::getc_dht_tables(fresh, r); });
    EXPECT_EQ(got.status, -2);
    EXPECT_EQ(got.err, "");
    // The first table of the pair survives; the repeat is refused before its value 2 reaches the
    // slot.
    EXPECT_EQ(fresh[2].huffvalues[0], 1);
}

TEST(WsqHuffmanTable, CorruptSegments)
{
    std::array<uint8_t, 16> counts_258{};
    counts_258.fill(16);
    counts_258[15] = 18;  // 15 * 16 + 18 = 258
    std::array<uint8_t, 16> counts_257{};
    counts_257.fill(16);
    // 15 * 16 + 17 = 257 is exactly the limit and must still be accepted, one below the case
    // above.
    counts_257[15] = 17;
    const std::array<uint8_t, 16> one = {1};
    struct Row {
        const char *name;
        // Starts with the length field. Most rows let dht_body compute it; the others spell it out
        // so that it can disagree with the bytes that follow.
        Bytes body;
        int status;
        std::string err;
    };
    const std::string kNoBytes = "ERROR : getc_huffman_table : no huffman table bytes remaining\n";
    const Row rows[] = {
        {"258 values", dht_body({dht_table(0, counts_258, Bytes(258, 1))}), -4,
         "ERROR : getc_huffman_table : num_hufvals (258) is largerthan MAX_HUFFCOUNTS (257)\n"},
        {"257 values", dht_body({dht_table(0, counts_257, Bytes(257, 1))}), 0, ""},
        {"length 2", {0x00, 0x02, 0x00}, -2, kNoBytes},
        {"length 1", {0x00, 0x01, 0x00}, -2, kNoBytes},
        {"length 0", {0x00, 0x00}, -2, kNoBytes},
        // The length claims fewer bytes than the table holds: the next table
        // finds no bytes left.
        {"length short", cat({{0x00, 0x05}, dht_table(0, one, {1})}), -2, kNoBytes},
        {"id 8", dht_body({dht_table(8, one, {1})}), -2,
         "ERROR : getc_dht_tables : huffman table id {8} out of range\n"},
        {"id 255 second", dht_body({dht_table(1, one, {1}), dht_table(255, one, {1})}), -2,
         "ERROR : getc_dht_tables : huffman table id {255} out of range\n"},
        {"values cut", Bytes{0x00, 0x20, 0x00, 0x00, 0x05}, -40, "ERROR : getc_bytes : premature End Of Buffer\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // New tables for each row, so a slot filled by one row can't turn a later row into a
        // repeat.
        std::array<wsq::HuffTable, 8> dht{};
        const Read got = read_with(row.body, [&](wsq::Reader &r) { return wsq::getc_dht_tables(dht, r); });
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.err, row.err);
    }
}

// ---------------------------------------------------------------------------
// Skipping segments.

TEST(WsqSkipSegment, NeedsSomethingAfterTheSegment)
{
    struct Row {
        const char *name;
        Bytes input;
        int status;
        // Failures after the length was read leave its two bytes consumed; only a missing length
        // field leaves the cursor at 0.
        size_t consumed;
        std::string err;
    };
    const Row rows[] = {
        {"one byte after", {0x00, 0x04, 1, 2, 0xFF}, 0, 4, ""},
        {"empty body", {0x00, 0x02, 0xFF}, 0, 2, ""},
        {"ends at the end",
         {0x00, 0x04, 1, 2},
         -2,
         2,
         "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker 65448 "
         "segment of length 2\n"},
        {"past the end",
         {0x00, 0x10, 1},
         -2,
         2,
         "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker 65448 "
         "segment of length 14\n"},
        {"length 1",
         {0x00, 0x01, 1, 2, 3},
         -2,
         2,
         "ERROR : getc_skip_marker_segment : invalid length 1 of marker 65448 segment\n"},
        {"no length", {0x00}, -40, 0, "ERROR : getc_bytes : premature End Of Buffer\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The marker is passed in for the diagnostics: 65448 is 0xFFA8 in decimal. The lengths
        // printed when the buffer ends early are those of the body, so 0x10 shows as 16 - 2 = 14,
        // whereas an invalid length is shown as read.
        const Read got =
            read_with(row.input, [](wsq::Reader &r) { return wsq::getc_skip_marker_segment(wsq::COM_WSQ, r); });
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.consumed, row.consumed);
        EXPECT_EQ(got.err, row.err);
    }
}

// ---------------------------------------------------------------------------
// A whole table section as the encoder writes it, read back as the decoder
// reads it.

TEST(WsqStream, EncoderSegmentsParseInDecoderOrder)
{
    std::array<float, 64> q{};
    std::array<float, 64> z{};
    // Stops at 60 because the last four subbands are not coded. Starting at 0.5 keeps each q above
    // zero, so that its z is written as well.
    for (int i = 0; i < 60; ++i) {
        q[i] = 0.5f + float(i);
        z[i] = 1.2f * q[i];
    }
    const std::array<uint8_t, 16> bits = {0, 1, 1};
    const Bytes values = {100, 101};
    const auto w = write_with(2000, [&](wsq::Writer &out) {
        const char *com = "NIST_COM 2\nPPI 500";
        // From here each write runs only if the status is still 0, so the first failure stops the
        // chain and is the one returned.
        int s = wsq::putc_uint16(wsq::SOI_WSQ, out);
        if (s == 0)
            s = wsq::putc_com_segment(wsq::COM_WSQ, com, 18, out);
        if (s == 0)
            s = wsq::putc_com_segment(wsq::COM_WSQ, "", 0, out);
        if (s == 0)
            s = wsq::putc_transform_table(wsq::kH0, 9, wsq::kH1, 7, out);
        if (s == 0)
            s = wsq::putc_quantization_table(q, z, out);
        if (s == 0)
            s = wsq::putc_sof_header(800, 750, 140.25f, 110.5f, 0, out);
        if (s == 0)
            s = wsq::putc_dht_table(wsq::DHT_WSQ, 0, bits.data(), values.data(), out);
        if (s == 0)
            s = wsq::putc_sob_header(0, out);
        return s;
    });
    ASSERT_EQ(w.status, 0) << w.err;
    // In order: SOI, the comment of 18 + 4 bytes, the empty comment, DTT, DQT, SOF, a DHT of 2 + 2
    // + 1 + 16 + 2, and SOB.
    EXPECT_EQ(w.bytes.size(), 2u + 22 + 4 + 60 + 391 + 19 + 23 + 5);

    wsq::DecoderTables tables;
    // A single reader is kept for the whole stream instead of read_with, because each step must
    // start exactly where the previous one stopped.
    wsq::Reader r(w.bytes.data(), w.bytes.size());
    uint16_t marker = 0;
    ASSERT_EQ(wsq::getc_marker_wsq(marker, wsq::kMarkerStart, r), 0);
    int segments = 0;
    // Ends at the SOF marker. It can't run on for ever: a failing read or an unexpected marker
    // trips an assertion, which leaves the test.
    for (;;) {
        ASSERT_EQ(wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrFrame, r), 0);
        if (marker == wsq::SOF_WSQ)
            break;
        ASSERT_EQ(wsq::getc_table_wsq(marker, tables, r), 0);
        ++segments;
    }
    // Two comments, the DTT and the DQT. The DHT is not among them, as it comes after the frame
    // header.
    EXPECT_EQ(segments, 4);
    // The frame header is read by its own call, since getc_table_wsq refuses the SOF marker.
    ASSERT_EQ(wsq::getc_sof_header(tables.frame, r), 0);
    // After the frame header the accepted kind changes: tables are still allowed, but a block
    // header takes the place of the frame header as the end of the section.
    ASSERT_EQ(wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrBlock, r), 0);
    ASSERT_EQ(wsq::getc_table_wsq(marker, tables, r), 0);
    ASSERT_EQ(wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrBlock, r), 0);
    ASSERT_EQ(marker, wsq::SOB_WSQ);
    uint8_t id = 9;
    ASSERT_EQ(wsq::getc_sob_header(id, r), 0);
    EXPECT_EQ(id, 0);
    // The encoder part above stops after the SOB header, so that header must be the end of the
    // stream.
    EXPECT_EQ(r.remaining(), 0u);

    EXPECT_TRUE(tables.dtt.lo_defined && tables.dtt.hi_defined);
    EXPECT_TRUE(tables.dqt.defined);
    EXPECT_TRUE(tables.dht[0].defined);
    EXPECT_EQ(tables.frame.width, 800);
    EXPECT_EQ(tables.frame.height, 750);
    EXPECT_FLOAT_EQ(tables.frame.m_shift, 140.25f);
    EXPECT_FLOAT_EQ(tables.frame.r_scale, 110.5f);
    for (int i = 0; i < 60; ++i) {
        EXPECT_FLOAT_EQ(tables.dqt.q[i], q[i]) << i;
        // The margin is relative because a value is rounded to a whole number of at least about
        // 6553, the smallest for which another factor of ten wouldn't fit 16 bits. Half a unit in
        // 6553 is below 0.0001.
        EXPECT_NEAR(tables.dqt.z[i], z[i], 1e-4f * z[i]) << i;
    }

    // The lifecycle: a reset leaves nothing defined and no filters.
    tables.reset();
    // Reuse of the object relies on this: the defined flags have to be cleared along with the
    // data, so that tables of one image don't count for the next.
    EXPECT_FALSE(tables.dtt.lo_defined || tables.dtt.hi_defined || tables.dqt.defined);
    EXPECT_TRUE(tables.dtt.lofilt.empty() && tables.dtt.hifilt.empty());
    for (const wsq::HuffTable &t : tables.dht)
        EXPECT_FALSE(t.defined);
}

}  // namespace

// ---------------------------------------------------------------------------
// Every segment, cut short or written into a buffer one byte too small at any
// point, fails cleanly: no read past the input, no write past alloc.

struct SegmentCase {
    const char *name;
    // Writes the complete segment, marker included, so its output is two bytes longer than what
    // `read` expects.
    std::function<int(wsq::Writer &)> write;
    std::function<int(wsq::Reader &)> read;  // reads the body after the marker
};

std::vector<SegmentCase> segment_cases()
{
    // Static because the lambdas returned below run after this function has ended. They capture
    // nothing and may name these arrays only because they have static storage.
    static std::array<float, 64> q{};
    static std::array<float, 64> z{};
    for (int i = 0; i < 60; ++i) {
        q[i] = 3.5f + float(i);
        z[i] = 4.25f + float(i);
    }
    // The counts add up to 1 + 2 + 1 = 4, the number of values in the next line.
    static const std::array<uint8_t, 16> bits = {0, 1, 2, 0, 1};
    static const Bytes values = {1, 2, 3, 4};
    // Shared by the readers and never reset, so slot 1 is already defined when later DHT reads
    // begin. That works because the segment holds a single table, and the first table of a segment
    // may replace a defined slot.
    static wsq::DecoderTables tables;
    return {
        {"dtt", [](wsq::Writer &o) { return wsq::putc_transform_table(wsq::kH0, 9, wsq::kH1, 7, o); },
         [](wsq::Reader &r) { return wsq::getc_transform_table(tables.dtt, r); }},
        {"dqt", [](wsq::Writer &o) { return wsq::putc_quantization_table(q, z, o); },
         [](wsq::Reader &r) { return wsq::getc_dqt_table(tables.dqt, r); }},
        {"sof", [](wsq::Writer &o) { return wsq::putc_sof_header(300, 200, 120.5f, 2.75f, 7, o); },
         [](wsq::Reader &r) { return wsq::getc_sof_header(tables.frame, r); }},
        {"sob", [](wsq::Writer &o) { return wsq::putc_sob_header(0, o); },
         [](wsq::Reader &r) {
             uint8_t id;
             return wsq::getc_sob_header(id, r);
         }},
        {"com", [](wsq::Writer &o) { return wsq::putc_com_segment(wsq::COM_WSQ, "abc", 3, o); },
         [](wsq::Reader &r) {
             std::string t;
             return wsq::getc_comment(t, r);
         }},
        {"dht", [](wsq::Writer &o) { return wsq::putc_dht_table(wsq::DHT_WSQ, 1, bits.data(), values.data(), o); },
         [](wsq::Reader &r) { return wsq::getc_dht_tables(tables.dht, r); }},
    };
}

TEST(WsqSegments, EveryTruncationFailsCleanly)
{
    for (const SegmentCase &c : segment_cases()) {
        SCOPED_TRACE(c.name);
        // Ample room for the largest segment, the 391 bytes of the DQT. This run supplies the
        // reference bytes for both loops below.
        const auto full = write_with(4096, c.write);
        ASSERT_EQ(full.status, 0) << full.err;
        const size_t size = full.bytes.size();

        // The whole body reads back and is consumed exactly.
        const Bytes body(full.bytes.begin() + 2, full.bytes.end());
        // Shows that the uncut body is accepted, so the failures in the next loop are due to the
        // cut alone.
        const Read whole = read_with(body, c.read);
        EXPECT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(whole.consumed, body.size());

        // Starts with no input at all and stops one byte short of the body, the longest prefix
        // that still has to fail.
        for (size_t cut = 0; cut < body.size(); ++cut) {
            // An exactly sized copy, so that any read past it is caught.
            const Bytes prefix(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
            const Read got = read_with(prefix, c.read);
            EXPECT_LT(got.status, 0) << "cut at " << cut;
            EXPECT_LE(got.consumed, cut);
            // One newline means one diagnostic: a truncation must not pass silently, nor may the
            // calling layers add messages of their own.
            EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
        }
        // Goes from no room at all, where even the marker fails, up to one byte too few.
        for (size_t alloc = 0; alloc < size; ++alloc) {
            const auto w = write_with(static_cast<int>(alloc), c.write);
            // -32 is the code of putc_byte and -33 that of putc_bytes. Which one appears depends
            // on the field that hits the limit, and the segment writers must hand it on unchanged.
            EXPECT_TRUE(w.status == -32 || w.status == -33) << "alloc " << alloc << ": " << w.status;
            // The reported length may not exceed the buffer even after a failure; the guard byte
            // in write_with checks the memory itself.
            EXPECT_LE(w.bytes.size(), alloc);
            // What was written is the start of the full segment.
            EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), full.bytes.begin()));
        }
    }
}
