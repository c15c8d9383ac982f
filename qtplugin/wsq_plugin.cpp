#include "wsq_plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include "imagelib.h"
#include "wsq/memory.h"
#include "wsq/nistcom.h"
#include "wsq/wsq.h"

namespace lumora {

namespace {

constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;
constexpr double kMetersPerInch = 0.0254;
// Qt gives every new image 96 dots per inch; it says nothing about the picture.
constexpr int kQtDefaultDotsPerMeter = 3780;

// The whole stream from the device; empty when it is larger than the library
// takes (an int length).
QByteArray readStream(QIODevice *device)
{
    if (!device->isSequential() && device->size() - device->pos() > INT_MAX)
        return {};
    QByteArray bytes = device->read(qint64(INT_MAX) + 1);
    return bytes.size() > INT_MAX ? QByteArray() : bytes;
}

// The comment texts as image text: NISTCOM fields by name, the rest as
// "Comment".
void setCommentText(QImage &image, const QByteArray &stream)
{
    QStringList plain;
    wsq::scan_comments(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(stream.constData()),
                                                size_t(stream.size())),
                       [&](std::string &&text) {
                           wsq::FetPtr fet;
                           if (text.rfind("NIST_COM", 0) == 0 && wsq::string2fet(fet, text) == 0 && fet) {
                               for (int i = 0; i < fet->num(); ++i)
                                   image.setText(QString::fromStdString(fet->names[size_t(i)]),
                                                 QString::fromStdString(fet->values[size_t(i)].value_or("")));
                               return;
                           }
                           plain.append(QString::fromUtf8(text.c_str()));
                       });
    if (!plain.isEmpty())
        image.setText(QStringLiteral("Comment"), plain.join(QLatin1Char('\n')));
}

}  // namespace

bool WsqHandler::canRead(QIODevice *device)
{
    if (!device)
        return false;
    const QByteArray head = device->peek(4);
    if (head.size() < 4 || uint8_t(head[0]) != 0xFF || uint8_t(head[1]) != 0xA0 ||
        uint8_t(head[2]) != 0xFF)
        return false;
    // After SOI: a transform, quantization or Huffman table, a comment, or
    // the frame header.
    switch (uint8_t(head[3])) {
    case 0xA2: case 0xA4: case 0xA5: case 0xA6: case 0xA8:
        return true;
    default:
        return false;
    }
}

bool WsqHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("wsq");
    return true;
}

bool WsqHandler::read(QImage *image)
{
    const QByteArray stream = readStream(device());
    if (stream.isEmpty())
        return false;
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int width = 0, height = 0, ppi = -1;
    int status = 0;
    if (scaledSize_.isValid() && !scaledSize_.isEmpty()) {
        // A scaled read: the picture the wavelet gives at the smallest size
        // that still covers the one asked for (decoding only the subbands it
        // needs), scaled the rest of the way below.
        wsq::ScaledPicture picture;
        status = wsq::decode_mem_covering(picture, scaledSize_.width(), scaledSize_.height(),
                                          reinterpret_cast<const unsigned char *>(stream.constData()),
                                          int(stream.size()));
        gray = picture.pixels;
        width = picture.width;
        height = picture.height;
        ppi = picture.ppi;
    } else {
        status = decode_wsq_from_memory(reinterpret_cast<const unsigned char *>(stream.constData()),
                                        int(stream.size()), &gray, &width, &height, &ppi, &comment);
    }
    // The application that reads through the plugin does not know of the
    // working memory the codec keeps for a thread's next big image.
    release_wsq_memory();
    std::free(comment);
    if (status < 0 || !gray || width <= 0 || height <= 0) {
        std::free(gray);
        return false;
    }
    QImage result(width, height, QImage::Format_Grayscale8);
    if (result.isNull()) {
        std::free(gray);
        return false;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), gray + size_t(y) * size_t(width), size_t(width));
    std::free(gray);
    if (ppi > 0) {
        const int dpm = int(std::lround(ppi / kMetersPerInch));
        result.setDotsPerMeterX(dpm);
        result.setDotsPerMeterY(dpm);
    }
    if (scaledSize_.isValid() && !scaledSize_.isEmpty() && result.size() != scaledSize_) {
        const int dpmX = result.dotsPerMeterX(), dpmY = result.dotsPerMeterY();
        result = result.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        result.setDotsPerMeterX(dpmX);
        result.setDotsPerMeterY(dpmY);
    }
    setCommentText(result, stream);
    // QImageReader::text() asks for the same pairs through the Description option.
    QStringList pairs;
    for (const QString &key : result.textKeys())
        pairs.append(key + QStringLiteral(": ") + result.text(key));
    description_ = pairs.join(QStringLiteral("\n\n"));
    *image = std::move(result);
    return true;
}

