// Writes the seed corpora of fuzz/grp4_fuzzer.cc and fuzz/type8_fuzzer.cc:
// small images coded by our Group 4 encoder, uncompressed Type-8 data and
// geometry texts, each behind the fuzzers' header bytes.
//
//   cmake --build build/dev --target imagelib
//   g++ -std=c++20 -I. -Iimagelib tests/data/type8/make_fuzz_seeds.cpp \
//       build/dev/imagelib/libimagelib.a -o /tmp/make_fuzz_seeds
//   /tmp/make_fuzz_seeds fuzz/corpus
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lib/bilevel_samples.h"
#include "type8/grp4.h"
#include "type8/type8.h"

using lumora::samples::Pattern;

// Replaces a file of the same name and ends the program when it can't be opened or written in
// full. fopen creates no folders, so grp4_fuzzer and type8_fuzzer must already exist under the
// root.
static void save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Codes packed rows as Group 4 and trims the buffer to the n bytes the encoder reports. The fixed
// 64 bytes give tiny images room: one packed byte gets a buffer of 68. A result other than GRP4_OK
// ends the program before a seed is saved.
static std::vector<uint8_t> g4(const std::vector<uint8_t> &packed, int width, int height)
{
    std::vector<uint8_t> out(packed.size() * 4 + 64);
    int n = 0;
    if (grp4comp(packed.data(), static_cast<int>(packed.size()), width, height, out.data(),
                 static_cast<int>(out.size()), &n) != GRP4_OK)
        std::exit(1);
    out.resize(static_cast<size_t>(n));
    return out;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string root = argv[1];
    struct Seed {
        Pattern pattern;
        int width, height;
    };
    // Heights must fit the single header byte, so keep them from 1 to 255. Width 33 leaves the
    // last byte of a row partly used. Width 300 needs both width bytes: 299 is stored as 0x2B,
    // 0x01.
    const Seed seeds[] = {
        {Pattern::White, 8, 1},   {Pattern::Black, 8, 1},         {Pattern::Signature, 96, 40},
        {Pattern::Noise, 33, 12}, {Pattern::Checkerboard, 16, 8}, {Pattern::Signature, 300, 60},
    };
    int index = 0;
    for (const auto &s : seeds) {
        const auto packed = lumora::samples::packed_pattern(s.pattern, s.width, s.height, 5);
        const auto stream = g4(packed, s.width, s.height);
        const std::string name = std::string(lumora::samples::pattern_name(s.pattern)) + "_" + std::to_string(s.width) +
                                 "x" + std::to_string(s.height);

        // grp4_fuzzer: width - 1 (2 bytes), height, stream.
        std::vector<uint8_t> a = {static_cast<uint8_t>((s.width - 1) & 0xFF), static_cast<uint8_t>((s.width - 1) >> 8),
                                  static_cast<uint8_t>(s.height)};
        a.insert(a.end(), stream.begin(), stream.end());
        save(root + "/grp4_fuzzer/" + name, a);

        // type8_fuzzer: mode, width - 1 (2 bytes), height - 1, data.
        const uint8_t mode = static_cast<uint8_t>(index % 2 ? 1 : 3);
        std::vector<uint8_t> b = {mode, static_cast<uint8_t>((s.width - 1) & 0xFF),
                                  static_cast<uint8_t>((s.width - 1) >> 8), static_cast<uint8_t>(s.height - 1)};
        b.insert(b.end(), stream.begin(), stream.end());
        save(root + "/type8_fuzzer/g4_" + name, b);
        b[0] = static_cast<uint8_t>(index % 2 ? 0 : 2);
        // Keeps the four header bytes and drops the Group 4 stream, so that the packed rows can
        // take its place.
        b.resize(4);
        b.insert(b.end(), packed.begin(), packed.end());
        save(root + "/type8_fuzzer/plain_" + name, b);
        ++index;
    }
    // A regular text, one that stops after its first number, one with stray spaces, signs and line
    // ends, and one whose width times height exceeds 32 bits. index runs on from the six images,
    // which names the files geometry_6 to geometry_9.
    for (const char *text : {"1\n512\n256\n", "0", " \n\n1 x\r\n+8\r\n-2", "1\n2000000000\n2000000000\n"}) {
        std::vector<uint8_t> c = {4, 0, 0, 0};
        c.insert(c.end(), text, text + std::string(text).size());
        save(root + "/type8_fuzzer/geometry_" + std::to_string(index++), c);
    }
    return 0;
}
