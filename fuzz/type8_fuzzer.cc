// Type-8 and Type-6 decoders and the geometry file reader on arbitrary input.
// Input: mode (1 byte: 0 Type-8 uncompressed, 1 Type-8 Group 4, 2 Type-6
// uncompressed, 3 Type-6 Group 4, 4 geometry text), width (2 bytes, little
// endian, mod 2048, plus 1), height (1 byte, plus 1), then the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_limits.h"
#include "type8/type8.h"
#include "type8/type8_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > (1 << 20))
        return 0;
    lumora_fuzz::apply_limits();
    const int mode = data[0] % 5;
    const int width = (data[1] | (data[2] << 8)) % 2048 + 1;
    const int height = data[3] + 1;
    std::vector<uint8_t> in(data + 4, data + size);  // exact size: reads past it are caught
    const int length = static_cast<int>(in.size());
    const uint8_t *bytes = in.empty() ? nullptr : in.data();

    if (mode == 4) {
        int values[3] = {0, 0, 0};
        const int status = imagelib::type8::parse_geometry(std::span<const uint8_t>(in), values);
        // Used, so that the parse is not left out; xor, since values up to
        // INT_MAX are valid and their sum is not.
        return (status ^ values[0] ^ values[1] ^ values[2]) & 0;
    }
    unsigned char *gray = nullptr;
    switch (mode) {
    case 0: gray = decode_type8_uncompressed(bytes, length, width, height); break;
    case 1: gray = decode_type8_g4(bytes, length, width, height); break;
    case 2: gray = decode_type6_uncompressed(bytes, length, width, height); break;
    case 3: gray = decode_type6_g4(bytes, length, width, height); break;
    }
    if (mode == 0 || mode == 2) {
        if (!gray)
            std::abort();  // uncompressed data of any length decodes
    }
    if (gray) {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < n; ++i)
            if (gray[i] != 0 && gray[i] != 255)
                std::abort();
    }
    return 0;
}
