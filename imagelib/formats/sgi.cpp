#include "formats/codec_image.h"
namespace imagelib {
int read_sgi_file(const char *, codec_image *image) { return fail_codec_read(image, codec_unsupported); }
int read_sgi_mem(std::span<const uint8_t>, codec_image *image) { return fail_codec_read(image, codec_unsupported); }
int write_sgi_file(const char *, const codec_image &) { return codec_unsupported; }
}
