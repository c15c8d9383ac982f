// The codecs behind decode_picture and encode_picture.
#include "codecs.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "diag.h"
#include "formats/cel.h"
#include "formats/codec_image.h"
#include "formats/gif.h"
#include "formats/iff.h"
#include "formats/jpeg2000.h"
#include "formats/netpbm.h"
#include "formats/pcx.h"
#include "formats/psd.h"
#include "imagelib.h"
#include "type8.h"
#include "type8/type8_internal.h"
#include "wsq/memory.h"
#include "wsq/nistcom.h"
#include "wsq/wsq.h"
#ifndef LUMORA_NO_PNG_WRITER
#include "formats/png.h"
#endif

namespace imagelib {

namespace {

// Room for the picture's pixels, malloc'ed, held by the picture.
PixelAllocator picture_allocator(Picture &picture)
{
    // The lambda holds the picture by reference, so the picture must outlive it. A request for 0
    // pixels still allocates one byte, which lets a codec read a null return as lack of memory and
    // nothing else.
    return [&picture](size_t pixels, int channels) -> uint8_t * {
        const size_t bytes = pixels * static_cast<size_t>(channels);
        picture.pixels.reset(static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1)));
        picture.channels = channels;
        return picture.pixels.get();
    };
}

// Every WSQ read of the library comes here (lumora_read_*, read_image_file,
// decode_wsq_from_memory). A reduced read (request.scale above 1, or a
// preview side) decodes only the subbands its size needs
// (wsq::decode_mem_scaled).
int decode_wsq(std::span<const uint8_t> bytes, const DecodeRequest &request, Picture &picture)
{
    // The cast keeps the value because decode_picture turns away more than INT_MAX bytes before it
    // calls this function.
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, ppi = -1;
    int scale = 1, full_width = 0, full_height = 0;
    int status;
    // The order of the tests settles requests that set several fields: details_only wins over a
    // reduced read, and a divisor or preview side wins over the cover sizes.
    if (request.details_only) {
        status = wsq::check_mem(width, height, ppi, picture.wsq_encoder, picture.wsq_software, bytes.data(), length);
    } else if (request.scale > 1 || request.preview_side > 0 || request.cover_width > 0 || request.cover_height > 0) {
        wsq::ScaledPicture reduced;
        status =
            request.scale > 1 || request.preview_side > 0
                ? wsq::decode_mem_scaled(reduced, request.scale, request.preview_side, bytes.data(), length)
                : wsq::decode_mem_covering(reduced, request.cover_width, request.cover_height, bytes.data(), length);
        // The picture takes over the raw pointer before the status is tested, so pixels handed
        // back along with a failure are still freed.
        picture.pixels.reset(reduced.pixels);
        width = reduced.width;
        height = reduced.height;
        ppi = reduced.ppi;
        scale = reduced.scale;
        full_width = reduced.full_width;
        full_height = reduced.full_height;
        picture.wsq_encoder = reduced.encoder;
        picture.wsq_software = reduced.software;
    } else {
        unsigned char *gray = nullptr;
        int depth = 0, lossy = 0;
        status = wsq_decode_mem(&gray, &width, &height, &depth, &ppi, &lossy, &picture.wsq_encoder,
                                &picture.wsq_software, bytes.data(), length);
        picture.pixels.reset(gray);
    }
    // Only negative values are failures. A non-negative status goes on to the shared code below
    // and leaves the function as 0.
    if (status < 0)
        return status;
    // The comments come from a separate pass over the stream, so all three kinds of read fill them
    // in. The sizes are still 0 here although pixels may already be held, so a picture returned
    // with a failure must not be used.
    const int scan =
        wsq::scan_comments(bytes, [&](std::string &&text) { picture.comments.push_back(std::move(text)); });
    if (scan < 0)
        return scan;
    if (request.nistcom_fields) {
        // The decode has read this comment already: it cannot fail here.
        wsq::FetPtr fet;
        // A result of 0 with a null fet leaves the list empty. A field that has a name but no
        // value is kept, with an empty string as its value.
        if (wsq::read_nistcom_wsq(fet, bytes) == 0 && fet)
            for (int i = 0; i < fet->num(); ++i)
                picture.nistcom.emplace_back(fet->names[static_cast<size_t>(i)],
                                             fet->values[static_cast<size_t>(i)].value_or(""));
    }
    picture.width = width;
    picture.height = height;
    picture.channels = 1;
    picture.bits_per_pixel = 8;
    picture.ppi = ppi;
    // A resolution of 0 or below is copied to ppi as it is, but does not count as stated by the
    // file.
    picture.ppi_source = ppi > 0 ? LUMORA_PPI_WSQ : LUMORA_PPI_NONE;
    picture.scale = scale;
    // The local full sizes are filled only by the reduced branch. Testing scale rather than the
    // request also covers a reduced read that ended up with divisor 1, where the decoded size is
    // the full size.
    picture.full_width = scale > 1 ? full_width : width;
    picture.full_height = scale > 1 ? full_height : height;
    return 0;
}

