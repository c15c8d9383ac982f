#include "core/image_io.h"

#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>

#include "core/file_names.h"
#include "core/raster.h"
#include "imagelib.h"

namespace lumora {

namespace {

QByteArray encodedName(const QString &name) { return QFile::encodeName(name); }

QString saveFailedText(const QString &name, const QString &reason)
{
    QString text = QStringLiteral("Error: the image could not be saved to file:\n") + name;
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text + QStringLiteral("\nUnable to save file.");
}

OpenResult openWithPlatform(const QString &name)
{
    OpenResult result;
    QImageReader reader(name);
    result.image = reader.read();
    if (result.image.isNull()) {
        result.status = OpenStatus::PlatformFailed;
        result.message = QStringLiteral("Unable to read image file:\n") + name +
                         QLatin1Char('\n') + reader.errorString();
        return result;
    }
    // The readers keep the file's own pixel layout where they can (1-bit TIFF
    // as Mono, gray PNG as Grayscale8, RGB as RGB32), so the format tells the
    // depth the file stores.
    result.depthText = depthText(result.image.format());
    result.status = OpenStatus::Ok;
    return result;
}

OpenResult readWithLibrary(const QString &name, OpenResult result);

OpenResult openType8WithGeometryFile(const QString &name, Type8Geometry &geometry)
{
    OpenResult result;
    result.libraryRoute = true;
    {
        geometry = Type8Geometry{};
        const QString txt = type8GeometryFileName(name);
        switch (readType8Geometry(txt, geometry)) {
        case GeometryRead::Missing:
            result.status = OpenStatus::GeometryMissing;
            result.message =
                QStringLiteral("Warning: image compression type and width and height file\n") +
                txt + QStringLiteral("\nnot found.\nPlease use \"NIST Type-8 signature image "
                                     "converter\" to manually set image width and height.");
            return result;
        case GeometryRead::Malformed:
            result.status = OpenStatus::GeometryMalformed;
            result.message = QStringLiteral("Error: a line of the file\n") + txt +
                             QStringLiteral("\nis not a valid integer value.");
            return result;
        case GeometryRead::Ok:
            break;
        }
        set_bin_image_params(geometry.width, geometry.height, geometry.compression);
    }
    return readWithLibrary(name, std::move(result));
}

// read_image_file and the picture made of its planes.
OpenResult readWithLibrary(const QString &name, OpenResult result)
{
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    result.libraryStatus = read_image_file(encodedName(name).constData(), &width, &height, &planes);
    if (result.libraryStatus < 0) {
        result.status = OpenStatus::LibraryFailed;
        result.message = QStringLiteral(
            "Error: failed to open image.\nMaybe image file extension in incorect.");
        return result;
    }
    if (width > 0 && height > 0)
        result.image = planesToImage(width, height, planes);
    if (result.image.isNull()) {
        result.status = OpenStatus::Empty;
        result.message = QStringLiteral("Unable to load file");
        return result;
    }
    result.depthText = depthText(result.image.format());
    result.status = OpenStatus::Ok;
    return result;
}

}  // namespace

OpenResult openImageFile(const QString &name, Type8Geometry &geometry)
{
    switch (readRoute(name)) {
    case ReadRoute::Platform:
        return openWithPlatform(name);
    case ReadRoute::Type8:
        return openType8WithGeometryFile(name, geometry);
    case ReadRoute::Library:
        break;
    }
    OpenResult result;
    result.libraryRoute = true;
    return readWithLibrary(name, std::move(result));
}

OpenResult openType8File(const QString &name, const Type8Geometry &geometry)
{
    OpenResult result;
    result.libraryRoute = true;
    set_bin_image_params(geometry.width, geometry.height, geometry.compression);
    return readWithLibrary(name, std::move(result));
}

QString imageInfoText(const QString &name, const QImage &image, const QString &depth,
                      const Type8Geometry &geometry)
{
    QString text = QStringLiteral("Image info: width = %1, height = %2")
                       .arg(image.width())
                       .arg(image.height());
    const ReadRoute route = readRoute(name);
    const ImageFormat *format = formatForFile(name);
    if (format && format->name() == QLatin1String("wsq")) {
        const char *comment = get_wsq_comment();
        text += QStringLiteral(", depth = 8 bits, ppi = %1, comments = %2, implementation number = %3")
                    .arg(get_wsq_ppi())
                    .arg(comment ? QString::fromUtf8(comment) : QString())
                    .arg(get_wsq_implementation_number());
    } else if (route == ReadRoute::Type8) {
        text += QStringLiteral(", compression = ") + type8CompressionText(geometry.compression) +
                QStringLiteral(", depth = 1 bit");
    } else {
        text += QStringLiteral(", depth = ") + depth;
    }
    return text;
}

SaveResult saveImageFile(const QImage &image, const QString &name, int code,
                         const SaveOptions &options, Type8Geometry &geometry)
{
    SaveResult result;
    result.writtenName = name;
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        result.status = SaveStatus::NoImage;
        result.message = QStringLiteral("Error: Invalid or corrupt input image file:\n") +
                         fileNameOnly(options.lastOpenedFileName) +
                         QStringLiteral("\nUnable to save file.");
        return result;
    }

    const QByteArray platformFormat = platformWriterFormat(name);
    if (!platformFormat.isEmpty()) {
        QImageWriter writer(name, platformFormat);
        if (!writer.write(image)) {
            result.status = SaveStatus::Failed;
            result.message = saveFailedText(name, writer.errorString());
        }
        return result;
    }

    const int w = image.width(), h = image.height();
    if (code < kFormatType8Uncompressed) {
        const std::vector<uint8_t> planes = imageToPlanes(image);
        const int status =
            write_image_file(encodedName(name).constData(), code, w, h, planes.data());
        // Codes 2 to 5 are the platform's: with a name the platform writer does
        // not take, nothing is written. SGI RGB and TGA tell their failure only
        // through the last image error.
        const bool platformCode = code >= IMAGELIB_FORMAT_BMP && code <= IMAGELIB_FORMAT_JPEG;
        const bool codecFailed = (code == IMAGELIB_FORMAT_SGI || code == IMAGELIB_FORMAT_TGA) &&
                                 get_last_image_error() != 0;
        if (status < 1 || platformCode || codecFailed) {
            result.status = SaveStatus::Failed;
            QString reason;
            if (platformCode)
                reason = QStringLiteral("The file name's extension does not match the format.");
            else if (codecFailed)
                reason = QString::fromUtf8(get_image_error_text(get_last_image_error()));
            result.message = saveFailedText(name, reason);
        }
        return result;
    }
    if (code > kFormatType8G4) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, QStringLiteral("Unknown output format."));
        return result;
    }

    // Type-8 signature image and its geometry file.
    geometry.width = w;
    geometry.height = h;
    std::vector<uint8_t> gray = imageToGray(image);
    if (options.invertType8)
        for (uint8_t &g : gray)
            g = g == 0 ? 255 : 0;
    geometry.compression = code == kFormatType8Uncompressed ? 0 : 1;
    std::vector<uint8_t> packed;
    if (!encodeType8(gray, w, h, geometry.compression, packed)) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, QStringLiteral("The image could not be encoded."));
        return result;
    }
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(packed.data()), qint64(packed.size())) !=
            qint64(packed.size()) ||
        !file.flush()) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, file.errorString());
        return result;
    }
    file.close();
    const QString txt = type8GeometryFileName(name);
    if (!writeType8Geometry(txt, geometry)) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(txt, QString());
    }
    return result;
}

}  // namespace lumora
