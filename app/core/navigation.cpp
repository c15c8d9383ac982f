/*
 * Reads the names of one folder's images and moves a position through them. Choosing a file
 * records it and marks the list stale when its folder differs from the last one. The folder itself
 * is read later, by the next step or an explicit rebuild, which also looks up the chosen file's
 * place in the list.
 */
#include "core/navigation.h"

#include <QDir>
#include <QFileInfo>

#include "core/formats.h"

namespace lumora {

QStringList listImagesInDirectory(const QString &directory)
{
    QStringList images;
    if (directory.isEmpty())
        return images;
    QDir dir(directory);
    for (const QString &extension : navigationExtensions()) {
        // Name filters of QDir ignore case unless told otherwise.
        const QStringList names =
            dir.entryList({QStringLiteral("*.") + extension}, QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QString &name : names)
            images.append(dir.filePath(name));
    }
    return images;
}

int navigationIndex(NavigationKey key, int index, int count)
{
    if (count <= 0)
        return 0;
    switch (key) {
    case NavigationKey::First: return 0;
    case NavigationKey::Last: return count - 1;
    // Both ends wrap: with 5 entries, Previous from 0 gives 4 and Next from 4 gives 0.
    case NavigationKey::Previous: return index - 1 < 0 ? count - 1 : index - 1;
    case NavigationKey::Next: return index + 1 > count - 1 ? 0 : index + 1;
    }
    return index;
}

void DirectoryNavigation::fileChosen(const QString &name)
{
    const QString dir = QFileInfo(name).absolutePath() + QLatin1Char('/');
    currentDirectory_ = dir;
    if (dir != previousDirectory_)
        listValid_ = false;
    previousDirectory_ = dir;
    currentFileName_ = name;
}

void DirectoryNavigation::rebuild()
{
    index_ = 0;
    // No index equals -1, so the first step after a rebuild returns a path even when it lands on
    // index 0.
    lastShownIndex_ = -1;
    list_ = listImagesInDirectory(currentDirectory_);
    const qsizetype at = list_.indexOf(currentFileName_);
    if (at >= 0)
        index_ = int(at);
    listValid_ = true;
}

QString DirectoryNavigation::step(NavigationKey key)
{
    if (!listValid_)
        rebuild();
    const int count = int(list_.size());
    if (count < 2)
        return QString();
    index_ = navigationIndex(key, index_, count);
    // Pressing First twice lands on 0 both times; the second press returns an empty text, so the
    // same image is not opened again.
    const bool moved = index_ != lastShownIndex_;
    lastShownIndex_ = index_;
    return moved ? list_.at(index_) : QString();
}

}  // namespace lumora