// Success is 1 here, unlike the 0 of decode_wsq. A std::bad_alloc thrown on the way is caught in
// decode_picture and becomes -1.
int decode_type8(std::span<const uint8_t> bytes, const DecodeRequest &request, Picture &picture)
{
    const int w = request.type8_width;
    const int h = request.type8_height;
    // The geometry and the size limit are checked, and Group 4 data decoded,
    // before the picture is allocated. An unknown compression type gives no
    // image at all rather than pixels of undefined content.
    type8::Decoder decoder;
    if (int status = decoder.prepare(bytes.data(), static_cast<int>(bytes.size()), w, h, request.type8_compression);
        status < 0)
        return status;
    // This product relies on prepare having accepted the geometry, since a negative side would
    // turn into a huge size_t.
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // calloc matters here: the zeros are what stays visible wherever expand has no data to write.
    picture.pixels.reset(static_cast<unsigned char *>(std::calloc(n ? n : 1, 1)));
    if (!picture.pixels) {
        imagelib::diag("ERROR : read_image_file : malloc : planes\n");
        return -1;
    }
    decoder.expand(picture.pixels.get());  // black where short uncompressed data ends
    // The inversion covers all n bytes, so the zero fill after short data turns to 255 as well.
    if (request.type8_invert)
        type8_invert(picture.pixels.get(), n);
    picture.width = w;
    picture.height = h;
    picture.channels = 1;
    // This is the depth in the file. The buffer itself holds one byte per pixel.
    picture.bits_per_pixel = 1;
    return 1;
}

// A record of up to 8 bits per pixel whose palette holds only grays is a
// gray picture.
bool record_is_gray(const codec_image &record)
{
    // Deeper records have no palette to judge by, so they count as colour even if all their pixels
    // happen to be gray.
    if (record.bits_per_pixel > 8)
        return false;
    const unsigned entry = record.palette_entry_size;
    // The count is limited both by what the record declares and by the bytes it holds: 256
    // declared entries of 3 bytes in a 300-byte palette give 100. An entry size of 0 gives 0,
    // which avoids the division. With no entries the loop is skipped and the record counts as
    // gray.
    const size_t count = std::min<size_t>(record.palette_count, entry ? record.palette.size() / entry : 0);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t *e = record.palette.data() + k * entry;
        if (e[0] != e[1] || e[1] != e[2])
            return false;
    }
    return true;
}

