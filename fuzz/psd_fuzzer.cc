// PSD reading of arbitrary bytes, then expansion to 24/32 bits.
#include "codec_reader_fuzz.h"
#include "formats/psd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return lumora_fuzz::run_codec_reader(data, size, 256u << 10, imagelib::read_psd_mem);
}
