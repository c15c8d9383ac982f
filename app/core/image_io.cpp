#include "core/image_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include "core/diagnostics.h"
#include "core/file_names.h"
#include "core/output_file.h"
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

void (*g_preparePlatform)() = nullptr;

SaveResult saveFailure(const QString &name, const QString &reason)
{
    SaveResult result;
    result.writtenName = name;
    result.status = SaveStatus::Failed;
    result.reason = reason;
    result.message = saveFailedText(name, reason);
    return result;
}

struct ImageDeleter {
    void operator()(lumora_image *image) const { lumora_image_free(image); }
};
using LibraryImage = std::unique_ptr<lumora_image, ImageDeleter>;

QStringList lines(const char *text)
{
    const QString all = QString::fromUtf8(text);
    return all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n'));
}

// The file whose permission bits a new output takes: the picture's source
// when it is a file.
QByteArray modeSourceOf(const SaveOptions &options)
{
    return options.lastOpenedFileName.isEmpty() ? QByteArray() : encodedName(options.lastOpenedFileName);
}

const char *orNull(const QByteArray &text) { return text.isEmpty() ? nullptr : text.constData(); }

// A failed library read: its status, reason and lines, and the viewer's
// words for it.
void libraryFailed(OpenResult &result, lumora_status status)
{
    result.libraryStatus = status;
    result.reason = QString::fromUtf8(lumora_last_reason());
    result.details = lines(lumora_last_details());
    passLibraryLines(result.details);
    if (status == LUMORA_ERROR_UNKNOWN_FORMAT) {
        result.status = OpenStatus::Empty;
        result.message = QStringLiteral("Unable to load file");
        return;
    }
    result.status = OpenStatus::LibraryFailed;
    if (status == LUMORA_ERROR_TOO_LARGE) {
        // The viewer's settings file raises it (the document names the file).
        result.message = QStringLiteral("Error: ") + result.reason +
                         QStringLiteral(".\nRaise the limit with MaxPixels in the [Limits] section "
                                        "of lumora.ini.");
        return;
    }
    result.message = QStringLiteral("Error: failed to open image.\nMaybe image file extension in incorect.");
}

