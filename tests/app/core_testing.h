// Helpers of the core's and the viewer's tests that need no widgets: test
// pictures, whole files, and a WSQ stream made in memory.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include "core/memory_demo.h"

namespace lumora::testing {

// A small picture with distinct colours.
inline QImage testPicture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    return image.convertToFormat(format);
}

inline QString writePicture(const QTemporaryDir &dir, const QString &name, const QImage &image,
                            const char *format = nullptr)
{
    const QString path = dir.filePath(name);
    image.save(path, format);
    return path;
}

inline QByteArray readBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes bytes to name, creating its folder.
inline bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A WSQ stream of a w x h gray pattern, encoded in memory.
inline QByteArray wsqBytes(int w, int h)
{
    std::vector<uint8_t> gray(size_t(w) * size_t(h));
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = uint8_t((i * 7) % 251);
    QByteArray bytes;
    encodeWsqBytes(gray, w, h, 500, QString(), 2.25, &bytes);
    return bytes;
}

}  // namespace lumora::testing
