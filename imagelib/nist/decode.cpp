// A record's image into pixels through the library's decoders, and the
// header peeks that tell an embedded stream's own size.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diag.h"
#include "formats/jpeg2000.h"
#include "image_limit.h"
#include "imagelib.h"
#include "nist/nist_internal.h"
#include "type8/type8.h"
#include "type8/type8_internal.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace imagelib::nist {

namespace {

// Turns one record of a transaction into a Picture of three equal-sized planes, and reads width
// and height from the start of embedded streams. decode_record is the entry: it clears the output,
// rejects records without a usable image, and hands over to decode_image, which cuts out the
// record's bytes and picks a decoder by compression. Each decoder tests the image size limit,
// directly or through the library decoder, before the planes are filled. stream_size chooses among
// the header readers in the same way and decodes no pixels. Failures come back as NIST status
// codes, usually with a diagnostic line naming the record.
constexpr const char *kFunction = "decode_record";

// Takes 64-bit values so that an unsigned 32-bit header field is compared before it is narrowed:
// 0x80000000 is refused here instead of turning negative in a later cast to int. Zero in either
// dimension is refused too.
bool fits_int(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX; }

// --- Stream headers

// WSQ: the frame header after the tables.
bool wsq_size(std::span<const uint8_t> data, int &width, int &height)
{
    return wsq::read_frame_size(data, width, height);
}

// PNG: the IHDR chunk right after the signature.
bool png_size(std::span<const uint8_t> d, int &width, int &height)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each for width and height. The size test comes first because both comparisons and the
    // reads below rely on it.
    if (d.size() < 24 || std::memcmp(d.data(), kSignature, 8) != 0 || std::memcmp(&d[12], "IHDR", 4) != 0)
        return false;
    const uint32_t w = be32(&d[16]), h = be32(&d[20]);
    if (!fits_int(w, h))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// JPEG: the first SOFn segment (C0 to CF but DHT C4, JPG C8 and DAC CC).
bool jpeg_size(std::span<const uint8_t> d, int &width, int &height)
{
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    size_t p = 2;
    // Each pass starts with p on the 0xFF of a marker. After the marker is consumed p stands on
    // the segment length, so adding that length at the bottom lands on the next marker.
    while (p + 1 < d.size()) {
        if (d[p] != 0xFF)
            return false;
        while (p + 1 < d.size() && d[p + 1] == 0xFF)
            ++p;  // fill bytes
        const uint8_t m = d[p + 1];
        p += 2;
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01)
            continue;  // no segment body
        // End of image or start of scan means no frame header came before the coded data, so the
        // search stops instead of reading entropy-coded bytes as markers.
        if (m == 0xD9 || m == 0xDA || p + 2 > d.size())
            return false;
        // The length counts its own two bytes but not the marker. A value below 2 is malformed,
        // and the comparison with the bytes left keeps the jump below inside the data.
        const size_t len = be16(&d[p]);
        if (len < 2 || len > d.size() - p)
            return false;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // The fields used end 7 bytes into the segment: length (2), sample precision (1),
            // height (2), width (2). Height is stored before width.
            if (len < 7)
                return false;
            const uint16_t h = be16(&d[p + 3]), w = be16(&d[p + 5]);
            if (!fits_int(w, h))
                return false;
            width = w;
            height = h;
            return true;
        }
        p += len;
    }
    return false;
}

// JPEG 2000 code stream: SOC, then SIZ with the reference grid and its offset.
bool codestream_size(std::span<const uint8_t> d, int &width, int &height)
{
    if (d.size() < 24 || be16(&d[0]) != 0xFF4F || be16(&d[2]) != 0xFF51)
        return false;
    // The image is the part of the reference grid beyond its offset: a grid width of 1000 with an
    // offset of 200 gives 800 pixels. An offset at or past the grid's end is refused first, since
    // the unsigned subtraction would otherwise wrap to a huge value.
    const uint32_t xsiz = be32(&d[8]), ysiz = be32(&d[12]), xo = be32(&d[16]), yo = be32(&d[20]);
    if (xo >= xsiz || yo >= ysiz || !fits_int(xsiz - xo, ysiz - yo))
        return false;
    width = static_cast<int>(xsiz - xo);
    height = static_cast<int>(ysiz - yo);
    return true;
}

