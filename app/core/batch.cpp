/*
 * Finds the files of a folder by extension and hands them one after another to the caller's open
 * and save callbacks, with targets that mirror the input tree. collect is the recursive walk
 * behind both search functions; runBatchFiles searches for one extension at a time, derives each
 * target with batchTargetPath and counts the results. The two text functions word the progress and
 * the final report. No state outlives a call.
 */
#include "core/batch.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_names.h"
#include "core/formats.h"

namespace lumora {

namespace {

// The size test keeps the root folder: "/in//" becomes "/in", while "/" stays "/".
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
    // A folder that cannot be listed ends this branch only; the caller's loop goes on with the
    // next folder.
    if (!dir.isReadable()) {
        if (unreadable)
            unreadable->append(dirPath);
        return;
    }
    // Hidden names are included, and System adds FIFOs, sockets and device files on Unix.
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QString prefix = relativeDir.isEmpty() ? QString() : relativeDir + QLatin1Char('/');
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        // There is no break after a match, so one file can enter several lists: "x.tar.gz" matches
        // both ".gz" and ".tar.gz". An empty suffix is passed over because endsWith would accept
        // every name for it.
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
    // Skipping links keeps the recursion from running in circles through a link to a parent
    // folder.
    for (const QFileInfo &d : dirs)
        if (!d.isSymLink())
            collect(base, prefix + d.fileName(), suffixes, recursive, out, unreadable);
}

}  // namespace

QList<QList<BatchFile>> findBatchFilesByExtension(const QString &dir,
                                                  const QStringList &extensions, bool recursive,
                                                  QStringList *unreadable)
{
    // One list per extension has to exist before the walk, as collect appends to out[i] by index.
    // For the same reason an empty extension keeps its place as an empty suffix.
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
    // An empty extension returns before the folder is looked at. Otherwise exactly one extension
    // is passed on, so front() has a list to return, even if that list is empty.
    if (extension.isEmpty())
        return {};
    return findBatchFilesByExtension(dir, {extension}, recursive, unreadable).front();
}

QString batchTargetPath(const QString &outputDir, const BatchFile &file,
                        const QString &outputExtension)
{
    QString base = withoutTrailingSeparators(outputDir);
    // The root is cleared because a separator is added next: "/" with "left/a.WSQ" must start as
    // "/left", not "//left".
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
    // The third line depends on failed: with 0 the text ends after the converted count.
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
    // outputItem counts from 0 and the form codes are one higher, here and in the save call below.
    // An unknown code returns zero counts before any folder is searched.
    const OutputForm *form = outputFormByCode(outputItem + 1);
    if (!form)
        return counts;
    const QString outputExtension = form->extension;
    for (const QString &extension : extensions) {
        // progress and stopRequested may be left empty and are tested before use. open and save
        // are called without a test, so the caller must set both, as calling an empty
        // std::function throws.
        if (callbacks.stopRequested && callbacks.stopRequested())
            break;
        // The search for an extension runs just before its files are converted, so it sees the
        // folder as it is at that moment.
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
            // Counts failed files too: of 5 files with 2 unreadable, converted ends at 5 and
            // failed at 2.
            ++counts.converted;
            // Multiplying before dividing keeps the percentage: 3 files report 33, 66 and 100, and
            // the first of 200 reports 0. The value starts again with the next extension.
            if (callbacks.progress)
                callbacks.progress(int((k + 1) * 100 / n), extension);
        }
    }
    return counts;
}

}  // namespace lumora
