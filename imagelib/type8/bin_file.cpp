// Type-8 ".bin" files through read_image_file: the bytes hold nothing but
// pixel data, so the geometry comes from set_bin_image_params.
#include <cstdint>
#include <cstring>
#include <new>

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
    // The geometry and the size limit are checked, and Group 4 data decoded,
    // before the planes are allocated; the gray pixels then go straight into
    // the first plane. An unknown compression type gives no image at all
    // rather than planes of undefined content.
    type8::Decoder decoder;
    if (int status = decoder.prepare(bytes.data(), static_cast<int>(bytes.size()), w, h,
                                     s.bin_compression);
        status < 0)
        return status;

    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    try {
        planes.assign(3 * n, 0);  // black where short uncompressed data ends
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : read_image_file : malloc : planes\n");
        return -1;
    }
    decoder.expand(planes.data());
    std::memcpy(planes.data() + n, planes.data(), n);
    std::memcpy(planes.data() + 2 * n, planes.data(), n);
    width = w;
    height = h;
    return 1;
}

}  // namespace imagelib
