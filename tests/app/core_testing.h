// Helpers of the core's and the viewer's tests that need no widgets: test
// pictures, whole files, and a WSQ stream made in memory.
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>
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

// While it lives, no file of this process may grow past bytes (the soft
// limit; SIGXFSZ ignored, so a write past it fails with EFBIG), as on a full
// disk or under a quota.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit saved_ {};
    void (*savedSignal_)(int) = SIG_DFL;
};

// The temporary files of the safe output path left in a folder.
inline QStringList temporariesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".lumora-tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace lumora::testing
