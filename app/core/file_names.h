// File-name helpers shared by the viewer and the converter.
#pragma once

#include <QString>

namespace lumora {

// The text from the last "." of the last path component to the end, dot
// included; empty when that component has no "." or its only "." is its first
// character. Case is kept.
QString fileExtension(const QString &name);

// name with its extension (as fileExtension finds it) replaced by extension
// ("." included); a name without one gets extension appended.
QString replaceExtension(const QString &name, const QString &extension);

// The geometry file of a Type-8 ".bin" path: its extension replaced by ".txt".
QString type8GeometryFileName(const QString &binName);

// The last path component.
QString fileNameOnly(const QString &name);

}  // namespace lumora
