#include "formats/codec_image.h"
namespace imagelib {
int read_tga_file(const char *, codec_image *image) { return fail_codec_read(image, codec_unsupported); }
int read_tga_mem(std::span<const uint8_t>, codec_image *image) { return fail_codec_read(image, codec_unsupported); }
int write_tga_file(const char *, const codec_image &) { return codec_unsupported; }
}
