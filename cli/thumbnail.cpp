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
#include <system_error>

#include <QFile>
#include <QFileInfo>

#include "commands.h"
#include "core/image_io.h"

namespace lumora::cli {

namespace fs = std::filesystem;

namespace {

const char kThumbnailHelp[] = "usage: lumora-cli thumbnail INPUT OUTPUT --size N\n"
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
        return usageError("thumbnail", "--size needs a whole number from 1 to " + std::to_string(kMaxThumbnailSize) +
                                           ", not '" + *sizeText + "'");
    const fs::path input = parsed.positional[0];
    const fs::path output = parsed.positional[1];
    const QString inputName = qPath(input);
    const QString outputName = qPath(output);
    if (QFileInfo(inputName).canonicalFilePath() == QFileInfo(outputName).canonicalFilePath() &&
        QFileInfo::exists(outputName))
        return usageError("thumbnail", "OUTPUT may not be INPUT");
    std::error_code ec;
    if (!fs::exists(input, ec)) {
        reportError("cannot read " + input.string() + ": no such file");
        return kExitFailed;
    }

    // By content: a WSQ file whose name does not say so (the file manager
    // found its type by content) is read as WSQ, at the smallest reduced size
    // that still covers a size x size square (the library decodes only the
    // subbands it needs), so that the thumbnail of a big print costs what
    // the thumbnail holds. What a thumbnail decodes keeps within its own
    // limit unless the user gave one: a WSQ stream's reduced picture, every
    // other picture whole.
    const qint64 limit = pixelLimitGiven() ? lumora_get_pixel_limit() : kThumbnailPixelLimit;
    lumora_format detected = LUMORA_FORMAT_UNKNOWN;
    if (lumora_detect_file(QFile::encodeName(inputName).constData(), &detected) != LUMORA_OK ||
        detected != LUMORA_FORMAT_WSQ)
        applyImagePixelLimit(limit);
    Type8Geometry geometry;
    const OpenResult opened = openImageFile(inputName, geometry, OpenExtent::Picture, size, limit);
    QImage image = opened.image;
    if (opened.status != OpenStatus::Ok || image.isNull()) {
        const QString reason = !opened.reason.isEmpty()    ? opened.reason
                               : !opened.message.isEmpty() ? opened.message.section(QLatin1Char('\n'), 0, 0)
                                                           : QStringLiteral("not a picture Lumora reads");
        reportError("cannot read " + input.string() + ": " + readFailureText(reason, opened));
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
