// Group 4 decoder on arbitrary streams. Input: width (2 bytes, little
// endian, mod 4096, plus 1), height (1 byte), then the stream. A stream that
// decodes must code back (through our encoder) to a stream that decodes to
// the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "type8/grp4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > (1 << 20))
        return 0;
    const int width = (data[0] | (data[1] << 8)) % 4096 + 1;
    const int height = data[2];
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    const size_t total = stride * static_cast<size_t>(height);
    if (static_cast<size_t>(width) * static_cast<size_t>(height) > (1u << 20))
        return 0;
    const uint8_t *stream = data + 3;
    const int length = static_cast<int>(size - 3);

    // Exact-size heap buffers, so that any access past them is caught.
    std::vector<uint8_t> in(stream, stream + length);
    std::vector<uint8_t> out(total);
    int produced = 0;
    const int status = grp4decomp(in.empty() ? nullptr : in.data(), length, width, height,
                                  out.empty() ? nullptr : out.data(), static_cast<int>(total), &produced);
    unsigned sum = 0;
    for (uint8_t b : out)
        sum += b;
    if (status != GRP4_OK) {
        if (produced != 0)
            std::abort();
        return static_cast<int>(sum & 0);
    }
    if (static_cast<size_t>(produced) != total)
        std::abort();

    std::vector<uint8_t> coded(total * 4 + 64);
    int coded_length = 0;
    if (grp4comp(out.data(), static_cast<int>(total), width, height, coded.data(), static_cast<int>(coded.size()),
                 &coded_length) != GRP4_OK)
        std::abort();
    coded.resize(static_cast<size_t>(coded_length));
    std::vector<uint8_t> again(total);
    if (grp4decomp(coded.data(), coded_length, width, height, again.empty() ? nullptr : again.data(),
                   static_cast<int>(total), &produced) != GRP4_OK ||
        again != out)
        std::abort();
    return 0;
}
