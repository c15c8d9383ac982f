// ANSI/NIST-ITL transactions written byte by byte.
#include "nist_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "fingerprint.h"
#include "imagelib.h"

namespace lumora::tools::nist_writer {

std::string items(std::initializer_list<std::string> parts, char sep)
{
    std::string s;
    for (const auto &p : parts) {
        // The test compares addresses, not text, so a later part equal to the first still gets its
        // separator. Empty parts keep theirs too: "a", "" and "b" with '|' give "a||b".
        if (&p != parts.begin())
            s += sep;
        s += p;
    }
    return s;
}

std::string two(int v)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02d", v);
    return s;
}

void put_be(Bytes &b, uint32_t v, int n)
{
    // Bytes above the lowest n are dropped: 70000 in two bytes comes out as 4464. n must not
    // exceed 4, since shifting a 32-bit value by 32 or more is undefined.
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

Bytes tagged(int type, const std::vector<std::pair<int, Bytes>> &fields)
{
    Bytes body;
    for (size_t i = 0; i < fields.size(); ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "%d.%03d:", type, fields[i].first);
        // Values go in unescaped, which lets callers nest RS and US inside a field. Fields keep
        // the order given, and an empty list writes no FS.
        body += tag + fields[i].second + (i + 1 == fields.size() ? kFS : kGS);
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%d.001:", type);
    size_t len = 0;
    // Starts from 0 and repeats until the length agrees with its own digits: the prefix "14.001:"
    // with a 90-byte body gives 99, then 100, then 101, which holds.
    for (;;) {  // the length's own digits count
        const size_t next = std::string(prefix).size() + std::to_string(len).size() + 1 + body.size();
        if (next == len)
            break;
        len = next;
    }
    return prefix + std::to_string(len) + kGS + body;
}

Bytes type1(const std::vector<Record> &rest, const std::string &tot, const std::string &tcn)
{
    // A Type-2 with IDC 0 and a Type-14 with IDC 1 give 1 US 2 RS 2 US 00 RS 14 US 01. Both
    // numbers come from the Record's members, not its bytes, so a caller can make CNT disagree
    // with what follows.
    Bytes cnt = items({"1", std::to_string(rest.size())}, kUS);
    for (const Record &r : rest)
        cnt += kRS + items({std::to_string(r.type), two(r.idc)}, kUS);
    return tagged(1, {{2, "0502"},
                      {3, cnt},
                      {4, tot},
                      {5, "20240517"},
                      {6, "4"},
                      {7, "WVFBI0000"},
                      {8, "WV0000000"},
                      {9, tcn},
                      {11, "19.69"},
                      {12, "19.69"},
                      {13, items({"EBTS", "11.0"}, kUS)},
                      {14, "20240517120000Z"}});
}

Record type2(int idc)
{
    Record r;
    r.type = 2;
    r.idc = idc;
    // The accented letters in field 18 take two UTF-8 bytes each, and LEN counts bytes, not
    // letters.
    r.bytes = tagged(2, {{2, two(idc)},
                         {5, "Y"},
                         {18, "M\xC3\x98LLER,\xC3\x85SA"},
                         {20, "Applicant"},
                         {22, "19800101"},
                         {24, "F"},
                         {27, "510"},
                         {31, "BLU"},
                         {73, items({"WVFBI0000", "WV0000001"}, kRS)},
                         {84, items({items({"8", "XX"}, kUS), items({"9", "UP"}, kUS)}, kRS)}});
    return r;
}

Bytes assemble(const std::vector<Record> &records, const std::string &tot, const std::string &name)
{
    Bytes file = type1(records, tot, "LUMORA-" + name);
    for (const Record &r : records)
        file += r.bytes;
    return file;
}

std::string print_source(int w, int h, int seed)
{
    return "print:" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(seed);
}

std::vector<uint8_t> print(int w, int h, int seed) { return make_fingerprint(w, h, static_cast<uint32_t>(seed)); }

Bytes wsq(const std::vector<uint8_t> &gray, int w, int h)
{
    unsigned char *out = nullptr;
    int length = 0;
    if (encode_wsq_to_memory(gray.data(), w, h, 500, nullptr, &out, 0.75, &length) != 0)
        throw std::runtime_error("WSQ encoding failed");
    Bytes b(reinterpret_cast<const char *>(out), static_cast<size_t>(length));
    std::free(out);
    return b;
}

Bytes wsq(int w, int h, int seed) { return wsq(print(w, h, seed), w, h); }

Bytes gray_bytes(const std::vector<uint8_t> &g) { return Bytes(g.begin(), g.end()); }

Record tagged_image(const ImageFields &f, const Bytes &data, const std::string &coding, const std::string &source)
{
    // tagged() does not sort, so ascending numbers depend on this split: extras below 6, the
    // shared 6 to 12, then extras above 12. An extra numbered 6 to 12 matches neither loop and is
    // left out.
    std::vector<std::pair<int, Bytes>> fields = {{2, two(f.idc)}};
    for (const auto &e : f.extra)
        if (e.first < 6)
            fields.push_back(e);
    fields.insert(fields.end(), {{6, std::to_string(f.w)},
                                 {7, std::to_string(f.h)},
                                 {8, f.slc},
                                 {9, f.thps},
                                 {10, f.tvps},
                                 {11, f.cga},
                                 {12, f.bpx}});
    for (const auto &e : f.extra)
        if (e.first > 12)
            fields.push_back(e);
    // DATA has to be last: its raw bytes may equal a separator, so its end follows from LEN, not
    // from scanning.
    fields.push_back({999, data});
    Record r;
    r.type = f.type;
    r.idc = f.idc;
    r.bytes = tagged(f.type, fields);
    r.coding = coding;
    r.width = f.w;
    r.height = f.h;
    r.data = data;
    r.source = source;
    return r;
}

std::vector<SlapFinger> slap_fingers(int position, int w, int h)
{
    // Index, middle, ring and little finger from the thumb's side: each a
    // share of the width, set higher or lower as the fingers' lengths go.
    struct Place {
        double left, width, top, height;
    };
    static const Place kRightHand[4] = {
        {0.04, 0.21, 0.14, 0.80}, {0.27, 0.22, 0.04, 0.84}, {0.51, 0.21, 0.10, 0.80}, {0.74, 0.19, 0.24, 0.70}};
    std::vector<SlapFinger> fingers;
    for (int i = 0; i < 4; ++i) {
        // The left hand is the right one mirrored: little finger first.
        const Place &p = kRightHand[position == 13 ? i : 3 - i];
        // Mirroring turns the right edge into the left one: the little finger's 0.74 + 0.19 leaves
        // a left edge of about 0.07.
        const double left = position == 13 ? p.left : 1.0 - p.left - p.width;
        SlapFinger f;
        // The right hand counts up from 2 to 5, the left down from 10 to 7. Any position but 13 is
        // taken as the left slap.
        f.position = position == 13 ? 2 + i : 10 - i;
        f.left = static_cast<int>(left * w);
        // Edges are inclusive, hence the - 1: at w = 1600 the right index finger starts at 64, is
        // 336 wide and ends at 399. max keeps a box at least one pixel wide in a tiny slap, min
        // stops it at the last column.
        f.right = std::min(w - 1, f.left + std::max(1, static_cast<int>(p.width * w)) - 1);
        f.top = static_cast<int>(p.top * h);
        f.bottom = std::min(h - 1, f.top + std::max(1, static_cast<int>(p.height * h)) - 1);
        fingers.push_back(f);
    }
    return fingers;
}

std::vector<uint8_t> slap_picture(int position, int w, int h)
{
    std::vector<uint8_t> gray(static_cast<size_t>(w) * static_cast<size_t>(h), 236);
    for (const SlapFinger &f : slap_fingers(position, w, h)) {
        // The + 1 undoes the inclusive edges: 64 to 399 is 336 columns. Seeds from 100 up differ
        // from the 1 to 12 of the card's single prints.
        const int fw = f.right - f.left + 1, fh = f.bottom - f.top + 1;
        const std::vector<uint8_t> finger = print(fw, fh, 100 + f.position);
        for (int y = 0; y < fh; ++y)
            std::copy_n(finger.begin() + static_cast<ptrdiff_t>(y) * fw, fw,
                        gray.begin() + static_cast<ptrdiff_t>(f.top + y) * w + f.left);
    }
    return gray;
}

Bytes make_tenprint_card(const TenPrintCard &card)
{
    std::vector<Record> records = {type2(0)};
    int idc = 1;
    auto add = [&](int position, int impression, int w, int h, const std::vector<uint8_t> &gray,
                   const std::string &seg) {
        // Returning before ++idc keeps the IDCs without gaps: with finger 1 missing, finger 2 gets
        // IDC 1. Only whole pictures are skipped, so leaving out 2 still shows that finger in slap
        // 13.
        if (std::find(card.missing.begin(), card.missing.end(), position) != card.missing.end())
            return;
        std::vector<std::pair<int, Bytes>> extra = {
            {3, std::to_string(impression)}, {4, "WV0000000"}, {5, "20240517"}, {13, std::to_string(position)}};
        if (!seg.empty())
            extra.push_back({21, seg});
        const Bytes data = card.wsq ? wsq(gray, w, h) : gray_bytes(gray);
        const std::string coding = card.wsq ? "WSQ20" : "NONE";
        records.push_back(
            tagged_image({14, idc, w, h, "1", "500", "500", coding, "8", extra}, data, card.wsq ? "WSQ" : "NONE", "-"));
        ++idc;
    };
    for (int finger = 1; finger <= 10; ++finger)
        add(finger, 1, card.rolled_width, card.rolled_height, print(card.rolled_width, card.rolled_height, finger), {});
    for (int thumb = 11; thumb <= 12; ++thumb)
        add(thumb, 0, card.thumb_width, card.thumb_height, print(card.thumb_width, card.thumb_height, thumb), {});
    for (int slap = 13; slap <= 14; ++slap) {
        std::string seg;
        // Uses the same position and size as the slap_picture call below, so the boxes in SEG
        // match where the fingers are drawn.
        for (const SlapFinger &f : slap_fingers(slap, card.slap_width, card.slap_height)) {
            if (!seg.empty())
                seg += kRS;
            seg += items({std::to_string(f.position), std::to_string(f.left), std::to_string(f.right),
                          std::to_string(f.top), std::to_string(f.bottom)},
                         kUS);
        }
        add(slap, 0, card.slap_width, card.slap_height, slap_picture(slap, card.slap_width, card.slap_height), seg);
    }
    return assemble(records, "CAR", "card");
}

}  // namespace lumora::tools::nist_writer
