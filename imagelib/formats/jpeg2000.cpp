// JPEG 2000 decoding and encoding through OpenJPEG with in-memory streams.
#include "formats/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "diag.h"
#include "formats/jpeg2000_header.h"
#include "image_limit.h"
#include "imagelib.h"

namespace imagelib {

namespace {

// The most components a stream may have: gray or RGB, each with alpha.
constexpr uint32_t kMaxComponents = 4;
// Tiles are expected to average at least this many pixels (64 x 64):
// OpenJPEG keeps structures of about 6 KiB for every tile of the grid.
constexpr uint64_t kMinPixelsPerTile = 4096;
// Added to the proportional allowance so that small images may still have a fine grid: 256 x 256
// pixels allow 64 + 65536 / 4096 = 80 tiles.
constexpr uint64_t kFreeTiles = 64;
// Code-blocks of a tile beyond one per this many samples must each be paid
// for by a byte of the stream (OpenJPEG builds a structure for every one).
constexpr uint64_t kSamplesPerCodeBlock = 32;

// With these deleters every early return in decode and encode, and an exception passing through
// them, releases the OpenJPEG objects made so far.
struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// Swallows OpenJPEG's messages. Failures still reach decode and encode through the return values
// of the library calls.
void quiet(const char *, void *) {}

void silence(opj_codec_t *codec)
{
    opj_set_error_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_info_handler(codec, quiet, nullptr);
}

// Matches the two names exactly, in lower case. On false, format stays unwritten and must not be
// used.
bool codec_format(const char *name, OPJ_CODEC_FORMAT &format)
{
    if (!name)
        return false;
    if (std::strcmp(name, "jp2") == 0) {
        format = OPJ_CODEC_JP2;
        return true;
    }
    if (std::strcmp(name, "jpc") == 0) {
        format = OPJ_CODEC_J2K;
        return true;
    }
    return false;
}

// Reading from a byte span.
struct InputSource {
    // Borrowed, not copied: the bytes must stay in place until the stream is destroyed.
    std::span<const uint8_t> data;
    // Stays within 0..data.size() in all three callbacks, so that data.size() - pos never wraps.
    size_t pos = 0;
};

OPJ_SIZE_T input_read(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *in = static_cast<InputSource *>(user);
    const size_t left = in->data.size() - in->pos;
    // OpenJPEG takes (OPJ_SIZE_T)-1 as the end of the data. A request for more than is left is not
    // an error: it gets the remaining bytes and their count.
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, left);
    std::memcpy(buffer, in->data.data() + in->pos, n);
    in->pos += n;
    return n;
}

// Moves as far as the data allows and returns the distance really moved, with its sign: from pos
// 10 a skip of -20 returns -10, and with 5 bytes left a skip of 8 returns 5.
OPJ_OFF_T input_skip(OPJ_OFF_T count, void *user)
{
    auto *in = static_cast<InputSource *>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(static_cast<size_t>(-count), in->pos);
        in->pos -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(count), in->data.size() - in->pos);
    in->pos += n;
    return static_cast<OPJ_OFF_T>(n);
}

