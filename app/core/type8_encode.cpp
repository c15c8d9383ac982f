// The two Type-8 packers of the image library behind one call.
#include <cstdlib>

#include "core/type8.h"
#include "type8/type8.h"

namespace lumora {

bool encodeType8(const std::vector<uint8_t> &gray, int width, int height, int compression,
                 std::vector<uint8_t> &packed)
{
    packed.clear();
    if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
        return false;
    if (compression != TYPE8_UNCOMPRESSED && compression != TYPE8_GROUP4)
        return false;
    unsigned char *buffer = nullptr;
    int length = 0;
    const int done = compression == TYPE8_UNCOMPRESSED
                         ? encode_type8_uncompressed(gray.data(), width, height, &buffer, &length)
                         : encode_type8_g4(gray.data(), width, height, &buffer, &length);
    if (done == 1 && buffer && length >= 0)
        packed.assign(buffer, buffer + length);
    std::free(buffer);
    return done == 1 && !packed.empty();
}

}  // namespace lumora
