// make_sample: synthetic fingerprint images.
//
//   make_sample OUT.wsq [WIDTH HEIGHT [BITRATE [PPI [COMMENT]]]]
//       encodes a synthetic print (default 800 x 750 at 0.75 bpp, 500 ppi,
//       no comment text) with the library's WSQ encoder;
//   make_sample --pgm OUT.pgm WIDTH HEIGHT [SEED]
//       writes the synthetic print itself as a binary PGM;
//   make_sample --decode IN.wsq OUT.pgm
//       decodes a WSQ file with the library's decoder into a binary PGM.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "imagelib.h"

namespace {

// Returns 2 so that main can pass it straight on as the exit code; failures in reading, writing or
// coding exit with 1 instead.
int usage()
{
    std::fprintf(stderr, "usage: make_sample OUT.wsq [WIDTH HEIGHT [BITRATE [PPI [COMMENT]]]]\n"
                         "       make_sample --pgm OUT.pgm WIDTH HEIGHT [SEED]\n"
                         "       make_sample --decode IN.wsq OUT.pgm\n");
    return 2;
}

bool write_bytes(const char *path, const unsigned char *data, size_t size)
{
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose stands first in the expression so the file is closed even after a short write. Its
    // result counts too, because buffered bytes may only reach the disk, and fail there, at the
    // close.
    return std::fclose(file) == 0 && ok;
}

// Accepts a whole decimal string from 1 to 100000 and leaves value untouched otherwise, so a
// caller's default survives a refusal. "800" gives 800; "800x", "0" and "" are refused.
bool positive(const char *text, int &value)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text catches text with no digits, and *end catches trailing characters. A number too
    // large for long comes back clamped to LONG_MAX or LONG_MIN, which the range test also
    // refuses, so the narrowing to int below cannot lose anything.
    if (end == text || *end != '\0' || v <= 0 || v > 100000)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    // Anything but the two mode words is taken as the output path of the encoding mode.
    const std::string first = argv[1];
    if (first == "--pgm") {
        int width = 0, height = 0;
        if (argc < 5 || argc > 6 || !positive(argv[3], width) || !positive(argv[4], height))
            return usage();
        const uint32_t seed = argc == 6 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 1;
        const auto pgm = lumora::tools::to_pgm(lumora::tools::make_fingerprint(width, height, seed), width, height);
        if (!write_bytes(argv[2], pgm.data(), pgm.size())) {
            std::fprintf(stderr, "make_sample: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }

    if (first == "--decode") {
        if (argc != 4)
            return usage();
        FILE *file = std::fopen(argv[2], "rb");
        if (file == nullptr) {
            std::fprintf(stderr, "make_sample: cannot read %s\n", argv[2]);
            return 1;
        }
        std::vector<unsigned char> bytes;
        unsigned char chunk[65536];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
        unsigned char *gray = nullptr;
        int width = 0, height = 0, ppi = 0;
        char *comment = nullptr;
        const int status = decode_wsq_from_memory(bytes.data(), static_cast<int>(bytes.size()), &gray, &width, &height,
                                                  &ppi, &comment);
        // Freed before the status test so that both outcomes release it; it starts as null, which
        // free accepts.
        std::free(comment);
        // The decoder reports success as 1, unlike the encoder further down, which reports it as
        // 0.
        if (status != 1) {
            std::fprintf(stderr, "make_sample: decoding failed with status %d\n", status);
            return 1;
        }
        // One byte per pixel. The copy lets the decoder's buffer be freed at once, and widening to
        // size_t before multiplying keeps the product out of int arithmetic.
        const std::vector<uint8_t> pixels(gray, gray + static_cast<size_t>(width) * static_cast<size_t>(height));
        std::free(gray);
        const auto pgm = lumora::tools::to_pgm(pixels, width, height);
        if (!write_bytes(argv[3], pgm.data(), pgm.size())) {
            std::fprintf(stderr, "make_sample: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }

    int width = 800, height = 750, ppi = 500;
    double bitrate = 0.75;
    const char *comment = nullptr;
    // argc 3 means a WIDTH without its HEIGHT; the two must come together. argc 2 keeps all the
    // defaults.
    if (argc == 3 || argc > 7)
        return usage();
    if (argc >= 4 && (!positive(argv[2], width) || !positive(argv[3], height)))
        return usage();
    if (argc >= 5)
        bitrate = std::strtod(argv[4], nullptr);
    if (argc >= 6 && !positive(argv[5], ppi))
        return usage();
    if (argc >= 7)
        comment = argv[6];

    const auto gray = lumora::tools::make_fingerprint(width, height);
    unsigned char *wsq = nullptr;
    int length = 0;
    const int status = encode_wsq_to_memory(gray.data(), width, height, ppi, comment, &wsq, bitrate, &length);
    if (status != 0) {
        std::fprintf(stderr, "make_sample: encoding failed with status %d\n", status);
        return 1;
    }
    // The result is held so that the encoder's buffer is freed once, ahead of both exits.
    const bool ok = write_bytes(argv[1], wsq, static_cast<size_t>(length));
    std::free(wsq);
    if (!ok) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d, %d bytes\n", argv[1], width, height, length);
    return 0;
}
