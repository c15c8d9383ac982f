// Decompression bombs and oversized images (see bombs.h).
#include "bombs.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <utility>

#include "wsq/stream.h"

namespace lumora::bombs {
namespace {

// Only the low 16 bits are kept, so 65537 is written as 1. Sizes passed through here must fit 16
// bits to appear as given.
void put16le(Bytes &b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32le(Bytes &b, uint32_t v)
{
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
void put16be(Bytes &b, unsigned v)
{
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
}
void put32be(Bytes &b, uint32_t v)
{
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFF);
}
// Overwrites four bytes that are already in b, most significant first; at + 4 must not pass the
// end. It fills in a length that is known only after the data behind it has been written.
void at32be(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// Only the frame header receives the dimensions, so the claimed frame can grow without more coded
// data. The tables go out before the frame header, and the blocks after it.
Bytes wsq_flat(int width, int height)
{
    // The writer fills a fixed buffer; it is cut to the bytes actually written, out.len, at the
    // end.
    std::vector<uint8_t> buffer(8192);
    wsq::Writer out(buffer.data(), static_cast<int>(buffer.size()));
    const float tap[] = {1.0f};
    const std::array<float, wsq::kMaxSubbands> zero{};
    // One code of one bit: enough for a table; no block uses it.
    uint8_t bits[16] = {1};
    const uint8_t values[] = {0};
    wsq::putc_uint16(wsq::SOI_WSQ, out);
    wsq::putc_transform_table(tap, 1, tap, 1, out);
    wsq::putc_quantization_table(zero, zero, out);
    wsq::putc_dht_table(wsq::DHT_WSQ, 0, bits, values, out);
    wsq::putc_sof_header(width, height, 128.0f, 1.0f, 0, out);
    // The block headers follow each other with no coded data between them, since zero bin widths
    // leave no subband to code.
    for (int block = 0; block < 3; ++block)
        wsq::putc_sob_header(0, out);
    wsq::putc_uint16(wsq::EOI_WSQ, out);
    buffer.resize(static_cast<size_t>(out.len));
    return buffer;
}

// The file size of 150 is fixed: 128 for the file header, 16 for the frame header and 6 for the
// sub-chunk. The dimensions change two header fields but never the length.
Bytes fli_black(int width, int height)
{
    Bytes b;
    // 128-byte header: size, magic 0xAF11, one frame, width, height, depth 8.
    put32le(b, 150);
    put16le(b, 0xAF11);
    put16le(b, 1);
    put16le(b, static_cast<unsigned>(width));
    put16le(b, static_cast<unsigned>(height));
    put16le(b, 8);
    // The fields so far take 14 bytes; the rest of the header is zero.
    b.resize(128, 0);
    // A frame chunk (16-byte header) with one 6-byte "black" sub-chunk.
    put32le(b, 16 + 6);
    put16le(b, 0xF1FA);
    put16le(b, 1);
    // Eight zero bytes complete the frame header: 4 for the size, 2 for the magic, 2 for the
    // sub-chunk count, then these.
    b.resize(b.size() + 8, 0);
    // The size counts the sub-chunk's own 4 + 2 header bytes, so 6 means that type 13 carries no
    // data.
    put32le(b, 6);
    put16le(b, 13);
    return b;
}

// The LZW codes are packed from the low bit up: 4 + (0 << 3) + (5 << 6) = 0x144, stored as the
// bytes 0x44 0x01. Around them stand the code size, the sub-block length 2 and the closing empty
// sub-block.
Bytes gif_tiny_image(int width, int height)
{
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(b, static_cast<unsigned>(width));
    put16le(b, static_cast<unsigned>(height));
    b.insert(b.end(), {0x80, 0, 0});              // a global map of 2 colours
    b.insert(b.end(), {0, 0, 0, 255, 255, 255});  // black, white
    b.push_back(0x2C);                            // image at (0, 0), 1 x 1
    put16le(b, 0);
    put16le(b, 0);
    put16le(b, 1);
    put16le(b, 1);
    // No local colour map and no interlacing, so the pixel uses the global map.
    b.push_back(0);
    // LZW, minimum code size 2: the 3-bit codes clear (4), 0, end (5).
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0});
    b.push_back(0x3B);
    return b;
}

// The layout is a 512-byte header, a table of row offsets, a table of row lengths, then the single
// row. Each further row of height costs just 8 bytes of tables, while a reader expands the shared
// row again for it.
Bytes sgi_shared_rows(int width, int height)
{
    Bytes b;
    put16be(b, 474);
    b.push_back(1);  // run-length
    b.push_back(1);  // one byte per channel
    put16be(b, 2);
    put16be(b, static_cast<unsigned>(width));
    put16be(b, static_cast<unsigned>(height));
    put16be(b, 1);
    b.resize(512, 0);
    // The shared row: runs of at most 127 pixels of 200, then the closing 0.
    Bytes row;
    // Width 300 gives runs of 127, 127 and 46, so with the closing 0 the row takes 7 bytes. A
    // count holds 7 bits, and its clear high bit marks a repeated value.
    for (int left = width; left > 0; left -= 127) {
        row.push_back(static_cast<uint8_t>(left < 127 ? left : 127));
        row.push_back(200);
    }
    row.push_back(0);
    // The row starts after two tables of 4 bytes per row: for height 100 at 512 + 800 = 1312.
    const uint32_t shared = static_cast<uint32_t>(512 + 8 * static_cast<size_t>(height));
    for (int i = 0; i < height; ++i)
        put32be(b, shared);
    for (int i = 0; i < height; ++i)
        put32be(b, static_cast<uint32_t>(row.size()));
    b.insert(b.end(), row.begin(), row.end());
    return b;
}

Bytes g4_one_byte() { return {0x00}; }

std::string g4_geometry(int width, int height)
{
    return "1\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n";
}

// Writes the main header, then one 15-byte tile-part for each tile. Cost for a reader comes from
// the tile, precinct and code-block counts that the header implies. Width and height must not be 0
// when the tile size is left at 0, because the tile count divides by it.
Bytes jpc_empty(const Jpc &s)
{
    const uint32_t tw = s.tile_width ? s.tile_width : s.width;
    const uint32_t th = s.tile_height ? s.tile_height : s.height;
    Bytes b;
    put16be(b, 0xFF4F);  // SOC
    put16be(b, 0xFF51);  // SIZ, 8-bit components
    // Segment lengths count their own two bytes but not the marker: one component gives 41.
    put16be(b, static_cast<unsigned>(38 + 3 * s.components));
    put16be(b, 0);
    // The zeros are the image offset and, at the end, the tile offset, so the tile grid starts at
    // the image's corner.
    for (uint32_t v : {s.width, s.height, 0u, 0u, tw, th, 0u, 0u})
        put32be(b, v);
    put16be(b, static_cast<unsigned>(s.components));
    // The depth is stored minus one, so 7 means 8 bits unsigned; the two ones mean no subsampling.
    for (int c = 0; c < s.components; ++c)
        b.insert(b.end(), {7, 1, 1});
    const bool precincts = s.precinct_exponent != 15;
    put16be(b, 0xFF52);  // COD
    // Without precincts the segment is 12 bytes; with them it gains a byte per resolution, so 5
    // levels give 12 + 6 = 18.
    put16be(b, static_cast<unsigned>(12 + (precincts ? s.levels + 1 : 0)));
    b.push_back(precincts ? 1 : 0);
    b.push_back(0);  // LRCP
    put16be(b, 1);   // one layer
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(s.levels));
    // Code-block exponents are stored minus 2: the default 6 is written as 4, for 64 x 64 blocks.
    b.push_back(static_cast<uint8_t>(s.code_block_exponent - 2));
    b.push_back(static_cast<uint8_t>(s.code_block_exponent - 2));
    b.push_back(0);
    b.push_back(1);  // reversible 5/3
    // Multiplying by 17 copies the exponent into both halves of the byte, width and height: 7 * 17
    // = 0x77. The exponent must stay within 0 to 15.
    if (precincts)
        for (int r = 0; r <= s.levels; ++r)
            b.push_back(static_cast<uint8_t>(s.precinct_exponent * 17));
    put16be(b, 0xFF5C);  // QCD: no quantization, guard bits 2, exponents 8
    // There are three subbands per level plus the lowest one, each with a one-byte exponent: 5
    // levels give 16 bands and a length of 19.
    put16be(b, static_cast<unsigned>(3 + 3 * s.levels + 1));
    b.push_back(0x40);
    for (int band = 0; band < 3 * s.levels + 1; ++band)
        b.push_back(8 << 3);
    // Both divisions round up, so a partial tile at the edge counts: width 1000 with 256-pixel
    // tiles gives 4 columns.
    const uint64_t tiles = uint64_t{(s.width + tw - 1) / tw} * ((s.height + th - 1) / th);
    for (uint64_t t = 0; t < tiles; ++t) {
        const size_t start = b.size();
        put16be(b, 0xFF90);  // SOT
        put16be(b, 10);
        put16be(b, static_cast<unsigned>(t));
        // Placeholder for the tile-part length, which is patched once the tile-part is complete.
        put32be(b, 0);
        b.push_back(0);
        b.push_back(1);
        put16be(b, 0xFF93);  // SOD, then one empty packet
        b.push_back(0);
        // The length field lies 6 bytes in, after the marker, segment length and tile index. It
        // counts from the SOT marker to the end of the data: 12 + 2 + 1 = 15.
        at32be(b, start + 6, static_cast<uint32_t>(b.size() - start));
    }
    put16be(b, 0xFFD9);  // EOC
    return b;
}

// Unlike the generators above, this one holds every pixel it claims, so its memory use grows with
// width * height. The ramp wraps to 0 after 255.
Bytes pgm(int width, int height)
{
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes b(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.push_back(static_cast<uint8_t>((x + y) & 0xFF));
    return b;
}

namespace nist {

namespace {

// From the outermost level inwards: FS ends a record, GS separates fields, RS subfields and US
// items within a subfield.
constexpr char kFS = 0x1C, kGS = 0x1D, kRS = 0x1E, kUS = 0x1F;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The field list starts at 2 because tagged() adds field 1, the record length, itself.
std::string type1(const std::string &cnt)
{
    return tagged(1, {{2, "0500"}, {3, cnt}, {4, "CAR"}, {5, "20240101"}, {11, "19.69"}, {12, "19.69"}});
}

// Builds the CNT value: "1", US and the number of records, then RS, type, US, IDC for each. One
// Type-14 record with IDC 1 gives 1 US 1 RS 14 US 1. The order must match that of the records
// appended after it.
std::string listing(const std::vector<std::pair<int, int>> &records)
{
    std::string cnt = "1";
    cnt += kUS;
    cnt += std::to_string(records.size());
    for (const auto &[type, idc] : records) {
        cnt += kRS;
        cnt += std::to_string(type);
        cnt += kUS;
        cnt += std::to_string(idc);
    }
    return cnt;
}

}  // namespace

// The fields keep the order given, with numbers padded to three digits (2 becomes "002"). At least
// one field is needed, as the closing FS is written with the last one. Values are copied
// unescaped, so a separator inside a value goes out as it is.
std::string tagged(int type, const std::vector<std::pair<int, std::string>> &fields)
{
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "%d.%03d:", type, fields[i].first);
        body += tag;
        body += fields[i].second;
        body += i + 1 == fields.size() ? kFS : kGS;
    }
    const std::string prefix = std::to_string(type) + ".001:";
    size_t len = 0;
    // Repeats until the length agrees with its own digit count. With a 6-byte prefix and a 91-byte
    // body, len goes 0, 99, 100, 101 and stays at 101: 6 + 3 digits + 1 GS + 91.
    for (;;) {  // the length's own digits count
        const size_t next = prefix.size() + std::to_string(len).size() + 1 + body.size();
        if (next == len)
            break;
        len = next;
    }
    std::string record = prefix;
    record += std::to_string(len);
    record += kGS;
    record += body;
    return record;
}

Bytes cnt_of_separators(size_t separators)
{
    std::string cnt = "1";
    cnt += kUS;
    cnt += '0';
    cnt.append(separators, kRS);
    return bytes_of(type1(cnt));
}

Bytes field_of_separators(size_t count, char separator)
{
    return bytes_of(type1(listing({{2, 0}})) + tagged(2, {{2, "00"}, {3, std::string(count, separator)}}));
}

// Writes the record by hand because tagged() would pad the tag to "2.003:". Each field takes 5
// bytes, four for "2.3:" and one separator. The count must be at least 1 for the record to end in
// FS.
Bytes many_fields(size_t count)
{
    std::string body;
    body.reserve(count * 5);
    for (size_t i = 0; i < count; ++i) {
        body += "2.3:";
        body += i + 1 == count ? kFS : kGS;
    }
    // "2.001:LEN" GS "2.002:00" GS, then the empty fields.
    const std::string head = std::string(1, kGS) + "2.002:00" + kGS;
    size_t len = 0;
    // The same search as in tagged(), except that head already includes the GS after the length.
    // For 1000 fields it goes 0, 5017, 5020 and settles there: 6 + 4 + 10 + 5000.
    for (;;) {
        const size_t next = 6 + std::to_string(len).size() + head.size() + body.size();
        if (next == len)
            break;
        len = next;
    }
    std::string file = type1(listing({{2, 0}}));
    file += "2.001:";
    file += std::to_string(len);
    file += head;
    file += body;
    return bytes_of(file);
}

// The dimensions are written only as text and are never compared with data_bytes, so the record
// can claim far more pixels than it holds. DATA comes last, as its bytes are binary.
Bytes uncompressed_record(long long width, long long height, int bits, size_t data_bytes)
{
    const std::string record = tagged(14, {{2, "01"},
                                           {3, "0"},
                                           {4, "WVFBI0000"},
                                           {5, "20240101"},
                                           {6, std::to_string(width)},
                                           {7, std::to_string(height)},
                                           {8, "1"},
                                           {9, "500"},
                                           {10, "500"},
                                           {11, "NONE"},
                                           {12, std::to_string(bits)},
                                           {13, "1"},
                                           {999, std::string(data_bytes, '\x80')}});
    return bytes_of(type1(listing({{14, 1}})) + record);
}

Bytes many_records(size_t count)
{
    std::vector<std::pair<int, int>> list;
    std::string records;
    for (size_t i = 0; i < count; ++i) {
        // IDCs run from 0 to 99 and then repeat, in both the listing and the records.
        const int idc = static_cast<int>(i % 100);
        list.emplace_back(14, idc);
        std::string pixels(64, '\0');
        // The start value shifts with i, so neighbouring records hold different pixels. Some bytes
        // equal separator codes, so the end of a record has to be found from LEN, not by looking
        // for FS.
        for (size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = static_cast<char>((i + k * 3) & 0xFF);
        records += tagged(14, {{2, std::to_string(idc)},
                               {6, "8"},
                               {7, "8"},
                               {8, "1"},
                               {9, "500"},
                               {10, "500"},
                               {11, "NONE"},
                               {12, "8"},
                               {13, std::to_string(1 + i % 10)},
                               {999, pixels}});
    }
    return bytes_of(type1(listing(list)) + records);
}

// Type-4 records are binary: an 18-byte header and then the image, without tags or separators. The
// same stream is repeated in each record, so a reader's decoding work grows with count.
Bytes wsq_records(const Bytes &wsq, int width, int height, size_t count)
{
    std::vector<std::pair<int, int>> list;
    std::string records;
    for (size_t i = 0; i < count; ++i) {
        const int idc = static_cast<int>(i % 100);
        list.emplace_back(4, idc);
        // The length covers the header as well: a 300-byte stream gives 318, stored big-endian in
        // the first four bytes.
        const uint32_t len = static_cast<uint32_t>(18 + wsq.size());
        // After the length come the IDC, impression type, six finger positions (255 marks the five
        // unused ones), scan resolution, two-byte width and height, and compression 1 for WSQ.
        // Width and height must fit 16 bits: 500 is stored as 1, 244.
        const uint8_t header[18] = {uint8_t(len >> 24),
                                    uint8_t(len >> 16),
                                    uint8_t(len >> 8),
                                    uint8_t(len),
                                    uint8_t(idc),
                                    1,
                                    uint8_t(1 + i % 10),
                                    255,
                                    255,
                                    255,
                                    255,
                                    255,
                                    0,
                                    uint8_t(width >> 8),
                                    uint8_t(width),
                                    uint8_t(height >> 8),
                                    uint8_t(height),
                                    1};
        records.append(reinterpret_cast<const char *>(header), sizeof header);
        records.append(wsq.begin(), wsq.end());
    }
    return bytes_of(type1(listing(list)) + records);
}

}  // namespace nist

bool save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // If the open fails, the stream is already in a failed state and write does nothing, so the
    // one test at the end covers both steps.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace lumora::bombs
