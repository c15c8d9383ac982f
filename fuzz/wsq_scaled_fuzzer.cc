// The reduced-size WSQ decode (wsq::decode_mem_scaled) over arbitrary bytes,
// at every scale. It reads a part of what the full decode reads, with the
// same checks, so: where the full decode succeeds every reduced one does,
// and a reduced decode that fails gives the full decode's status (or fails
// for want of memory where the full one does too). A success hands out a
// picture of ceil(width / scale) x ceil(height / scale) pixels, every byte of
// which is read here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_limits.h"
#include "wsq/wsq.h"

namespace {

constexpr size_t kMaxInputBytes = 1 << 20;

volatile unsigned sink;

bool memory_status(int status) { return status == -20 || status == -21 || status == -91 || status == -97; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    lumora_fuzz::apply_limits();

    wsq::ScaledPicture whole;
    const int full = wsq::decode_mem_scaled(whole, 1, 0, data, static_cast<int>(size));
    std::free(whole.pixels);
    for (int scale = 2; scale <= wsq::kMaxDecodeScale; scale *= 2) {
        wsq::ScaledPicture pic;
        const int status = wsq::decode_mem_scaled(pic, scale, 0, data, static_cast<int>(size));
        if (status == 0) {
            if (pic.width != (pic.full_width + scale - 1) / scale ||
                pic.height != (pic.full_height + scale - 1) / scale)
                std::abort();
            if (full == 0 && (pic.full_width != whole.width || pic.full_height != whole.height || pic.ppi != whole.ppi))
                std::abort();
            unsigned sum = 0;
            const size_t n = static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height);
            for (size_t i = 0; i < n; ++i)
                sum += pic.pixels[i];
            sink = sum;
            std::free(pic.pixels);
        } else if (full == 0 ? !memory_status(status) : status != full && !memory_status(full)) {
            std::abort();
        }
    }
    return 0;
}
