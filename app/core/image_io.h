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
#include <QSize>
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
    QSize size;          // the picture's size (Ok), also when only details were asked for
    QString depthText;   // depth of the picture as the file stores it
    int libraryStatus = 0;
    QString message;     // what to tell the user (empty for Ok)
    ReadRoute route = ReadRoute::Library;
    WsqReadInfo wsq;
    // libraryStatus IMAGELIB_IMAGE_TOO_LARGE: the image exceeds the image size
    // limit (the platform route says so too); its size when known (from the
    // header, or the library's diagnostic line when the core catches them).
    QSize refusedSize;
};

// Qt's picture readers and writers are found through the Qt application
// object. A program that has none at start (lumora-cli, whose library routes
// need no Qt set-up) installs a preparation that creates it; the platform
// routes call it before they read or write. Install it before any thread
// starts; it is called from the thread that opens or saves.
void setPlatformImageIOPreparation(void (*prepare)());
void preparePlatformImageIO();

// True when result was refused by the image size limit.
bool imageTooLarge(const OpenResult &result);
// "image of W x H pixels exceeds the image size limit of N pixels" (without
// the size when it is not known).
QString imageTooLargeText(const OpenResult &result);

// The image size limit of the library and of Qt's readers (whose allocation
// limit is set to hold a 32-bit picture of that many pixels); below 1 the
// library's default.
void applyImagePixelLimit(qint64 pixels);

// The image size limit of thumbnails (lumora-cli thumbnail without
// --max-pixels, the Transaction page's record thumbnails): 2^23 pixels, a
// 2896 x 2896 picture. Decoding an image of that size takes under 256 MB and
// about a second here, whatever its format, so a file manager that asks for
// thumbnails of every file it shows cannot be made to spend more on one.
inline constexpr qint64 kThumbnailPixelLimit = qint64{1} << 23;

// What an open makes: the picture, or only what is told about it (status,
// messages, size, depth text, WSQ values), with the file read and checked
// as for the picture. For WSQ files the coded data is checked but no picture
// is made (image stays null), which costs a fraction of the time and memory;
// other formats are read whole either way.
enum class OpenExtent { Picture, Details };

// Opens name by the route its extension (in any letter case) asks for. For a
// Type-8 name the geometry file is read into geometry (zeroed first) and
// handed to the library; otherwise geometry is not touched.
OpenResult openImageFile(const QString &name, Type8Geometry &geometry,
                         OpenExtent extent = OpenExtent::Picture);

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
    QString lastOpenedFileName;   // named when there is no image; the source whose bits a new file takes
    bool invertType8 = false;     // Type-8: 255 - v before the black/white threshold
    // Write exactly under name, in the format of code, even where the library
    // would append its extension (the converter); otherwise the library's
    // name is used (writtenName).
    bool writeExactName = false;
    // Asked before anything is written and, where the core holds the
    // temporary itself, before it is renamed into place; true leaves nothing
    // (an interrupted conversion).
    std::function<bool()> cancelled;
};

// Saves image to name in format code 1 to 14. A platform extension (any
// letter case) picks Qt's writer whatever the code; other names go to the
// library (which appends the format's extension to a name whose own differs:
// writtenName) or, for 13 and 14, to the Type-8 writer, which sets geometry
// and writes the geometry file beside the image. With writeExactName the
// output is written exactly as name, in the format of code.
//
// Every route goes through the library's safe output path (a temporary file
// beside the target, renamed over it once complete): on failure an existing
// file is left byte for byte and no temporary remains; the message names the
// file and the reason. A new file takes the permission bits of
// lastOpenedFileName (never wider than the umask allows), a replaced file
// keeps its own.
SaveResult saveImageFile(const QImage &image, const QString &name, int code,
                         const SaveOptions &options, Type8Geometry &geometry);

// The WSQ codec keeps the working memory of a big picture for the next one
// on the same thread (a batch of big prints does not pay for fresh memory
// every time); the viewer, which opens or saves one picture and then waits
// for its user, gives it back after each.
void releaseCodecWorkingMemory();

// The whole file, or false when it cannot be read (or is longer than limit
// bytes, when limit is not negative).
bool readWholeFile(const QString &name, QByteArray &bytes, qint64 limit = -1);

// The text of every comment segment of a WSQ stream before its first block,
// each up to its first NUL byte, as the library's segment walk finds them.
QStringList wsqCommentTexts(const QByteArray &stream);

}  // namespace lumora
