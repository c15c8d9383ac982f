// Binary PBM, PGM and PPM decoding of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "formats/netpbm.h"
#include "fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    lumora_fuzz::apply_limits();
    using Decoder = int (*)(const unsigned char *, int, unsigned char **, int *, int *);
    for (Decoder decode : {imagelib::pbm_decode_mem, imagelib::pgm_decode_mem, imagelib::ppm_decode_mem}) {
        // Reset for each decoder, so no pointer or size carries over from the previous one.
        unsigned char *planes = nullptr;
        int width = 0, height = 0;
        if (decode(data, static_cast<int>(size), &planes, &width, &height) == 1 && planes) {
            unsigned sum = 0;
            // Three bytes per pixel, even for PBM and PGM; widening first avoids int overflow.
            const size_t n = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
            for (size_t i = 0; i < n; ++i)
                sum += planes[i];
            // With 2^20 pixels the sum reaches at most 3 * 2^20 * 255 = 802160640; testing it
            // keeps the reads from being optimized away.
            if (sum == 0xFFFFFFFFu)
                std::abort();
        }
        std::free(planes);
    }
    return 0;
}
