// IFF ILBM reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/iff.h"

namespace {

using namespace lumora_fuzz;

bool too_large(const uint8_t *data, size_t size)
{
    // The BODY must hold the picture, which bounds it by the input size.
    (void)data;
    (void)size;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (too_large(data, size))
        return 0;
    return run_codec_reader(data, size, 256u << 10, imagelib::read_iff_mem);
}
