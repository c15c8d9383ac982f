// make_nist: writes small ANSI/NIST-ITL transactions (traditional encoding)
// for the tests and the fuzz corpus, and a manifest of what each holds.
//
//   make_nist OUTDIR STREAMDIR
//   make_nist --card OUT.eft [ROLLED_W ROLLED_H SLAP_W SLAP_H THUMB_W THUMB_H]
//
// The second form writes a ten-print card (tools/lib/nist_writer.h), by
// default of real size: ten 800 x 750 rolled prints, 1600 x 750 slaps with
// their fingers' boxes (14.021 SEG), 500 x 750 plain thumbs.
//
// STREAMDIR holds the streams made by peers (tools/fixtures/make_nist.sh):
// finger.png, palm.jp2, face.jpg, face.jp2 and face.ppm. Fingerprints are
// coded by our WSQ encoder, signatures by our Type-8 encoders. This program
// writes the files byte by byte on its own; it shares no code with the
// library's transaction reader, so the reader's tests check it against an
// independent writer.
//
// OUTDIR/manifest.txt has one line per record of the intact files:
//   FILE INDEX TYPE IDC CODING WIDTH HEIGHT DATA_BYTES DATA_FNV1A64 SOURCE
// SOURCE says what the pixels must be: print:W:H:SEED (the synthetic print
// of tools/lib/fingerprint.h), signature:W:H:SEED (the signature of
// tools/lib/bilevel_samples.h), file:NAME (a picture beside the fixtures),
// peer (a lossy stream: compare with a peer's decode) or - (no image).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bilevel_samples.h"
#include "fingerprint.h"
#include "imagelib.h"
#include "nist_writer.h"
#include "type8/type8.h"

namespace {

using namespace lumora::tools::nist_writer;

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "make_nist: %s\n", what.c_str());
    std::exit(1);
}

Bytes read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        die("cannot write " + path);
}

// --- Records

// Type-4: LEN 4, IDC 1, IMP 1, FGP 6, ISR 1, HLL 2, VLL 2, GCA 1, then DATA.
Record type4(int idc, int imp, int fgp, int w, int h, int seed, bool compressed)
{
    Record r;
    r.type = 4;
    r.idc = idc;
    r.width = w;
    r.height = h;
    r.source = print_source(w, h, seed);
    if (compressed) {
        r.data = wsq(w, h, seed);
        r.coding = "WSQ";
    } else {
        const auto gray = print(w, h, seed);
        r.data.assign(gray.begin(), gray.end());
        r.coding = "NONE";
    }
    Bytes &b = r.bytes;
    put_be(b, static_cast<uint32_t>(18 + r.data.size()), 4);
    b.push_back(static_cast<char>(idc));
    b.push_back(static_cast<char>(imp));
    b.push_back(static_cast<char>(fgp));
    b.append(5, '\xFF');
    b.push_back(0);  // ISR: 19.69 ppmm
    put_be(b, static_cast<uint32_t>(w), 2);
    put_be(b, static_cast<uint32_t>(h), 2);
    b.push_back(compressed ? 1 : 0);
    b += r.data;
    return r;
}

// A Type-9 record in the FBI's minutiae layout: fields 3 to 12.
Record type9(int idc)
{
    Record r;
    r.type = 9;
    r.idc = idc;
    const std::string minutiae =
        items({items({"001", "04120512090", "63", "A"}, kUS), items({"002", "02210731180", "40", "B"}, kUS),
               items({"003", "05530807271", "55", "A"}, kUS)},
              kRS);
    r.bytes = tagged(9, {{2, two(idc)},
                         {3, "1"},
                         {4, "S"},
                         {5, items({"LUMORA", "0.1"}, kUS)},
                         {6, "02"},
                         {7, items({"T", "LS"}, kUS)},
                         {8, items({"04000600", "00"}, kUS)},
                         {10, "3"},
                         {11, "0"},
                         {12, minutiae}});
    return r;
}

