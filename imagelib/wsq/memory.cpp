// WSQ encoding and decoding in memory.
// (Not yet built: both calls report failure.)
#include "imagelib.h"

extern "C" {

int encode_wsq_to_memory(const unsigned char *, int, int, int, const char *, unsigned char **out,
                         double, int *out_length)
{
    *out = nullptr;
    *out_length = 0;
    return -1;
}

int decode_wsq_from_memory(const unsigned char *, int, unsigned char **gray, int *width, int *height,
                           int *ppi, char **comment)
{
    *gray = nullptr;
    *width = *height = 0;
    *ppi = -1;
    *comment = nullptr;
    return -1;
}

}  // extern "C"
