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

// The allocator of the C-style decoders: a malloc'ed buffer stored in *out
// (the caller's to free), replacing nothing yet.
inline PlanesAllocator malloc_planes(unsigned char **out)
{
    return [out](size_t bytes) {
        *out = static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
        return static_cast<uint8_t *>(*out);
    };
}

}  // namespace imagelib