// The pixels of a record, top row first, pixel for pixel what expanding it
// to 24 or 32 bits and taking B, G, R of each pixel gives, without the
// expanded copy: palette indices at or beyond the palette are black, 16-bit
// pixels widen each 5-bit value by 3 bits.
void record_to_pixels(const codec_image &record, int channels, uint8_t *out)
{
    const unsigned bpp = record.bits_per_pixel;
    const unsigned entry = record.palette_entry_size;
    // This must stay the same bound as in record_is_gray, so that the colours looked up here are
    // the ones that were tested there.
    const size_t count = std::min<size_t>(record.palette_count, entry ? record.palette.size() / entry : 0);
    const size_t c = static_cast<size_t>(channels);
    for (uint32_t y = 0; y < record.height; ++y) {
        // The record stores its bottom row first, so output row 0 reads record row height - 1.
        const uint8_t *row = record.row(record.height - 1 - y);
        // Output rows follow each other without padding. With a width of 10 and 3 channels, row 2
        // starts at byte 60.
        uint8_t *dst = out + size_t{y} * record.width * c;
        for (uint32_t x = 0; x < record.width; ++x, dst += c) {
            uint8_t pb = 0, pg = 0, pr = 0;
            if (bpp <= 8) {
                const unsigned index = palette_index(row, bpp, x);
                if (index < count) {
                    const uint8_t *e = record.palette.data() + size_t{index} * entry;
                    pb = e[0];
                    pg = e[1];
                    pr = e[2];
                }
            } else if (bpp == 16) {
                // The low byte comes first, and the fields from the bottom up are 5 bits each of
                // blue, green and red; the top bit is ignored. For 0x7C00 red is 31 * 8 = 248 and
                // the others are 0. For blue the mask after the multiplication drops the green
                // bits: 0x03FF * 8 = 0x1FF8, which leaves 0xF8, or 248.
                const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
                pb = static_cast<uint8_t>((w * 8) & 0xFF);
                pg = static_cast<uint8_t>(((w >> 5) & 31) * 8);
                pr = static_cast<uint8_t>(((w >> 10) & 31) * 8);
            } else {
                // The step is 3 bytes at 24 bits and 4 at 32; the fourth byte is not copied.
                const uint8_t *p = row + size_t{x} * (bpp / 8);
                pb = p[0];
                pg = p[1];
                pr = p[2];
            }
            // With one channel only red is written. That is enough because record_is_gray has made
            // sure that the three values of every usable entry are equal, and indices outside the
            // palette give 0 for all three.
            dst[0] = pr;
            if (c == 3) {
                dst[1] = pg;
                dst[2] = pb;
            }
        }
    }
}

// A null result means that no record reader exists for the format, and decode_picture turns it
// into codec_unknown_extension.
codec_mem_reader record_reader(lumora_format format)
{
    switch (format) {
    case LUMORA_FORMAT_TGA: return read_tga_mem;
    case LUMORA_FORMAT_SGI: return read_sgi_mem;
    case LUMORA_FORMAT_PCX: return read_pcx_mem;
    case LUMORA_FORMAT_GIF: return read_gif_mem;
    case LUMORA_FORMAT_PSD: return read_psd_mem;
    case LUMORA_FORMAT_IFF: return read_iff_mem;
    case LUMORA_FORMAT_CEL: return read_cel_mem;
    default: return nullptr;
    }
}

int decode_record(std::span<const uint8_t> bytes, codec_mem_reader read, Picture &picture)
{
    codec_image record;
    init_codec_image(&record);
    // The row layout has to be chosen between the initialisation and the read, because the reader
    // builds the rows.
    record.rows_aligned = 1;
    if (int s = read(bytes, &record); s != codec_ok)
        return s;
    picture.bits_per_pixel = record.bits_per_pixel;
    picture.channels = record_is_gray(record) ? 1 : 3;
    // An empty record is a success. Width, height and record_bits all stay 0, even if only one
    // side was 0, and there are no pixels.
    if (record.width == 0 || record.height == 0)
        return codec_ok;
    const unsigned bpp = record.bits_per_pixel;
    // For example, 8 bits with transparent index 0 gives 32, the same with a negative index gives
    // 24, 16 bits gives 24, and 32 bits stays 32.
    picture.record_bits = bpp <= 8 ? (record.transparent_index >= 0 ? 32 : 24) : (bpp == 32 ? 32 : 24);
    // The first factor is widened before multiplying, since the product of two 32-bit sides can
    // exceed 32 bits.
    const size_t bytes_out = size_t{record.width} * record.height * static_cast<size_t>(picture.channels);
    picture.pixels.reset(static_cast<unsigned char *>(std::malloc(bytes_out)));
    if (!picture.pixels) {
        // This failure arises after the reader has succeeded, so it has to be recorded here.
        set_last_image_error(codec_no_memory);
        return codec_no_memory;
    }
    record_to_pixels(record, picture.channels, picture.pixels.get());
    picture.width = static_cast<int>(record.width);
    picture.height = static_cast<int>(record.height);
    return codec_ok;
}

