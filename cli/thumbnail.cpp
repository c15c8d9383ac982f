// lumora-cli thumbnail INPUT OUTPUT --size N: the freedesktop thumbnailer
// command. The picture is read by the same routes as convert, scaled down
// (never up) so that its larger side is at most N with its aspect kept, and
// written as PNG through the temporary-then-rename output path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QFile>
#include <QFileInfo>

#include "commands.h"
#include "core/image_io.h"
#include "imagelib.h"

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
    "                     thumbnails have a lower limit of their own, 8388608\n"
    "                     pixels, so that no file costs a file manager more\n"
    "                     than a second and 256 MB\n"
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

// A WSQ file whose name does not say so (the file manager found its type by
// content): decoded from memory.
QImage readWsqByContent(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || !looksLikeWsq(file.peek(4)))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() > 0x7FFFFFFF)
        return {};
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int width = 0, height = 0, ppi = -1;
    const int status = decode_wsq_from_memory(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                              int(bytes.size()), &gray, &width, &height, &ppi,
                                              &comment);
    std::free(comment);
    QImage image;
    if (status >= 0 && gray && width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y)
            std::copy_n(gray + size_t(y) * size_t(width), size_t(width), image.scanLine(y));
    }
    std::free(gray);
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
    // The thumbnail's own limit unless the user gave one.
    if (!pixelLimitGiven())
        applyImagePixelLimit(kThumbnailPixelLimit);
    std::error_code ec;
    if (!fs::is_regular_file(input, ec)) {
        reportError("cannot read " + input.string() + ": no such file");
        return kExitFailed;
    }

    Type8Geometry geometry;
    OpenResult opened = openImageFile(inputName, geometry);
    QImage image = opened.status == OpenStatus::Ok ? opened.image : readWsqByContent(inputName);
    if (image.isNull()) {
        const QString reason = opened.message.isEmpty() ? QStringLiteral("not a picture Lumora reads")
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
