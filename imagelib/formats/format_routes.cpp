// The routes of the further formats through read_image_file and
// write_image_file. (Not yet built: reads give an empty image or fail,
// writes fail.)
#include <cstdio>

#include "imagelib.h"
#include "routes.h"

namespace imagelib {

int read_jpeg2000_route(const std::vector<uint8_t> &, const char *, int &, int &,
                        std::vector<uint8_t> &)
{
    return -1;
}

int read_netpbm_route(const std::vector<uint8_t> &, const std::string &, int &, int &,
                      std::vector<uint8_t> &)
{
    return -1;
}

int read_codec_route(const char *, const std::string &, int &width, int &height,
                     std::vector<uint8_t> &)
{
    width = height = 0;
    std::fprintf(stderr, "ERROR: image depth = %d not 8 or 24\n", 0);
    return 1;
}

int write_codec_route(const char *, int, int, int, const uint8_t *) { return 1; }

int encode_route(int, int, int, const uint8_t *, std::vector<uint8_t> &) { return -1; }

}  // namespace imagelib

extern "C" const char *get_image_error_text(int) { return ""; }
