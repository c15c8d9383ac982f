// The file dialogs the pages share: the open and save dialogs, created once
// and reused so that they keep their folder, file name and filter between
// uses, and the folder dialog of the converter. Tests answer them through
// runFileDialog.
#pragma once

#include <functional>

#include <QString>

class QFileDialog;
class QWidget;

class TFileDialogs {
public:
    explicit TFileDialogs(QWidget *parent);

    QFileDialog *OpenDialog;
    // Asks before replacing an existing file (Qt's own confirmation).
    QFileDialog *SaveDialog;

    // Runs a dialog; true when the user confirmed a choice. Tests replace it.
    std::function<bool(QFileDialog &)> runFileDialog;

    // The first chosen file of a dialog run through runFileDialog, or empty.
    QString run(QFileDialog &dialog) const;
    // A folder chosen in a folder dialog titled title, starting at start; empty
    // when cancelled.
    QString chooseFolder(QWidget *parent, const QString &title, const QString &start) const;
};
