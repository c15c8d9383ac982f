#include "core/batch.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_names.h"

namespace lumora {

namespace {

struct InputFormat {
    const char *text;
    const char *group;
};

constexpr InputFormat kInputFormats[] = {
    {"All", ""},
    {"WSQ - FBI's Wavelet Scalar Quantization", "wsq"},
    {"JP2 - JPEG-2000 Part-1", "jp2"},
    {"JPC - JPC - JPEG-2000 Code Stream", "jpc"},
    {"JPG - Joint Photographic Experts Group", "jpg;jpeg"},
    {"PNG - Portable Network Graphics", "png"},
    {"PNM - Portable Any Map", "pnm"},
    {"BMP - Windows Bitmap Graphics", "bmp"},
    {"ICO - Windows icons", "ico"},
    {"TIF - Tagged Information File Format", "tif;tiff"},
    {"GIF - Compuserve Graphic Interchange Format", "gif"},
    {"TGA - Truevision Targa Graphic", "tga"},
    {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx"},
    {"RGB - Silicon Graphics International true color", "rgb"},
    {"PSD - Photoshop", "psd"},
    {"CEL - Autodesk / Animator Graphic (FLC and FLI formats)", "cel"},
    {"IFF - Amiga Bitmap Graphic", "iff"},
    {"PBM - Portable Bitmap Format", "pbm"},
    {"PGM - Portable Graymap Format", "pgm"},
    {"PPM - Portable Pixmap Format", "ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature", "bin"},
};

struct OutputFormat {
    const char *text;
    const char *extension;
};

constexpr OutputFormat kOutputFormats[] = {
    {"WSQ - FBI's Wavelet Scalar Quantization", ".wsq"},
    {"BMP - Windows Bitmap Graphics", ".bmp"},
    {"TIF - Tagged Information File Format", ".tif"},
    {"PNG - Portable Network Graphics", ".png"},
    {"JPG - Joint Photographic Experts Group", ".jpg"},
    {"RGB - Silicon Graphics International true color", ".rgb"},
    {"TGA - Truevision Targa Graphic", ".tga"},
    {"JP2 - JPEG-2000 Part-1", ".jp2"},
    {"JPC - JPEG-2000 Code Stream", ".jpc"},
    {"PBM - Portable Bitmap Format", ".pbm"},
    {"PGM - Portable Graymap Format", ".pgm"},
    {"PPM - Portable Pixmap Format", ".ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data)",
     ".bin"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)",
     ".bin"},
};

QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Appends the files of base/relativeDir (and below it with recursive) whose
// names end in suffixes[i], in any letter case, to out[i].
void collect(const QString &base, const QString &relativeDir, const QStringList &suffixes,
             bool recursive, QList<QList<BatchFile>> &out, QStringList *unreadable)
{
    const QString dirPath = relativeDir.isEmpty() ? base : base + QLatin1Char('/') + relativeDir;
    const QDir dir(dirPath);
    if (!dir.isReadable()) {
        if (unreadable)
            unreadable->append(dirPath);
        return;
    }
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QString prefix = relativeDir.isEmpty() ? QString() : relativeDir + QLatin1Char('/');
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        for (qsizetype i = 0; i < suffixes.size(); ++i)
            if (!suffixes[i].isEmpty() && name.endsWith(suffixes[i], Qt::CaseInsensitive)) {
                const QString relative = prefix + name;
                out[i].append({base + QLatin1Char('/') + relative, relative});
            }
    }
    if (!recursive)
        return;
    const QFileInfoList dirs =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &d : dirs)
        if (!d.isSymLink())
            collect(base, prefix + d.fileName(), suffixes, recursive, out, unreadable);
}

}  // namespace

QStringList batchInputFormatTexts()
{
    QStringList list;
    for (const InputFormat &f : kInputFormats)
        list.append(QString::fromUtf8(f.text));
    return list;
}

