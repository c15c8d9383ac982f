// Type-8 ".bin" files through read_image_file: the bytes hold nothing but
// pixel data, so the geometry comes from set_bin_image_params.
#include <cstdio>
#include <cstring>

#include "diag.h"
#include "routes.h"
#include "state.h"
#include "type8/type8_internal.h"

namespace imagelib {

int read_bin_route(const std::vector<uint8_t> &bytes, int &width, int &height,
                   std::vector<uint8_t> &planes)
{
    const auto &s = state();
    const int w = s.bin_width;
    const int h = s.bin_height;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        imagelib::diag("ERROR : read_image_file : \".bin\" file too large\n");
        return -1;
    }
    const uint8_t *gray = nullptr;
    // An unknown compression type gives no image at all rather than planes
    // of undefined content.
    if (int status = type8::decode_type8(bytes.data(), static_cast<int>(bytes.size()), w, h,
                                         s.bin_compression, &gray);
        status < 0)
        return status;

    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    planes.resize(3 * n);
    for (int plane = 0; plane < 3; ++plane)
        std::memcpy(planes.data() + plane * n, gray, n);
    width = w;
    height = h;
    return 1;
}

}  // namespace imagelib
