// PCX reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/pcx.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // The window at offsets 4 to 11.
    if (size < 12 || le16(data + 8) < le16(data + 4) || le16(data + 10) < le16(data + 6))
        return false;
    return (le16(data + 8) - le16(data + 4) + 1) * (le16(data + 10) - le16(data + 6) + 1) > max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 256u << 10, imagelib::read_pcx_mem);
}
