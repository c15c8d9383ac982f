// Opening and saving pictures the way the viewer and the converter do: the
// GUI platform's readers and writers for the platform extensions, the image
// library for every other name, and the Type-8 forms (codes 13 and 14).
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include "core/formats.h"
#include "core/type8.h"

namespace lumora {

enum class OpenStatus {
    Ok,                 // image holds the picture
    GeometryMissing,    // ".bin" without its ".txt": message is the warning
    GeometryMalformed,  // the ".txt" has a line that is not a number
    LibraryFailed,      // read_image_file below 0 (libraryStatus)
    Empty,              // the library gave width or height 0
    PlatformFailed,     // the platform reader could not read the file
};

struct OpenResult {
    OpenStatus status = OpenStatus::Empty;
    QImage image;        // 24-bit from the library, the reader's format otherwise
    QString depthText;   // depth of the picture as the file stores it
    int libraryStatus = 0;
    QString message;     // what to tell the user (empty for Ok)
    bool libraryRoute = false;
};

// Opens name. For ".bin" the geometry file is read into geometry (zeroed
// first) and handed to the library; otherwise geometry is not touched.
OpenResult openImageFile(const QString &name, Type8Geometry &geometry);

// Reads name through the library as a Type-8 image of the given geometry,
// whatever the letter case of its extension, without looking for a geometry
// file. For the converter, where no geometry may carry over from an earlier
// file.
OpenResult openType8File(const QString &name, const Type8Geometry &geometry);

// The status bar text of an opened picture (without the loading time).
QString imageInfoText(const QString &name, const QImage &image, const QString &depthText,
                      const Type8Geometry &geometry);

enum class SaveStatus {
    Ok,
    NoImage,   // nothing to save: message names LastOpenedFileName
    Failed,    // nothing or not all was written: message names the file
};

struct SaveResult {
    SaveStatus status = SaveStatus::Ok;
    QString message;
    QString writtenName;  // the file actually written (the library may append)
};

struct SaveOptions {
    QString lastOpenedFileName;   // named when there is no image
    bool invertType8 = false;     // Type-8: pure black becomes white, all else black
};

// Saves image to name in format code 1 to 14; geometry is set for 13 and 14.
SaveResult saveImageFile(const QImage &image, const QString &name, int code,
                         const SaveOptions &options, Type8Geometry &geometry);

}  // namespace lumora
