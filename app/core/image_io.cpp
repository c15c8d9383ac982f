#include "core/image_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>

#include "core/diagnostics.h"
#include "core/file_names.h"
#include "core/output_file.h"
#include "core/raster.h"
#include "imagelib.h"
#include "routes.h"
#include "type8/type8.h"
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

void (*g_preparePlatform)() = nullptr;

SaveResult saveFailure(const QString &name, const QString &reason)
{
    SaveResult result;
    result.writtenName = name;
    result.status = SaveStatus::Failed;
    result.message = saveFailedText(name, reason);
    return result;
}

// The message of a refusal by the image size limit; the viewer's settings
// file raises it.
void refuseTooLarge(OpenResult &result, QSize size)
{
    result.libraryStatus = IMAGELIB_IMAGE_TOO_LARGE;
    result.refusedSize = size;
    result.message = QStringLiteral("Error: ") + imageTooLargeText(result) +
                     QStringLiteral(".\nRaise the limit with MaxPixels in the [Limits] section "
                                    "of lumora.ini.");
}

OpenResult openWithPlatform(const QString &name)
{
    preparePlatformImageIO();
    OpenResult result;
    result.route = ReadRoute::Platform;
    QImageReader reader(name);
    // The header's size against the limit, before the reader allocates.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > get_image_pixel_limit()) {
        result.status = OpenStatus::PlatformFailed;
        refuseTooLarge(result, size);
        return result;
    }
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
    result.size = result.image.size();
    result.status = OpenStatus::Ok;
    return result;
}

OpenResult readWithLibrary(const QString &name, OpenResult result,
                           OpenExtent extent = OpenExtent::Picture);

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
OpenResult readWithLibrary(const QString &name, OpenResult result, OpenExtent extent)
{
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    const QByteArray file = encodedName(name);
    bool checked = false;
    if (extent == OpenExtent::Details) {
        result.libraryStatus = imagelib::check_image_file(file.constData(), width, height);
        checked = result.libraryStatus != 0;
    }
    if (!checked)
        result.libraryStatus = read_image_file(file.constData(), &width, &height, &planes);
    if (result.libraryStatus == IMAGELIB_IMAGE_TOO_LARGE) {
        result.status = OpenStatus::LibraryFailed;
        // The library's line names the size: "image of W x H pixels ...".
        static const QRegularExpression sizeText(QStringLiteral("image of (\\d+) x (\\d+) pixels"));
        const QRegularExpressionMatch m = sizeText.match(lastLibraryReason());
        refuseTooLarge(result, m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt())
                                            : QSize());
        return result;
    }
    if (result.libraryStatus < 0) {
        result.status = OpenStatus::LibraryFailed;
        result.message = QStringLiteral(
            "Error: failed to open image.\nMaybe image file extension in incorect.");
        return result;
    }
    // WSQ pictures are gray: the library's three planes are equal, and the
    // picture is its first plane as 8-bit gray.
    const ImageFormat *format = formatForFile(name);
    const bool wsq = format && format->name() == QLatin1String("wsq");
    if (checked) {
        if (width > 0 && height > 0)
            result.size = QSize(width, height);
        result.depthText = depthText(QImage::Format_Grayscale8);
    } else {
        if (width > 0 && height > 0)
            result.image = wsq ? grayToImage8(planes, width, height)
                               : planesToImage(width, height, planes);
        result.size = result.image.size();
        result.depthText = depthText(result.image.format());
    }
    if (result.size.isEmpty()) {
        result.status = OpenStatus::Empty;
        result.message = QStringLiteral("Unable to load file");
        result.depthText.clear();
        return result;
    }
    result.status = OpenStatus::Ok;
    if (wsq) {
        const char *comment = get_wsq_comment();
        result.wsq.read = true;
        result.wsq.ppi = get_wsq_ppi();
        result.wsq.comment = comment ? QString::fromUtf8(comment) : QString();
        result.wsq.implementationNumber = get_wsq_implementation_number();
        result.wsq.encoderNumber = get_wsq_encoder_number();
    }
    return result;
}

