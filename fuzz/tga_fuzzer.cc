// TGA reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/tga.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // Width and height at offsets 12 and 14.
    return size >= 16 && le16(data + 12) * le16(data + 14) > max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 256u << 10, imagelib::read_tga_mem);
}