// JP2 file: the image header box (ihdr: HEIGHT, WIDTH) inside the header box
// (jp2h), or the code stream box (jp2c) when no header comes first.
bool jp2_size(std::span<const uint8_t> d, int &width, int &height)
{
    size_t p = 0, end = d.size();
    // p stays at or below end, because each box length is checked against end - p before p moves;
    // the unsigned subtraction therefore cannot wrap. Fewer than 8 bytes left cannot hold a box
    // header.
    while (end - p >= 8) {
        uint64_t len = be32(&d[p]);
        size_t header = 8;
        // A length of 1 says that the real length follows the type as 64 bits, making the header
        // 16 bytes; 0 says that the box runs to the end of the enclosing range.
        if (len == 1) {
            if (end - p < 16)
                return false;
            len = (uint64_t{be32(&d[p + 8])} << 32) | be32(&d[p + 12]);
            header = 16;
        } else if (len == 0) {
            len = end - p;
        }
        // The length includes the header, so requiring at least that much also guarantees that
        // every pass moves forward.
        if (len < header || len > end - p)
            return false;
        const uint8_t *type = &d[p + 4];
        if (std::memcmp(type, "jp2h", 4) == 0) {
            // From here the walk is confined to this box's children and does not return to the
            // outer level: a jp2h without an ihdr ends in false, even if a code stream box follows
            // it.
            end = p + static_cast<size_t>(len);  // walk the boxes inside
            p += header;
            continue;
        }
        if (std::memcmp(type, "ihdr", 4) == 0) {
            if (len < header + 8)
                return false;
            // ihdr stores height before width, the reverse of PNG's IHDR.
            const uint32_t h = be32(&d[p + header]), w = be32(&d[p + header + 4]);
            if (!fits_int(w, h))
                return false;
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            return true;
        }
        if (std::memcmp(type, "jp2c", 4) == 0)
            return codestream_size(d.subspan(p + header, static_cast<size_t>(len) - header), width, height);
        p += static_cast<size_t>(len);
    }
    return false;
}

// --- Pixels

void fail_line(size_t index, const char *reason)
{
    imagelib::diag("ERROR : %s : record %zu : %s\n", kFunction, index, reason);
}

// Three planes of n bytes each, refused above the image size limit.
bool start_picture(Picture &out, int64_t width, int64_t height)
{
    // The limit is tested on the 64-bit values, before the casts to int and before any memory is
    // taken. On refusal the picture is left untouched.
    if (!image_size_allowed(width, height, kFunction))
        return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    // The planes lie one after another and start out white. A 4 x 2 picture takes 24 bytes: plane
    // 0 at 0 to 7, plane 1 at 8 to 15, plane 2 at 16 to 23.
    out.planes.assign(3 * static_cast<size_t>(width) * static_cast<size_t>(height), 255);
    return true;
}

// Copies one gray byte per pixel into all three planes. The caller must already have set width and
// height and sized the planes to match, and gray must hold width x height bytes.
void gray_to_planes(const uint8_t *gray, Picture &out)
{
    const size_t n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    for (int p = 0; p < 3; ++p)
        std::memcpy(out.planes.data() + p * n, gray, n);
    out.gray = true;
}

// Tells whether a picture is gray by its content: the second and third planes must both match the
// first byte for byte.
bool planes_equal(const Picture &p)
{
    const size_t n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    return std::memcmp(p.planes.data(), p.planes.data() + n, n) == 0 &&
           std::memcmp(p.planes.data(), p.planes.data() + 2 * n, n) == 0;
}

// Lets a unique_ptr own a buffer that has to be released with std::free instead of delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

