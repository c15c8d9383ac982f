// Planning a folder conversion: which files of the chosen input formats a
// folder (tree) holds, the output each one gets in the mirrored tree, and the
// outputs that are refused. The converter page and `lumora-cli batch` plan
// their runs here and run them with core/converter.h.
//
// Rules: only regular files are inputs (a named pipe would block the run);
// folders are walked by name, a folder's files before its subfolders, links
// to folders not followed; an output tree inside the input tree is not
// searched, nor are temporary outputs of an interrupted run; an output that
// would replace an input (or an input's Type-8 geometry file) is refused, and
// of two inputs that map to one output the first in the converter's order
// (extension by extension) keeps it and the later one is refused.
//
// Needs QtCore only (no QGuiApplication).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lumora {

// A file found below the input folder: its path as the input text joined
// with relative, and relative itself ("left/a.WSQ").
struct BatchFile {
    QString path;
    QString relative;
};

// The files of dir (and with recursive of every folder below it, links to
// folders not followed) whose names end in "." + extensions[i], in any letter
// case, in list i; names sorted, a folder's files before its subfolders.
// Folders whose entries cannot be listed are added to unreadable when given.
QList<QList<BatchFile>> findBatchFilesByExtension(const QString &dir, const QStringList &extensions, bool recursive,
                                                  QStringList *unreadable = nullptr);

// The output path of an input file: the output folder, one separator, the
// file's path below the input folder, the extension replaced.
QString batchTargetPath(const QString &outputDir, const BatchFile &file, const QString &outputExtension);

struct BatchRequest {
    QString inputDir;
    QString outputDir;
    QStringList extensions;  // in the converter's order ("jpg", "jpeg", ...)
    bool recursive = false;
    QString outputExtension;   // ".wsq", ...
    bool type8Output = false;  // every output has a ".txt" geometry file beside it
};

struct BatchTask {
    QString input;
    QString output;
    QString extension;  // the searched extension that found the input
    int position = 0;   // progress after this file within its extension: 1..100
    QString refusal;    // not empty: refused ("refusing to write OUT: ...")
};

struct BatchPlan {
    QList<BatchTask> tasks;         // in the converter's order
    QStringList unreadableFolders;  // folders that could not be listed
};

BatchPlan planBatch(const BatchRequest &request);

// The refusal of writing output (and, for Type-8 output, its geometry file)
// when it is one of inputs (the same file by any path); empty when allowed.
QString inputReplacementRefusal(const QStringList &inputs, const QString &output, bool type8Output);

}  // namespace lumora