bool WsqHandler::write(const QImage &image)
{
    if (image.isNull() || !device())
        return false;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width(), height = gray.height();
    QByteArray pixels(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + qsizetype(y) * width, gray.constScanLine(y), size_t(width));

    double bitrate = kDefaultBitrate;
    bool ok = false;
    const double textRate = writerText_.value(QStringLiteral("bitrate")).toDouble(&ok);
    if (ok && textRate > 0 && std::isfinite(textRate))
        bitrate = textRate;
    else if (quality_ >= 0)
        bitrate = std::max(0.1, std::min(quality_, 100) / 25.0);

    const int dpm = image.dotsPerMeterX();
    const int ppi = dpm > 0 && dpm != kQtDefaultDotsPerMeter ? int(std::lround(dpm * kMetersPerInch))
                                                              : kDefaultPpi;

    QString comment = writerText_.value(QStringLiteral("Comment"), image.text(QStringLiteral("Comment")));
    if (comment.isEmpty())
        comment = writerText_.value(QStringLiteral("Description"), image.text(QStringLiteral("Description")));
    const QByteArray commentBytes = comment.toUtf8();
    // A comment segment holds at most 65533 bytes.
    if (commentBytes.size() > 65533)
        return false;

    unsigned char *out = nullptr;
    int length = 0;
    const int status = encode_wsq_to_memory(reinterpret_cast<const unsigned char *>(pixels.constData()),
                                            width, height, ppi > 0 ? ppi : kDefaultPpi,
                                            commentBytes.isEmpty() ? nullptr : commentBytes.constData(),
                                            &out, bitrate, &length);
    release_wsq_memory();
    if (status < 0 || !out)
        return false;
    const bool written = device()->write(reinterpret_cast<const char *>(out), length) == length;
    std::free(out);
    return written;
}

bool WsqHandler::supportsOption(ImageOption option) const
{
    return option == Quality || option == Description || option == ImageFormat || option == ScaledSize;
}

QVariant WsqHandler::option(ImageOption option) const
{
    switch (option) {
    case Quality:
        return quality_;
    case ImageFormat:
        return int(QImage::Format_Grayscale8);
    case Description:
        return description_;
    case ScaledSize:
        return scaledSize_;
    default:
        return {};
    }
}

void WsqHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == Quality) {
        quality_ = value.toInt();
    } else if (option == ScaledSize) {
        scaledSize_ = value.toSize();
    } else if (option == Description) {
        // QImageWriter::setText: "key: text" pairs separated by blank lines.
        for (const QString &pair : value.toString().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
            const qsizetype colon = pair.indexOf(QStringLiteral(": "));
            if (colon > 0)
                writerText_.insert(pair.left(colon).simplified(), pair.mid(colon + 2));
        }
    }
}

QImageIOPlugin::Capabilities WsqPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "wsq")
        return CanRead | CanWrite;
    if (!format.isEmpty() || !device || !device->isOpen())
        return {};
    Capabilities capabilities;
    if (device->isReadable() && WsqHandler::canRead(device))
        capabilities |= CanRead;
    return capabilities;
}

QImageIOHandler *WsqPlugin::create(QIODevice *device, const QByteArray &format) const
{
    QImageIOHandler *handler = new WsqHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

}  // namespace lumora