// The codec image record the TGA and SGI RGB writers take: 8 bits with a gray
// palette for a gray picture, else 24 bits; rows aligned to 4 bytes, bottom
// row first, B, G, R per pixel.
int record_from_view(const PixelView &view, codec_image &record)
{
    // Initialising comes before the size check because encode_record frees the record even when
    // this function refuses the view.
    init_codec_image(&record);
    if (view.width < 0 || view.height < 0)
        return codec_bad_size;
    record.width = static_cast<uint32_t>(view.width);
    record.height = static_cast<uint32_t>(view.height);
    const bool gray = view.gray_only();
    record.bits_per_pixel = gray ? 8 : 24;
    record.palette_count = gray ? 256 : 0;
    record.rows_aligned = 1;
    if (int s = allocate_codec_image(&record); s != codec_ok)
        return s;
    // The palette maps each index to the gray level of the same value, so gray pixels can be
    // stored as indices unchanged.
    if (gray)
        for (unsigned k = 0; k < 256; ++k)
            set_palette_entry(&record, k, static_cast<uint8_t>(k), static_cast<uint8_t>(k), static_cast<uint8_t>(k));
    for (uint32_t y = 0; y < record.height; ++y) {
        // Rows are copied one at a time because the view is packed and runs top down, while record
        // rows may end in padding and run bottom up. At a width of 10, view row 1 starts at pixel
        // 10 and lands in record row height - 2.
        uint8_t *row = record.row(record.height - 1 - y);
        const size_t first = size_t{y} * record.width;
        if (gray) {
            std::memcpy(row, view.data + first, record.width);
            continue;
        }
        // The arguments are passed in the order red, green, blue, so red goes to offset 2 and blue
        // to offset 0 of each pixel.
        for (uint32_t x = 0; x < record.width; ++x)
            view.rgb(first + x, row[3 * x + 2], row[3 * x + 1], row[3 * x + 0]);
    }
    return codec_ok;
}

int encode_record(const PixelView &view, const EncodeRequest &request, std::vector<uint8_t> &bytes)
{
    const bool sgi = request.format == LUMORA_FORMAT_SGI;
    // Refused before the record is built: the format's sizes are 16-bit.
    if (view.width > 0 && view.height > 0 &&
        !sides_fit_16_bits(sgi ? "write_sgi_file" : "write_tga_file", request.name, static_cast<uint64_t>(view.width),
                           static_cast<uint64_t>(view.height))) {
        set_last_image_error(codec_format_too_small);
        return codec_format_too_small;
    }
    codec_image record;
    int s = record_from_view(view, record);
    if (s == codec_ok)
        s = sgi ? encode_sgi_mem(request.name, record, bytes) : encode_tga_mem(request.name, record, bytes);
    // The record is released on success and on failure alike; bytes holds the encoded data on its
    // own.
    free_codec_image(&record);
    // This also runs on success, so an earlier error does not linger as the last image error.
    set_last_image_error(s);
    return s;
}

int encode_wsq(const PixelView &view, const EncodeRequest &request, std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> converted;
    // The pointer stays null for an empty view or one without data, and wsq_encode_1 gives the
    // status for that case.
    const uint8_t *gray = nullptr;
    if (view.count() > 0 && view.data) {
        // A gray view is passed on without a copy. Otherwise the pointer refers to converted,
        // which must therefore live until the encoder has returned.
        if (view.gray_only()) {
            gray = view.data;
        } else {
            if (!to_gray(view, converted)) {
                imagelib::diag("ERROR : write_image_file : malloc : gray\n");
                return -1;
            }
            gray = converted.data();
        }
    }
    unsigned char *encoded = nullptr;
    int length = 0;
    const int status = wsq_encode_1(&encoded, &length, gray, view.width, view.height,
                                    static_cast<float>(request.bitrate), request.ppi, request.comment);
    if (status < 0)
        return status;
    // The malloc'ed stream gets an owner before assign, which can throw std::bad_alloc and would
    // otherwise leak it.
    MallocBytes stream(encoded);
    bytes.assign(stream.get(), stream.get() + length);
    return 0;
}

int encode_type8(const PixelView &view, const EncodeRequest &request, std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> gray;
    // The inversion is part of making the gray picture, so both encoders below receive values that
    // are already inverted.
    if (!type8_gray(view, request.invert, gray)) {
        imagelib::diag("ERROR : %s : no memory\n", "write_type8_files");
        return TYPE8_ENCODE_FAILED;
    }
    unsigned char *out = nullptr;
    int length = 0;
    const int done = request.format == LUMORA_FORMAT_TYPE8_G4
                         ? encode_type8_g4(gray.data(), view.width, view.height, &out, &length)
                         : encode_type8_uncompressed(gray.data(), view.width, view.height, &out, &length);
    // The buffer is owned before the result is tested, so it is freed on either path. The encoders
    // report success as nonzero, the reverse of the WSQ and record codecs.
    MallocBytes held(out);
    if (!done)
        return TYPE8_ENCODE_FAILED;
    bytes.assign(held.get(), held.get() + length);
    return TYPE8_GEOMETRY_OK;
}

}  // namespace

