/*
 * Works out a whole folder conversion before anything is written. planBatch collects the inputs,
 * records the identity of each, and then gives every input a task with its output or with the
 * reason for refusing it. Files are compared by fileKey and not by spelling, so links and
 * differing paths to one file count as the same. The functions read the file system but create
 * nothing, and inputReplacementRefusal makes the same input check for a plain list of files.
 */
#include "core/batch_plan.h"

#include <filesystem>
#include <map>
#include <set>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/file_names.h"
#include "core/formats.h"
#include "core/output_file.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

// Stops at one character so that the root folder survives as "/".
QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Appends the files of base/relativeDir (and below it with recursive) whose
// names end in suffixes[i], in any letter case, to out[i]. The folder skip
// (relative to base) is not entered.
void collect(const QString &base, const QString &relativeDir, const QStringList &suffixes, bool recursive,
             const QString &skip, QList<QList<BatchFile>> &out, QStringList *unreadable)
{
    const QString dirPath = relativeDir.isEmpty() ? base : base + QLatin1Char('/') + relativeDir;
    const QDir dir(dirPath);
    // The folder is noted and left out, and the walk continues with its siblings, so one locked
    // folder does not end the plan.
    if (!dir.isReadable()) {
        if (unreadable)
            unreadable->append(dirPath);
        return;
    }
    // System brings in FIFOs, sockets and device files on Unix; planBatch sorts them out
    // afterwards.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QString prefix = relativeDir.isEmpty() ? QString() : relativeDir + QLatin1Char('/');
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        // Each suffix is tried, so a name ending in two of them is added to both lists. The empty
        // suffix must be skipped, since every name ends in it.
        for (qsizetype i = 0; i < suffixes.size(); ++i)
            if (!suffixes[i].isEmpty() && name.endsWith(suffixes[i], Qt::CaseInsensitive)) {
                const QString relative = prefix + name;
                out[i].append({base + QLatin1Char('/') + relative, relative});
            }
    }
    if (!recursive)
        return;
    const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &d : dirs) {
        const QString relative = prefix + d.fileName();
        // The comparison is by exact relative path, so only that one folder and what lies below it
        // are left out. An empty skip excludes nothing, because relative holds at least a folder
        // name.
        if (!d.isSymLink() && relative != skip)
            collect(base, relative, suffixes, recursive, skip, out, unreadable);
    }
}

// encodeName gives the bytes the file system uses for the name, so the std::filesystem calls and
// stat look at the same file as Qt.
fs::path localPath(const QString &path) { return fs::path(QFile::encodeName(path).toStdString()); }

// The canonical form of a path that may not exist yet.
fs::path canonicalOf(const QString &path)
{
    std::error_code ec;
    const fs::path local = localPath(path);
    // Resolves links in the part of the path that exists and tidies the rest as text. If that
    // fails, the absolute path without links resolved has to do.
    fs::path c = fs::weakly_canonical(local, ec);
    return ec ? fs::absolute(local, ec).lexically_normal() : c;
}

// What tells two paths of one file apart from two files: the device and
// inode of an existing file (hard links included), else the canonical path.
std::string fileKey(const QString &path)
{
    const fs::path canonical = canonicalOf(path);
    struct stat st {};
    // The "#" marks a key made of numbers: device 5 and inode 77 give "#5:77". The key of a path
    // changes from text to numbers once its file is created, so compare only keys taken while no
    // file is being written.
    if (::stat(canonical.c_str(), &st) == 0)
        return "#" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return canonical.native();
}

QString refusedAsInput(const QString &output)
{
    return QStringLiteral("refusing to write ") + output + QStringLiteral(": it is an input");
}

bool isInside(const fs::path &inner, const fs::path &outer)
{
    // Compares whole path components: "/a/bc" is not inside "/a/b", though the text begins alike.
    // Equal paths count as inside, so outputTreeInside tests for equality itself.
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// The output folder relative to the input folder when it lies inside it (and
// is not the input folder itself), else empty.
QString outputTreeInside(const QString &inputDir, const QString &outputDir)
{
    const fs::path input = canonicalOf(inputDir);
    const fs::path output = canonicalOf(outputDir);
    // For input "/in" and output "/in/out" the result is "out", the form in which collect compares
    // folders. Two equal folders give an empty string, otherwise the whole input would be skipped.
    if (output == input || !isInside(output, input))
        return QString();
    return QFile::decodeName(QByteArray::fromStdString(output.lexically_relative(input).string()));
}

}  // namespace

