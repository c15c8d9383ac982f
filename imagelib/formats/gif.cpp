// GIF reader through giflib 5 (see gif.h).
#include "formats/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace imagelib {

namespace {

constexpr int kGraphicControl = 0xF9;

struct MemorySource {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

int read_from_memory(GifFileType *gif, GifByteType *out, int length)
{
    auto *src = static_cast<MemorySource *>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t n = std::min(static_cast<size_t>(length), src->data.size() - src->pos);
    if (n == 0)
        return 0;
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

// Skips a chain of data sub-blocks; the number of data bytes in them, or
// false when the chain runs past the end.
bool skip_sub_blocks(CodecReader &in, uint64_t &data_bytes)
{
    data_bytes = 0;
    for (;;) {
        uint8_t size;
        if (!in.u8(size))
            return false;
        if (size == 0)
            return true;
        if (!in.skip(size))
            return false;
        data_bytes += size;
    }
}

// The most pixels n bytes of LZW data can code: codes are at least 2 bits
// wide, the k-th code stands for at most k pixels and no code for more than
// 4096.
uint64_t lzw_pixel_bound(uint64_t data_bytes)
{
    const uint64_t codes = data_bytes * 4 + 1;
    return std::min(codes * 4096, codes * (codes + 1) / 2);
}

// Walks the block structure and refuses a first image whose raster could not
// come from its data, before anything is allocated. A file that ends early or holds
// an unknown block is left to giflib to judge.
bool rasters_fit_data(std::span<const uint8_t> bytes)
{
    CodecReader in(bytes);
    uint8_t flags;
    if (!in.skip(6 + 4) || !in.u8(flags) || !in.skip(2))
        return true;
    if ((flags & 0x80) && !in.skip(3u << ((flags & 7) + 1)))
        return true;
    for (;;) {
        uint8_t kind;
        if (!in.u8(kind))
            return true;
        if (kind == 0x21) {
            uint64_t ignored;
            if (!in.skip(1) || !skip_sub_blocks(in, ignored))
                return true;
        } else if (kind == 0x2C) {
            uint16_t left, top, w, h;
            uint8_t image_flags;
            if (!in.u16le(left) || !in.u16le(top) || !in.u16le(w) || !in.u16le(h) || !in.u8(image_flags))
                return true;
            if ((image_flags & 0x80) && !in.skip(3u << ((image_flags & 7) + 1)))
                return true;
            uint64_t data_bytes;
            if (!in.skip(1) || !skip_sub_blocks(in, data_bytes))
                return true;
            // Only the first image is read.
            return uint64_t{w} * h <= lzw_pixel_bound(data_bytes);
        } else {
            return true;
        }
    }
}

// The rows of an interlaced image in the order its lines arrive: every 8th
// row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<uint32_t> line_order(uint32_t height, bool interlaced)
{
    std::vector<uint32_t> order;
    order.reserve(height);
    if (!interlaced) {
        for (uint32_t r = 0; r < height; ++r)
            order.push_back(r);
        return order;
    }
    static constexpr uint32_t kStart[] = {0, 4, 2, 1};
    static constexpr uint32_t kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t r = kStart[pass]; r < height; r += kStep[pass])
            order.push_back(r);
    return order;
}

// Reads the blocks up to the first image and that image's lines into the
// record; later blocks are never read. 0 or a status.
int read_first_image(GifFileType *gif, codec_image *image)
{
    int transparent = -1;
    bool seen_graphic_control = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return codec_corrupted_file;
        if (type == TERMINATE_RECORD_TYPE)
            return codec_corrupted_file;  // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return codec_corrupted_file;
            // The first graphic control extension before the image decides:
            // flag bit 0 of its first byte, the index in its fourth.
            if (code == kGraphicControl && !seen_graphic_control && block) {
                seen_graphic_control = true;
                if (block[0] >= 4 && (block[1] & 1))
                    transparent = block[4];
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return codec_corrupted_file;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return codec_corrupted_file;
        break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK)
        return codec_corrupted_file;

    const GifImageDesc &d = gif->Image;
    const ColorMapObject *map = gif->SColorMap ? gif->SColorMap : d.ColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return codec_unsupported;
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return codec_bad_size;
    if (!codec_size_allowed(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), "read_gif_file"))
        return codec_image_too_large;

    image->width = static_cast<uint32_t>(gif->SWidth);
    image->height = static_cast<uint32_t>(gif->SHeight);
    image->bits_per_pixel = 8;
    image->palette_count = static_cast<uint16_t>(std::min(map->ColorCount, 256));
    image->transparent_index = static_cast<int16_t>(transparent);
    if (int s = allocate_codec_image(image); s != codec_ok)
        return s;
    for (unsigned k = 0; k < image->palette_count; ++k)
        set_palette_entry(image, k, map->Colors[k].Red, map->Colors[k].Green, map->Colors[k].Blue);

    // The canvas is the record itself: screen row r is record row
    // height - 1 - r, every pixel starting as the background index.
    const uint8_t background = static_cast<uint8_t>(gif->SBackGroundColor);
    for (uint32_t y = 0; y < image->height; ++y)
        std::memset(image->row(y), background, image->width);

    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
        return codec_ok;
    const uint32_t left = static_cast<uint32_t>(d.Left), top = static_cast<uint32_t>(d.Top);
    const uint32_t width = static_cast<uint32_t>(d.Width);
    std::vector<GifPixelType> line(width);
    for (uint32_t r : line_order(static_cast<uint32_t>(d.Height), d.Interlace)) {
        if (DGifGetLine(gif, line.data(), static_cast<int>(width)) != GIF_OK)
            return codec_corrupted_file;
        // Rows and columns beyond the screen are clipped.
        if (left >= image->width || top + uint64_t{r} >= image->height)
            continue;
        const uint32_t copy_width = std::min<uint32_t>(width, image->width - left);
        std::memcpy(image->row(image->height - 1 - (top + r)) + left, line.data(), copy_width);
    }
    return codec_ok;
}

}  // namespace

int read_gif_mem(std::span<const uint8_t> bytes, codec_image *image)
{
    set_last_image_error(codec_ok);
    if (!image)
        return fail_codec_read(nullptr, codec_no_record);

    MemorySource source{bytes};
    int error = 0;
    GifFileType *gif = DGifOpen(&source, read_from_memory, &error);
    if (!gif)
        return fail_codec_read(image, codec_cannot_open);

    int status = codec_ok;
    if (!rasters_fit_data(bytes))
        status = codec_corrupted_file;
    else
        status = read_first_image(gif, image);

    // The file object is closed exactly once, whatever happened before.
    if (DGifCloseFile(gif, &error) != GIF_OK && status == codec_ok)
        status = codec_corrupted_file;
    if (status != codec_ok)
        return fail_codec_read(image, status);

    if (int s = compress_codec_image(image); s != codec_ok)
        return fail_codec_read(image, s);
    return codec_ok;
}

int read_gif_file(const char *file_name, codec_image *image)
{
    return read_codec_file_with(file_name, image, read_gif_mem);
}

}  // namespace imagelib
