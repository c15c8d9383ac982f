/*
 * Passes WSQ data between Qt or standard containers and the C codec, which hands back buffers that
 * are copied and then freed here. It also turns a gray picture by 180 degrees and reads a cycle
 * count from text.
 */
#include "core/memory_demo.h"

#include <cstdlib>

#include "imagelib.h"

namespace lumora {

DecodedWsq decodeWsqBytes(const QByteArray &wsq)
{
    DecodedWsq result;
    // The codec takes the length as an int, so a longer array is refused before the cast could cut
    // it.
    if (wsq.size() > 0x7fffffff) {
        result.status = -1;
        return result;
    }
    // Starting from null lets the checks below see an output that was not set, and free() accepts
    // null.
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    result.status = decode_wsq_from_memory(reinterpret_cast<const unsigned char *>(wsq.constData()), int(wsq.size()),
                                           &gray, &result.width, &result.height, &result.ppi, &comment);
    // The product is formed in size_t because 50000 x 50000 would overflow an int. Otherwise both
    // sizes become 0, in step with the pixels not being copied.
    if (result.status >= 0 && gray && result.width > 0 && result.height > 0)
        result.gray.assign(gray, gray + size_t(result.width) * size_t(result.height));
    else
        result.width = result.height = 0;
    if (comment)
        result.comment = QString::fromUtf8(comment);
    std::free(gray);
    std::free(comment);
    return result;
}

int encodeWsqBytes(const std::vector<uint8_t> &gray, int width, int height, int ppi, const QString &comment,
                   double bitrate, QByteArray *out)
{
    // Cleared first, so that no bytes of an earlier call remain after a failure.
    out->clear();
    if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
        return -1;
    unsigned char *bytes = nullptr;
    int length = 0;
    const QByteArray text = comment.toUtf8();
    const int status =
        encode_wsq_to_memory(gray.data(), width, height, ppi, text.constData(), &bytes, bitrate, &length);
    if (status >= 0 && bytes && length > 0)
        *out = QByteArray(reinterpret_cast<const char *>(bytes), length);
    std::free(bytes);
    // A success status without any bytes is turned into -1.
    return status >= 0 && out->isEmpty() ? -1 : status;
}

std::vector<uint8_t> rotate180(const std::vector<uint8_t> &gray, int width, int height)
{
    if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
        return {};
    // Row r, column c lands on row height-1-r, column width-1-c: the whole
    // buffer read backwards.
    return std::vector<uint8_t>(gray.rbegin(), gray.rend());
}

qint64 leakTestCycles(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Text that is no int counts as 1 and so gives 2; "5" gives 6, "0" gives 1 and "-3" gives 0.
    // The 64-bit type keeps the added 1 from overflowing at the largest int.
    const qint64 count = ok ? qint64(n) : 1;
    return count < 0 ? 0 : count + 1;
}

}  // namespace lumora
