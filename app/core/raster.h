// Conversions between pictures and the library's planar RGB raster.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

namespace lumora {

// A 24-bit picture of width x height from the R, G and B planes (3 x width x
// height bytes). A null image when the size is not positive.
QImage planesToImage(int width, int height, const uint8_t *planes);

// The planar RGB raster of a picture (its 8-bit red, green and blue values).
std::vector<uint8_t> imageToPlanes(const QImage &image);

// The 8-bit gray image (red + green + blue) div 3 of each pixel.
std::vector<uint8_t> imageToGray(const QImage &image);

// A 24-bit picture with red = green = blue = the gray value of each of the
// width x height bytes; null when the size is not positive.
QImage grayToPicture(const uint8_t *gray, int width, int height);
inline QImage grayToPicture(const std::vector<uint8_t> &gray, int width, int height)
{
    return gray.size() == size_t(width) * size_t(height) ? grayToPicture(gray.data(), width, height)
                                                          : QImage();
}

// "1 bit", "8 bits", "24 bits", ... for a picture's pixel format.
QString depthText(QImage::Format format);

}  // namespace lumora
