// Reading a JPEG 2000 code stream's demands from its marker segments.
#include "formats/jpeg2000_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "formats/codec_image.h"

namespace imagelib {
namespace {

constexpr uint16_t kSoc = 0xFF4F;
constexpr uint16_t kSiz = 0xFF51;
constexpr uint16_t kCod = 0xFF52;
constexpr uint16_t kCoc = 0xFF53;
constexpr uint16_t kSot = 0xFF90;
constexpr uint16_t kSod = 0xFF93;
constexpr uint16_t kEoc = 0xFFD9;
constexpr int kMaxLevels = 32;
constexpr uint32_t kMaxComponents = 16384;

// Decomposition levels, code-block size exponents and the precinct size
// exponents of each resolution (15 when the stream gives none).
struct Coding {
    uint8_t levels = 5;
    uint8_t xcb = 6;
    uint8_t ycb = 6;
    std::array<uint8_t, kMaxLevels + 1> ppx{};
    std::array<uint8_t, kMaxLevels + 1> ppy{};
    Coding()
    {
        ppx.fill(15);
        ppy.fill(15);
    }
};

// SPcod / SPcoc: levels, code-block width and height (exponent - 2), style,
// transform, then with precincts one byte per resolution (PPx low, PPy high).
bool read_coding(CodecReader &in, bool precincts, Coding &c)
{
    uint8_t levels, xcb, ycb, style, transform;
    if (!in.u8(levels) || !in.u8(xcb) || !in.u8(ycb) || !in.u8(style) || !in.u8(transform))
        return false;
    if (levels > kMaxLevels || xcb > 8 || ycb > 8 || xcb + ycb > 8)
        return false;
    c.levels = levels;
    c.xcb = static_cast<uint8_t>(xcb + 2);
    c.ycb = static_cast<uint8_t>(ycb + 2);
    c.ppx.fill(15);
    c.ppy.fill(15);
    if (precincts) {
        for (int r = 0; r <= levels; ++r) {
            uint8_t p;
            if (!in.u8(p))
                return false;
            c.ppx[r] = p & 0x0F;
            c.ppy[r] = p >> 4;
        }
    }
    return true;
}

// The coding segments of one header (main or one tile's): COD for every
// component, COC for one.
struct HeaderCoding {
    bool has_cod = false;
    Coding cod;
    std::map<uint32_t, Coding> coc;
};

bool read_segment(CodecReader &in, uint16_t marker, uint16_t length, uint32_t components, HeaderCoding &h)
{
    std::span<const uint8_t> body;
    if (length < 2 || !in.bytes(length - 2u, body))
        return false;
    CodecReader seg(body);
    if (marker == kCod) {
        uint8_t scod, progression, mct;
        uint16_t layers;
        if (!seg.u8(scod) || !seg.u8(progression) || !seg.u16be(layers) || !seg.u8(mct) ||
            !read_coding(seg, scod & 1, h.cod))
            return false;
        h.has_cod = true;
    } else if (marker == kCoc) {
        uint32_t component;
        if (components < 257) {
            uint8_t c8;
            if (!seg.u8(c8))
                return false;
            component = c8;
        } else {
            uint16_t c16;
            if (!seg.u16be(c16))
                return false;
            component = c16;
        }
        uint8_t scoc;
        Coding c;
        if (component >= components || !seg.u8(scoc) || !read_coding(seg, scoc & 1, c))
            return false;
        h.coc[component] = c;
    }
    return true;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
uint64_t ceil_shift(uint64_t a, unsigned n) { return n >= 64 ? (a ? 1 : 0) : (a + (uint64_t{1} << n) - 1) >> n; }

// The code stream inside a JP2 file: the contents of its "jp2c" box.
bool find_codestream(std::span<const uint8_t> bytes, std::span<const uint8_t> &codestream)
{
    CodecReader in(bytes);
    while (in.remaining() >= 8) {
        const size_t start = in.position();
        uint32_t length = 0, type = 0;
        in.u32be(length);
        in.u32be(type);
        uint64_t size = length;
        size_t header = 8;
        if (length == 1) {
            uint32_t high, low;
            if (!in.u32be(high) || !in.u32be(low))
                return false;
            size = (uint64_t{high} << 32) | low;
            header = 16;
        } else if (length == 0) {
            size = bytes.size() - start;
        }
        if (size < header || size > bytes.size() - start)
            return false;
        if (type == 0x6A703263) {  // "jp2c"
            codestream = bytes.subspan(start + header, static_cast<size_t>(size - header));
            return true;
        }
        in.seek(start + static_cast<size_t>(size));
    }
    return false;
}

struct Siz {
    uint32_t x1, y1, x0, y0, tw, th, tx0, ty0;
    std::vector<uint8_t> dx, dy;
};

// Precincts and code-blocks of one tile-component with its coding, and its
// samples.
void count_tile_component(uint64_t tcx0, uint64_t tcx1, uint64_t tcy0, uint64_t tcy1, const Coding &c,
                          uint64_t &precincts, uint64_t &code_blocks)
{
    for (unsigned r = 0; r <= c.levels; ++r) {
        const unsigned n = c.levels - r;  // reduction of this resolution
        const uint64_t rx0 = ceil_shift(tcx0, n), rx1 = ceil_shift(tcx1, n);
        const uint64_t ry0 = ceil_shift(tcy0, n), ry1 = ceil_shift(tcy1, n);
        if (rx1 <= rx0 || ry1 <= ry0)
            continue;
        const unsigned ppx = c.ppx[r], ppy = c.ppy[r];
        precincts += (ceil_shift(rx1, ppx) - (rx0 >> ppx)) * (ceil_shift(ry1, ppy) - (ry0 >> ppy));
        // Code-blocks never cross a precinct (r > 0: of the half-size bands).
        const unsigned cbx = std::min<unsigned>(c.xcb, r ? (ppx ? ppx - 1 : 0) : ppx);
        const unsigned cby = std::min<unsigned>(c.ycb, r ? (ppy ? ppy - 1 : 0) : ppy);
        // Bands: LL at resolution 0; HL, LH, HH (origins xob, yob) above.
        const unsigned bands = r ? 3 : 1;
        for (unsigned b = 0; b < bands; ++b) {
            uint64_t bx0 = rx0, bx1 = rx1, by0 = ry0, by1 = ry1;
            if (r) {
                const unsigned nb = n + 1;                        // the band's decomposition level
                const uint64_t xob = (b == 0 || b == 2) ? 1 : 0;  // HL, HH
                const uint64_t yob = (b == 1 || b == 2) ? 1 : 0;  // LH, HH
                const uint64_t half = uint64_t{1} << (nb - 1);
                bx0 = tcx0 > half * xob ? ceil_shift(tcx0 - half * xob, nb) : 0;
                bx1 = tcx1 > half * xob ? ceil_shift(tcx1 - half * xob, nb) : 0;
                by0 = tcy0 > half * yob ? ceil_shift(tcy0 - half * yob, nb) : 0;
                by1 = tcy1 > half * yob ? ceil_shift(tcy1 - half * yob, nb) : 0;
            }
            if (bx1 <= bx0 || by1 <= by0)
                continue;
            code_blocks += (ceil_shift(bx1, cbx) - (bx0 >> cbx)) * (ceil_shift(by1, cby) - (by0 >> cby));
        }
    }
}

}  // namespace

bool read_jpeg2000_plan(std::span<const uint8_t> bytes, bool jp2, Jpeg2000Plan &plan)
{
    plan = {};
    std::span<const uint8_t> cs = bytes;
    if (jp2 && !find_codestream(bytes, cs))
        return false;
    plan.codestream_bytes = cs.size();
    CodecReader in(cs);
    uint16_t marker, length, rsiz, csiz;
    if (!in.u16be(marker) || marker != kSoc || !in.u16be(marker) || marker != kSiz || !in.u16be(length) ||
        !in.u16be(rsiz))
        return false;
    Siz siz;
    if (!in.u32be(siz.x1) || !in.u32be(siz.y1) || !in.u32be(siz.x0) || !in.u32be(siz.y0) || !in.u32be(siz.tw) ||
        !in.u32be(siz.th) || !in.u32be(siz.tx0) || !in.u32be(siz.ty0) || !in.u16be(csiz))
        return false;
    if (csiz == 0 || csiz > kMaxComponents || length != 38 + 3u * csiz || siz.x1 <= siz.x0 || siz.y1 <= siz.y0 ||
        siz.tw == 0 || siz.th == 0 || siz.tx0 > siz.x0 || siz.ty0 > siz.y0 || uint64_t{siz.tx0} + siz.tw <= siz.x0 ||
        uint64_t{siz.ty0} + siz.th <= siz.y0)
        return false;
    for (unsigned c = 0; c < csiz; ++c) {
        uint8_t ssiz, dx, dy;
        if (!in.u8(ssiz) || !in.u8(dx) || !in.u8(dy) || dx == 0 || dy == 0)
            return false;
        siz.dx.push_back(dx);
        siz.dy.push_back(dy);
    }
    plan.width = siz.x1 - siz.x0;
    plan.height = siz.y1 - siz.y0;
    plan.components = csiz;
    const uint64_t tiles_x = ceil_div(uint64_t{siz.x1} - siz.tx0, siz.tw);
    const uint64_t tiles_y = ceil_div(uint64_t{siz.y1} - siz.ty0, siz.th);
    plan.tiles = tiles_x * tiles_y;
    for (unsigned c = 0; c < csiz; ++c)
        plan.samples += (ceil_div(siz.x1, siz.dx[c]) - ceil_div(siz.x0, siz.dx[c])) *
                        (ceil_div(siz.y1, siz.dy[c]) - ceil_div(siz.y0, siz.dy[c]));
    // The counts below walk every tile and component: only for plans whose
    // tile grid and components are sane already (the caller refuses the
    // others on these figures alone).
    if (plan.tiles > 65535 || csiz > 4)
        return true;

    // Main header segments up to the first tile-part.
    HeaderCoding main;
    std::map<uint32_t, HeaderCoding> tile_coding;
    for (;;) {
        if (!in.u16be(marker))
            break;  // no tile-part at all: the main header's coding counts
        if (marker == kSot || marker == kEoc)
            break;
        if (!in.u16be(length) || !read_segment(in, marker, length, csiz, main))
            return true;  // counts not made
    }
    // Tile-part headers, each up to its SOD; the next SOT follows the
    // tile-part's length.
    while (marker == kSot) {
        const size_t sot = in.position() - 2;
        uint16_t lsot, isot;
        uint32_t psot;
        uint8_t tpsot, tnsot;
        if (!in.u16be(lsot) || lsot != 10 || !in.u16be(isot) || !in.u32be(psot) || !in.u8(tpsot) || !in.u8(tnsot) ||
            isot >= plan.tiles)
            return true;  // counts not made
        HeaderCoding &h = tile_coding[isot];
        for (;;) {
            if (!in.u16be(marker))
                return true;  // counts not made
            if (marker == kSod)
                break;
            if (!in.u16be(length) || !read_segment(in, marker, length, csiz, h))
                return true;  // counts not made
        }
        if (psot == 0 || psot < 14 || !in.seek(sot) || !in.skip(psot) || !in.u16be(marker))
            break;
    }

    for (uint64_t t = 0; t < plan.tiles; ++t) {
        const uint64_t p = t % tiles_x, q = t / tiles_x;
        const uint64_t tx0 = std::max<uint64_t>(siz.tx0 + p * siz.tw, siz.x0);
        const uint64_t tx1 = std::min<uint64_t>(siz.tx0 + (p + 1) * siz.tw, siz.x1);
        const uint64_t ty0 = std::max<uint64_t>(siz.ty0 + q * siz.th, siz.y0);
        const uint64_t ty1 = std::min<uint64_t>(siz.ty0 + (q + 1) * siz.th, siz.y1);
        const auto found = tile_coding.find(static_cast<uint32_t>(t));
        const HeaderCoding *tile = found == tile_coding.end() ? nullptr : &found->second;
        uint64_t precincts = 0, code_blocks = 0, samples = 0;
        for (unsigned c = 0; c < csiz; ++c) {
            // Precedence: tile COC, tile COD, main COC, main COD.
            const Coding *coding = &main.cod;
            if (const auto m = main.coc.find(c); m != main.coc.end())
                coding = &m->second;
            if (tile && tile->has_cod)
                coding = &tile->cod;
            if (tile)
                if (const auto m = tile->coc.find(c); m != tile->coc.end())
                    coding = &m->second;
            const uint64_t tcx0 = ceil_div(tx0, siz.dx[c]), tcx1 = ceil_div(tx1, siz.dx[c]);
            const uint64_t tcy0 = ceil_div(ty0, siz.dy[c]), tcy1 = ceil_div(ty1, siz.dy[c]);
            samples += (tcx1 - tcx0) * (tcy1 - tcy0);
            count_tile_component(tcx0, tcx1, tcy0, tcy1, *coding, precincts, code_blocks);
        }
        plan.packets += precincts;
        if (code_blocks > plan.tile_code_blocks) {
            plan.tile_code_blocks = code_blocks;
            plan.tile_samples = samples;
        }
    }
    plan.counted = true;
    return true;
}

}  // namespace imagelib
