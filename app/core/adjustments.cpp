/*
 * Turns the view settings into one table of 256 levels and runs pixels through it. The path is
 * histogram, then table, then pixels: adjustmentTable takes the counts of grayHistogram when
 * equalising, and applyTable writes the result into a picture that tableReady has brought into a
 * format it can edit. adjustedRegion does this for a cut-out, shownPicture for the whole picture
 * followed by its orientation. Both work on copies, and no state is kept between calls.
 */
#include "core/adjustments.h"

#include <algorithm>
#include <cmath>

#include "core/raster.h"

namespace lumora {

bool Adjustments::isIdentity() const
{
    return brightness == 0 && contrast == 0 && gamma == 1.0 && !invert && !equalize;
}

Histogram grayHistogram(const QImage &picture)
{
    // The braces zero the counts before they are incremented. A null picture returns them as they
    // are, and equalizationTable answers such an empty histogram with the identity.
    Histogram h{};
    if (picture.isNull())
        return h;
    if (picture.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *row = picture.constScanLine(y);
            for (int x = 0; x < picture.width(); ++x)
                ++h[row[x]];
        }
        return h;
    }
    // The library's one gray mean.
    const LibraryPixels pixels(picture);
    const lumora_image &rgb = pixels.image();
    // One row of gray levels, overwritten for each y, so memory grows with the width and not with
    // the picture.
    std::vector<uint8_t> gray(size_t(rgb.width));
    for (int y = 0; y < rgb.height; ++y) {
        lumora_rgb_to_gray(rgb.pixels + size_t(y) * size_t(rgb.width) * 3, gray.size(), 3, gray.data());
        for (const uint8_t v : gray)
            ++h[v];
    }
    return h;
}

LookupTable equalizationTable(const Histogram &histogram)
{
    LookupTable t;
    uint64_t total = 0;
    for (const uint64_t n : histogram)
        total += n;
    uint64_t cdfMin = 0;
    for (const uint64_t n : histogram)
        if (n > 0) {
            cdfMin = n;
            break;
        }
    uint64_t cdf = 0;
    for (int v = 0; v < 256; ++v) {
        cdf += histogram[v];
        // True for an empty histogram (0 == 0) and for a single occupied level. The divisor below
        // would be zero in both cases, so the level maps to itself.
        if (total == cdfMin) {
            t[v] = uint8_t(v);
            continue;
        }
        // Levels below the first occupied one have cdf 0, and the unsigned subtraction would wrap,
        // so they are held at 0. With 2 pixels at level 10, 1 at 20 and 1 at 30, cdfMin is 2 and
        // total 4: level 10 gives 0, level 20 gives 127.5 and rounds to 128, level 30 gives 255.
        const double e = double(cdf > cdfMin ? cdf - cdfMin : 0) / double(total - cdfMin) * 255.0;
        t[v] = uint8_t(std::clamp(std::floor(e + 0.5), 0.0, 255.0));
    }
    return t;
}

LookupTable adjustmentTable(const Adjustments &a, const Histogram &histogram)
{
    LookupTable equalized;
    if (a.equalize)
        equalized = equalizationTable(histogram);
    // Contrast 0 gives slope 1, 25 gives 2 and -25 gives 0.5, so equal steps either way undo each
    // other.
    const double slope = std::pow(2.0, a.contrast / 25.0);
    // The lower bound keeps 1 / gamma finite even when a gamma of 0 comes in.
    const double gamma = std::clamp(a.gamma, kMinGamma, kMaxGamma);
    LookupTable t;
    for (int v = 0; v < 256; ++v) {
        double x = (a.equalize ? equalized[v] : v) / 255.0;
        x = (x - 0.5) * slope + 0.5 + a.brightness / 100.0;
        // Must come before the power: a negative base with a fractional exponent gives NaN. At
        // contrast 25 and brightness 10, level 100 becomes 72.5 + 25.5 = 98 on the 0 to 255 scale
        // and needs no clamping.
        x = std::clamp(x, 0.0, 1.0);
        x = std::pow(x, 1.0 / gamma);
        if (a.invert)
            x = 1.0 - x;
        t[v] = uint8_t(std::clamp(std::floor(x * 255.0 + 0.5), 0.0, 255.0));
    }
    return t;
}

Histogram mappedHistogram(const Histogram &histogram, const LookupTable &table)
{
    // Several levels can land on one, so counts are added, not assigned; the total number of
    // pixels stays the same.
    Histogram h{};
    for (int v = 0; v < 256; ++v)
        h[table[v]] += histogram[v];
    return h;
}

bool isIdentityTable(const LookupTable &table)
{
    for (int v = 0; v < 256; ++v)
        if (table[v] != v)
            return false;
    return true;
}

QImage tableReady(const QImage &picture)
{
    // The four formats listed here must match the cases of applyTable. Pictures in them are
    // returned without conversion and may still share pixels with the argument.
    switch (picture.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: return picture;
    default: return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
}

void applyTable(QImage &picture, const LookupTable &table, QRect region)
{
    region &= picture.rect();
    if (region.isEmpty())
        return;
    const int x0 = region.left(), w = region.width();
    for (int y = region.top(); y <= region.bottom(); ++y) {
        // The non-const scanLine detaches shared pixel data, so other QImage copies of this
        // picture keep their old levels.
        uchar *row = picture.scanLine(y);
        switch (picture.format()) {
        case QImage::Format_Grayscale8:
            for (uchar *p = row + x0, *end = p + w; p != end; ++p)
                *p = table[*p];
            break;
        case QImage::Format_RGB888:
            for (uchar *p = row + 3 * x0, *end = p + 3 * w; p != end; ++p)
                *p = table[*p];
            break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32: {
            auto *p = reinterpret_cast<QRgb *>(row) + x0;
            for (QRgb *end = p + w; p != end; ++p)
                *p = qRgba(table[qRed(*p)], table[qGreen(*p)], table[qBlue(*p)], qAlpha(*p));
            break;
        }
        default: return;
        }
    }
}

QImage adjustedRegion(const QImage &picture, QRect region, const LookupTable &table)
{
    region &= picture.rect();
    if (region.isEmpty())
        return {};
    // Cutting out before converting keeps the work in proportion to the region. The part starts at
    // its own (0, 0), which is why the table is applied to part.rect() and not to region.
    QImage part = tableReady(picture.copy(region));
    applyTable(part, table, part.rect());
    return part;
}

QImage shownPicture(const QImage &picture, const LookupTable &table, const Orientation &orientation)
{
    if (picture.isNull())
        return {};
    QImage out = picture;
    // With an identity table no pixels are copied here: out goes on sharing the data of picture.
    if (!isIdentityTable(table)) {
        out = tableReady(picture);
        out.detach();
        applyTable(out, table, out.rect());
    }
    return orientation.apply(out);
}

}  // namespace lumora
