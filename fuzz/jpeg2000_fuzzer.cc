// JPEG 2000 decoding of arbitrary bytes: a JP2 file when the data starts with
// the JP2 signature box, else a bare code stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/jpeg2000.h"
#include "fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (64u << 10))
        return 0;
    static const uint8_t kSignature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    const bool jp2 = size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
    lumora_fuzz::apply_limits();
    unsigned char *planes = nullptr;
    int width = 0, height = 0;
    if (imagelib::jpeg2000_decode_mem(data, static_cast<int>(size), &planes, &width, &height, jp2 ? "jp2" : "jpc") ==
        0) {
        unsigned sum = 0;
        const size_t n = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < n; ++i)
            sum += planes[i];
        if (sum == 0xFFFFFFFFu)
            std::abort();
    }
    std::free(planes);
    return 0;
}
