// GIF reading of arbitrary bytes through giflib, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/gif.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // The logical screen at offsets 6 to 9 (images are bounded by their data).
    return size >= 10 && le16(data + 6) * le16(data + 8) > max_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 32u << 10, imagelib::read_gif_mem);
}
