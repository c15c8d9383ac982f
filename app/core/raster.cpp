#include "core/raster.h"

#include <cstring>

namespace lumora {

QImage planesToImage(int width, int height, const uint8_t *planes)
{
    if (width <= 0 || height <= 0 || !planes)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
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

std::vector<uint8_t> imageToPlanes(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    const size_t plane = size_t(w) * size_t(h);
    std::vector<uint8_t> planes(3 * plane);
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = rgb.constScanLine(y);
        const size_t base = size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            planes[base + x] = row[3 * x];
            planes[plane + base + x] = row[3 * x + 1];
            planes[2 * plane + base + x] = row[3 * x + 2];
        }
    }
    return planes;
}

std::vector<uint8_t> imageToGray(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    std::vector<uint8_t> gray(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x)
            gray[size_t(y) * size_t(w) + x] =
                uint8_t((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
    }
    return gray;
}

QString depthText(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Invalid:
        return QStringLiteral("Unknown");
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return QStringLiteral("1 bit");
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return QStringLiteral("8 bits");
    case QImage::Format_RGB555:
        return QStringLiteral("15 bits");
    case QImage::Format_RGB16:
    case QImage::Format_RGB444:
    case QImage::Format_Grayscale16:
        return QStringLiteral("16 bits");
    case QImage::Format_RGB32:   // 24 bits of colour in a 32-bit word
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB666:
    case QImage::Format_RGBX8888:
        return QStringLiteral("24 bits");
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return QStringLiteral("32 bits");
    default:
        break;
    }
    // Deeper formats (16 bits per channel, floating point) tell their size.
    return QStringLiteral("%1 bits").arg(QImage::toPixelFormat(format).bitsPerPixel());
}

}  // namespace lumora
