// Decompression bombs and oversized images (see bombs.h).
#include "bombs.h"

#include <array>

#include "wsq/stream.h"

namespace lumora::bombs {
namespace {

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
void at32be(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

Bytes wsq_flat(int width, int height)
{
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
    for (int block = 0; block < 3; ++block)
        wsq::putc_sob_header(0, out);
    wsq::putc_uint16(wsq::EOI_WSQ, out);
    buffer.resize(static_cast<size_t>(out.len));
    return buffer;
}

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
    b.resize(128, 0);
    // A frame chunk (16-byte header) with one 6-byte "black" sub-chunk.
    put32le(b, 16 + 6);
    put16le(b, 0xF1FA);
    put16le(b, 1);
    b.resize(b.size() + 8, 0);
    put32le(b, 6);
    put16le(b, 13);
    return b;
}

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
    b.push_back(0);
    // LZW, minimum code size 2: the 3-bit codes clear (4), 0, end (5).
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0});
    b.push_back(0x3B);
    return b;
}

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
    for (int left = width; left > 0; left -= 127) {
        row.push_back(static_cast<uint8_t>(left < 127 ? left : 127));
        row.push_back(200);
    }
    row.push_back(0);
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

Bytes jpc_empty(const Jpc &s)
{
    const uint32_t tw = s.tile_width ? s.tile_width : s.width;
    const uint32_t th = s.tile_height ? s.tile_height : s.height;
    Bytes b;
    put16be(b, 0xFF4F);  // SOC
    put16be(b, 0xFF51);  // SIZ, 8-bit components
    put16be(b, static_cast<unsigned>(38 + 3 * s.components));
    put16be(b, 0);
    for (uint32_t v : {s.width, s.height, 0u, 0u, tw, th, 0u, 0u})
        put32be(b, v);
    put16be(b, static_cast<unsigned>(s.components));
    for (int c = 0; c < s.components; ++c)
        b.insert(b.end(), {7, 1, 1});
    const bool precincts = s.precinct_exponent != 15;
    put16be(b, 0xFF52);  // COD
    put16be(b, static_cast<unsigned>(12 + (precincts ? s.levels + 1 : 0)));
    b.push_back(precincts ? 1 : 0);
    b.push_back(0);  // LRCP
    put16be(b, 1);   // one layer
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(s.levels));
    b.push_back(static_cast<uint8_t>(s.code_block_exponent - 2));
    b.push_back(static_cast<uint8_t>(s.code_block_exponent - 2));
    b.push_back(0);
    b.push_back(1);  // reversible 5/3
    if (precincts)
        for (int r = 0; r <= s.levels; ++r)
            b.push_back(static_cast<uint8_t>(s.precinct_exponent * 17));
    put16be(b, 0xFF5C);  // QCD: no quantization, guard bits 2, exponents 8
    put16be(b, static_cast<unsigned>(3 + 3 * s.levels + 1));
    b.push_back(0x40);
    for (int band = 0; band < 3 * s.levels + 1; ++band)
        b.push_back(8 << 3);
    const uint64_t tiles = uint64_t{(s.width + tw - 1) / tw} * ((s.height + th - 1) / th);
    for (uint64_t t = 0; t < tiles; ++t) {
        const size_t start = b.size();
        put16be(b, 0xFF90);  // SOT
        put16be(b, 10);
        put16be(b, static_cast<unsigned>(t));
        put32be(b, 0);
        b.push_back(0);
        b.push_back(1);
        put16be(b, 0xFF93);  // SOD, then one empty packet
        b.push_back(0);
        at32be(b, start + 6, static_cast<uint32_t>(b.size() - start));
    }
    put16be(b, 0xFFD9);  // EOC
    return b;
}

Bytes pgm(int width, int height)
{
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes b(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.push_back(static_cast<uint8_t>((x + y) & 0xFF));
    return b;
}

}  // namespace lumora::bombs
