// The batch converter without widgets: its format tables, the search for
// input files, the mirrored target names and the run over the files, which
// opens and saves through callbacks (the viewer passes its OpenFile and
// SaveFile, a command-line converter its own).
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace lumora {

// A file found below the input directory: its path as the input text joined
// with relative, and relative itself ("left/a.WSQ").
struct BatchFile {
    QString path;
    QString relative;
};

// Files of dir whose names end in "." + extension in any letter case; with
// recursive also in every directory below (symbolic links to directories
// are not followed). Names sorted, a directory's files before its
// subdirectories. Directories whose entries cannot be listed are added to
// unreadable when it is given.
QList<BatchFile> findBatchFiles(const QString &dir, const QString &extension, bool recursive,
                                QStringList *unreadable = nullptr);
// findBatchFiles for each of extensions in one walk: list i holds what
// findBatchFiles(dir, extensions[i], ...) gives.
QList<QList<BatchFile>> findBatchFilesByExtension(const QString &dir,
                                                  const QStringList &extensions, bool recursive,
                                                  QStringList *unreadable = nullptr);

// The output path of an input file: the output directory, one separator, the
// file's path below the input directory, the extension replaced.
QString batchTargetPath(const QString &outputDir, const BatchFile &file,
                        const QString &outputExtension);

// "Conversion progress: P % of "e" extension files".
QString batchProgressText(int position, const QString &extension);
// "Conversion completed.\nNumber of converted files: n", and a third line
// with the number of files that could not be read when there are any.
QString batchCompletionText(int converted, int failed);

struct BatchCallbacks {
    std::function<bool(const QString &path)> open;                    // true: a picture was read
    std::function<void(const QString &target, int code)> save;        // saves the picture read
    std::function<void(int position, const QString &extension)> progress;  // after each file
    std::function<bool()> stopRequested;
};

struct BatchCounts {
    int converted = 0;  // every file handed to open
    int failed = 0;     // files from which no picture was read (nothing written)
};

// Converts the files of every extension in order; stops between two files
// when stopRequested says so. Target directories are created as needed.
BatchCounts runBatchFiles(const QString &inputDir, const QString &outputDir,
                          const QStringList &extensions, bool recursive, int outputItem,
                          const BatchCallbacks &callbacks);

}  // namespace lumora
