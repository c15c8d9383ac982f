#include "core/image_io.h"

#include <cstring>
#include <filesystem>
#include <span>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include "core/file_names.h"
#include "core/output_file.h"
#include "core/raster.h"
#include "imagelib.h"
#include "wsq/memory.h"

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
    result.route = ReadRoute::Platform;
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
    result.route = ReadRoute::Type8;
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
    const ImageFormat *format = formatForFile(name);
    if (format && format->name() == QLatin1String("wsq")) {
        const char *comment = get_wsq_comment();
        result.wsq.read = true;
        result.wsq.ppi = get_wsq_ppi();
        result.wsq.comment = comment ? QString::fromUtf8(comment) : QString();
        result.wsq.implementationNumber = get_wsq_implementation_number();
        result.wsq.encoderNumber = get_wsq_encoder_number();
    }
    return result;
}

// Writes image to name directly: Qt's writer for a platform extension, the
// library for codes 1 to 12, the Type-8 writer for 13 and 14.
SaveResult writeImageFile(const QImage &image, const QString &name, int code,
                          const SaveOptions &options, Type8Geometry &geometry)
{
    SaveResult result;
    result.writtenName = name;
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
        result.writtenName = writtenFileName(name, code);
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

    // Type-8 signature image and its geometry file. Inverting takes 255 - v
    // before the black and white threshold, so gray strokes stay strokes.
    geometry.width = w;
    geometry.height = h;
    std::vector<uint8_t> gray = imageToGray(image);
    if (options.invertType8)
        for (uint8_t &g : gray)
            g = uint8_t(255 - g);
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

std::filesystem::path localPath(const QString &name)
{
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

// Writes under a temporary name beside name, in the format of code, and
// renames the result (and a Type-8 geometry file) into place.
SaveResult writeThenReplace(const QImage &image, const QString &name, int code,
                            const SaveOptions &options, Type8Geometry &geometry)
{
    SaveResult result;
    result.writtenName = name;
    const OutputForm *form = outputFormByCode(code);
    if (!form) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, QStringLiteral("Unknown output format."));
        return result;
    }
    const bool type8 = code >= kFormatType8Uncompressed;
    const std::filesystem::path target = localPath(name);
    TempOutput temp;
    std::string error;
    if (!temp.create(target, form->extension.toStdString(), type8, error)) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, QString::fromStdString(error));
        return result;
    }
    const QString tempName = QFile::decodeName(QByteArray::fromStdString(temp.path().native()));
    result = writeImageFile(image, tempName, code, options, geometry);
    result.writtenName = name;
    // The route names the temporary file; the user knows the output's name.
    result.message.replace(tempName, name);
    result.message.replace(type8GeometryFileName(tempName), type8GeometryFileName(name));
    if (result.status != SaveStatus::Ok)
        return result;  // temp removes what was written
    if (options.cancelled && options.cancelled()) {
        result.status = SaveStatus::Cancelled;
        return result;
    }
    if (!temp.commit(target, type8 ? localPath(type8GeometryFileName(name)) : std::filesystem::path(),
                     error)) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, QString::fromStdString(error));
    }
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
    return readWithLibrary(name, OpenResult{});
}

OpenResult openType8File(const QString &name, const Type8Geometry &geometry)
{
    OpenResult result;
    result.route = ReadRoute::Type8;
    set_bin_image_params(geometry.width, geometry.height, geometry.compression);
    return readWithLibrary(name, std::move(result));
}

QString imageInfoText(const OpenResult &result, const Type8Geometry &geometry)
{
    QString text = QStringLiteral("Image info: width = %1, height = %2")
                       .arg(result.image.width())
                       .arg(result.image.height());
    if (result.wsq.read) {
        text += QStringLiteral(", depth = 8 bits, ppi = %1, comments = %2, implementation number = %3")
                    .arg(result.wsq.ppi)
                    .arg(result.wsq.comment)
                    .arg(result.wsq.implementationNumber);
    } else if (result.route == ReadRoute::Type8) {
        text += QStringLiteral(", compression = ") + type8CompressionText(geometry.compression) +
                QStringLiteral(", depth = 1 bit");
    } else {
        text += QStringLiteral(", depth = ") + result.depthText;
    }
    return text;
}

SaveResult saveImageFile(const QImage &image, const QString &name, int code,
                         const SaveOptions &options, Type8Geometry &geometry)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        SaveResult result;
        result.writtenName = name;
        result.status = SaveStatus::NoImage;
        result.message = QStringLiteral("Error: Invalid or corrupt input image file:\n") +
                         fileNameOnly(options.lastOpenedFileName) +
                         QStringLiteral("\nUnable to save file.");
        return result;
    }
    return options.replaceWhenComplete ? writeThenReplace(image, name, code, options, geometry)
                                       : writeImageFile(image, name, code, options, geometry);
}

bool readWholeFile(const QString &name, QByteArray &bytes, qint64 limit)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (limit >= 0 && file.size() > limit)
        return false;
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QStringList wsqCommentTexts(const QByteArray &stream)
{
    QStringList texts;
    wsq::scan_comments(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(stream.constData()),
                                                size_t(stream.size())),
                       [&](std::string &&text) {
                           texts.append(QString::fromUtf8(text.c_str()));
                       });
    return texts;
}

}  // namespace lumora
