// SGI RGB reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/sgi.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // Samples above the limit (x, y and z sizes at offsets 6, 8, 10).
    if (size < 12)
        return false;
    const uint64_t z = be16(data + 10);
    return be16(data + 6) * be16(data + 8) * (z ? z : 1) > max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 64u << 10, imagelib::read_sgi_mem);
}
