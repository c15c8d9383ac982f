/*
 * Filters and reads the typed size, then decodes signature data held in memory. Width and height
 * give the expected byte count, which both tells the storage form and bounds the uncompressed
 * decoding. decodeType8Picture() answers unusable input with a null picture.
 */
#include "core/type8_open.h"

#include <vector>

#include "type8/type8.h"

namespace lumora {

bool type8SizeKeyPasses(KeyClass key, const QString &text, bool hasSelection)
{
    switch (key) {
    case KeyClass::Home:
    case KeyClass::End:
    case KeyClass::Tab:
    case KeyClass::Delete:
    case KeyClass::Backspace:
    case KeyClass::Left:
    case KeyClass::Right:
        return true;
    default:
        break;
    }
    if (text.size() >= 4 && !hasSelection)
        return false;
    return key == KeyClass::Digit || key == KeyClass::KeypadDigit;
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
    // A 16 x 10 image needs 20 bytes uncompressed: a file of 19 gives 1, one of 20 or more gives
    // 0.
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
        // With sides up to 4000 the expected size is at most 500 x 4000 = 2,000,000, so the cast
        // to int loses nothing.
        gray = decode_type8_uncompressed(bytes, int(expected), w, h);
    } else {
        // The length is passed as an int, so longer data is refused before the cast.
        if (data.size() > 0x7fffffff)
            return {};
        gray = decode_type8_g4(bytes, int(data.size()), w, h);
    }
    if (!gray)
        return {};
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        // Decoded rows follow each other without padding, w bytes each; the picture's rows may be
        // padded, hence scanLine().
        const unsigned char *src = gray + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            uchar v = src[x];
            if (invert)
                v = v == 0 ? 255 : 0;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    return image;
}

}  // namespace lumora
