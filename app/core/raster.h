// Conversions between pictures and the library's planar RGB raster.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

#include "lumora.h"

namespace lumora {

// A 24-bit picture of width x height from the R, G and B planes (3 x width x
// height bytes). A null image when the size is not positive.
QImage planesToImage(int width, int height, const uint8_t *planes);

// The picture of an image the library read: 8-bit gray (Format_Grayscale8)
// for one channel, 24 bits (RGB888) for three, RGBA8888 for four; a null
// image when it has no pixels.
QImage pictureOf(const lumora_image &image);

// A picture's pixels as the library's writers take them: 8-bit gray pictures
// as one channel, every other as R, G, B (alpha and palettes resolved as
// Qt's conversion to RGB888 does). The picture's own rows are used when they
// are already packed; image() is valid while the object lives.
class LibraryPixels {
public:
    explicit LibraryPixels(const QImage &picture);
    LibraryPixels(const LibraryPixels &) = delete;
    LibraryPixels &operator=(const LibraryPixels &) = delete;
    const lumora_image &image() const { return image_; }

private:
    QImage held_;
    std::vector<uint8_t> packed_;
    lumora_image image_;
};

// A 24-bit picture with red = green = blue = the gray value of each of the
// width x height bytes; null when the size is not positive.
QImage grayToPicture(const uint8_t *gray, int width, int height);
inline QImage grayToPicture(const std::vector<uint8_t> &gray, int width, int height)
{
    return gray.size() == size_t(width) * size_t(height) ? grayToPicture(gray.data(), width, height) : QImage();
}

// The picture as 8-bit gray (Format_Grayscale8) when its red, green and blue
// values are equal in every pixel; a null image otherwise, and for pictures
// with an alpha channel, a palette, fewer than 8 bits or a colour profile. One pass that copies
// while it compares: a 24-bit picture from the library (RGB888) or a Qt
// reader (RGB32) of a gray print costs about one copy of its gray plane.
QImage grayPictureIfEqualPlanes(const QImage &image);

// "1 bit", "8 bits", "24 bits", ... for a picture's pixel format.
QString depthText(QImage::Format format);

}  // namespace lumora
