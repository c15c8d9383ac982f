// lumora-cli thumbnail INPUT OUTPUT --size N: the freedesktop thumbnailer
// command. The picture is read by the same routes as convert (a WSQ stream
// at the reduced size that covers the thumbnail), scaled down (never up) so
// that its larger side is at most N with its aspect kept, and written as PNG
// through the temporary-then-rename output path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>

#include <QFile>
#include <QFileInfo>

#include "commands.h"
#include "core/image_io.h"
#include "imagelib.h"
#include "wsq/stream.h"
#include "wsq/wsq.h"

namespace lumora::cli {

namespace fs = std::filesystem;

namespace {

const char kThumbnailHelp[] =
    "usage: lumora-cli thumbnail INPUT OUTPUT --size N\n"
    "\n"
    "Writes a PNG thumbnail of INPUT to OUTPUT (the freedesktop thumbnailer\n"
    "command): the picture scaled down, aspect kept, so that its larger side is\n"
    "at most N pixels; a smaller picture keeps its size. INPUT is any format\n"
    "convert reads; a WSQ stream is recognised by its content as well.\n"
    "\n"
    "Options:\n"
    "  --size N           largest side in pixels, 1 to 4096 (required)\n"
    "  --max-pixels N     decode pictures of up to N pixels (width x height);\n"
    "                     without it a thumbnail decodes at most 8388608\n"
    "                     pixels (a WSQ stream's reduced picture, any other\n"
    "                     picture whole), so that no file costs a file manager\n"
    "                     more than about a second and 256 MB\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 written, 1 failed, 2 usage error.\n";

constexpr int kMaxThumbnailSize = 4096;

// A WSQ stream starts with its SOI marker followed by another marker.
bool looksLikeWsq(const QByteArray &head)
{
    return head.size() >= 4 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xA0 &&
           uint8_t(head[2]) == 0xFF;
}

// A WSQ stream, recognised by its content whatever the file's name: the
// smallest reduced picture the codec gives that still covers a size x size
// square (wsq::decode_mem_covering), so that the thumbnail of a big print
// decodes only the few subbands it needs, in memory that goes with the
// thumbnail, not with the print. Null when the file is not WSQ or does not
// decode (the ordinary route then tells why). The frame may be as large as
// the image size limit allows; the reduced picture, which the work and the
// memory go with, at most maxPixels (tooLarge set otherwise).
QImage readWsqByContent(const QString &name, int size, qint64 maxPixels, bool &tooLarge)
{
    tooLarge = false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || !looksLikeWsq(file.peek(4)))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() > 0x7FFFFFFF)
        return {};
    const std::span<const uint8_t> stream(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    int width = 0, height = 0;
    if (!wsq::read_frame_size(stream, width, height) || width < 1 || height < 1)
        return {};
    const int scale = wsq::scale_to_cover(width, height, size, size);
    if (qint64((width + scale - 1) / scale) * ((height + scale - 1) / scale) > maxPixels) {
        tooLarge = true;
        return {};
    }
    wsq::ScaledPicture picture;
    const int status = wsq::decode_mem_covering(picture, size, size,
                                                reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                int(bytes.size()));
    QImage image;
    if (status == 0 && picture.pixels && picture.width > 0 && picture.height > 0) {
        image = QImage(picture.width, picture.height, QImage::Format_Grayscale8);
        for (int y = 0; y < picture.height && !image.isNull(); ++y)
            std::copy_n(picture.pixels + size_t(y) * size_t(picture.width), size_t(picture.width),
                        image.scanLine(y));
    }
    std::free(picture.pixels);
    return image;
}

}  // namespace

int runThumbnail(const std::vector<std::string> &args)
{
    const std::vector<OptionSpec> specs = {{"size", true}, {"help", false}};
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, specs, parsed, error))
        return usageError("thumbnail", error);
    if (parsed.has("help")) {
        std::fputs(kThumbnailHelp, stdout);
        return kExitOk;
    }
    if (parsed.positional.size() != 2)
        return usageError("thumbnail", "needs INPUT and OUTPUT");
    const auto sizeText = parsed.value("size");
    if (!sizeText)
        return usageError("thumbnail", "needs --size N");
    int size = 0;
    if (!parseInt(*sizeText, size) || size < 1 || size > kMaxThumbnailSize)
        return usageError("thumbnail", "--size needs a whole number from 1 to " +
                                           std::to_string(kMaxThumbnailSize) + ", not '" +
                                           *sizeText + "'");
    const fs::path input = parsed.positional[0];
    const fs::path output = parsed.positional[1];
    const QString inputName = qPath(input);
    const QString outputName = qPath(output);
    if (QFileInfo(inputName).canonicalFilePath() == QFileInfo(outputName).canonicalFilePath() &&
        QFileInfo::exists(outputName))
        return usageError("thumbnail", "OUTPUT may not be INPUT");
    // What a thumbnail decodes keeps within its own limit, unless the user
    // gave one: a WSQ stream's reduced picture, every other picture whole.
    const qint64 limit = pixelLimitGiven() ? get_image_pixel_limit() : kThumbnailPixelLimit;
    std::error_code ec;
    if (!fs::is_regular_file(input, ec)) {
        reportError("cannot read " + input.string() + ": no such file");
        return kExitFailed;
    }

    Type8Geometry geometry;
    OpenResult opened;
    bool tooLarge = false;
    QImage image = readWsqByContent(inputName, size, limit, tooLarge);
    if (image.isNull() && !tooLarge) {
        applyImagePixelLimit(limit);
        opened = openImageFile(inputName, geometry);
        if (opened.status == OpenStatus::Ok)
            image = opened.image;
    }
    if (image.isNull()) {
        const QString reason = tooLarge ? QStringLiteral("the picture that covers the thumbnail exceeds the image "
                                                         "size limit of %1 pixels").arg(limit)
                               : opened.message.isEmpty() ? QStringLiteral("not a picture Lumora reads")
                                                          : opened.message.section(QLatin1Char('\n'), 0, 0);
        reportError("cannot read " + input.string() + ": " + localText(reason));
        return kExitFailed;
    }

    const int longest = std::max(image.width(), image.height());
    if (longest > size) {
        const double scale = double(size) / longest;
        const int w = std::clamp(int(std::lround(image.width() * scale)), 1, size);
        const int h = std::clamp(int(std::lround(image.height() * scale)), 1, size);
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Gray pictures (every WSQ print) stay 8-bit in the PNG.
    if (image.format() != QImage::Format_Grayscale8 && image.allGray())
        image = image.convertToFormat(QImage::Format_Grayscale8);

    SaveOptions options;
    options.writeExactName = true;
    const OutputForm *png = outputFormByName(QStringLiteral("png"));
    const SaveResult saved = saveImageFile(image, outputName, png->code, options, geometry);
    if (saved.status != SaveStatus::Ok) {
        reportError(localText(saved.message.simplified()));
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace lumora::cli
