// The two Type-8 packers of the image library behind one call.
#include "core/type8.h"

namespace lumora {

bool encodeType8(const std::vector<uint8_t> &gray, int width, int height, int compression,
                 std::vector<uint8_t> &packed)
{
    packed.clear();
    if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
        return false;
    if (compression != 0)
        return false;  // Group 4 comes with the library's facsimile coder
    // Uncompressed: gray above 128 is a 1 bit (white), rows padded to whole bytes.
    const size_t stride = (size_t(width) + 7) / 8;
    packed.assign(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (gray[size_t(y) * size_t(width) + x] > 128)
                packed[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return true;
}

}  // namespace lumora
