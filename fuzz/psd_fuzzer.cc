// PSD reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/psd.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // Rows and columns at offsets 14 and 18.
    return size >= 22 && be32(data + 14) * be32(data + 18) > max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 256u << 10, imagelib::read_psd_mem);
}