OpenResult openWithPlatform(const QString &name)
{
    preparePlatformImageIO();
    OpenResult result;
    result.route = ReadRoute::Platform;
    QImageReader reader(name);
    // The header's size against the limit, before the reader allocates.
    const QSize size = reader.size();
    if (size.isValid() && lumora_check_pixel_limit(nullptr, size.width(), size.height(), 0) == LUMORA_ERROR_TOO_LARGE) {
        libraryFailed(result, LUMORA_ERROR_TOO_LARGE);
        result.status = OpenStatus::PlatformFailed;
        return result;
    }
    result.image = reader.read();
    if (result.image.isNull()) {
        result.status = OpenStatus::PlatformFailed;
        result.reason = reader.errorString();
        result.message =
            QStringLiteral("Unable to read image file:\n") + name + QLatin1Char('\n') + reader.errorString();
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

// "1 bit", "8 bits", "24 bits" for the depth a library read reports.
QString depthOfBits(int bits)
{
    return bits == 1 ? QStringLiteral("1 bit") : QString::number(bits) + QStringLiteral(" bits");
}

// A read through the library: the picture (gray stays 8-bit gray), its
// depth and WSQ values.
OpenResult readWithLibrary(const QString &name, OpenResult result, const lumora_read_options &options)
{
    lumora_image *raw = nullptr;
    const lumora_status status = lumora_read_file(encodedName(name).constData(), &options, &raw);
    const LibraryImage image(raw);
    if (status != LUMORA_OK) {
        libraryFailed(result, status);
        return result;
    }
    result.format = image->format;
    result.size = QSize(image->width, image->height);
    if (!options.details_only) {
        result.image = pictureOf(*image);
        if (result.image.isNull()) {
            libraryFailed(result, LUMORA_ERROR_NO_MEMORY);
            return result;
        }
    }
    result.depthText =
        image->bits_per_pixel > 0 ? depthOfBits(image->bits_per_pixel) : depthText(result.image.format());
    result.status = OpenStatus::Ok;
    if (image->format == LUMORA_FORMAT_WSQ) {
        WsqReadInfo &wsq = result.wsq;
        wsq.read = true;
        wsq.ppi = image->ppi > 0 ? image->ppi : -1;
        for (int i = 0; i < image->comment_count; ++i)
            wsq.comments.emplace_back(image->comments[i]);
        wsq.comment = wsq.comments.empty() ? QString() : QString::fromUtf8(wsq.comments.back());
        wsq.implementationNumber = image->wsq_software_number;
        wsq.encoderNumber = image->wsq_encoder_number;
    }
    return result;
}

OpenResult openType8WithGeometryFile(const QString &name, Type8Geometry &geometry)
{
    OpenResult result;
    result.route = ReadRoute::Type8;
    geometry = Type8Geometry{};
    const QString txt = type8GeometryFileName(name);
    switch (readType8Geometry(txt, geometry)) {
    case GeometryRead::Missing:
        result.status = OpenStatus::GeometryMissing;
        result.message = QStringLiteral("Warning: image compression type and width and height file\n") + txt +
                         QStringLiteral("\nnot found.\nPlease use \"NIST Type-8 signature image "
                                        "converter\" to manually set image width and height.");
        return result;
    case GeometryRead::Malformed:
        result.status = OpenStatus::GeometryMalformed;
        result.message =
            QStringLiteral("Error: a line of the file\n") + txt + QStringLiteral("\nis not a valid integer value.");
        return result;
    case GeometryRead::Ok: break;
    }
    return openType8File(name, geometry);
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

// A gray picture as PNG by the library's writer (a fixed row filter and a
// fast deflate suited to prints, several times faster than Qt's), the same
// pixels and the resolution Qt's writer would state (pHYs from the picture's
// dots per metre).
SaveResult writeGrayPng(const QImage &gray, const QString &name, const SaveOptions &options)
{
    SaveResult result;
    result.writtenName = name;
    if (options.cancelled && options.cancelled()) {
        result.status = SaveStatus::Cancelled;
        return result;
    }
    const QByteArray source = modeSourceOf(options);
    lumora_write_options o{};
    o.format = LUMORA_FORMAT_PNG;
    o.exact_name = 1;
    o.mode_source = orNull(source);
    const int dpm = gray.dotsPerMeterX();
    o.ppi = dpm > 0 ? std::max(1, int(std::lround(dpm * 0.0254))) : 0;
    const LibraryPixels pixels(gray);
    if (lumora_write_file(encodedName(name).constData(), &pixels.image(), &o) != LUMORA_OK) {
        passLibraryLines(lines(lumora_last_details()));
        return saveFailure(name, QString::fromUtf8(lumora_last_reason()));
    }
    return result;
}

// Qt's writer, writing through the descriptor of the safe output's temporary.
SaveResult writePlatform(const QImage &image, const QString &name, const QByteArray &format, const SaveOptions &options)
{
    if (format == "png" && (lumora_format_abilities(LUMORA_FORMAT_PNG) & LUMORA_CAN_WRITE)) {
        const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : grayPictureIfEqualPlanes(image);
        if (!gray.isNull())
            return writeGrayPng(gray, name, options);
    }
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
        return failed(QStringLiteral("writing failed: ") + QString::fromLocal8Bit(std::strerror(device.failure())));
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

// Writes image to name: Qt's writer for a platform extension, the library
// for codes 1 and 6 to 14; each through the safe output path, so a failure
// leaves an existing file as it was.
SaveResult writeImageFile(const QImage &image, const QString &name, int code, const SaveOptions &options,
                          Type8Geometry &geometry)
{
    const OutputForm *form = outputFormByCode(code);
    QByteArray platformFormat = platformWriterFormat(name);
    if (options.writeExactName) {
        // The code decides, whatever the name's extension says.
        platformFormat = form && (lumora_format_abilities(form->format) & LUMORA_PLATFORM)
                             ? platformWriterFormat(QStringLiteral("x") + form->extension)
                             : QByteArray();
    }
    if (!platformFormat.isEmpty())
        return writePlatform(image, name, platformFormat, options);
    if (!form)
        return saveFailure(name, QStringLiteral("Unknown output format."));
    // The platform's formats with a name the platform writer does not take:
    // nothing is written.
    if (lumora_format_abilities(form->format) & LUMORA_PLATFORM)
        return saveFailure(name, QStringLiteral("The file name's extension does not match the format."));

    const bool type8 = form->format == LUMORA_FORMAT_TYPE8 || form->format == LUMORA_FORMAT_TYPE8_G4;
    const QByteArray file = encodedName(name);
    const QByteArray source = modeSourceOf(options);
    lumora_write_options o{};
    o.format = form->format;
    o.exact_name = options.writeExactName || type8;  // a Type-8 file keeps its name
    o.mode_source = orNull(source);
    o.type8_invert = options.invertType8;
    QByteArray comment;
    if (form->format == LUMORA_FORMAT_WSQ) {
        const WsqOutput wsq = options.wsq
                                  ? *options.wsq
                                  : WsqOutput{get_wsq_bitrate(), get_wsq_ppi(), QString::fromUtf8(get_wsq_comment())};
        comment = wsq.comment.toUtf8();
        o.wsq_bitrate = wsq.bitrate;
        o.ppi = wsq.ppi;
        o.comment = comment.constData();
    }
    const QString written = o.exact_name ? name : libraryWrittenName(name, code);
    const LibraryPixels pixels(image);
    if (lumora_write_file(file.constData(), &pixels.image(), &o) != LUMORA_OK) {
        passLibraryLines(lines(lumora_last_details()));
        return saveFailure(written, QString::fromUtf8(lumora_last_reason()));
    }
    SaveResult result;
    result.writtenName = written;
    if (type8) {
        geometry.width = image.width();
        geometry.height = image.height();
        geometry.compression = form->format == LUMORA_FORMAT_TYPE8_G4 ? 1 : 0;
    }
    return result;
}

}  // namespace

void setPlatformImageIOPreparation(void (*prepare)()) { g_preparePlatform = prepare; }

void preparePlatformImageIO()
{
    if (g_preparePlatform)
        g_preparePlatform();
}

bool imageTooLarge(const OpenResult &result) { return result.libraryStatus == LUMORA_ERROR_TOO_LARGE; }

void applyImagePixelLimit(qint64 pixels)
{
    lumora_set_pixel_limit(pixels);
    // Qt's readers count bytes (in MiB): room for a 32-bit picture of the
    // limit's pixels.
    const qint64 mib = (lumora_get_pixel_limit() * 4 + (1 << 20) - 1) >> 20;
    QImageReader::setAllocationLimit(int(std::min<qint64>(mib, INT_MAX)));
}

OpenResult openImageFile(const QString &name, Type8Geometry &geometry, OpenExtent extent, int previewSide,
                         qint64 maxPixels)
{
    // A folder, a named pipe or a device is refused at once by the library
    // (no route may block opening it or take it for a picture).
    struct stat st;
    if (::stat(encodedName(name).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return readWithLibrary(name, OpenResult{}, lumora_read_options{});
    // By content first: a WSQ file named ".png" is a WSQ file. Type-8 data has
    // no signature, so a ".bin" name always means Type-8.
    const ReadRoute byName = readRoute(name);
    lumora_format detected = LUMORA_FORMAT_UNKNOWN;
    if (byName != ReadRoute::Type8 && lumora_detect_file(encodedName(name).constData(), &detected) != LUMORA_OK)
        detected = LUMORA_FORMAT_UNKNOWN;
    const unsigned abilities = lumora_format_abilities(detected);
    ReadRoute route = byName;
    if (detected == LUMORA_FORMAT_NIST)
        route = ReadRoute::Transaction;
    else if (abilities & LUMORA_PLATFORM)
        route = ReadRoute::Platform;
    else if (abilities & LUMORA_CAN_READ)
        route = ReadRoute::Library;

    switch (route) {
    case ReadRoute::Platform: return openWithPlatform(name);
    case ReadRoute::Type8: return openType8WithGeometryFile(name, geometry);
    case ReadRoute::Transaction: {
        // A transaction is many pictures: core/transaction.h opens it.
        OpenResult result;
        result.route = ReadRoute::Transaction;
        result.format = LUMORA_FORMAT_NIST;
        result.message = QStringLiteral("The file is an ANSI/NIST-ITL transaction: its images are "
                                        "read record by record.");
        return result;
    }
    case ReadRoute::Library: break;
    }
    // Only a WSQ file's coded data can be checked without forming its picture.
    lumora_read_options options{};
    options.details_only = extent == OpenExtent::Details && detected == LUMORA_FORMAT_WSQ;
    options.cover_width = options.cover_height = previewSide > 0 ? previewSide : 0;
    options.max_pixels = maxPixels > 0 ? maxPixels : 0;
    OpenResult result = readWithLibrary(name, OpenResult{}, options);
    // Plain (text) Netpbm data is the platform's.
    if (result.libraryStatus == LUMORA_ERROR_UNSUPPORTED && byName == ReadRoute::Platform)
        return openWithPlatform(name);
    return result;
}

OpenResult openType8File(const QString &name, const Type8Geometry &geometry, bool invert)
{
    OpenResult result;
    result.route = ReadRoute::Type8;
    lumora_read_options options{};
    options.format = LUMORA_FORMAT_TYPE8;
    options.type8_geometry = geometry.compression == 1   ? LUMORA_TYPE8_GROUP4
                             : geometry.compression == 0 ? LUMORA_TYPE8_UNCOMPRESSED
                                                         : LUMORA_TYPE8_FROM_FILE;
    options.type8_width = geometry.width;
    options.type8_height = geometry.height;
    options.type8_invert = invert;
    if (options.type8_geometry == LUMORA_TYPE8_FROM_FILE || geometry.width <= 0 || geometry.height <= 0) {
        // An unknown compression type or a size of 0 describes no image.
        result.status = OpenStatus::Empty;
        result.libraryStatus = LUMORA_ERROR_NEEDS_GEOMETRY;
        result.message = QStringLiteral("Unable to load file");
        result.reason = geometry.compression != 0 && geometry.compression != 1
                            ? QStringLiteral("unknown Type-8 compression type %1 (0 uncompressed, 1 Group 4)")
                                  .arg(geometry.compression)
                            : QStringLiteral("invalid Type-8 geometry %1x%2").arg(geometry.width).arg(geometry.height);
        return result;
    }
    return readWithLibrary(name, std::move(result), options);
}

QString imageInfoText(const OpenResult &result, const Type8Geometry &geometry)
{
    QString text =
        QStringLiteral("Image info: width = %1, height = %2").arg(result.image.width()).arg(result.image.height());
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

SaveResult saveImageFile(const QImage &image, const QString &name, int code, const SaveOptions &options,
                         Type8Geometry &geometry)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        SaveResult result;
        result.writtenName = name;
        result.status = SaveStatus::NoImage;
        result.message = QStringLiteral("Error: Invalid or corrupt input image file:\n") +
                         fileNameOnly(options.lastOpenedFileName) + QStringLiteral("\nUnable to save file.");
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

}  // namespace lumora
