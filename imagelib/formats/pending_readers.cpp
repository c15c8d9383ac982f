// Placeholders for the readers of PCX, GIF, PSD, IFF ILBM and CEL/FLI files
// until their own units land: each refuses the file as an unsupported option.
#include "formats/codec_image.h"

namespace imagelib {

namespace {
int not_yet(codec_image *image) { return fail_codec_read(image, codec_unsupported); }
}  // namespace

int read_pcx_file(const char *, codec_image *image) { return not_yet(image); }
int read_gif_file(const char *, codec_image *image) { return not_yet(image); }
int read_psd_file(const char *, codec_image *image) { return not_yet(image); }
int read_iff_file(const char *, codec_image *image) { return not_yet(image); }
int read_cel_file(const char *, codec_image *image) { return not_yet(image); }

}  // namespace imagelib
