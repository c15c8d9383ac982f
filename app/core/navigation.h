// The images of a directory that the viewer steps through.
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

}  // namespace lumora