// The picture Qt's writer of format gets: one whose three planes are equal
// goes to the PNG, TIFF and JPEG writers as 8-bit gray and to the BMP writer
// as 8 bits with a gray palette, so that the file holds the same values in a
// third of the data. The other writers (PNM, ICO) get it as it is.
QImage platformPicture(const QImage &image, const QByteArray &format)
{
    const bool bmp = format == "bmp";
    if (!bmp && format != "png" && format != "tiff" && format != "jpeg")
        return image;
    QImage gray = grayPictureIfEqualPlanes(image);
    if (gray.isNull())
        return image;
    if (bmp && gray.reinterpretAsFormat(QImage::Format_Indexed8)) {
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, i, i);
        gray.setColorTable(table);
    }
    return gray;
}

// The file whose permission bits a new output takes: the picture's source
// when it is a file.
QByteArray modeSourceOf(const SaveOptions &options)
{
    return options.lastOpenedFileName.isEmpty() ? QByteArray()
                                                : encodedName(options.lastOpenedFileName);
}

const char *orNull(const QByteArray &text) { return text.isEmpty() ? nullptr : text.constData(); }

// The temporary file of a safe output as a device for Qt's writers: every
// write goes straight to the descriptor at the device's position (the TIFF
// writer seeks back to finish its header), and the first failure is kept, so
// that a writer which does not check its writes (Qt's TIFF writer) cannot
// report a cut file as written.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : fd_(fd) {}
    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : 0;
    }
    // errno of the first failed write, 0 when none failed.
    int failure() const { return failure_; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(fd_, data + done, size_t(length - done), off_t(pos() + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (failure_ == 0)
                    failure_ = n < 0 ? errno : EIO;
                return done > 0 ? done : -1;
            }
            done += n;
        }
        return done;
    }

private:
    int fd_;
    int failure_ = 0;
};

// Qt's writer, writing through the descriptor of the safe output's temporary.
SaveResult writePlatform(const QImage &image, const QString &name, const QByteArray &format,
                         const SaveOptions &options)
{
    SaveResult result;
    result.writtenName = name;
    const auto failed = [&](const QString &reason) { return saveFailure(name, reason); };
    const QByteArray source = modeSourceOf(options);
    imagelib::SafeOutput out;
    if (out.open(encodedName(name).toStdString(), orNull(source)) != imagelib::SafeOutput::kOk)
        return failed(QString::fromStdString(out.error()));
    TemporaryName held;
    held.hold(out.temporary());
    DescriptorDevice device(out.fd());
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(device.errorString());
    preparePlatformImageIO();
    QImageWriter writer(&device, format);
    // Qt's PNG writer takes quality q as zlib level (100 - q) * 9 / 91: 70
    // is level 2. On prints the files are about 2 % larger than at the
    // default level 6 and written about three times faster.
    if (format == "png")
        writer.setQuality(70);
    const bool written = writer.write(platformPicture(image, format));
    device.close();
    if (device.failure() != 0)
        return failed(QStringLiteral("writing failed: ") +
                      QString::fromLocal8Bit(std::strerror(device.failure())));
    if (!written)
        return failed(writer.errorString());
    if (options.cancelled && options.cancelled()) {
        result.status = SaveStatus::Cancelled;
        return result;
    }
    if (out.commit() != imagelib::SafeOutput::kOk)
        return failed(QString::fromStdString(out.error()));
    return result;
}

