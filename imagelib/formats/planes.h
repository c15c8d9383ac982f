// Where a decoder puts its planar RGB raster: the caller's allocator returns
// room for the given number of bytes (or null when there is none), so that
// read_image_file can decode straight into the buffer it hands out and the
// memory interfaces into a malloc'ed one, without a second copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace imagelib {

using PlanesAllocator = std::function<uint8_t *(size_t bytes)>;

// The C-style decoders' hand-over: runs decode with a malloc'ed buffer and,
// when it succeeds (a status of 0 or more), frees what *planes held and
// stores the new buffer there (the caller's to free); on failure *planes is
// left as it was. decode's status is returned.
inline int decode_to_malloc(unsigned char **planes,
                            const std::function<int(const PlanesAllocator &)> &decode)
{
    unsigned char *out = nullptr;
    const int s = decode([&out](size_t bytes) {
        std::free(out);
        out = static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
        return static_cast<uint8_t *>(out);
    });
    if (s < 0) {
        std::free(out);
        return s;
    }
    std::free(*planes);
    *planes = out;
    return s;
}

}  // namespace imagelib
