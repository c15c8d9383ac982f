// The memory-stream demonstration and the leak tests without widgets: WSQ
// bytes decoded and encoded in memory through the library, the image turned
// by 180 degrees, and the leak tests' cycle count.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lumora {

struct DecodedWsq {
    int status = 0;  // the library's status: 0 or above done, negative failed
    std::vector<uint8_t> gray;
    int width = 0, height = 0, ppi = 0;
    QString comment;
};

// Decodes WSQ bytes in memory (the library's buffers are released here).
DecodedWsq decodeWsqBytes(const QByteArray &wsq);

// Encodes a gray image in memory; out holds the WSQ bytes when the status is
// 0 or above.
int encodeWsqBytes(const std::vector<uint8_t> &gray, int width, int height, int ppi, const QString &comment,
                   double bitrate, QByteArray *out);

// The gray image turned upside down and mirrored left to right.
std::vector<uint8_t> rotate180(const std::vector<uint8_t> &gray, int width, int height);

// How many times a leak test opens or saves: N + 1 for the cycle count N
// (1 when the text is not a number), none when N is negative.
qint64 leakTestCycles(const QString &text);

}  // namespace lumora