// The library's writer for codes 6 to 12 under a name whose extension is not
// the format's (lumora-cli convert --to): the library would append its
// extension, so it writes into a private folder beside the target, and the
// complete file is renamed onto the exact name.
SaveResult writeLibraryExactly(const QImage &image, const QString &name, int code,
                               const SaveOptions &options)
{
    SaveResult result;
    result.writtenName = name;
    const auto failed = [&](const QString &reason) { return saveFailure(name, reason); };
    const OutputForm *form = outputFormByCode(code);
    if (!form)
        return failed(QStringLiteral("Unknown output format."));
    const std::filesystem::path target(encodedName(name).toStdString());
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / (std::string(kTempPrefix) + "XXXXXX")).native();
    if (!::mkdtemp(pattern.data()))
        return failed(QStringLiteral("cannot create a temporary folder in ") +
                      QFile::decodeName(QByteArray::fromStdString(folder.native())) +
                      QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    const std::string inner = pattern + "/image" + form->extension.toStdString();
    TemporaryName heldFolder, heldFile;
    heldFolder.hold(pattern, true);
    heldFile.hold(inner);
    // A file that is replaced keeps its bits, a new one takes its source's.
    struct stat existing;
    const bool replaces = ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const QByteArray source = replaces ? QByteArray::fromStdString(target.native())
                                       : modeSourceOf(options);
    const std::vector<uint8_t> planes = imageToPlanes(image);
    const int status = write_image_file_from(inner.c_str(), code, image.width(), image.height(),
                                             planes.data(), orNull(source));
    const bool codecFailed = (code == IMAGELIB_FORMAT_SGI || code == IMAGELIB_FORMAT_TGA) &&
                             get_last_image_error() != 0;
    QString reason;
    if (status < 1 || codecFailed)
        reason = codecFailed ? QString::fromUtf8(get_image_error_text(get_last_image_error()))
                             : lastLibraryReason().replace(QFile::decodeName(inner.c_str()), name);
    else if (options.cancelled && options.cancelled())
        result.status = SaveStatus::Cancelled;
    else if (::rename(inner.c_str(), target.c_str()) != 0)
        reason = QStringLiteral("cannot replace ") + name + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(inner.c_str());
    ::rmdir(pattern.c_str());
    if (status < 1 || codecFailed || !reason.isEmpty()) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, reason);
    }
    return result;
}

// Writes image to name: Qt's writer for a platform extension, the library
// for codes 1 to 12, the Type-8 writer for 13 and 14; each through the safe
// output path, so a failure leaves an existing file as it was.
SaveResult writeImageFile(const QImage &image, const QString &name, int code,
                          const SaveOptions &options, Type8Geometry &geometry)
{
    SaveResult result;
    result.writtenName = name;
    QByteArray platformFormat = platformWriterFormat(name);
    if (options.writeExactName) {
        // The code decides, whatever the name's extension says.
        const OutputForm *form = outputFormByCode(code);
        platformFormat = form && code >= IMAGELIB_FORMAT_BMP && code <= IMAGELIB_FORMAT_JPEG
                             ? platformWriterFormat(QStringLiteral("x") + form->extension)
                             : QByteArray();
    }
    if (!platformFormat.isEmpty())
        return writePlatform(image, name, platformFormat, options);

    const int w = image.width(), h = image.height();
    const QByteArray source = modeSourceOf(options);
    if (code < kFormatType8Uncompressed) {
        // Codes 2 to 5 are the platform's: with a name the platform writer does
        // not take, nothing is written.
        const bool platformCode = code >= IMAGELIB_FORMAT_BMP && code <= IMAGELIB_FORMAT_JPEG;
        if (options.writeExactName && !platformCode && libraryWrittenName(name, code) != name)
            return writeLibraryExactly(image, name, code, options);
        const std::vector<uint8_t> planes = imageToPlanes(image);
        result.writtenName = writtenFileName(name, code);
        const int status = write_image_file_from(encodedName(name).constData(), code, w, h,
                                                 planes.data(), orNull(source));
        // SGI RGB and TGA tell their failure only through the last image error.
        const bool codecFailed = (code == IMAGELIB_FORMAT_SGI || code == IMAGELIB_FORMAT_TGA) &&
                                 get_last_image_error() != 0;
        if (status < 1 || platformCode || codecFailed) {
            result.status = SaveStatus::Failed;
            QString reason;
            if (platformCode)
                reason = QStringLiteral("The file name's extension does not match the format.");
            else if (codecFailed)
                reason = QString::fromUtf8(get_image_error_text(get_last_image_error()));
            else
                reason = lastLibraryReason();
            result.message = saveFailedText(platformCode ? name : result.writtenName, reason);
        }
        return result;
    }
    if (code > kFormatType8G4) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(name, QStringLiteral("Unknown output format."));
        return result;
    }

    // Type-8 signature image and its geometry file, both complete before
    // either is renamed into place. Inverting takes 255 - v before the black
    // and white threshold, so gray strokes stay strokes.
    std::vector<uint8_t> gray = imageToGray(image);
    if (options.invertType8)
        for (uint8_t &g : gray)
            g = uint8_t(255 - g);
    const int compression = code == kFormatType8Uncompressed ? 0 : 1;
    const int status = write_type8_files(encodedName(name).constData(), gray.data(), w, h,
                                         compression, orNull(source));
    if (status != TYPE8_GEOMETRY_OK) {
        result.status = SaveStatus::Failed;
        result.message = saveFailedText(
            name, status == TYPE8_ENCODE_FAILED && lastLibraryReason().isEmpty()
                      ? QStringLiteral("The image could not be encoded.")
                      : lastLibraryReason());
        return result;
    }
    geometry.width = w;
    geometry.height = h;
    geometry.compression = compression;
    return result;
}

}  // namespace

