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

// Walks the block structure and refuses an image whose raster could not come
// from its data, before giflib allocates it. A file that ends early or holds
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
            if (!in.u16le(left) || !in.u16le(top) || !in.u16le(w) || !in.u16le(h) ||
                !in.u8(image_flags))
                return true;
            if ((image_flags & 0x80) && !in.skip(3u << ((image_flags & 7) + 1)))
                return true;
            uint64_t data_bytes;
            if (!in.skip(1) || !skip_sub_blocks(in, data_bytes))
                return true;
            if (uint64_t{w} * h > lzw_pixel_bound(data_bytes))
                return false;
        } else {
            return true;
        }
    }
}

void set_entry(codec_image *image, unsigned k, const GifColorType &c)
{
    set_palette_entry(image, k, c.Red, c.Green, c.Blue);
}

// Composes the record from a slurped file: 0 or a status.
int compose(const GifFileType &gif, codec_image *image)
{
    if (gif.ImageCount < 1 || !gif.SavedImages)
        return codec_corrupted_file;
    const SavedImage &first = gif.SavedImages[0];
    const ColorMapObject *map = gif.SColorMap ? gif.SColorMap : first.ImageDesc.ColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return codec_unsupported;
    if (gif.SWidth <= 0 || gif.SHeight <= 0)
        return codec_bad_size;

    image->width = static_cast<uint32_t>(gif.SWidth);
    image->height = static_cast<uint32_t>(gif.SHeight);
    image->bits_per_pixel = 8;
    image->palette_count = static_cast<uint16_t>(std::min(map->ColorCount, 256));
    image->transparent_index = -1;

    for (int i = 0; i < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock &block = first.ExtensionBlocks[i];
        if (block.Function != kGraphicControl)
            continue;
        if (block.ByteCount >= 4 && (block.Bytes[0] & 1))
            image->transparent_index = block.Bytes[3];
        break;
    }

    if (int s = allocate_codec_image(image); s != codec_ok)
        return s;
    for (unsigned k = 0; k < image->palette_count; ++k)
        set_entry(image, k, map->Colors[k]);

    // The canvas is the record itself: screen row r is record row
    // height - 1 - r, every pixel starting as the background index.
    const uint8_t background = static_cast<uint8_t>(gif.SBackGroundColor);
    for (uint32_t y = 0; y < image->height; ++y)
        std::memset(image->row(y), background, image->width);

    // giflib hands the raster over in display order: an interlaced image has
    // already been put back into row order while it was read.
    const GifImageDesc &d = first.ImageDesc;
    if (!first.RasterBits || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
        return codec_ok;
    const uint32_t left = static_cast<uint32_t>(d.Left), top = static_cast<uint32_t>(d.Top);
    if (left >= image->width || top >= image->height)
        return codec_ok;
    const uint32_t copy_width = std::min<uint32_t>(d.Width, image->width - left);
    const uint32_t copy_height = std::min<uint32_t>(d.Height, image->height - top);
    for (uint32_t r = 0; r < copy_height; ++r) {
        const uint8_t *src = first.RasterBits + size_t{r} * static_cast<size_t>(d.Width);
        std::memcpy(image->row(image->height - 1 - (top + r)) + left, src, copy_width);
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
    if (!rasters_fit_data(bytes) || DGifSlurp(gif) != GIF_OK)
        status = codec_corrupted_file;
    else
        status = compose(*gif, image);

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
