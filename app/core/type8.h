// NIST Type-8 signature images on the application side: the geometry file
// beside a ".bin" file and the Type-8 page's opening (typed geometry, the
// storage form told by the file size); the library reads and writes them.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lumora {

// Compression type 0: uncompressed packed bits; 1: Group 4 facsimile.
struct Type8Geometry {
    int compression = 0;
    int width = 0;
    int height = 0;
};

enum class GeometryRead { Ok, Missing, Malformed };

// Reads compression, width and height, one integer per line; blank space and
// empty lines before each value are skipped, the rest of its line is ignored,
// a value missing at the end reads as 0. A line that starts with anything but
// a number gives Malformed (geometry is then not to be used).
GeometryRead readType8Geometry(const QString &txtName, Type8Geometry &geometry);

// The texts of the compression types, indexed by type.
QString type8CompressionText(int compression);

// Width and height of a Type-8 image lie in 1..4000.
constexpr int kType8MaxSide = 4000;

// The size field's text as a number; text that is not one counts as 0.
int type8SizeValue(const QString &text);

// Bytes of uncompressed data of a width x height image: ceil(width / 8) x height.
qint64 type8ExpectedSize(int width, int height);

// The storage form a file of fileSize bytes has by its size: shorter than the
// uncompressed size means Group 4 (1), otherwise uncompressed (0) (the
// library's rule).
int type8CompressionBySize(qint64 fileSize, int width, int height);

// Reads the Type-8 file name through the library, an 8-bit gray picture of 0
// and 255; uncompressed data shorter than ceil(width / 8) x height bytes is
// no image, and neither is a side outside 1..kType8MaxSide. invert takes
// 255 - v of every pixel (the library's one invert). A null picture when
// there is no image.
QImage readType8Picture(const QString &name, const Type8Geometry &geometry, bool invert);

}  // namespace lumora