// Signature gray image: black strokes (0) on white (255).
std::vector<uint8_t> signature_gray(int w, int h, int seed)
{
    const auto packed =
        lumora::samples::packed_pattern(lumora::samples::Pattern::Signature, w, h, static_cast<uint32_t>(seed));
    const size_t stride = (static_cast<size_t>(w) + 7) / 8;
    std::vector<uint8_t> gray(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gray[static_cast<size_t>(y) * w + x] = (packed[y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    return gray;
}

// Type-8: LEN 4, IDC 1, SIG 1, SRT 1, ISR 1, HLL 2, VLL 2, then DATA.
Record type8(int idc, int sig, int srt, int w, int h, const Bytes &data)
{
    Record r;
    r.type = 8;
    r.idc = idc;
    r.width = w;
    r.height = h;
    r.data = data;
    Bytes &b = r.bytes;
    put_be(b, static_cast<uint32_t>(12 + data.size()), 4);
    b.push_back(static_cast<char>(idc));
    b.push_back(static_cast<char>(sig));
    b.push_back(static_cast<char>(srt));
    b.push_back(0);
    put_be(b, static_cast<uint32_t>(w), 2);
    put_be(b, static_cast<uint32_t>(h), 2);
    b += data;
    return r;
}

Record signature(int idc, int srt, int w, int h, int seed)
{
    const auto gray = signature_gray(w, h, seed);
    unsigned char *out = nullptr;
    int length = 0;
    const int ok = srt == 0 ? encode_type8_uncompressed(gray.data(), w, h, &out, &length)
                            : encode_type8_g4(gray.data(), w, h, &out, &length);
    if (!ok)
        die("Type-8 encoding failed");
    Record r = type8(idc, 0, srt, w, h, Bytes(reinterpret_cast<const char *>(out), static_cast<size_t>(length)));
    std::free(out);
    r.coding = srt == 0 ? "NONE" : "G4";
    r.source = "signature:" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(seed);
    return r;
}

// Pen strokes of the vector signature: horizontal, vertical and diagonal
// lines only, which every line drawer sets to the same pixels. Each stroke is
// a polyline; a single point is a dot.
const std::vector<std::vector<std::pair<int, int>>> kStrokes = {
    {{4, 4}, {4, 30}, {20, 30}},             // L
    {{26, 4}, {39, 17}, {52, 4}},            // V
    {{58, 4}, {78, 4}, {58, 24}, {78, 24}},  // Z
    {{84, 28}},                              // a dot
    {{2, 36}, {86, 36}},                     // the line beneath
};

Bytes vector_points(std::string &strokes_text)
{
    Bytes b;
    auto point = [&](int x, int y, int pen) {
        put_be(b, static_cast<uint32_t>(x), 2);
        put_be(b, static_cast<uint32_t>(y), 2);
        b.push_back(static_cast<char>(pen));
    };
    for (size_t s = 0; s < kStrokes.size(); ++s) {
        if (s > 0)
            point(kStrokes[s][0].first, kStrokes[s][0].second, 0);  // pen up, moved to the stroke's start
        int pressure = 100;
        for (const auto &[x, y] : kStrokes[s]) {
            point(x, y, pressure);
            pressure += 20;
            strokes_text += std::to_string(x) + "," + std::to_string(y) + " ";
        }
        strokes_text += "\n";
    }
    point(0, 0, 255);  // end of the list
    return b;
}

// --- Files

struct Fixture {
    std::string name;
    std::vector<Record> records;  // after Type-1
    std::string tot = "CAR";
};

Bytes assemble(const Fixture &f) { return lumora::tools::nist_writer::assemble(f.records, f.tot, f.name); }

uint64_t fnv1a64(const Bytes &b)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : b) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

void add_manifest(std::string &manifest, const std::string &file, const Fixture &f)
{
    char line[512];
    std::snprintf(line, sizeof line, "%s 0 1 -1 - 0 0 0 0 -\n", file.c_str());
    manifest += line;
    for (size_t i = 0; i < f.records.size(); ++i) {
        const Record &r = f.records[i];
        std::snprintf(line, sizeof line, "%s %zu %d %d %s %d %d %zu %016llx %s\n", file.c_str(), i + 1, r.type, r.idc,
                      r.coding.c_str(), r.width, r.height, r.data.size(),
                      static_cast<unsigned long long>(fnv1a64(r.data)), r.source.c_str());
        manifest += line;
    }
}

// Byte offset of record `index` (0 is Type-1) in an assembled file.
size_t record_offset(const Fixture &f, size_t index)
{
    size_t at = type1(f.records, f.tot, "LUMORA-" + f.name).size();
    for (size_t i = 1; i < index; ++i)
        at += f.records[i - 1].bytes.size();
    return at;
}

void set_be32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// Rewrites the decimal LEN of the tagged record at `at` (same digit count).
void set_tagged_len(Bytes &file, size_t at, size_t len)
{
    const size_t colon = file.find(':', at) + 1;
    const size_t gs = file.find(kGS, colon);
    const std::string digits = std::to_string(len);
    if (digits.size() != gs - colon)
        die("LEN digit count changes");
    file.replace(colon, gs - colon, digits);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--card") {
        // A ten-print card of real size (or of the sizes given).
        TenPrintCard card;
        int *sizes[] = {&card.rolled_width, &card.rolled_height, &card.slap_width,
                        &card.slap_height,  &card.thumb_width,   &card.thumb_height};
        for (int i = 3; i < argc && i - 3 < 6; ++i)
            *sizes[i - 3] = std::atoi(argv[i]);
        for (int *v : sizes)
            if (*v < 16 || *v > 4000)
                die("sizes must be 16 to 4000 pixels");
        write_all(argv[2], make_tenprint_card(card));
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_nist OUTDIR STREAMDIR\n"
                             "       make_nist --card OUT.eft [ROLLED_W ROLLED_H SLAP_W SLAP_H THUMB_W THUMB_H]\n");
        return 2;
    }
    const std::string out = argv[1], streams = argv[2];
    std::string manifest =
        "# FILE INDEX TYPE IDC CODING WIDTH HEIGHT DATA_BYTES DATA_FNV1A64 SOURCE (written by tools/make_nist)\n";

    // A ten-print card: Type-1, Type-2, fourteen WSQ Type-4 records (ten
    // rolled fingers, two plain thumbs, two four-finger slaps) and one
    // uncompressed Type-4 record (both thumbs).
    Fixture tenprint{"tenprint", {type2(0)}};
    for (int finger = 1; finger <= 10; ++finger)
        tenprint.records.push_back(type4(finger, 1, finger, 64, 64, finger, true));
    tenprint.records.push_back(type4(11, 0, 11, 48, 64, 11, true));
    tenprint.records.push_back(type4(12, 0, 12, 48, 64, 12, true));
    tenprint.records.push_back(type4(13, 0, 13, 112, 64, 13, true));
    tenprint.records.push_back(type4(14, 0, 14, 112, 64, 14, true));
    tenprint.records.push_back(type4(15, 0, 15, 80, 48, 15, false));

    // Type-14 fingers (WSQ, PNG, uncompressed) with their Type-9 minutiae, a
    // Type-13 latent and a Type-15 palm.
    Fixture fingers{"fingers14", {type2(0)}, "FANC"};
    fingers.records.push_back(tagged_image(
        {14, 1, 80, 96, "1", "500", "500", "WSQ20", "8", {{3, "1"}, {4, "WV0000000"}, {5, "20240517"}, {13, "2"}}},
        wsq(80, 96, 21), "WSQ", print_source(80, 96, 21)));
    fingers.records.push_back(tagged_image(
        {14, 2, 72, 80, "2", "197", "197", "PNG", "8", {{3, "0"}, {4, "WV0000000"}, {5, "20240517"}, {13, "7"}}},
        read_all(streams + "/finger.png"), "PNG", print_source(72, 80, 22)));
    fingers.records.push_back(tagged_image(
        {14, 3, 48, 56, "1", "500", "500", "NONE", "8", {{3, "1"}, {4, "WV0000000"}, {5, "20240517"}, {13, "3"}}},
        gray_bytes(print(48, 56, 23)), "NONE", print_source(48, 56, 23)));
    fingers.records.push_back(type9(1));
    fingers.records.push_back(tagged_image(
        {13, 4, 40, 40, "2", "393.70", "393.70", "NONE", "8", {{3, "4"}, {4, "WV0000000"}, {5, "20240517"}, {13, "0"}}},
        gray_bytes(print(40, 40, 24)), "NONE", print_source(40, 40, 24)));
    fingers.records.push_back(tagged_image(
        {15, 5, 96, 80, "1", "500", "500", "JP2L", "8", {{3, "10"}, {4, "WV0000000"}, {5, "20240517"}, {13, "22"}}},
        read_all(streams + "/palm.jp2"), "JP2L", print_source(96, 80, 25)));

    // Type-10 faces: baseline JPEG, JPEG 2000 and uncompressed RGB.
    Fixture faces{"faces", {type2(0)}, "MAP"};
    const Bytes face_ppm = read_all(streams + "/face.ppm");
    const Bytes face_rgb = face_ppm.substr(face_ppm.size() - 48 * 40 * 3);
    auto face = [&](int idc, const std::string &cga, const std::string &csp, const Bytes &data,
                    const std::string &coding, const std::string &source) {
        return tagged_image(
            {10, idc, 48, 40, "0", "1", "1", cga, csp, {{3, "FACE"}, {4, "WV0000000"}, {5, "20240517"}, {20, "F"}}},
            data, coding, source);
    };
    faces.records.push_back(face(1, "JPEGB", "YCC", read_all(streams + "/face.jpg"), "JPEGB", "peer"));
    faces.records.push_back(face(2, "JP2", "SRGB", read_all(streams + "/face.jp2"), "JP2", "peer"));
    faces.records.push_back(face(3, "NONE", "RGB", face_rgb, "NONE", "file:face.ref.ppm"));

    // Type-8 signatures: uncompressed, Group 4 and pen vectors.
    Fixture signatures{"signatures", {type2(0)}};
    signatures.records.push_back(signature(1, 0, 160, 48, 3));
    signatures.records.push_back(signature(2, 1, 160, 48, 3));
    std::string strokes;
    Record vec = type8(3, 1, 2, 0, 0, vector_points(strokes));
    vec.coding = "VECTOR";
    vec.source = "file:signature_vector.ref.pgm";
    signatures.records.push_back(vec);
    write_all(streams + "/strokes.txt", strokes);

    for (const Fixture *f : {&tenprint, &fingers, &faces, &signatures}) {
        const std::string file = f->name + ".eft";
        write_all(out + "/" + file, assemble(*f));
        add_manifest(manifest, file, *f);
    }
    write_all(out + "/manifest.txt", manifest);

    // Damaged variants of a small transaction: Type-1, Type-2, a WSQ Type-4,
    // an uncompressed Type-4 and a WSQ Type-14.
    Fixture base{"damaged", {type2(0)}};
    base.records.push_back(type4(1, 1, 1, 40, 40, 31, true));
    base.records.push_back(type4(2, 1, 2, 24, 24, 32, false));
    base.records.push_back(tagged_image(
        {14, 3, 40, 40, "1", "500", "500", "WSQ20", "8", {{3, "1"}, {4, "WV0000000"}, {5, "20240517"}, {13, "3"}}},
        wsq(40, 40, 33), "WSQ", print_source(40, 40, 33)));
    const Bytes good = assemble(base);
    write_all(out + "/damaged_base.eft", good);

    {  // The first Type-4 record's LEN 37 bytes too long.
        Bytes b = good;
        const size_t at = record_offset(base, 2);
        set_be32(b, at, static_cast<uint32_t>(base.records[1].bytes.size() + 37));
        write_all(out + "/damaged_len_long.eft", b);
    }
    {  // The Type-14 record's LEN 25 bytes too short.
        Bytes b = good;
        set_tagged_len(b, record_offset(base, 4), base.records[3].bytes.size() - 25);
        write_all(out + "/damaged_len_short.eft", b);
    }
    {  // The Type-2 record without its closing FS (LEN counts what is there).
        Fixture f = base;
        Bytes &t2 = f.records[0].bytes;
        t2.pop_back();
        const Bytes whole = assemble(f);
        Bytes b = whole;
        set_tagged_len(b, record_offset(f, 1), t2.size());
        write_all(out + "/damaged_missing_fs.eft", b);
    }
    {  // CNT: a sixth record that is missing, an IDC and a type that disagree.
        Fixture listed = base;
        listed.records[2].idc = 7;
        listed.records[3].type = 4;
        Record extra;
        extra.type = 4;
        extra.idc = 6;
        listed.records.push_back(extra);
        Bytes b = type1(listed.records, base.tot, "LUMORA-" + base.name);
        for (const Record &r : base.records)
            b += r.bytes;
        write_all(out + "/damaged_cnt.eft", b);
    }
    {  // CNT lists only the Type-2 record: the binary records' types are unknown.
        Fixture listed = base;
        listed.records.resize(1);
        Bytes b = type1(listed.records, base.tot, "LUMORA-" + base.name);
        for (const Record &r : base.records)
            b += r.bytes;
        write_all(out + "/damaged_cnt_short.eft", b);
    }
    {  // The file ends 100 bytes into the Type-14 record's DATA.
        const size_t at = record_offset(base, 4);
        const size_t data = good.find("14.999:", at) + 7;
        write_all(out + "/damaged_truncated.eft", good.substr(0, data + 100));
    }
    {  // A Type-2 field tag that does not parse ("2.0X8").
        Bytes b = good;
        const size_t at = b.find("2.018:", record_offset(base, 1));
        b.replace(at, 5, "2.0X8");
        write_all(out + "/damaged_field.eft", b);
    }
    {  // The uncompressed Type-4 record says 25 x 24 for 24 x 24 pixels.
        Bytes b = good;
        const size_t at = record_offset(base, 3);
        b[at + 13] = 0;
        b[at + 14] = 25;
        write_all(out + "/damaged_size.eft", b);
    }
    return 0;
}
