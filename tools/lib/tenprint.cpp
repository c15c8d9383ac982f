/*
 * Builds a ten-print transaction in memory from WSQ-coded prints. card_prints draws and codes the
 * fourteen pictures of a card, and make_tenprint wraps any such list in a Type-1, a minimal Type-2
 * and one binary Type-4 record per print. The text records go through tagged, which works out
 * their LEN, while the Type-4 headers are written field by field with put_be. A print's place in
 * the list sets its IDC, both in CNT and in its record.
 */
#include "tenprint.h"

#include <cstdio>
#include <cstdlib>

#include "fingerprint.h"
#include "imagelib.h"

namespace lumora::tools {

namespace {

constexpr char kFS = 0x1C, kGS = 0x1D, kRS = 0x1E, kUS = 0x1F;

std::string two(int v)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02d", v);
    return s;
}

// "T.NNN:value" fields joined by GS, the last ended by FS, LEN first counting
// the whole record (its own digits included).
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
    // LEN includes its own digits, so it is recomputed until stable: the Type-2 below has a 6-byte
    // prefix and a 9-byte body, giving 17, then 18, which holds.
    for (;;) {
        const size_t next = prefix.size() + std::to_string(len).size() + 1 + body.size();
        if (next == len) break;
        len = next;
    }
    std::string record = prefix + std::to_string(len);
    record += kGS;
    record += body;
    return record;
}

void put_be(std::string &b, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string make_tenprint(const std::vector<TenprintPrint> &prints)
{
    // CNT: the count of the records after Type-1, then the type and IDC of
    // each.
    std::string cnt = "1";
    cnt += kUS;
    // The + 1 is the Type-2 record, so fourteen prints give 15.
    cnt += std::to_string(prints.size() + 1);
    cnt += kRS;
    cnt += "2";
    cnt += kUS;
    cnt += "00";
    for (size_t i = 0; i < prints.size(); ++i) {
        cnt += kRS;
        cnt += "4";
        cnt += kUS;
        // Must equal the IDC byte written in the record loop below; IDC 0 belongs to the Type-2.
        cnt += two(int(i) + 1);
    }
    std::string out = tagged(1, {{2, "0502"},
                                 {3, cnt},
                                 {4, "CAR"},
                                 {5, "20240517"},
                                 {6, "4"},
                                 {7, "WVFBI0000"},
                                 {8, "WV0000000"},
                                 {9, "LUMORA-BENCH"},
                                 {11, "19.69"},
                                 {12, "19.69"}});
    out += tagged(2, {{2, "00"}});
    for (size_t i = 0; i < prints.size(); ++i) {
        const TenprintPrint &p = prints[i];
        // LEN 4, IDC, IMP, FGP 6, ISR, HLL 2, VLL 2, GCA, then DATA.
        put_be(out, static_cast<uint32_t>(18 + p.wsq.size()), 4);
        out.push_back(static_cast<char>(i + 1));
        out.push_back(1);
        out.push_back(static_cast<char>(p.position));
        // FGP has six one-byte slots; 0xFF marks the five unused ones.
        out.append(5, '\xFF');
        out.push_back(0);
        put_be(out, static_cast<uint32_t>(p.width), 2);
        put_be(out, static_cast<uint32_t>(p.height), 2);
        // Declares WSQ whatever the bytes are, so p.wsq has to hold a WSQ stream.
        out.push_back(1);
        out.append(reinterpret_cast<const char *>(p.wsq.data()), p.wsq.size());
    }
    return out;
}

std::vector<TenprintPrint> card_prints()
{
    std::vector<TenprintPrint> prints;
    auto add = [&](int position, int w, int h) {
        TenprintPrint p;
        p.position = position;
        p.width = w;
        p.height = h;
        const std::vector<uint8_t> gray = make_fingerprint(w, h, static_cast<uint32_t>(position));
        unsigned char *out = nullptr;
        int length = 0;
        // On failure p.wsq stays empty but the print is still added, so the list keeps its
        // fourteen entries. The stream is copied before the buffer is freed, and freeing a null
        // pointer does nothing.
        if (encode_wsq_to_memory(gray.data(), w, h, 500, nullptr, &out, 0.75, &length) == 0) p.wsq.assign(out, out + length);
        std::free(out);
        prints.push_back(std::move(p));
    };
    for (int finger = 1; finger <= 10; ++finger) add(finger, 800, 750);
    add(11, 500, 750);
    add(12, 500, 750);
    add(13, 1600, 1000);
    add(14, 1600, 1000);
    return prints;
}

}  // namespace lumora::tools
