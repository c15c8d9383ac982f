#include "wsq_plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include "imagelib.h"
#include "lumora.h"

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

// The comment texts as image text: the NISTCOM fields by name, the other
// comments as "Comment".
void setCommentText(QImage &image, const lumora_image &read)
{
    for (int i = 0; i < read.nistcom_count; ++i)
        image.setText(QString::fromUtf8(read.nistcom[i].name), QString::fromUtf8(read.nistcom[i].value));
    QStringList plain;
    for (int i = 0; i < read.comment_count; ++i)
        if (std::strncmp(read.comments[i], "NIST_COM", 8) != 0)
            plain.append(QString::fromUtf8(read.comments[i]));
    if (!plain.isEmpty())
        image.setText(QStringLiteral("Comment"), plain.join(QLatin1Char('\n')));
}

struct ImageDeleter {
    void operator()(lumora_image *image) const { lumora_image_free(image); }
};

}  // namespace

bool WsqHandler::canRead(QIODevice *device)
{
    if (!device)
        return false;
    // The library's recognition of a WSQ stream by its first bytes.
    const QByteArray head = device->peek(16);
    return lumora_detect(head.constData(), size_t(head.size())) == LUMORA_FORMAT_WSQ;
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
    lumora_read_options options{};
    options.format = LUMORA_FORMAT_WSQ;
    if (scaledSize_.isValid() && !scaledSize_.isEmpty()) {
        // A scaled read: the picture the wavelet gives at the smallest size
        // that still covers the one asked for (decoding only the subbands it
        // needs), scaled the rest of the way below.
        options.cover_width = scaledSize_.width();
        options.cover_height = scaledSize_.height();
    }
    lumora_image *raw = nullptr;
    const lumora_status status = lumora_read_memory(stream.constData(), size_t(stream.size()), nullptr, &options, &raw);
    const std::unique_ptr<lumora_image, ImageDeleter> read(raw);
    // The application that reads through the plugin does not know of the
    // working memory the codec keeps for a thread's next big image.
    release_wsq_memory();
    if (status != LUMORA_OK)
        return false;
    QImage result(read->width, read->height, QImage::Format_Grayscale8);
    if (result.isNull())
        return false;
    for (int y = 0; y < read->height; ++y)
        std::memcpy(result.scanLine(y), read->pixels + size_t(y) * size_t(read->width), size_t(read->width));
    if (read->ppi > 0) {
        const int dpm = int(std::lround(read->ppi / kMetersPerInch));
        result.setDotsPerMeterX(dpm);
        result.setDotsPerMeterY(dpm);
    }
    if (scaledSize_.isValid() && !scaledSize_.isEmpty() && result.size() != scaledSize_) {
        const int dpmX = result.dotsPerMeterX(), dpmY = result.dotsPerMeterY();
        result = result.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        result.setDotsPerMeterX(dpmX);
        result.setDotsPerMeterY(dpmY);
    }
    setCommentText(result, *read);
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
    // Gray pictures go as they are, colour ones as R, G, B: the library makes
    // them gray by its one rule, so a colour picture gives the bytes
    // lumora-cli and the Python package give.
    const bool gray = image.format() == QImage::Format_Grayscale8;
    const QImage pixels = gray ? image : image.convertToFormat(QImage::Format_RGB888);
    const int channels = gray ? 1 : 3;
    const int width = pixels.width(), height = pixels.height();
    const size_t row = size_t(width) * size_t(channels);
    QByteArray packed(qsizetype(row) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + qsizetype(row) * y, pixels.constScanLine(y), row);
    lumora_image input;
    lumora_image_init(&input);
    input.width = width;
    input.height = height;
    input.channels = channels;
    input.pixels = reinterpret_cast<unsigned char *>(packed.data());

    lumora_write_options options{};
    options.format = LUMORA_FORMAT_WSQ;
    options.wsq_bitrate = kDefaultBitrate;
    bool ok = false;
    const double textRate = writerText_.value(QStringLiteral("bitrate")).toDouble(&ok);
    if (ok && textRate > 0 && std::isfinite(textRate))
        options.wsq_bitrate = textRate;
    else if (quality_ >= 0)
        options.wsq_bitrate = std::max(0.1, std::min(quality_, 100) / 25.0);

    const int dpm = image.dotsPerMeterX();
    const int ppi = dpm > 0 && dpm != kQtDefaultDotsPerMeter ? int(std::lround(dpm * kMetersPerInch)) : kDefaultPpi;
    options.ppi = ppi > 0 ? ppi : kDefaultPpi;

    QString comment = writerText_.value(QStringLiteral("Comment"), image.text(QStringLiteral("Comment")));
    if (comment.isEmpty())
        comment = writerText_.value(QStringLiteral("Description"), image.text(QStringLiteral("Description")));
    const QByteArray commentBytes = comment.toUtf8();
    options.comment = commentBytes.isEmpty() ? nullptr : commentBytes.constData();

    unsigned char *out = nullptr;
    size_t length = 0;
    const lumora_status status = lumora_write_memory(&input, &options, &out, &length);
    release_wsq_memory();
    if (status != LUMORA_OK)
        return false;
    const bool written = device()->write(reinterpret_cast<const char *>(out), qint64(length)) == qint64(length);
    lumora_free(out);
    return written;
}

bool WsqHandler::supportsOption(ImageOption option) const
{
    return option == Quality || option == Description || option == ImageFormat || option == ScaledSize;
}

QVariant WsqHandler::option(ImageOption option) const
{
    switch (option) {
    case Quality: return quality_;
    case ImageFormat: return int(QImage::Format_Grayscale8);
    case Description: return description_;
    case ScaledSize: return scaledSize_;
    default: return {};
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
