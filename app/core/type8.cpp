#include "core/type8.h"

#include <cstdlib>

#include <QFile>
#include <QFileInfo>

#include "core/file_names.h"
#include "core/raster.h"
#include "type8/type8.h"

namespace lumora {

GeometryRead readType8Geometry(const QString &txtName, Type8Geometry &geometry)
{
    if (!QFileInfo(txtName).isFile())
        return GeometryRead::Missing;
    // The library's reader (it finds the ".txt" of a name ending in ".txt" too).
    const int status = read_type8_geometry(QFile::encodeName(txtName).constData(),
                                           &geometry.compression, &geometry.width,
                                           &geometry.height);
    if (status == TYPE8_GEOMETRY_OK)
        return GeometryRead::Ok;
    return status == TYPE8_GEOMETRY_INPUT_ERROR ? GeometryRead::Malformed : GeometryRead::Missing;
}

bool writeType8Geometry(const QString &txtName, const Type8Geometry &geometry)
{
    QFile file(txtName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::number(geometry.compression) + '\n' +
                            QByteArray::number(geometry.width) + '\n' +
                            QByteArray::number(geometry.height) + '\n';
    return file.write(text) == text.size() && file.flush();
}

QString type8CompressionText(int compression)
{
    switch (compression) {
    case 0:
        return QStringLiteral("Uncompressed scanned binary image data");
    case 1:
        return QStringLiteral("ANSI/EIA-538-1988 facsimile compression");
    default:
        return QString();
    }
}

bool encodeType8(const std::vector<uint8_t> &gray, int width, int height, int compression,
                 std::vector<uint8_t> &packed)
{
    packed.clear();
    if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
        return false;
    // The encoders hand out a malloc'ed buffer that the caller frees.
    unsigned char *buffer = nullptr;
    int length = 0;
    const int done = compression == 0
                         ? encode_type8_uncompressed(gray.data(), width, height, &buffer, &length)
                         : encode_type8_g4(gray.data(), width, height, &buffer, &length);
    if (done == 1 && buffer && length >= 0)
        packed.assign(buffer, buffer + length);
    std::free(buffer);
    return done == 1 && buffer;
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
    return (qint64(width) + 7) / 8 * qint64(height);
}

int type8CompressionBySize(qint64 fileSize, int width, int height)
{
    return fileSize < type8ExpectedSize(width, height) ? 1 : 0;
}

QImage decodeType8Picture(const QByteArray &data, const Type8Geometry &geometry, bool invert)
{
    const int w = geometry.width, h = geometry.height;
    if (w < 1 || w > kType8MaxSide || h < 1 || h > kType8MaxSide)
        return {};
    const qint64 expected = type8ExpectedSize(w, h);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const unsigned char *gray = nullptr;
    if (geometry.compression == 0) {
        if (data.size() < expected)
            return {};
        gray = decode_type8_uncompressed(bytes, int(expected), w, h);
    } else {
        if (data.size() > 0x7fffffff)
            return {};
        gray = decode_type8_g4(bytes, int(data.size()), w, h);
    }
    if (!gray)
        return {};
    if (!invert)
        return grayToPicture(gray, w, h);
    // The decoders give only 0 and 255: pure black becomes white, all else black.
    std::vector<uint8_t> inverted(gray, gray + size_t(w) * size_t(h));
    for (uint8_t &v : inverted)
        v = v == 0 ? 255 : 0;
    return grayToPicture(inverted.data(), w, h);
}

QImage readType8Picture(const QString &name, const Type8Geometry &geometry, bool invert)
{
    QByteArray data;
    QFile file(name);
    if (file.open(QIODevice::ReadOnly))
        data = geometry.compression == 0
                   ? file.read(type8ExpectedSize(geometry.width, geometry.height))
                   : file.readAll();
    return decodeType8Picture(data, geometry, invert);
}

}  // namespace lumora
