// WSQ files through read_image_file and write_image_file.
// (Not yet built: both routes report failure.)
#include "routes.h"

namespace imagelib {

int read_wsq_route(const char *, int &, int &, std::vector<uint8_t> &) { return -1; }

int write_wsq_route(const char *, int, int, const uint8_t *) { return -1; }

}  // namespace imagelib