// A position equal to the size is accepted; the next read then reports the end. A refused seek
// leaves pos as it was.
OPJ_BOOL input_seek(OPJ_OFF_T position, void *user)
{
    auto *in = static_cast<InputSource *>(user);
    if (position < 0 || static_cast<uint64_t>(position) > in->data.size())
        return OPJ_FALSE;
    in->pos = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// Writing into a growing buffer.
struct OutputSink {
    std::vector<uint8_t> data;
    // May lie before the end of data after a seek or a backward skip; writes then replace bytes in
    // place, and the buffer does not shrink.
    size_t pos = 0;
    // Remembers an allocation failure in a callback, because destroying the stream returns no
    // status through which a late one could show.
    bool failed = false;
};

OPJ_SIZE_T output_write(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *out = static_cast<OutputSink *>(user);
    // The callback is called from OpenJPEG's C code, through which no C++ exception may pass, so
    // bad_alloc becomes a return value here.
    try {
        if (out->pos + count > out->data.size())
            out->data.resize(out->pos + count);
    } catch (const std::bad_alloc &) {
        out->failed = true;
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(out->data.data() + out->pos, buffer, count);
    out->pos += count;
    return count;
}

OPJ_OFF_T output_skip(OPJ_OFF_T count, void *user)
{
    auto *out = static_cast<OutputSink *>(user);
    // A move to before the start is refused whole, not shortened as input_skip does. This also
    // keeps the sum below from being negative.
    if (count < 0 && static_cast<size_t>(-count) > out->pos)
        return -1;
    const uint64_t target = static_cast<uint64_t>(static_cast<OPJ_OFF_T>(out->pos) + count);
    try {
        // Skipping past the end grows the buffer, and resize fills the gap with zeros, so bytes
        // that are never written later still have a defined value.
        if (target > out->data.size())
            out->data.resize(static_cast<size_t>(target));
    } catch (const std::bad_alloc &) {
        out->failed = true;
        return -1;
    }
    out->pos = static_cast<size_t>(target);
    return count;
}

// Like output_skip, a seek past the end extends the buffer with zeros. pos changes only once the
// buffer is large enough.
OPJ_BOOL output_seek(OPJ_OFF_T position, void *user)
{
    auto *out = static_cast<OutputSink *>(user);
    if (position < 0)
        return OPJ_FALSE;
    try {
        if (static_cast<uint64_t>(position) > out->data.size())
            out->data.resize(static_cast<size_t>(position));
    } catch (const std::bad_alloc &) {
        out->failed = true;
        return OPJ_FALSE;
    }
    out->pos = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// Sample of precision prec to 0..255: round(v x 255 / (2^prec - 1)).
inline uint8_t scale_sample(OPJ_INT32 v, uint64_t max)
{
    // Covers negative samples too, which must not reach the unsigned cast below.
    if (v <= 0)
        return 0;
    const uint64_t u = std::min<uint64_t>(static_cast<uint64_t>(v), max);
    // Doubling both sides and adding max rounds to nearest in integers: 2048 at 12 bits gives
    // (2048 x 510 + 4095) / 8190 = 128. max must be at least 1, and with at most 31 bits the
    // product fits 64 bits; choose_components ensures both.
    return static_cast<uint8_t>((u * 255 * 2 + max) / (2 * max));
}

// The colour space family decides which components are used: the gray
// component, or red, green and blue. Each used component must cover the
// image exactly with unsigned samples. False when the image cannot be shown.
bool choose_components(const opj_image_t &image, uint64_t w, uint64_t h, bool &gray, OPJ_UINT32 &used)
{
    switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: gray = true; break;
    case OPJ_CLRSPC_SRGB: gray = false; break;
    case OPJ_CLRSPC_UNKNOWN:
    // Without a declared colour space the count decides: one or two components are gray, three or
    // more are RGB.
    case OPJ_CLRSPC_UNSPECIFIED: gray = image.numcomps < 3; break;
    default:  // YCbCr, e-YCC, CMYK
        return false;
    }
    used = gray ? 1 : 3;
    if (image.numcomps < used)
        return false;
    // Only the components that will be shown are checked, so an alpha component may have another
    // size or precision without making the image unreadable.
    for (OPJ_UINT32 c = 0; c < used; ++c) {
        const opj_image_comp_t &comp = image.comps[c];
        // decode copies w x h samples from data without further tests, so size, offset and
        // subsampling must match here. The precision range keeps the shift and the divisor in
        // decode valid.
        if (comp.w != w || comp.h != h || comp.x0 != 0 || comp.y0 != 0 || comp.dx != 1 || comp.dy != 1 ||
            comp.sgnd != 0 || comp.prec == 0 || comp.prec > 31 || !comp.data)
            return false;
    }
    return true;
}

// What the stream's headers ask of OpenJPEG, judged before it sees them: the
// image within the image size limit, at most four components, a tile grid
// and code-blocks in proportion to the image, and no more packets than the
// stream has bytes. 0, -1 or IMAGELIB_IMAGE_TOO_LARGE, after one line.
int check_plan(std::span<const uint8_t> bytes, bool jp2)
{
    static const char *const kFn = "jpeg2000_decode_mem";
    Jpeg2000Plan plan;
    if (!read_jpeg2000_plan(bytes, jp2, plan))
        return 0;  // OpenJPEG judges headers that cannot be read
    // uint64_t is not unsigned long long on every platform, and %llu needs exactly that type.
    const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (!image_size_allowed(static_cast<int64_t>(plan.width), static_cast<int64_t>(plan.height), kFn))
        return IMAGELIB_IMAGE_TOO_LARGE;
    if (plan.components > kMaxComponents) {
        imagelib::diag("ERROR : %s : %u components; at most %u are read\n", kFn, plan.components, kMaxComponents);
        return -1;
    }
    // For 1024 x 1024 pixels the limit is 64 + 1048576 / 4096 = 320 tiles. The size test above
    // comes first, so the product is that of an image within the limit.
    if (plan.tiles > kFreeTiles + plan.width * plan.height / kMinPixelsPerTile) {
        imagelib::diag("ERROR : %s : %llu tiles for %llu x %llu pixels\n", kFn, ull(plan.tiles), ull(plan.width),
                       ull(plan.height));
        return -1;
    }
    // Without counts in the plan the two tests below have nothing to judge, and the stream goes on
    // to OpenJPEG.
    if (!plan.counted)
        return 0;
    // Even an empty packet needs a header of at least one byte, so a higher count cannot be true.
    if (plan.packets > plan.codestream_bytes) {
        imagelib::diag("ERROR : %s : %llu packets cannot fit a code stream of %llu bytes\n", kFn, ull(plan.packets),
                       ull(plan.codestream_bytes));
        return -1;
    }
    // 65536 samples allow 2048 code-blocks outright; a code stream of 1000 bytes raises the limit
    // to 3048.
    if (plan.tile_code_blocks > plan.tile_samples / kSamplesPerCodeBlock + plan.codestream_bytes) {
        imagelib::diag("ERROR : %s : %llu code-blocks for %llu samples in a code stream of %llu "
                       "bytes\n",
                       kFn, ull(plan.tile_code_blocks), ull(plan.tile_samples), ull(plan.codestream_bytes));
        return -1;
    }
    return 0;
}

// Returns 0, -1 or IMAGELIB_IMAGE_TOO_LARGE. Width and height are written as soon as the header
// gives a size that fits an int, so they may be set although the call fails later.
int decode(std::span<const uint8_t> bytes, const char *format_name, const PixelAllocator &allocate, DecodedFacts &facts,
           int *width, int *height)
{
    OPJ_CODEC_FORMAT format;
    if (!codec_format(format_name, format))
        return -1;
    if (int s = check_plan(bytes, format == OPJ_CODEC_JP2); s != 0)
        return s;
    // Declared before the stream, which holds a pointer to it, and therefore destroyed after it.
    InputSource source{bytes, 0};
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return -1;
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    // The callbacks do not tell OpenJPEG how long the data is, so the total has to be given
    // separately.
    opj_stream_set_user_data_length(stream.get(), bytes.size());
    opj_stream_set_read_function(stream.get(), input_read);
    opj_stream_set_skip_function(stream.get(), input_skip);
    opj_stream_set_seek_function(stream.get(), input_seek);

    CodecPtr codec(opj_create_decompress(format));
    if (!codec)
        return -1;
    silence(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return -1;

    opj_image_t *raw_image = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw_image)) {
        // A failed header read may leave an image behind or none; opj_image_destroy accepts null.
        opj_image_destroy(raw_image);
        return -1;
    }
    ImagePtr image(raw_image);
    // Must precede the subtractions: the coordinates are unsigned, and x0 = 5 with x1 = 3 would
    // give a width of 4294967294.
    if (image->x1 < image->x0 || image->y1 < image->y0 || image->numcomps == 0)
        return -1;
    const uint64_t w = image->x1 - image->x0;
    const uint64_t h = image->y1 - image->y0;
    if (w > INT32_MAX || h > INT32_MAX)
        return -1;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    // Three bytes per pixel are counted for gray images as well. Both factors are at most
    // INT32_MAX here, so the product fits 64 bits.
    if (w == 0 || h == 0 || 3 * w * h > INT32_MAX)
        return -1;
    // (A stream whose headers the plan could not read is judged here.)
    if (!image_size_allowed(static_cast<int64_t>(w), static_cast<int64_t>(h), "jpeg2000_decode_mem"))
        return IMAGELIB_IMAGE_TOO_LARGE;
    if (image->numcomps > kMaxComponents)
        return -1;

    // A JP2 file's colour space and components are final once its boxes
    // (palette, channel definitions) are applied, after decoding. A first
    // component that cannot be shown already saves the work.
    const opj_image_comp_t &first = image->comps[0];
    // Precision and data are left to choose_components, since the samples exist only after
    // decoding.
    if (first.w != w || first.h != h || first.x0 != 0 || first.y0 != 0 || first.dx != 1 || first.dy != 1 ||
        first.sgnd != 0)
        return -1;
    bool gray = false;
    OPJ_UINT32 used = 0;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return -1;
    // Decoding can change the image's properties, so the size is compared again before w and h are
    // used to copy the samples.
    if (image->x1 - image->x0 != w || image->y1 - image->y0 != h || !choose_components(*image, w, h, gray, used))
        return -1;

    // A gray stream gives one sample per pixel, an RGB one three.
    const size_t plane = static_cast<size_t>(w * h);
    const unsigned channels = gray ? 1 : 3;
    facts.channels = static_cast<int>(channels);
    // Sums every component, those not shown included: RGBA of 8 bits each reports 32 bits per
    // pixel but 3 channels.
    facts.bits_per_pixel = 0;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        facts.bits_per_pixel += static_cast<int>(image->comps[c].prec);
    // Asked for last, when nothing after it can fail, so a buffer is never left half filled. It
    // must hold plane x channels bytes.
    uint8_t *out = allocate(plane, static_cast<int>(channels));
    if (!out)
        return -1;
    for (unsigned p = 0; p < channels; ++p) {
        const opj_image_comp_t &comp = image->comps[p];
        const uint64_t max = (uint64_t{1} << comp.prec) - 1;
        // The output is interleaved: sample i of component p goes to out[i * channels + p], so
        // green of RGB pixel 2 is byte 7.
        unsigned char *dst = out + p;
        // At 8 bits scaling would change nothing, so the samples are only clamped to 0..255.
        if (comp.prec == 8) {
            for (size_t i = 0; i < plane; ++i)
                dst[i * channels] = static_cast<unsigned char>(std::clamp<OPJ_INT32>(comp.data[i], 0, 255));
        } else {
            for (size_t i = 0; i < plane; ++i)
                dst[i * channels] = scale_sample(comp.data[i], max);
        }
    }
    return 0;
}

// Returns 0 on success and -1 when no buffer is handed out. On -2 the compression failed but *out
// is still set. The buffer comes from malloc, so the caller must release it with free in both
// cases where it is set.
int encode(const PixelView &view, unsigned char **out, int *out_length, const char *format_name)
{
    const int width = view.width, height = view.height;
    OPJ_CODEC_FORMAT format;
    if (!codec_format(format_name, format) || width <= 0 || height <= 0 || !view.data)
        return -1;
    const uint64_t plane = uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height);
    // Keeps the raw size, three bytes per pixel, within an int; plane is 64 bits wide so that the
    // test itself cannot overflow.
    if (3 * plane > INT32_MAX)
        return -1;

    opj_image_cmptparm_t components[3];
    // Clears the fields that the loop below does not set as well.
    std::memset(components, 0, sizeof components);
    for (auto &c : components) {
        c.dx = 1;
        c.dy = 1;
        c.w = static_cast<OPJ_UINT32>(width);
        c.h = static_cast<OPJ_UINT32>(height);
        c.x0 = 0;
        c.y0 = 0;
        c.prec = 8;
        c.sgnd = 0;
    }
    ImagePtr image(opj_image_create(3, components, OPJ_CLRSPC_SRGB));
    if (!image)
        return -1;
    // opj_image_create sets up the components but not the image area, which the encoder needs.
    // With an offset of 0 and steps of 1 it equals the pixel size.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    OPJ_INT32 *red = image->comps[0].data, *green = image->comps[1].data, *blue = image->comps[2].data;
    for (size_t i = 0; i < plane; ++i) {
        uint8_t r, g, b;
        view.rgb(i, r, g, b);
        red[i] = r;
        green[i] = g;
        blue[i] = b;
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    const double rate = jpeg2000_rate(width, height);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    // jpeg2000_rate gives a fraction of the raw size, while OpenJPEG wants a compression ratio:
    // 0.5 becomes 2. A ratio of 0 sets no size limit, and with the reversible transform chosen
    // below the result is then lossless.
    parameters.tcp_rates[0] = rate >= 1.0 ? 0.0f : static_cast<float>(1.0 / rate);
    parameters.irreversible = 0;
    parameters.tcp_mct = 1;
    parameters.numresolution = jpeg2000_resolution_levels(width, height);

    CodecPtr codec(opj_create_compress(format));
    if (!codec)
        return -1;
    silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return -1;

    // Declared before the stream so that it outlives it: destroying the stream may still write
    // into the sink.
    OutputSink sink;
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return -1;
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), output_write);
    opj_stream_set_skip_function(stream.get(), output_skip);
    opj_stream_set_seek_function(stream.get(), output_seek);

    bool ok = opj_start_compress(codec.get(), image.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
              opj_end_compress(codec.get(), stream.get());
    // Flush what the stream still buffers.
    stream.reset();
    // Tested after the stream is gone, so that a failure in its last write counts as well.
    if (sink.failed || sink.data.size() > INT32_MAX)
        ok = false;

    const size_t size = std::min<size_t>(sink.data.size(), INT32_MAX);
    // Asks for at least one byte, because malloc(0) may return null and would look like a lack of
    // memory.
    auto *buffer = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (!buffer)
        return -1;
    if (size)
        std::memcpy(buffer, sink.data.data(), size);
    *out = buffer;
    *out_length = static_cast<int>(size);
    return ok ? 0 : -2;
}

}  // namespace

