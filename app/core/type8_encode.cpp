// The two Type-8 packers of the image library behind one call.
#include <cstdlib>

#include "core/type8.h"

#if __has_include("type8/type8.h")
#include "type8/type8.h"
#define LUMORA_HAVE_TYPE8_CODER 1
#endif

namespace lumora {

bool encodeType8(const std::vector<uint8_t> &gray, int width, int height, int compression,
                 std::vector<uint8_t> &packed)
{
    packed.clear();
    if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
        return false;
#ifdef LUMORA_HAVE_TYPE8_CODER
    // The encoders hand out a malloc'ed buffer that the caller frees.
    unsigned char *buffer = nullptr;
    int length = 0;
    const int done = compression == 0
                         ? encode_type8_uncompressed(gray.data(), width, height, &buffer, &length)
                         : encode_type8_g4(gray.data(), width, height, &buffer, &length);
    if (done == 1 && buffer && length >= 0)
        packed.assign(buffer, buffer + length);
    std::free(buffer);
    return done == 1 && buffer;
#else
    if (compression != 0)
        return false;  // Group 4 needs the library's facsimile coder
    // Uncompressed: gray above 128 is a 1 bit (white), rows padded to whole bytes.
    const size_t stride = (size_t(width) + 7) / 8;
    packed.assign(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (gray[size_t(y) * size_t(width) + x] > 128)
                packed[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return true;
#endif
}

}  // namespace lumora
