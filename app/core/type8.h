// NIST Type-8 signature images on the application side: the geometry file
// beside a ".bin" file, the packing of a gray image for saving, and the Type-8
// page's opening (typed geometry, the storage form told by the file size).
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

// Writes the three values, one per line, each ended by a line feed.
bool writeType8Geometry(const QString &txtName, const Type8Geometry &geometry);

// The texts of the compression types, indexed by type.
QString type8CompressionText(int compression);

// Packs a gray image as Type-8 data: compression 0 uncompressed, 1 Group 4.
// Returns false when the encoder fails.
bool encodeType8(const std::vector<uint8_t> &gray, int width, int height, int compression,
                 std::vector<uint8_t> &packed);

// Width and height of a Type-8 image lie in 1..4000.
constexpr int kType8MaxSide = 4000;

// The size field's text as a number; text that is not one counts as 0.
int type8SizeValue(const QString &text);

// Bytes of uncompressed data of a width x height image: ceil(width / 8) x height.
qint64 type8ExpectedSize(int width, int height);

// The storage form a file of fileSize bytes has by its size: shorter than the
// uncompressed size means Group 4 (1), otherwise uncompressed (0).
int type8CompressionBySize(qint64 fileSize, int width, int height);

// Decodes Type-8 data. Uncompressed: the first ceil(width / 8) x height bytes
// when the data holds at least that many, no image when it is shorter. Group
// 4: the whole data. invert turns pure black (0) white and every other pixel
// black. A null picture when there is no image.
QImage decodeType8Picture(const QByteArray &data, const Type8Geometry &geometry, bool invert);

// Reads the Type-8 file name (only the first ceil(width / 8) x height bytes of
// uncompressed data) and decodes it as decodeType8Picture does.
QImage readType8Picture(const QString &name, const Type8Geometry &geometry, bool invert);

}  // namespace lumora