// Target size as a fraction of the raw size. Up to 2500 pixels it is 1, which encode turns into no
// limit. 100 x 100 gives r = 90000 and (40000 + 834) / 90000, about 0.454. For larger images the
// constant part fades and the rate falls towards 100 / 225, about 0.444.
double jpeg2000_rate(int width, int height)
{
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels <= 2500.0)
        return 1.0;
    const double r = pixels * 9.0;
    const double h = 550.0 + 142.0 * (3 - 1);
    return (r * 100.0 / 225.0 + h) / r;
}

std::string jpeg2000_rate_option(int width, int height)
{
    char text[64];
    // %g keeps six significant digits: 100 x 100 gives "rate=0.453711", 50 x 50 gives "rate=1".
    std::snprintf(text, sizeof text, "rate=%g", jpeg2000_rate(width, height));
    return text;
}

int jpeg2000_resolution_levels(int width, int height)
{
    int levels = 6;
    const int shortest = std::min(width, height);
    // Lowers the count until 2^(levels - 1) fits the shorter side: 20 gives 5, since 32 is too
    // large and 16 fits. Sides of 32 or more keep 6, and the result is never below 1.
    while (levels > 1 && (1 << (levels - 1)) > shortest)
        --levels;
    return levels;
}

// Turns a lack of memory in decode or in the allocator into -1; other exceptions pass on to the
// caller.
int jpeg2000_decode_into(std::span<const uint8_t> bytes, const char *format_name, const PixelAllocator &allocate,
                         DecodedFacts &facts, int *width, int *height)
{
    try {
        return decode(bytes, format_name, allocate, facts, width, height);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int jpeg2000_decode_mem(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height,
                        const char *format_name)
{
    // A length of 0 is let through as an empty span; only a null pointer or a negative length is
    // refused here.
    if (!bytes || length < 0)
        return -1;
    const std::span<const uint8_t> data(bytes, static_cast<size_t>(length));
    return decode_to_malloc_planes(planes, [&](const PixelAllocator &allocate) {
        // The facts are needed only for the call and are dropped; this entry point reports the
        // size alone.
        DecodedFacts facts;
        return jpeg2000_decode_into(data, format_name, allocate, facts, width, height);
    });
}

// Takes any pixel layout that a PixelView can describe, because encode fetches colours only
// through view.rgb. Results and ownership of *out are those of encode.
int jpeg2000_encode(const PixelView &view, unsigned char **out, int *out_length, const char *format_name)
{
    try {
        return encode(view, out, out_length, format_name);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int jpeg2000_encode_mem(const unsigned char *planes, int width, int height, unsigned char **out, int *out_length,
                        const char *format_name)
{
    try {
        // The planes are only wrapped in a view, so both encoding entry points share one path and
        // give the same stream for the same pixels.
        return encode(PixelView::planes(width, height, planes), out, out_length, format_name);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

}  // namespace imagelib
