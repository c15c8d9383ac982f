// The WSQ codec: a whole stream in memory to an 8-bit gray image and back.
//
// Gray image: width x height bytes, rows top to bottom, no padding, 0 black
// and 255 white. Both calls return 0 on success or the negative status of the
// step that failed, after one diagnostic line (diag.h). One encode or decode
// at a time per thread (the decoder tables live in the thread's library
// state). A call may share its work with helper threads of its own
// (set_wsq_thread_count in imagelib.h); they never touch the calling thread's
// library state and write no diagnostics, and the results do not depend on
// their number.
//
// Their own statuses:
//   decoder -20 "ERROR: wsq_decode_mem : malloc : qdata1", or "... : image
//               size %d x %d not supported" for a frame of width or height 0
//               or above max_decode_pixels()
//           -21 "ERROR: wsq_decode_mem : malloc : cdata"
//           IMAGELIB_IMAGE_TOO_LARGE (-100) "ERROR : wsq_decode_mem : image of
//               %lld x %lld pixels exceeds the limit of %lld pixels ..." for
//               a frame above the image size limit (image_limit.h)
//   encoder -10 "ERROR : wsq_encode_1 : malloc : fdata"
//           -11 "ERROR : wsq_encode_1 : problem w/quantization block sizes"
//           -12 "ERROR : wsq_encode_1 : malloc : wsq_data"
//           -13 "ERROR : wsq_encode_1 : malloc : huff_buf"
//           -16 "ERROR : wsq_encode_1 : image size %d x %d not supported"
//               (width or height outside 1..65535, or more than INT_MAX
//               pixels, or no pixels given)
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag.h"

extern "C" {

// Decodes the stream idata[0..ilen). On success *odata receives a malloc'ed
// buffer of width x height pixels that the caller frees; *ow, *oh receive the
// size, *od 8, *oppi the PPI of the NISTCOM comment (-1 without one), *lossyflag
// 1, *encoder and *software the frame header's encoder and software
// implementation numbers. On failure nothing is handed out.
int wsq_decode_mem(unsigned char **odata, int *ow, int *oh, int *od, int *oppi, int *lossyflag, int *encoder,
                   int *software, const unsigned char *idata, int ilen);

// Encodes w x h pixels at r_bitrate bits per pixel. The NISTCOM comment
// records the size, depth 8, ppi and rate; comment_text (or null) is merged
// into it when it begins with "NIST_COM", else written as a second comment.
// On success *odata receives a malloc'ed buffer whose first *olen bytes hold
// the stream (it may be larger); the caller frees it. Any size from 1 x 1
// encodes, with comments up to 65533 bytes. On
// failure *odata and *olen are left as they were.
int wsq_encode_1(unsigned char **odata, int *olen, const unsigned char *idata, int w, int h, float r_bitrate, int ppi,
                 const char *comment_text);

}  // extern "C"

namespace wsq {

// The largest width x height the decoder accepts (default 2^28 pixels, which
// needs about 2.5 GiB of working storage); larger frames fail with -20 before
// any allocation. Per thread; the fuzz targets lower it.
int64_t max_decode_pixels();
void set_max_decode_pixels(int64_t pixels);

// wsq_decode_mem without the picture: the stream is read and its coded data
// checked with the same statuses and lines as a decode, but no image is made
// (nothing is allocated for it). 0 with the size, ppi and frame numbers a
// decode would give.
int check_mem(int &width, int &height, int &ppi, int &encoder, int &software, const unsigned char *idata, int ilen);

// wsq_decode_mem at a reduced size: the picture reduced by `scale` on each
// side (2, 4, 8, 16 or 32; ceil(width / scale) x ceil(height / scale)
// pixels), which is the wavelet's own lowpass picture of that level. It is
// formed from the subbands that level needs alone: the coefficients after
// them are not decoded (the stream is read up to them and no further, with
// the checks, statuses and lines of a decode for what is read) and the
// synthesis steps outside it are not run, so its work and memory go with
// the size of the result and the coefficients read. Scale 0 or 1 is the
// whole picture, or with preview_side > 0 the largest scale whose shorter
// side is at least preview_side pixels (scale_for_preview). On success
// `pixels` is malloc'ed (the caller frees it); on failure nothing is handed
// out. A scale other than these fails with -20 "ERROR: wsq_decode_mem :
// scale %d not supported".
inline constexpr int kMaxDecodeScale = 32;
struct ScaledPicture {
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    int scale = 1;       // the divisor it was decoded at
    int full_width = 0;  // the frame's size
    int full_height = 0;
    int ppi = -1;
    int encoder = 0;
    int software = 0;
};
int decode_mem_scaled(ScaledPicture &out, int scale, int preview_side, const unsigned char *idata, int ilen);

// The largest scale (up to kMaxDecodeScale) at which the shorter side of a
// width x height picture is still `side` pixels or more; 1 for side <= 0.
int scale_for_preview(int width, int height, int side);

// decode_mem_scaled at the largest scale whose picture is still at least
// min_width x min_height pixels (the whole picture when none is), for a
// caller that scales it to that size itself: a thumbnail, a view that fits
// the picture into a window.
int decode_mem_covering(ScaledPicture &out, int min_width, int min_height, const unsigned char *idata, int ilen);
int scale_to_cover(int width, int height, int min_width, int min_height);

// Working storage of the codec: `bytes` uninitialised bytes, freed with
// std::free, or null when memory is short. Blocks of kHugeBlock and more,
// which the C library maps afresh for every call, sit on whole huge pages
// (far fewer page faults when they are first written); smaller ones come from
// the heap, where the C library keeps them from one call to the next (it
// stops mapping blocks afresh once it has seen one of their size freed), and
// use huge pages where whole ones fit inside.
inline constexpr size_t kHugeBlock = size_t{32} << 20;
void *alloc_working_buffer(size_t bytes);

// Frees the working block the calling thread keeps from its last big encode
// or decode (see ImageAndCoefficients); a program that reads one big picture
// and then waits for its user calls it so that the memory is not held.
void release_working_memory();

// The float image and the 16-bit coefficients of one call, pixels values
// each, in one working block, which the C library keeps for the next call of
// the same size or smaller (a block of kHugeBlock or more the calling thread
// keeps itself, until release_working_memory or the thread's end); or, when
// one of that size cannot be had, each in a block of its own, made when first
// asked for. Neither is cleared. With `extra_bytes`, the working block holds
// that many bytes more after them (none without the working block).
class ImageAndCoefficients {
public:
    explicit ImageAndCoefficients(size_t pixels, size_t extra_bytes = 0);
    ~ImageAndCoefficients();
    ImageAndCoefficients(const ImageAndCoefficients &) = delete;
    ImageAndCoefficients &operator=(const ImageAndCoefficients &) = delete;

    bool together() const { return block_ != nullptr; }
    // Null when memory is short (asking again tries again).
    float *image();
    int16_t *coefficients();
    uint8_t *extra();
    // The float image's own block, freed when it is one (else nothing).
    void release_image();

private:
    size_t pixels_;
    size_t extra_bytes_;
    size_t block_bytes_ = 0;
    void *block_ = nullptr;
    void *image_ = nullptr;
    void *coefficients_ = nullptr;
};

}  // namespace wsq