int decode_picture(std::span<const uint8_t> bytes, const DecodeRequest &request, Picture &picture, int &subsystem)
{
    // Whatever an earlier decode left in the picture is released first, so no field of it can
    // survive into this result.
    picture = Picture{};
    subsystem = IMAGELIB_SUBSYSTEM_FILE;
    // Every codec counts bytes in an int.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        imagelib::diag("ERROR : read_image_file : data of 2 GiB or more\n");
        return IMAGELIB_FILE_TOO_BIG;
    }
    DecodedFacts facts;
    int width = 0, height = 0, s;
    switch (request.format) {
    case LUMORA_FORMAT_WSQ: subsystem = IMAGELIB_SUBSYSTEM_WSQ; return decode_wsq(bytes, request, picture);
    case LUMORA_FORMAT_JP2:
    case LUMORA_FORMAT_JPC:
        s = jpeg2000_decode_into(bytes, request.format == LUMORA_FORMAT_JP2 ? "jp2" : "jpc", picture_allocator(picture),
                                 facts, &width, &height);
        // Any non-negative JPEG 2000 status becomes 1, while the Netpbm status below is passed on
        // as it is.
        s = s < 0 ? s : 1;
        break;
    case LUMORA_FORMAT_PBM:
    case LUMORA_FORMAT_PGM:
    case LUMORA_FORMAT_PPM: {
        const NetpbmKind kind = request.format == LUMORA_FORMAT_PBM   ? NetpbmKind::pbm
                                : request.format == LUMORA_FORMAT_PGM ? NetpbmKind::pgm
                                                                      : NetpbmKind::ppm;
        s = netpbm_decode_into(bytes, kind, picture_allocator(picture), facts, &width, &height);
        break;
    }
    case LUMORA_FORMAT_TYPE8:
    case LUMORA_FORMAT_TYPE8_G4: try { return decode_type8(bytes, request, picture);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    default: {
        // The subsystem is set before the reader is looked up, so an unsupported format is also
        // reported as a codec image failure.
        subsystem = IMAGELIB_SUBSYSTEM_CODEC_IMAGE;
        const codec_mem_reader read = record_reader(request.format);
        if (!read)
            return codec_unknown_extension;
        try {
            return decode_record(bytes, read, picture);
        } catch (const std::bad_alloc &) {
            set_last_image_error(codec_no_memory);
            return codec_no_memory;
        }
    }
    }
    // Only the JPEG 2000 and Netpbm cases get here; the others have returned. The allocator may
    // have given out a buffer before the codec failed, so it is dropped.
    if (s < 0) {
        picture.pixels.reset();
        return s;
    }
    picture.width = width;
    picture.height = height;
    picture.channels = facts.channels;
    picture.bits_per_pixel = facts.bits_per_pixel;
    // The allocator hands out one byte even for 0 pixels. Dropping it makes null pixels the mark
    // of an empty picture, while the status remains a success.
    if (width <= 0 || height <= 0)
        picture.pixels.reset();  // an empty picture (a Netpbm file without pixels)
    return s;
}

