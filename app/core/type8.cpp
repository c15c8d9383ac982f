/*
 * Gets the geometry of a signature image and turns its data file into a picture. The geometry
 * comes from the text file through readType8Geometry(), or from typed sizes and the file size
 * through type8SizeValue() and type8CompressionBySize(). readType8Picture() then checks it against
 * the limits and the file before openType8File() decodes. No state is kept between calls.
 */
#include "core/type8.h"

#include <QFile>
#include <QFileInfo>

#include "codecs.h"
#include "core/file_names.h"
#include "core/image_io.h"
#include "type8/type8.h"

namespace lumora {

GeometryRead readType8Geometry(const QString &txtName, Type8Geometry &geometry)
{
    if (!QFileInfo(txtName).isFile())
        return GeometryRead::Missing;
    // The library's reader (it finds the ".txt" of a name ending in ".txt" too).
    const int status = read_type8_geometry(QFile::encodeName(txtName).constData(), &geometry.compression,
                                           &geometry.width, &geometry.height);
    if (status == TYPE8_GEOMETRY_OK)
        return GeometryRead::Ok;
    // An input error is the one status told as Malformed; every other failure counts as Missing,
    // like a file that is not there.
    return status == TYPE8_GEOMETRY_INPUT_ERROR ? GeometryRead::Malformed : GeometryRead::Missing;
}

QString type8CompressionText(int compression)
{
    switch (compression) {
    case 0: return QStringLiteral("Uncompressed scanned binary image data");
    case 1: return QStringLiteral("ANSI/EIA-538-1988 facsimile compression");
    default: return QString();
    }
}

int type8SizeValue(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

qint64 type8ExpectedSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // The width is widened before 7 is added, so neither the sum nor the product overflows an int.
    // For 9 x 3: (9 + 7) / 8 = 2 bytes a row, 6 in all.
    return (qint64(width) + 7) / 8 * qint64(height);
}

int type8CompressionBySize(qint64 fileSize, int width, int height)
{
    return imagelib::type8_compression_by_size(fileSize, width, height);
}

QImage readType8Picture(const QString &name, const Type8Geometry &geometry, bool invert)
{
    const int w = geometry.width, h = geometry.height;
    if (w < 1 || w > kType8MaxSide || h < 1 || h > kType8MaxSide)
        return {};
    // Uncompressed data shorter than the image is no image here.
    if (geometry.compression == 0 && QFileInfo(name).size() < type8ExpectedSize(w, h))
        return {};
    const OpenResult opened = openType8File(name, geometry, invert);
    return opened.status == OpenStatus::Ok ? opened.image : QImage();
}

}  // namespace lumora
