/*
 * Copies pixels between the library's buffers and QImage. Work goes row by row because QImage pads
 * its rows to a multiple of four bytes, while the library's buffers are packed without gaps. Two
 * functions build 24-bit pictures from planes or gray bytes, pictureOf keeps the channel count,
 * and LibraryPixels goes the other way, copying pixels just when padding or another format forces
 * it. Functions that build a picture return a null image when the input is unusable or Qt cannot
 * allocate the memory.
 */
#include "core/raster.h"

#include <cstring>

#include <QColorSpace>
#include <QSysInfo>

namespace lumora {

QImage planesToImage(int width, int height, const uint8_t *planes)
{
    if (width <= 0 || height <= 0 || !planes)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // Widening to size_t before multiplying keeps large pictures from overflowing int. For 3 x 2
    // pixels a plane has 6 bytes, so red starts at 0, green at 6 and blue at 12.
    const size_t plane = size_t(width) * size_t(height);
    const uint8_t *r = planes;
    const uint8_t *g = planes + plane;
    const uint8_t *b = planes + 2 * plane;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = image.scanLine(y);
        const size_t base = size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = r[base + x];
            row[3 * x + 1] = g[base + x];
            row[3 * x + 2] = b[base + x];
        }
    }
    return image;
}

QImage grayToPicture(const uint8_t *gray, int width, int height)
{
    if (width <= 0 || height <= 0 || !gray)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        uint8_t *row = image.scanLine(y);
        const uint8_t *src = gray + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
    }
    return image;
}

QImage pictureOf(const lumora_image &image)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return {};
    const QImage::Format format = image.channels == 1   ? QImage::Format_Grayscale8
                                  : image.channels == 3 ? QImage::Format_RGB888
                                                        : QImage::Format_RGBA8888;
    QImage picture(image.width, image.height, format);
    if (picture.isNull())
        return {};
    // The source rows follow one another without padding, so row y starts at y * width * channels;
    // the target address has to come from scanLine, whose rows may be longer.
    const size_t row = size_t(image.width) * size_t(image.channels);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(picture.scanLine(y), image.pixels + size_t(y) * row, row);
    return picture;
}

// image_.pixels points into held_ or packed_, which is why both are members and the class cannot
// be copied. A null picture leaves image_ as lumora_image_init set it.
LibraryPixels::LibraryPixels(const QImage &picture)
{
    lumora_image_init(&image_);
    if (picture.isNull())
        return;
    const bool gray = picture.format() == QImage::Format_Grayscale8;
    held_ = gray ? picture : picture.convertToFormat(QImage::Format_RGB888);
    const int channels = gray ? 1 : 3;
    const size_t row = size_t(held_.width()) * size_t(channels);
    // constBits does not detach, so a gray picture that shares its data with the caller's is not
    // duplicated here.
    const uint8_t *pixels = held_.constBits();
    // A gray picture 500 pixels wide has rows of 500 bytes and is passed on as it is. At 501
    // pixels Qt's rows take 504 bytes, so the rows are copied together without the 3 padding
    // bytes.
    if (size_t(held_.bytesPerLine()) != row) {
        packed_.resize(row * size_t(held_.height()));
        for (int y = 0; y < held_.height(); ++y)
            std::memcpy(packed_.data() + size_t(y) * row, held_.constScanLine(y), row);
        pixels = packed_.data();
    }
    image_.width = held_.width();
    image_.height = held_.height();
    image_.channels = channels;
    image_.pixels = const_cast<unsigned char *>(pixels);  // only read by the writers
}

namespace {

// Copies the first of each group of step bytes (at offsets 0, 1, 2 within
// it) of n pixels into gray; false when a pixel's three values differ. The
// row is compared without branches so that the loop stays a plain sweep.
template <int step, int r, int g, int b>
bool copyGrayRow(const uint8_t *row, uint8_t *gray, int n)
{
    // Gathers the differing bits of the whole row: values 10, 10, 12 add 10 ^ 12 = 6, and once a
    // bit is set nothing clears it. The gray bytes are written even for a row that fails, so the
    // caller must drop them on false.
    unsigned differ = 0;
    for (int x = 0; x < n; ++x) {
        const uint8_t *p = row + size_t(step) * size_t(x);
        differ |= unsigned(p[r] ^ p[g]) | unsigned(p[r] ^ p[b]);
        gray[x] = p[r];
    }
    return differ == 0;
}

}  // namespace

QImage grayPictureIfEqualPlanes(const QImage &image)
{
    const QImage::Format format = image.format();
    if (format == QImage::Format_Grayscale8)
        return image;
    // Stays null for the formats not handled below, which the later test turns into a null result.
    // The byte offsets are template arguments, so the choice is made once per picture and not per
    // pixel.
    bool (*copyRow)(const uint8_t *, uint8_t *, int) = nullptr;
    if (format == QImage::Format_RGB888)
        copyRow = copyGrayRow<3, 0, 1, 2>;
    else if (format == QImage::Format_RGB32)  // 0xffRRGGBB words
        copyRow = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? copyGrayRow<4, 2, 1, 0> : copyGrayRow<4, 1, 2, 3>;
    // A colour profile describes colour planes; such a picture keeps them.
    if (!copyRow || image.isNull() || image.colorSpace().isValid())
        return {};
    const int w = image.width(), h = image.height();
    QImage gray(w, h, QImage::Format_Grayscale8);
    if (gray.isNull())
        return {};
    // The first row with a coloured pixel ends the work, so a colour picture usually costs far
    // less than a full pass; the partly filled gray image is discarded.
    for (int y = 0; y < h; ++y)
        if (!copyRow(image.constScanLine(y), gray.scanLine(y), w))
            return {};
    // A new QImage carries neither density nor texts of the source. Without this copy
    // resolutionFromDensity would no longer find the scale the file stated.
    gray.setDotsPerMeterX(image.dotsPerMeterX());
    gray.setDotsPerMeterY(image.dotsPerMeterY());
    for (const QString &key : image.textKeys())
        gray.setText(key, image.text(key));
    return gray;
}

QString depthText(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Invalid: return QStringLiteral("Unknown");
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return QStringLiteral("1 bit");
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8: return QStringLiteral("8 bits");
    // Counts the bits that carry colour, not the 16 bits each pixel occupies.
    case QImage::Format_RGB555: return QStringLiteral("15 bits");
    case QImage::Format_RGB16:
    case QImage::Format_RGB444:
    case QImage::Format_Grayscale16: return QStringLiteral("16 bits");
    case QImage::Format_RGB32:  // 24 bits of colour in a 32-bit word
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB666:
    case QImage::Format_RGBX8888: return QStringLiteral("24 bits");
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied: return QStringLiteral("32 bits");
    default: break;
    }
    // Deeper formats (16 bits per channel, floating point) tell their size.
    return QStringLiteral("%1 bits").arg(QImage::toPixelFormat(format).bitsPerPixel());
}

}  // namespace lumora