int decode_uncompressed(const Record &r, std::span<const uint8_t> data, size_t index, Picture &out)
{
    const ImageInfo &im = r.image;
    const int bits = im.bits_per_pixel;
    // 24-bit data is accepted only when the record is marked as colour; a 24-bit record without
    // that mark is unsupported, like any depth other than 1 or 8.
    if (bits != 1 && bits != 8 && !(bits == 24 && im.colour)) {
        fail_line(index, "uncompressed pixels of this depth are not decoded");
        return NIST_UNSUPPORTED;
    }
    if (!start_picture(out, im.width, im.height))
        return NIST_TOO_LARGE;
    const size_t n = static_cast<size_t>(im.width) * static_cast<size_t>(im.height);
    if (bits == 8) {
        gray_to_planes(data.data(), out);
    } else if (bits == 24) {
        // Splits interleaved samples into planes: bytes 3, 4 and 5 of the data belong to pixel 1
        // and go to positions 1, n + 1 and 2n + 1.
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                out.planes[c * n + i] = data[3 * i + c];
        out.gray = false;
    } else {
        const int length = static_cast<int>(data.size());  // ceil(width / 8) x height, checked on reading
        const unsigned char *gray = r.type == 8 ? decode_type8_uncompressed(data.data(), length, im.width, im.height)
                                                : decode_type6_uncompressed(data.data(), length, im.width, im.height);
        if (!gray)
            return NIST_DECODE_FAILED;
        gray_to_planes(gray, out);
    }
    return NIST_OK;
}

int decode_group4(const Record &r, std::span<const uint8_t> data, size_t index, Picture &out)
{
    const ImageInfo &im = r.image;
    // The Group 4 decoders take the length as an int, so a longer stream has to be refused before
    // the cast.
    if (data.size() > INT_MAX) {
        fail_line(index, "the Group 4 stream is too long");
        return NIST_DECODE_FAILED;
    }
    // Tested ahead of decoding, so that an oversized page costs no decoding work. start_picture
    // repeats the test below with the same dimensions, which is why its result is not needed
    // there.
    if (!image_size_allowed(im.width, im.height, kFunction))
        return NIST_TOO_LARGE;
    const int length = static_cast<int>(data.size());
    const uint8_t *gray = nullptr;
    if (r.type == 8)
        type8::decode_type8(data.data(), length, im.width, im.height, TYPE8_GROUP4, &gray);
    else
        gray = decode_type6_g4(data.data(), length, im.width, im.height);
    if (!gray)
        return NIST_DECODE_FAILED;
    start_picture(out, im.width, im.height);
    gray_to_planes(gray, out);
    return NIST_OK;
}

// Decodes WSQ at the size given by the stream's own header, not by the record. A positive cover
// asks for a reduced picture, whose width, height and scale then replace the header's values;
// otherwise the full image is decoded.
int decode_wsq(std::span<const uint8_t> data, size_t index, Picture &out, int cover)
{
    int w = 0, h = 0;
    if (data.size() > INT_MAX || !wsq_size(data, w, h)) {
        fail_line(index, "the WSQ stream has no readable frame header");
        return NIST_DECODE_FAILED;
    }
    if (!image_size_allowed(w, h, kFunction))
        return NIST_TOO_LARGE;
    unsigned char *gray = nullptr;
    int status = 0;
    if (cover > 0) {
        wsq::ScaledPicture reduced;
        status = wsq::decode_mem_covering(reduced, cover, cover, data.data(), static_cast<int>(data.size()));
        gray = reduced.pixels;
        w = reduced.width;
        h = reduced.height;
        out.scale = reduced.scale;
    } else {
        char *comment = nullptr;
        int ppi = 0;
        status = decode_wsq_from_memory(data.data(), static_cast<int>(data.size()), &gray, &w, &h, &ppi, &comment);
        std::free(comment);
    }
    // Takes ownership before the status is looked at, so the buffer is freed on the failure
    // return, after the copy, and also if resizing the planes throws.
    const std::unique_ptr<unsigned char, FreeDeleter> owner(gray);
    if (status < 0 || !gray) {
        fail_line(index, "the WSQ decoder refused the stream");
        return NIST_DECODE_FAILED;
    }
    out.width = w;
    out.height = h;
    out.planes.resize(3 * static_cast<size_t>(w) * static_cast<size_t>(h));
    gray_to_planes(gray, out);
    return NIST_OK;
}

