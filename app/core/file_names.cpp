/*
 * Splits "/"-separated paths into last component and extension by text alone, without touching the
 * file system.
 */
#include "core/file_names.h"

namespace lumora {

namespace {

// Without a "/" lastIndexOf gives -1, so the start is 0.
qsizetype lastComponentStart(const QString &name) { return name.lastIndexOf(QLatin1Char('/')) + 1; }

// Position of the extension's "." or -1.
qsizetype extensionStart(const QString &name)
{
    // Comparing with the component's start keeps folder dots out: in "a.b/c" the dot is at 1 and
    // the start at 4, so there is no extension.
    const qsizetype start = lastComponentStart(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= start)  // none in the last component, or only a leading one
        return -1;
    return dot;
}

}  // namespace

QString fileExtension(const QString &name)
{
    const qsizetype dot = extensionStart(name);
    return dot < 0 ? QString() : name.mid(dot);
}

QString replaceExtension(const QString &name, const QString &extension)
{
    const qsizetype dot = extensionStart(name);
    return (dot < 0 ? name : name.left(dot)) + extension;
}

QString type8GeometryFileName(const QString &binName) { return replaceExtension(binName, QStringLiteral(".txt")); }

QString fileNameOnly(const QString &name) { return name.mid(lastComponentStart(name)); }

}  // namespace lumora
