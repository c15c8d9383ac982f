/*
 * Converts one input file into one output file through the core's opening and saving routes.
 * convertFile calls openInput, hands the WSQ settings to the library, saves into a TempOutput and
 * then commits that to the final name. The order matters: openInput reads the input's ppi out of
 * library state that convertFile overwrites before it saves. Failures travel as one-line text, and
 * convertFile treats a non-empty OpenedImage::error as the sign that reading failed.
 */
#include "conversion.h"

#include <QFile>

#include "core/file_names.h"
#include "core/type8.h"
#include "imagelib.h"
#include "output_file.h"

namespace lumora::cli {

namespace fs = std::filesystem;

namespace {

QString qPath(const fs::path &path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

}  // namespace

// Trims before replacing, so a closing newline disappears instead of turning into a trailing
// space: "a\nb\n" becomes "a b".
std::string oneLine(const QString &text)
{
    QString line = text.trimmed();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toStdString();
}

bool isType8Name(const fs::path &name)
{
    return readRoute(qPath(name)) == ReadRoute::Type8;
}

// openInput reads this name and convertFile commits to it, so a Type-8 file written here is found
// again with its geometry.
fs::path geometryFileOf(const fs::path &binName)
{
    return fs::path(QFile::encodeName(type8GeometryFileName(qPath(binName))).toStdString());
}

OpenedImage openInput(const fs::path &input, const ConvertSettings &settings)
{
    OpenedImage opened;
    const QString name = qPath(input);
    std::error_code ec;
    if (!fs::exists(input, ec)) {
        opened.error = "no such file";
        return opened;
    }
    if (fs::is_directory(input, ec)) {
        opened.error = "is a directory";
        return opened;
    }
    if (isType8Name(input)) {
        Type8Geometry &g = opened.geometry;
        // Both numbers are needed; with just one of them set, the geometry file is read instead.
        if (settings.type8Width && settings.type8Height) {
            g.width = *settings.type8Width;
            g.height = *settings.type8Height;
            if (settings.type8Compression) {
                g.compression = *settings.type8Compression;
            } else {
                // Shorter than the packed size: Group 4; else uncompressed.
                const uintmax_t expected = (uintmax_t(g.width) + 7) / 8 * uintmax_t(g.height);
                const uintmax_t size = fs::file_size(input, ec);
                // A 10x4 image packs into (10 + 7) / 8 = 2 bytes a row, 8 bytes in all: a 7-byte
                // file counts as Group 4, one of 8 bytes or more as uncompressed. When the size
                // cannot be read, ec is set and uncompressed is assumed.
                g.compression = !ec && size < expected ? 1 : 0;
            }
        } else {
            const fs::path txt = geometryFileOf(input);
            switch (readType8Geometry(qPath(txt), g)) {
            case GeometryRead::Missing:
                opened.error = "geometry file " + txt.string() +
                               " not found (convert takes --geometry WIDTHxHEIGHT instead)";
                return opened;
            case GeometryRead::Malformed:
                opened.error = "a line of the geometry file " + txt.string() +
                               " is not a valid integer value";
                return opened;
            case GeometryRead::Ok:
                break;
            }
        }
        if (g.compression != 0 && g.compression != 1) {
            opened.error = "unknown Type-8 compression type " + std::to_string(g.compression) +
                           " (0 uncompressed, 1 Group 4)";
            return opened;
        }
        // Comes after both ways of getting the geometry, so it covers the settings as well as the
        // file. The size estimate above may already have run on a bad width, which is harmless
        // because it uses unsigned arithmetic.
        if (g.width <= 0 || g.height <= 0) {
            opened.error = "invalid Type-8 geometry " + std::to_string(g.width) + "x" +
                           std::to_string(g.height);
            return opened;
        }
        opened.result = openType8File(name, g);
    } else {
        opened.result = openImageFile(name, opened.geometry);
    }
    if (opened.result.status != OpenStatus::Ok) {
        opened.error = oneLine(opened.result.message);
        if (opened.result.status == OpenStatus::LibraryFailed)
            opened.error += " (status " + std::to_string(opened.result.libraryStatus) + ")";
        // Keeps error non-empty on failure, since the caller looks at the text and not at the
        // status.
        if (opened.error.empty())
            opened.error = "unable to load file";
        return opened;
    }
    const ImageFormat *format = formatForFile(name);
    opened.wsqInput = format && format->name() == QLatin1String("wsq");
    // Must be read before the next set_wsq_ppi, which replaces the library's value.
    if (opened.wsqInput)
        opened.wsqPpi = get_wsq_ppi();
    return opened;
}

// The result starts out as Failed, so an early return needs to fill in just the texts.
ConvertResult convertFile(const fs::path &input, const fs::path &output, const OutputForm &format,
                          const ConvertSettings &settings)
{
    ConvertResult result;
    if (interruptSignal()) {
        result.outcome = Outcome::Interrupted;
        return result;
    }
    OpenedImage opened = openInput(input, settings);
    if (!opened.error.empty()) {
        result.message = "cannot read " + input.string() + ": " + opened.error;
        result.reason = opened.error;
        return result;
    }

    // The library keeps these as settings of its own, so they must be in place before
    // saveImageFile. An explicit ppi wins, then the one of a WSQ input, then 500: a PNG without a
    // ppi setting gets 500.
    if (format.code == IMAGELIB_FORMAT_WSQ) {
        set_wsq_bitrate(settings.bitrate);
        set_wsq_ppi(settings.ppi ? *settings.ppi : opened.wsqInput ? opened.wsqPpi : 500);
        set_wsq_comment(settings.comment.c_str());
    }

    const bool type8 = format.code == kFormatType8Uncompressed || format.code == kFormatType8G4;
    TempOutput temp;
    std::string error;
    if (!temp.create(output, format.extension.toStdString(), type8, error)) {
        result.message = "cannot write " + output.string() + ": " + error;
        result.reason = result.message;
        return result;
    }
    SaveOptions options;
    options.lastOpenedFileName = qPath(input);
    options.invertType8 = settings.invertType8;
    Type8Geometry written;
    const SaveResult saved =
        saveImageFile(opened.result.image, qPath(temp.path()), format.code, options, written);
    // Tested before the save status, so a save cut short by a signal is reported as interrupted
    // and not as a write failure.
    if (interruptSignal()) {
        result.outcome = Outcome::Interrupted;
        return result;  // temp removes its files
    }
    if (saved.status != SaveStatus::Ok) {
        QString reason = saved.message;
        // The route names the temporary file; the user knows the output name.
        reason.replace(qPath(temp.path()), qPath(output));
        result.message = "cannot write " + output.string() + ": " + oneLine(reason);
        result.reason = result.message;
        return result;
    }
    // The output name is first touched here, after a complete save. The geometry path stays empty
    // for formats that have no second file.
    if (!temp.commit(output, type8 ? geometryFileOf(output) : fs::path(), error)) {
        result.message = error;
        result.reason = result.message;
        return result;
    }
    result.outcome = Outcome::Converted;
    return result;
}

}  // namespace lumora::cli
