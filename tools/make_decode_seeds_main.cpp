// Writes the seed corpus of the WSQ decoder fuzz target: small streams of our
// encoder at several sizes and rates, one with a plain comment and one of a
// uniform image (tables without codes).
//   make_decode_seeds OUTPUT_FOLDER
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "wsq/wsq.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_decode_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    struct Seed {
        const char *name;
        int w, h;
        float rate;
        const char *comment;
        bool uniform;
    };
    const Seed seeds[] = {
        {"print-64x64-075.wsq", 64, 64, 0.75f, nullptr, false},
        {"print-96x80-225.wsq", 96, 80, 2.25f, nullptr, false},
        {"print-128x96-100-comment.wsq", 128, 96, 1.0f, "seed corpus", false},
        {"print-100x90-400.wsq", 100, 90, 4.0f, nullptr, false},
        {"uniform-64x64.wsq", 64, 64, 0.75f, nullptr, true},
    };
    for (const Seed &s : seeds) {
        std::vector<uint8_t> gray =
            s.uniform ? std::vector<uint8_t>(size_t(s.w) * s.h, 180) : lumora::tools::make_fingerprint(s.w, s.h, 9);
        unsigned char *out = nullptr;
        int len = 0;
        const int status = wsq_encode_1(&out, &len, gray.data(), s.w, s.h, s.rate, 500, s.comment);
        if (status != 0) {
            std::fprintf(stderr, "%s: encode failed with %d\n", s.name, status);
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + s.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(out, 1, static_cast<size_t>(len), f) != size_t(len)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
        std::fclose(f);
        std::free(out);
    }
    return 0;
}