int encode_picture(const PixelView &view, const EncodeRequest &request, std::vector<uint8_t> &bytes, int &subsystem)
{
    bytes.clear();
    // Each case below that belongs to another subsystem changes this before it starts encoding,
    // because the handler at the end picks its failure status by it.
    subsystem = IMAGELIB_SUBSYSTEM_FILE;
    try {
        switch (request.format) {
        case LUMORA_FORMAT_WSQ: subsystem = IMAGELIB_SUBSYSTEM_WSQ; return encode_wsq(view, request, bytes);
        case LUMORA_FORMAT_JP2:
        case LUMORA_FORMAT_JPC:
        case LUMORA_FORMAT_PBM:
        case LUMORA_FORMAT_PGM:
        case LUMORA_FORMAT_PPM: {
            unsigned char *raw = nullptr;
            int length = 0;
            int s;
            if (request.format == LUMORA_FORMAT_JP2 || request.format == LUMORA_FORMAT_JPC)
                s = jpeg2000_encode(view, &raw, &length, request.format == LUMORA_FORMAT_JP2 ? "jp2" : "jpc");
            else
                s = netpbm_encode(view,
                                  request.format == LUMORA_FORMAT_PBM   ? NetpbmKind::pbm
                                  : request.format == LUMORA_FORMAT_PGM ? NetpbmKind::pgm
                                                                        : NetpbmKind::ppm,
                                  &raw, &length);
            // Taking ownership before the status test frees the buffer on failure, and also if
            // assign throws.
            MallocBytes held(raw);
            if (s < 0)
                return s;
            bytes.assign(held.get(), held.get() + length);
            return 0;
        }
        case LUMORA_FORMAT_TGA:
        case LUMORA_FORMAT_SGI: subsystem = IMAGELIB_SUBSYSTEM_CODEC_IMAGE; return encode_record(view, request, bytes);
        case LUMORA_FORMAT_TYPE8:
        // Writing Type-8 reports its own subsystem, whereas reading it in decode_picture reports
        // the file subsystem.
        case LUMORA_FORMAT_TYPE8_G4: subsystem = IMAGELIB_SUBSYSTEM_TYPE8; return encode_type8(view, request, bytes);
#ifndef LUMORA_NO_PNG_WRITER
        case LUMORA_FORMAT_PNG: {
            // Gray stays gray; the planar raster goes as RGB.
            std::vector<uint8_t> interleaved;
            const uint8_t *pixels = view.data;
            // The planes lie one after another, n bytes each. With n = 4, pixel 1 takes its values
            // from offsets 1, 5 and 9 and puts them at 3, 4 and 5. The result is declared outside
            // this block because pixels points into it during encode_png.
            if (view.planar) {
                const size_t n = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
                interleaved.resize(3 * n);
                for (size_t i = 0; i < n; ++i)
                    for (size_t c = 0; c < 3; ++c)
                        interleaved[3 * i + c] = view.data[c * n + i];
                pixels = interleaved.data();
            }
            std::string error;
            if (encode_png(bytes, pixels, view.width, view.height, view.channels, request.ppi, error) != 0) {
                imagelib::diag("ERROR : write_png : %s\n", error.c_str());
                return -1;
            }
            return 0;
        }
#endif
        default: subsystem = IMAGELIB_SUBSYSTEM_CODEC_IMAGE; return codec_unknown_extension;
        }
    } catch (const std::bad_alloc &) {
        // Output that was partly written when memory ran out is discarded. The status then has to
        // suit the subsystem: codec image failures are positive codes, so -1 would not fit there.
        bytes.clear();
        if (subsystem == IMAGELIB_SUBSYSTEM_CODEC_IMAGE) {
            set_last_image_error(codec_no_memory);
            return codec_no_memory;
        }
        return subsystem == IMAGELIB_SUBSYSTEM_TYPE8 ? TYPE8_ENCODE_FAILED : -1;
    }
}

// Applying it twice restores the picture: 200 becomes 55 and then 200 again.
void type8_invert(uint8_t *gray, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        gray[i] = static_cast<uint8_t>(255 - gray[i]);
}

bool type8_gray(const PixelView &view, bool invert, std::vector<uint8_t> &gray)
{
    if (!to_gray(view, gray))
        return false;
    if (invert)
        type8_invert(gray.data(), gray.size());
    return true;
}

int type8_compression_by_size(long long file_size, int width, int height)
{
    // The division comes before the multiplication because each row is padded to whole bytes. A 12
    // x 4 picture needs 19 / 8 = 2 bytes a row, 8 in all, so a file of 7 bytes is taken as Group 4
    // and one of 8 as uncompressed. The wide type keeps the product from overflowing an int.
    const long long expected = (static_cast<long long>(width) + 7) / 8 * height;
    return file_size < expected ? TYPE8_GROUP4 : TYPE8_UNCOMPRESSED;
}

std::string type8_geometry_name(const char *bin_path) { return type8::geometry_path(bin_path); }

bool picture_to_planes(const Picture &picture, std::vector<uint8_t> &planes)
{
    const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    try {
        planes.resize(3 * n);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Without pixels, as after a details-only read, the call still succeeds. The bytes that resize
    // added are then 0, while bytes the vector already held keep their values, so pass an empty
    // vector.
    if (n > 0 && picture.pixels)
        interleaved_to_planes(picture.pixels.get(), n, picture.channels, planes.data());
    return true;
}

}  // namespace imagelib
