// NIST Type-8 signature images on the application side: the geometry file
// beside a ".bin" file and the packing of a gray image for saving.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

namespace lumora {

// Compression type 0: uncompressed packed bits; 1: Group 4 facsimile.
struct Type8Geometry {
    int compression = 0;
    int width = 0;
    int height = 0;
};

// The geometry file of a ".bin" path: its extension replaced by ".txt".
QString type8GeometryFileName(const QString &binName);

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

}  // namespace lumora
