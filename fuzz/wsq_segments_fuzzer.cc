// Drives the WSQ segment readers over arbitrary bytes the way a decoder walks
// a stream: SOI, tables and comments up to SOF, the frame header, then tables
// and block headers up to EOI, stepping over each block's entropy-coded bytes
// to the next marker. A second pass walks the segments before the first
// block as the comment scan does (markers of any kind, comments read, other
// segments skipped). Every Huffman table read is written back and read again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wsq/stream.h"
#include "wsq_frame_walk.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;

volatile uint32_t g_sink;

// Steps over entropy-coded bytes: a 0xFF followed by a non-zero byte is the
// next marker, which is left unread.
void skip_entropy_data(wsq::Reader &in)
{
    while (in.remaining() >= 2) {
        if (in.cur[0] == 0xFF && in.cur[1] != 0x00)
            return;
        in.cur += (in.cur[0] == 0xFF) ? 2 : 1;
    }
    in.cur = in.end;
}

// A defined slot survives a write and a second read unchanged.
void check_table_round_trip(const wsq::HuffTable &slot, int id)
{
    int count = 0;
    for (uint8_t b : slot.huffbits)
        count += b;
    std::vector<uint8_t> buf(static_cast<size_t>(4 + 17 + count));
    wsq::Writer out(buf.data(), static_cast<int>(buf.size()));
    if (wsq::putc_dht_table(wsq::DHT_WSQ, id, slot.huffbits.data(), slot.huffvalues.data(), out) != 0)
        std::abort();
    if (out.len != static_cast<int>(buf.size()))
        std::abort();
    wsq::Reader in(buf.data() + 2, buf.size() - 2);
    std::array<wsq::HuffTable, wsq::kMaxHuffTables> again{};
    if (wsq::getc_dht_tables(again, in) != 0)
        std::abort();
    if (!again[id].defined || again[id].huffbits != slot.huffbits)
        std::abort();
    for (int i = 0; i < count; ++i)
        if (again[id].huffvalues[i] != slot.huffvalues[i])
            std::abort();
}

uint32_t touch(const wsq::DecoderTables &t)
{
    uint32_t h =
        t.frame.black + t.frame.white + t.frame.width + t.frame.height + t.frame.wsq_encoder + t.frame.software;
    h += static_cast<uint32_t>(t.frame.m_shift != 0.0f) + static_cast<uint32_t>(t.frame.r_scale != 0.0f);
    if (t.dtt.lofilt.size() != t.dtt.losize || t.dtt.hifilt.size() != t.dtt.hisize)
        std::abort();
    for (float f : t.dtt.lofilt)
        h += static_cast<uint32_t>(f > 0.0f);
    for (float f : t.dtt.hifilt)
        h += static_cast<uint32_t>(f > 0.0f);
    h += static_cast<uint32_t>(t.dqt.center > 0.0f);
    for (int i = 0; i < wsq::kMaxSubbands; ++i)
        h += static_cast<uint32_t>(t.dqt.q[i] > 0.0f) + static_cast<uint32_t>(t.dqt.z[i] > 0.0f);
    for (int id = 0; id < wsq::kMaxHuffTables; ++id) {
        const wsq::HuffTable &slot = t.dht[id];
        if (!slot.defined)
            continue;
        for (uint8_t b : slot.huffbits)
            h += b;
        for (uint8_t v : slot.huffvalues)
            h += v;
        check_table_round_trip(slot, id);
    }
    return h;
}

void decode_walk(const uint8_t *data, size_t size)
{
    wsq::DecoderTables tables;
    wsq::Reader in(data, size);
    if (!lumora_fuzz::read_up_to_frame(in, tables))
        return;
    uint16_t marker = 0;

    if (wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrBlock, in) != 0)
        return;
    while (marker != wsq::EOI_WSQ) {
        while (marker != wsq::SOB_WSQ) {
            if (wsq::getc_table_wsq(marker, tables, in) != 0)
                return;
            if (wsq::getc_marker_wsq(marker, wsq::kMarkerTablesOrBlock, in) != 0)
                return;
        }
        uint8_t table_id = 0;
        if (wsq::getc_sob_header(table_id, in) != 0)
            return;
        g_sink = g_sink + table_id;
        skip_entropy_data(in);
        if (wsq::getc_marker_wsq(marker, wsq::kMarkerAny, in) != 0)
            return;
        while (marker == wsq::COM_WSQ) {
            if (wsq::getc_table_wsq(marker, tables, in) != 0)
                return;
            if (wsq::getc_marker_wsq(marker, wsq::kMarkerAny, in) != 0)
                return;
        }
    }
    g_sink = g_sink + touch(tables);
}

void comment_scan(const uint8_t *data, size_t size)
{
    wsq::Reader in(data, size);
    uint16_t marker = 0;
    if (wsq::getc_marker_wsq(marker, wsq::kMarkerStart, in) != 0)
        return;
    if (wsq::getc_marker_wsq(marker, wsq::kMarkerAny, in) != 0)
        return;
    std::string text;
    while (marker != wsq::SOB_WSQ) {
        if (marker == wsq::COM_WSQ) {
            if (wsq::getc_comment(text, in) != 0)
                break;
        } else if (wsq::getc_skip_marker_segment(marker, in) != 0) {
            break;
        }
        if (wsq::getc_marker_wsq(marker, wsq::kMarkerAny, in) != 0)
            break;
    }
    uint32_t h = 0;
    for (char c : text)
        h += static_cast<uint8_t>(c);
    g_sink = g_sink + h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    // A private copy, so that reads past the input show up exactly.
    std::vector<uint8_t> bytes(data, data + size);
    decode_walk(bytes.data(), bytes.size());
    comment_scan(bytes.data(), bytes.size());
    return 0;
}