QList<QList<BatchFile>> findBatchFilesByExtension(const QString &dir, const QStringList &extensions, bool recursive,
                                                  QStringList *unreadable)
{
    QList<QList<BatchFile>> out(extensions.size());
    QStringList suffixes;
    for (const QString &extension : extensions)
        suffixes.append(extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    // No folder is skipped here and the lists are not filtered; planBatch does both for itself.
    collect(withoutTrailingSeparators(dir), QString(), suffixes, recursive, QString(), out, unreadable);
    return out;
}

QString batchTargetPath(const QString &outputDir, const BatchFile &file, const QString &outputExtension)
{
    QString base = withoutTrailingSeparators(outputDir);
    // Avoids a double separator when the output folder is the root, as the next line adds one.
    if (base == QLatin1String("/"))
        base.clear();
    return replaceExtension(base + QLatin1Char('/') + file.relative, outputExtension);
}

BatchPlan planBatch(const BatchRequest &request)
{
    BatchPlan plan;
    QList<QList<BatchFile>> found(request.extensions.size());
    QStringList suffixes;
    for (const QString &extension : request.extensions)
        suffixes.append(extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    // The output folder is left out of the walk so that results of an earlier run are not taken as
    // inputs.
    collect(withoutTrailingSeparators(request.inputDir), QString(), suffixes, request.recursive,
            outputTreeInside(request.inputDir, request.outputDir), found, &plan.unreadableFolders);

    // Only regular files, and no temporary output of an interrupted run.
    for (QList<BatchFile> &files : found)
        files.removeIf([](const BatchFile &f) {
            // isFile follows links, so a link to a regular file stays an input. This filter has to
            // run before the tasks are built, because their percentages use the number of files
            // left.
            return fileNameOnly(f.relative).startsWith(QLatin1String(kTempPrefix)) || !QFileInfo(f.path).isFile();
        });

    // What no output may replace: every input, and the geometry file of every
    // Type-8 input.
    std::set<std::string> inputs;
    // All inputs are gathered before the first task is made. An output may hit an input that comes
    // much later in the order, and a check made along the way would miss it.
    for (const QList<BatchFile> &files : found)
        for (const BatchFile &f : files) {
            inputs.insert(fileKey(f.path));
            if (readRoute(f.path) == ReadRoute::Type8)
                inputs.insert(fileKey(type8GeometryFileName(f.path)));
        }
    std::map<std::string, QString> taken;  // output -> the input that writes it
    for (qsizetype e = 0; e < found.size(); ++e) {
        const qsizetype n = found[e].size();
        for (qsizetype k = 0; k < n; ++k) {
            const BatchFile &file = found[e][k];
            BatchTask task;
            task.input = file.path;
            task.output = batchTargetPath(request.outputDir, file, request.outputExtension);
            task.extension = request.extensions[e];
            // Refused files count as well, so with 4 files the positions are 25, 50, 75 and 100
            // whatever is refused.
            task.position = int((k + 1) * 100 / n);
            // The picture and its geometry file stand or fall together: a conflict on either
            // refuses the whole task.
            QStringList outputs = {task.output};
            if (request.type8Output)
                outputs.append(type8GeometryFileName(task.output));
            for (const QString &out : outputs) {
                const std::string key = fileKey(out);
                if (inputs.count(key)) {
                    task.refusal = refusedAsInput(out);
                    break;
                }
                // With "jpg" listed before "png", a.jpg and a.png in one folder both lead to
                // a.wsq: the first takes the name and the second is refused with a.jpg named as
                // the reason.
                if (auto it = taken.find(key); it != taken.end()) {
                    task.refusal = QStringLiteral("refusing to write ") + out +
                                   QStringLiteral(": it is already the output of ") + it->second;
                    break;
                }
            }
            // Names are claimed after all outputs of the task have passed. A refused task
            // therefore claims nothing, and a later input may still use its free names.
            if (task.refusal.isEmpty())
                for (const QString &out : outputs)
                    taken.emplace(fileKey(out), task.input);
            // Refused tasks stay in the plan, in order, so that the run can report them.
            plan.tasks.append(task);
        }
    }
    return plan;
}

QString inputReplacementRefusal(const QStringList &inputs, const QString &output, bool type8Output)
{
    // The keys are taken from the files as they are now, so a hard link or another path to an
    // input is recognised too. The first output that matches is the one named in the answer.
    std::set<std::string> keys;
    for (const QString &input : inputs)
        keys.insert(fileKey(input));
    QStringList outputs = {output};
    if (type8Output)
        outputs.append(type8GeometryFileName(output));
    for (const QString &out : outputs)
        if (keys.count(fileKey(out)))
            return refusedAsInput(out);
    return QString();
}

}  // namespace lumora
