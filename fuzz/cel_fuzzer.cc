// CEL and FLI/FLC reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/cel.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // CEL: width and height at offsets 2 and 4; FLI/FLC: at offsets 8 and 10.
    if (size >= 6 && le16(data) == 0x9119)
        return le16(data + 2) * le16(data + 4) > max_pixels;
    return size >= 12 && le16(data + 8) * le16(data + 10) > max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 256u << 10, imagelib::read_cel_mem);
}
