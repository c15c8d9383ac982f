#include "core/navigation.h"

#include <QDir>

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
        const QStringList names = dir.entryList({QStringLiteral("*.") + extension},
                                                QDir::Files | QDir::Hidden, QDir::Unsorted);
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
    case NavigationKey::First:
        return 0;
    case NavigationKey::Last:
        return count - 1;
    case NavigationKey::Previous:
        return index - 1 < 0 ? count - 1 : index - 1;
    case NavigationKey::Next:
        return index + 1 > count - 1 ? 0 : index + 1;
    }
    return index;
}

}  // namespace lumora
