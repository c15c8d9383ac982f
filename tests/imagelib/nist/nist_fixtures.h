// The transaction fixtures of tests/data/nist (made by tools/make_nist) and
// their manifest: what each record holds and where its pixels come from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bilevel_samples.h"
#include "fingerprint.h"
#include "nist/transaction.h"
#include "support/pictures.h"
#include "support/testing.h"

namespace lumora::testing {

// Supplies the expected side of the decoding tests. Each manifest line becomes a row that names a
// fixture file and a record in it; the file is parsed once and cached, and the row's source text
// is turned back into the pixels the record should decode to. Pictures here hold three planes one
// after another, gray ones repeating the same plane, so decoded and expected pictures compare
// directly.
struct ManifestRow {
    std::string file;
    size_t index = 0;
    int type = 0;
    int idc = -1;
    std::string coding;  // "-", NONE, WSQ, PNG, JPEGB, JP2, JP2L, G4, VECTOR
    int width = 0, height = 0;
    size_t data_length = 0;
    uint64_t data_fnv = 0;
    std::string source;  // print:W:H:SEED, signature:W:H:SEED, file:NAME, peer or -
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ManifestRow.
inline void PrintTo(const ManifestRow &r, std::ostream *os) { *os << r.file << " record " << r.index; }

inline std::vector<ManifestRow> load_manifest()
{
    std::vector<ManifestRow> rows;
    std::ifstream in(data_path("nist/manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        ManifestRow r;
        // Columns are split at white space, so no value may contain a space. Only the hash is
        // hexadecimal.
        s >> r.file >> r.index >> r.type >> r.idc >> r.coding >> r.width >> r.height >> r.data_length >> std::hex >>
            r.data_fnv >> std::dec >> r.source;
        rows.push_back(r);
    }
    return rows;
}

// The XOR comes before the multiplication, and the product wraps modulo 2^64; swapping the steps
// would give other hashes than the manifest's.
inline uint64_t fnv1a64(std::span<const uint8_t> b)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (uint8_t c : b) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A fixture read once and kept for the whole test program.
inline const imagelib::nist::Transaction &fixture(const std::string &name)
{
    // Map nodes do not move, so references handed out earlier stay valid as more fixtures are
    // added.
    static std::map<std::string, imagelib::nist::Transaction> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        imagelib::nist::Transaction t;
        // EXPECT lets the function go on, so a failed read is cached too and reported only on
        // first use.
        EXPECT_EQ(imagelib::nist::read_transaction_file(data_path("nist/" + name).string(), t), NIST_OK) << name;
        it = cache.emplace(name, std::move(t)).first;
    }
    return it->second;
}

// The numbers after the source's kind: "print:64:48:3" gives 64, 48, 3.
inline std::vector<int> source_numbers(const std::string &source)
{
    std::vector<int> n;
    std::istringstream s(source.substr(source.find(':') + 1));
    std::string part;
    while (std::getline(s, part, ':'))
        n.push_back(std::stoi(part));
    return n;
}

inline Picture gray_picture(const std::vector<uint8_t> &gray, int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    for (int c = 0; c < 3; ++c)
        p.planes.insert(p.planes.end(), gray.begin(), gray.end());
    return p;
}

// The synthetic print, or the signature as black (0) strokes on white (255).
inline Picture source_picture(const std::string &source)
{
    // Must precede source_numbers, where std::stoi would throw on a file name.
    if (source.rfind("file:", 0) == 0)
        return load_reference(data_path("nist/" + source.substr(5)));
    const auto n = source_numbers(source);
    if (source.rfind("print:", 0) == 0)
        return gray_picture(lumora::tools::make_fingerprint(n[0], n[1], static_cast<uint32_t>(n[2])), n[0], n[1]);
    if (source.rfind("signature:", 0) == 0) {
        const auto packed = lumora::samples::packed_pattern(lumora::samples::Pattern::Signature, n[0], n[1],
                                                            static_cast<uint32_t>(n[2]));
        // Rows are padded to whole bytes: a width of 12 gives 19 / 8 = 2. Pixel x = 10 is then in
        // byte 1, shifted down by 7 - 2 = 5, as the leftmost pixel is the highest bit.
        const size_t stride = (static_cast<size_t>(n[0]) + 7) / 8;
        std::vector<uint8_t> gray;
        for (int y = 0; y < n[1]; ++y)
            for (int x = 0; x < n[0]; ++x)
                gray.push_back((packed[y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
        return gray_picture(gray, n[0], n[1]);
    }
    ADD_FAILURE() << "unknown source " << source;
    return {};
}

// Copies the planes into the tests' own Picture type, leaving the decoded one intact for further
// checks.
inline Picture to_picture(const imagelib::nist::Picture &p)
{
    Picture out;
    out.width = p.width;
    out.height = p.height;
    out.planes = p.planes;
    return out;
}

}  // namespace lumora::testing
