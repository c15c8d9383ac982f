// WSQ in every Qt 6 application: an image-format plugin over the image
// library's WSQ codec.
//
// Reading gives an 8-bit gray QImage (Format_Grayscale8) with the ppi of the
// NISTCOM comment as dots per meter and the comments as image text: each
// NISTCOM field under its own name ("NIST_COM", "PIX_WIDTH", "PPI", ...),
// the other comment texts under "Comment" (several joined by line feeds).
// A stream is recognised by its content: the SOI marker followed by a marker
// that may come next (a table, a comment or the frame header).
//
// Writing converts the picture to gray and encodes it with
//   bit rate  the writer's text "bitrate" (QImageWriter::setText), else the
//             writer's quality q (0 to 100) as max(0.1, q / 25) bits per pixel
//             (q = 19 is about the usual 0.75, 56 about 2.25), else 0.75;
//   ppi       the image's dots per meter x 0.0254, rounded; 500 when the
//             image has none or Qt's unstated default (3780, 96 ppi);
//   comment   the writer's or the image's text "Comment", else "Description"
//             (none when both are empty).
// Both directions respect the library's image size limit.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QMap>
#include <QSize>

namespace lumora {

class WsqHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool write(const QImage &image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

    // The first bytes of device (not consumed) start a WSQ stream.
    static bool canRead(QIODevice *device);

private:
    int quality_ = -1;
    QSize scaledSize_;                   // QImageReader::setScaledSize, when given
    QString description_;                // the last image's text, "key: text" pairs
    QMap<QString, QString> writerText_;  // QImageWriter::setText pairs
};

class WsqPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "wsq.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

}  // namespace lumora
