#include "core/type8.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/file_names.h"

#if __has_include("type8/type8.h")
#include "type8/type8.h"
#define LUMORA_HAVE_TYPE8_GEOMETRY 1
#endif

namespace lumora {

QString type8GeometryFileName(const QString &binName)
{
    return replaceExtension(binName, QStringLiteral(".txt"));
}

namespace {

// Reads one value: skips blank space (line ends included), then an optionally
// signed decimal integer, then the rest of that line.
bool readValue(const QByteArray &text, qsizetype &pos, int &value)
{
    const qsizetype n = text.size();
    while (pos < n && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' ||
                       text[pos] == '\n' || text[pos] == '\f' || text[pos] == '\v'))
        ++pos;
    if (pos >= n) {
        value = 0;
        return true;
    }
    bool negative = false;
    qsizetype p = pos;
    if (text[p] == '+' || text[p] == '-') {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= n || text[p] < '0' || text[p] > '9')
        return false;
    long long v = 0;
    while (p < n && text[p] >= '0' && text[p] <= '9') {
        v = v * 10 + (text[p] - '0');
        if (v > 0x7fffffffLL)
            return false;  // does not fit an int
        ++p;
    }
    value = int(negative ? -v : v);
    while (p < n && text[p] != '\n')
        ++p;
    pos = p;
    return true;
}

}  // namespace

GeometryRead readType8Geometry(const QString &txtName, Type8Geometry &geometry)
{
    if (!QFileInfo(txtName).isFile())
        return GeometryRead::Missing;
#ifdef LUMORA_HAVE_TYPE8_GEOMETRY
    // The library's reader (it finds the ".txt" of a name ending in ".txt" too).
    const int status = read_type8_geometry(QFile::encodeName(txtName).constData(),
                                           &geometry.compression, &geometry.width,
                                           &geometry.height);
    if (status == TYPE8_GEOMETRY_OK)
        return GeometryRead::Ok;
    return status == TYPE8_GEOMETRY_INPUT_ERROR ? GeometryRead::Malformed : GeometryRead::Missing;
#endif
    QFile file(txtName);
    if (!file.open(QIODevice::ReadOnly))
        return GeometryRead::Missing;
    // A geometry file is three short lines; anything past 64 KiB is not one.
    const QByteArray text = file.read(64 * 1024);
    qsizetype pos = 0;
    int *fields[] = {&geometry.compression, &geometry.width, &geometry.height};
    for (int *field : fields)
        if (!readValue(text, pos, *field))
            return GeometryRead::Malformed;
    return GeometryRead::Ok;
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

}  // namespace lumora