// The library decoder asks for its output buffer through the callback once it knows the sample
// count and channels, so pixels is sized to fit. The interleaved samples are then spread over
// three planes. Gray is judged from the finished planes, so an RGB stream whose channels are all
// equal is reported as gray as well.
int decode_jpeg2000(std::span<const uint8_t> data, size_t index, Picture &out)
{
    // The decoder checks the header against the image size limit itself; its
    // gray or RGB samples become the picture's planes.
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    DecodedFacts facts;
    const int status = jpeg2000_decode_into(
        data, is_jp2_file(data) ? "jp2" : "jpc",
        [&pixels](size_t count, int channels) {
            pixels.resize(count * static_cast<size_t>(channels));
            return pixels.data();
        },
        facts, &w, &h);
    if (status == IMAGELIB_IMAGE_TOO_LARGE)
        return NIST_TOO_LARGE;
    if (status != 0) {
        out.planes.clear();
        fail_line(index, "the JPEG 2000 decoder refused the stream");
        return NIST_DECODE_FAILED;
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    out.planes.resize(3 * count);
    interleaved_to_planes(pixels.data(), count, facts.channels, out.planes.data());
    out.width = w;
    out.height = h;
    out.gray = planes_equal(out);
    return NIST_OK;
}

// Type-8 pen vectors: 5-byte points X (2), Y (2), pen (1: 0 pen up, 1 to
// 254 pressure, 255 end of the list), X and Y in pixels from the top left
// corner. Consecutive points with the pen down are joined by one-pixel black
// lines; a lone pen-down point is a dot. The page is the record's width and
// height, or reaches the farthest point when the record gives none.
struct Point {
    int x, y;
    bool down;
};

int decode_vector(const Record &r, std::span<const uint8_t> data, size_t index, Picture &out)
{
    std::vector<Point> points;
    int max_x = -1, max_y = -1;
    // Only whole 5-byte points are read: 12 bytes give at most two points and the last two bytes
    // are ignored. The end marker itself is not stored.
    for (size_t p = 0; p + 5 <= data.size() && data[p + 4] != 255; p += 5) {
        const Point pt{be16(&data[p]), be16(&data[p + 2]), data[p + 4] != 0};
        points.push_back(pt);
        max_x = std::max(max_x, pt.x);
        max_y = std::max(max_y, pt.y);
    }
    int64_t w = r.image.width, h = r.image.height;
    // One missing dimension is enough to replace both. Coordinates count from zero, hence the + 1:
    // a farthest x of 99 needs a page 100 wide.
    if (w == 0 || h == 0) {
        if (points.empty()) {
            fail_line(index, "vector data without points and without a page size");
            return NIST_DECODE_FAILED;
        }
        w = max_x + 1;
        h = max_y + 1;
    }
    if (!start_picture(out, w, h))
        return NIST_TOO_LARGE;
    std::vector<uint8_t> gray(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    // Each step of a line costs one test; hostile lists of long lines far off
    // the page stop once they have cost a few times the page.
    uint64_t budget = 8 * static_cast<uint64_t>(w) * static_cast<uint64_t>(h) + (1u << 20);
    auto plot = [&](int x, int y) {
        // Points may lie beyond a page size given by the record, so the far edges are clipped. No
        // test for negatives is needed: the ends come from unsigned 16-bit values and a line stays
        // between its ends.
        if (x < w && y < h)
            gray[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = 0;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        if (!points[i].down)
            continue;
        if (i == 0 || !points[i - 1].down) {
            plot(points[i].x, points[i].y);
            continue;
        }
        int x = points[i - 1].x, y = points[i - 1].y;
        const int x1 = points[i].x, y1 = points[i].y;
        const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
        const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        // Integer line stepping (Bresenham), with dy kept negative so that err balances both axes.
        // From (0,0) to (2,1): dx = 2, dy = -1, err = 1; the first step moves both x and y to
        // (1,1) with err = 2, the second moves x alone to (2,1), and the loop ends after plotting
        // it.
        int err = dx + dy;
        for (;;) {
            if (budget-- == 0) {
                fail_line(index, "the vector data draws far more than its page");
                out = Picture{};
                return NIST_DECODE_FAILED;
            }
            plot(x, y);
            if (x == x1 && y == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    gray_to_planes(gray.data(), out);
    return NIST_OK;
}

int decode_image(const Transaction &t, size_t index, Picture &out, int cover)
{
    const Record &r = t.records[index];
    const ImageInfo &im = r.image;
    // Written as a subtraction so that a large offset plus length cannot overflow and pass; the
    // first half of the test keeps that subtraction from wrapping.
    if (im.data_offset > t.bytes.size() || im.data_length > t.bytes.size() - im.data_offset)
        return NIST_INVALID_ARGUMENT;
    const auto data = t.bytes.subspan(im.data_offset, im.data_length);
    switch (im.compression) {
    case Compression::None: return decode_uncompressed(r, data, index, out);
    case Compression::Wsq: return decode_wsq(data, index, out, cover);
    case Compression::Jpeg2000:
    case Compression::Jpeg2000Lossless: return decode_jpeg2000(data, index, out);
    case Compression::Group4: return decode_group4(r, data, index, out);
    case Compression::Vector: return decode_vector(r, data, index, out);
    case Compression::Jpeg:
    case Compression::JpegLossless:
    case Compression::Png:
        // JPEG and PNG pixels are left to the platform's decoder, so just the size is judged here.
        // A stream width of 0 stands for a header that could not be read.
        if (im.stream_width == 0) {
            fail_line(index, "the stream's header cannot be read");
            return NIST_DECODE_FAILED;
        }
        if (!image_size_allowed(im.stream_width, im.stream_height, kFunction))
            return NIST_TOO_LARGE;
        return NIST_NEEDS_PLATFORM_DECODER;
    case Compression::Unknown: break;
    }
    fail_line(index, "the compression is not one the library decodes");
    return NIST_UNSUPPORTED;
}

}  // namespace

bool is_jp2_file(std::span<const uint8_t> data)
{
    // The first box of a JP2 file, complete: a length of 12 (0x0C), the type and a fixed 4-byte
    // content. A raw code stream begins with 0xFF4F instead, so the two cannot be confused.
    static const uint8_t kSignature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return data.size() >= sizeof kSignature && std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

// Returns false for uncompressed, Group 4, vector and unknown data, which have no header reader
// here. For JPEG 2000 the bytes decide between file and bare code stream, not the compression
// value.
bool stream_size(Compression c, std::span<const uint8_t> data, int &width, int &height)
{
    switch (c) {
    case Compression::Wsq: return wsq_size(data, width, height);
    case Compression::Jpeg:
    case Compression::JpegLossless: return jpeg_size(data, width, height);
    case Compression::Jpeg2000:
    case Compression::Jpeg2000Lossless:
        return is_jp2_file(data) ? jp2_size(data, width, height) : codestream_size(data, width, height);
    case Compression::Png: return png_size(data, width, height);
    default: return false;
    }
}

int decode_record(const Transaction &t, size_t index, Picture &out, int cover)
{
    out = Picture{};
    if (index >= t.records.size()) {
        imagelib::diag("ERROR : %s : no record %zu\n", kFunction, index);
        return NIST_INVALID_ARGUMENT;
    }
    const Record &r = t.records[index];
    if (!r.has_image) {
        fail_line(index, "the record carries no image");
        return NIST_NOT_AN_IMAGE;
    }
    // A record already marked as damaged is not decoded; its stored error text is reported and its
    // own status is passed on.
    if (r.status != NIST_OK) {
        fail_line(index, r.error.c_str());
        return r.status;
    }
    int status;
    // Running out of memory while planes or work buffers grow becomes a status here. Other
    // exceptions pass through to the caller.
    try {
        status = decode_image(t, index, out, cover);
    } catch (const std::bad_alloc &) {
        fail_line(index, "no memory");
        status = NIST_NO_MEMORY;
    }
    // The decoders may fail after sizing or filling part of the picture, so it is reset; a caller
    // sees either a complete picture or an empty one.
    if (status != NIST_OK)
        out = Picture{};
    return status;
}

}  // namespace imagelib::nist