QStringList batchInputExtensionGroups()
{
    QStringList list;
    for (size_t i = 1; i < std::size(kInputFormats); ++i)
        list.append(QString::fromLatin1(kInputFormats[i].group));
    return list;
}

QStringList batchOutputFormatTexts()
{
    QStringList list;
    for (const OutputFormat &f : kOutputFormats)
        list.append(QString::fromUtf8(f.text));
    return list;
}

QStringList batchOutputExtensions()
{
    QStringList list;
    for (const OutputFormat &f : kOutputFormats)
        list.append(QString::fromLatin1(f.extension));
    return list;
}

QStringList batchExtensionList(const QList<bool> &checked)
{
    QString text;
    for (qsizetype i = 1; i < qsizetype(std::size(kInputFormats)); ++i)
        if (i < checked.size() && checked[i])
            text += QString::fromLatin1(kInputFormats[i].group) + QLatin1Char(';');
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QList<QList<BatchFile>> findBatchFilesByExtension(const QString &dir,
                                                  const QStringList &extensions, bool recursive,
                                                  QStringList *unreadable)
{
    QList<QList<BatchFile>> out(extensions.size());
    QStringList suffixes;
    for (const QString &extension : extensions)
        suffixes.append(extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    collect(withoutTrailingSeparators(dir), QString(), suffixes, recursive, out, unreadable);
    return out;
}

QList<BatchFile> findBatchFiles(const QString &dir, const QString &extension, bool recursive,
                                QStringList *unreadable)
{
    if (extension.isEmpty())
        return {};
    return findBatchFilesByExtension(dir, {extension}, recursive, unreadable).front();
}

QString batchTargetPath(const QString &outputDir, const BatchFile &file,
                        const QString &outputExtension)
{
    QString base = withoutTrailingSeparators(outputDir);
    if (base == QLatin1String("/"))
        base.clear();
    return replaceExtension(base + QLatin1Char('/') + file.relative, outputExtension);
}

QString batchProgressText(int position, const QString &extension)
{
    return QStringLiteral("Conversion progress: ") + QString::number(position) +
           QStringLiteral(" % of \"") + extension + QStringLiteral("\" extension files");
}

QString batchCompletionText(int converted, int failed)
{
    QString text = QStringLiteral("Conversion completed.\nNumber of converted files: ") +
                   QString::number(converted);
    if (failed > 0)
        text += QStringLiteral("\nNumber of files that could not be read: ") +
                QString::number(failed);
    return text;
}

BatchCounts runBatchFiles(const QString &inputDir, const QString &outputDir,
                          const QStringList &extensions, bool recursive, int outputItem,
                          const BatchCallbacks &callbacks)
{
    BatchCounts counts;
    const QStringList outputs = batchOutputExtensions();
    if (outputItem < 0 || outputItem >= outputs.size())
        return counts;
    const QString outputExtension = outputs[outputItem];
    for (const QString &extension : extensions) {
        if (callbacks.stopRequested && callbacks.stopRequested())
            break;
        const QList<BatchFile> files = findBatchFiles(inputDir, extension, recursive);
        const qsizetype n = files.size();
        for (qsizetype k = 0; k < n; ++k) {
            if (callbacks.stopRequested && callbacks.stopRequested())
                return counts;
            const QString target = batchTargetPath(outputDir, files[k], outputExtension);
            const QString targetDir = QFileInfo(target).absolutePath();
            if (!QFileInfo(targetDir).isDir())
                QDir().mkpath(targetDir);
            const bool read = callbacks.open(files[k].path);
            // A file that could not be read is skipped: nothing is written
            // under its name, least of all the picture read before it.
            if (read)
                callbacks.save(target, outputItem + 1);
            else
                ++counts.failed;
            ++counts.converted;
            if (callbacks.progress)
                callbacks.progress(int((k + 1) * 100 / n), extension);
        }
    }
    return counts;
}

}  // namespace lumora
