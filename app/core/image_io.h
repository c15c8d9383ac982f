// The routes by which the viewer, the converter and lumora-cli open and save
// pictures: Qt's readers and writers for the platform formats, the image
// library for every other name, and the Type-8 forms (codes 13 and 14) with
// their geometry files. The format table (core/formats.h) picks the route.
//
// The library's state is per thread: these calls use and change the calling
// thread's settings (WSQ ppi and comment after a WSQ read, Type-8 geometry).
#pragma once

#include <functional>

#include <QByteArray>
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

// What a WSQ read leaves in the library: the values the status line shows.
struct WsqReadInfo {
    bool read = false;             // the file was read as WSQ (".wsq" in any case)
    int ppi = 0;                   // -1: the file states none
    QString comment;               // the library's comment text after the read
    int implementationNumber = 0;  // the frame header's software number
    int encoderNumber = 0;         // the frame header's encoder number
};

struct OpenResult {
    OpenStatus status = OpenStatus::Empty;
    QImage image;        // 24-bit from the library, the reader's format otherwise
    QString depthText;   // depth of the picture as the file stores it
    int libraryStatus = 0;
    QString message;     // what to tell the user (empty for Ok)
    ReadRoute route = ReadRoute::Library;
    WsqReadInfo wsq;
};

// Opens name by the route its extension (in any letter case) asks for. For a
// Type-8 name the geometry file is read into geometry (zeroed first) and
// handed to the library; otherwise geometry is not touched.
OpenResult openImageFile(const QString &name, Type8Geometry &geometry);

// Reads name through the library as a Type-8 image of the given geometry,
// without looking for a geometry file.
OpenResult openType8File(const QString &name, const Type8Geometry &geometry);

// The status bar text of an opened picture (without the loading time):
// "Image info: width = W, height = H" and the WSQ values, the Type-8
// compression or the depth text.
QString imageInfoText(const OpenResult &result, const Type8Geometry &geometry);

enum class SaveStatus {
    Ok,
    NoImage,    // nothing to save: message names lastOpenedFileName
    Failed,     // nothing or not all was written: message names the file
    Cancelled,  // cancelled before the output was put in place; nothing written
};

struct SaveResult {
    SaveStatus status = SaveStatus::Ok;
    QString message;
    QString writtenName;  // the file actually written (the library may append)
};

struct SaveOptions {
    QString lastOpenedFileName;   // named when there is no image
    bool invertType8 = false;     // Type-8: 255 - v before the black/white threshold
    // Write under a temporary name beside the target and rename it into place
    // once complete (the converter); otherwise the target is written directly.
    bool replaceWhenComplete = false;
    // Asked before a completed temporary output is renamed into place; true
    // discards it (an interrupted conversion).
    std::function<bool()> cancelled;
};

// Saves image to name in format code 1 to 14. A platform extension (any
// letter case) picks Qt's writer whatever the code; other names go to the
// library (which appends the format's extension to a name whose own differs:
// writtenName) or, for 13 and 14, to the Type-8 writer, which sets geometry
// and writes the geometry file beside the image. With replaceWhenComplete
// the output is written exactly as name, in the format of code.
SaveResult saveImageFile(const QImage &image, const QString &name, int code,
                         const SaveOptions &options, Type8Geometry &geometry);

// The whole file, or false when it cannot be read (or is longer than limit
// bytes, when limit is not negative).
bool readWholeFile(const QString &name, QByteArray &bytes, qint64 limit = -1);

// The text of every comment segment of a WSQ stream before its first block,
// each up to its first NUL byte, as the library's segment walk finds them.
QStringList wsqCommentTexts(const QByteArray &stream);

}  // namespace lumora
