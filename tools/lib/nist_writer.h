// A small writer of ANSI/NIST-ITL transactions (traditional encoding) for
// fixtures, tests and benchmarks: tagged and binary records written byte by
// byte, a Type-1 record whose CNT lists what follows, and a real-sized
// ten-print card. It shares no code with the library's transaction reader,
// so the reader's tests check it against an independent writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace lumora::tools::nist_writer {

using Bytes = std::string;

constexpr char kFS = 0x1C, kGS = 0x1D, kRS = 0x1E, kUS = 0x1F;

// The parts joined by sep.
std::string items(std::initializer_list<std::string> parts, char sep);
// A decimal number of at least two digits ("07").
std::string two(int v);
// n bytes of v, most significant first.
void put_be(Bytes &b, uint32_t v, int n);

// A tagged record from its fields (LEN excluded): "T.NNN:value" joined by GS,
// the last ended by FS, with LEN counting the whole record.
Bytes tagged(int type, const std::vector<std::pair<int, Bytes>> &fields);

// One record after Type-1, with what a manifest says about it.
struct Record {
    int type = 0;
    int idc = 0;
    Bytes bytes;
    std::string coding = "-";
    int width = 0, height = 0;
    Bytes data;
    std::string source = "-";
};

// Type-1 with its CNT listing the records that follow.
Bytes type1(const std::vector<Record> &rest, const std::string &tot, const std::string &tcn);
// A Type-2 record of descriptive text.
Record type2(int idc);
// The whole file: Type-1 (TCN "LUMORA-" name) and the records.
Bytes assemble(const std::vector<Record> &records, const std::string &tot, const std::string &name);

// "print:W:H:SEED", the manifest's source of a synthetic print.
std::string print_source(int w, int h, int seed);
// The synthetic print of tools/lib/fingerprint.h.
std::vector<uint8_t> print(int w, int h, int seed);
// A gray picture coded by the library's WSQ encoder at 0.75 bpp, 500 ppi
// (throws std::runtime_error when the encoder fails).
Bytes wsq(const std::vector<uint8_t> &gray, int w, int h);
Bytes wsq(int w, int h, int seed);
Bytes gray_bytes(const std::vector<uint8_t> &g);

// Tagged image records share HLL .006, VLL .007, SLC .008, THPS .009,
// TVPS .010, CGA .011, BPX/CSP .012 and DATA .999.
struct ImageFields {
    int type, idc, w, h;
    std::string slc, thps, tvps, cga, bpx;
    std::vector<std::pair<int, Bytes>> extra;  // numbers 3 to 5 and 13 up
};
Record tagged_image(const ImageFields &f, const Bytes &data, const std::string &coding, const std::string &source);

// A ten-print card as a livescan station sends it: Type-1, Type-2, ten rolled
// fingers (Type-14, IMP 1, FGP 1 to 10), the two plain thumbs (FGP 11, 12)
// and the two four-finger slaps (FGP 13 right, 14 left) whose field 14.021
// SEG gives each finger's box (FGP, left, right, top, bottom). Every image is
// a synthetic print at 500 ppi (SLC 1), coded as WSQ or left uncompressed.
struct TenPrintCard {
    int rolled_width = 800, rolled_height = 750;
    int slap_width = 1600, slap_height = 750;
    int thumb_width = 500, thumb_height = 750;
    bool wsq = true;
    std::vector<int> missing;  // finger positions (1 to 14) left out
};

// A finger's box in a slap, as field 14.021 SEG states it (inclusive pixel
// coordinates).
struct SlapFinger {
    int position, left, right, top, bottom;
};
// The four fingers of slap position 13 (right: index to little) or 14 (left:
// little to index) in a slap of w x h pixels.
std::vector<SlapFinger> slap_fingers(int position, int w, int h);
// The slap's picture: each finger a synthetic print filling its box.
std::vector<uint8_t> slap_picture(int position, int w, int h);

Bytes make_tenprint_card(const TenPrintCard &card);

}  // namespace lumora::tools::nist_writer
