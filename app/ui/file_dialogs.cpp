/*
 * Builds Qt's own, non-native dialogs for opening, saving and choosing a folder, and sends them
 * through the replaceable runFileDialog, so that a caller gets either one path or an empty string.
 */
#include "ui/file_dialogs.h"

#include <QFileDialog>

TFileDialogs::TFileDialogs(QWidget *parent)
{
    OpenDialog = new QFileDialog(parent, QStringLiteral("Open"));
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    SaveDialog = new QFileDialog(parent, QStringLiteral("Save"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    runFileDialog = [](QFileDialog &dialog) { return dialog.exec() == QDialog::Accepted; };
}

QString TFileDialogs::run(QFileDialog &dialog) const
{
    // The selection is checked even after a confirmed run, since a replaced runFileDialog may
    // return true with nothing selected, and first() must not be called on an empty list.
    if (!runFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString TFileDialogs::chooseFolder(QWidget *parent, const QString &title, const QString &start) const
{
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    return run(dialog);
}