void setPlatformImageIOPreparation(void (*prepare)()) { g_preparePlatform = prepare; }

void preparePlatformImageIO()
{
    if (g_preparePlatform)
        g_preparePlatform();
}

bool imageTooLarge(const OpenResult &result)
{
    return result.libraryStatus == IMAGELIB_IMAGE_TOO_LARGE;
}

QString imageTooLargeText(const OpenResult &result)
{
    const QString limit = QString::number(get_image_pixel_limit());
    if (!result.refusedSize.isValid())
        return QStringLiteral("the image exceeds the image size limit of ") + limit +
               QStringLiteral(" pixels");
    return QStringLiteral("image of %1 x %2 pixels exceeds the image size limit of ")
               .arg(result.refusedSize.width())
               .arg(result.refusedSize.height()) +
           limit + QStringLiteral(" pixels");
}

void applyImagePixelLimit(qint64 pixels)
{
    set_image_pixel_limit(pixels);
    // Qt's readers count bytes (in MiB): room for a 32-bit picture of the
    // limit's pixels.
    const qint64 mib = (get_image_pixel_limit() * 4 + (1 << 20) - 1) >> 20;
    QImageReader::setAllocationLimit(int(std::min<qint64>(mib, INT_MAX)));
}

OpenResult openImageFile(const QString &name, Type8Geometry &geometry, OpenExtent extent)
{
    switch (readRoute(name)) {
    case ReadRoute::Platform:
        return openWithPlatform(name);
    case ReadRoute::Type8:
        return openType8WithGeometryFile(name, geometry);
    case ReadRoute::Transaction: {
        // A transaction is many pictures: core/transaction.h opens it.
        OpenResult result;
        result.route = ReadRoute::Transaction;
        result.message = QStringLiteral("The file is an ANSI/NIST-ITL transaction: its images are "
                                        "read record by record.");
        return result;
    }
    case ReadRoute::Library:
        break;
    }
    return readWithLibrary(name, OpenResult{}, extent);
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
    if (options.cancelled && options.cancelled()) {
        SaveResult result;
        result.writtenName = name;
        result.status = SaveStatus::Cancelled;
        return result;
    }
    return writeImageFile(image, name, code, options, geometry);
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

void releaseCodecWorkingMemory() { release_wsq_memory(); }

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
