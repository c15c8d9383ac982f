// Stepping through the images of a folder: the Open dialog's history (the
// folder and file last chosen in it) and the list of that folder's images
// that the keys, the zoom panel's << >> buttons and the mouse wheel walk.
#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// Full paths of the files of directory (not its subfolders) whose names end in
// "." and one of the navigation extensions, any case; grouped in the order of
// the extensions, each group in the order the directory delivers its names.
QStringList listImagesInDirectory(const QString &directory);

enum class NavigationKey { First, Last, Previous, Next };

// The index after a navigation step over count entries, wrapping around.
int navigationIndex(NavigationKey key, int index, int count);

class DirectoryNavigation {
public:
    // The Open dialog chose name: it becomes the current file, its folder the
    // current folder; the list is built anew when the folder changed.
    void fileChosen(const QString &name);

    // One step. The list is built first when it is not valid; with fewer
    // than two images nothing happens. Returns the image to open, or an empty
    // text when the step lands on the image shown last.
    QString step(NavigationKey key);

    // GetListOfImagesInCurrentDirectory: the list of the current folder, the
    // index at the current file (0 when it is not listed), nothing shown yet.
    void rebuild();

    QString currentDirectory() const { return currentDirectory_; }  // with a trailing "/"
    QString currentFileName() const { return currentFileName_; }
    const QStringList &list() const { return list_; }
    bool listValid() const { return listValid_; }
    int index() const { return index_; }

private:
    QString currentDirectory_, previousDirectory_, currentFileName_;
    QStringList list_;
    bool listValid_ = false;
    int index_ = 0;
    int lastShownIndex_ = -1;
};

}  // namespace lumora
