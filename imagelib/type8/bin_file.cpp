// Type-8 ".bin" files through read_image_file.
// (Not yet built: the route reports failure.)
#include "routes.h"

namespace imagelib {

int read_bin_route(const std::vector<uint8_t> &, int &, int &, std::vector<uint8_t> &) { return -1; }

}  // namespace imagelib
