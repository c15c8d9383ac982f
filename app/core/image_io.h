// The routes by which the viewer, the converter and lumora-cli open and save
// pictures: the image library (lumora.h) for every format it reads or
// writes, Qt's readers and writers for the platform formats, and the Type-8
// forms with their geometry files. A file is routed by its content first
// (a WSQ file named ".png" is read as WSQ), then by its extension.
//
// Nothing here changes the library's settings: the viewer's document keeps
// its WSQ settings after a read (core/document.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "core/formats.h"
#include "core/type8.h"
#include "lumora.h"

namespace lumora {

enum class OpenStatus {
    Ok,                 // image holds the picture
    GeometryMissing,    // ".bin" without its ".txt": message is the warning
    GeometryMalformed,  // the ".txt" has a line that is not a number
    LibraryFailed,      // the library could not read the file (libraryStatus, reason)
    Empty,              // no format reads the file, or it holds no picture
    PlatformFailed,     // the platform reader could not read the file
};

// What a WSQ read tells: the values the status line shows.
struct WsqReadInfo {
    bool read = false;                  // the file was read as WSQ (by its content)
    int ppi = 0;                        // -1: the file states none
    QString comment;                    // the text of its last comment before the first block
    std::vector<std::string> comments;  // every comment before the first block, in order, as stored
    int implementationNumber = 0;       // the frame header's software number
    int encoderNumber = 0;              // the frame header's encoder number
};

struct OpenResult {
    OpenStatus status = OpenStatus::Empty;
    QImage image;                             // 8-bit gray or 24-bit from the library, the reader's format otherwise
    QSize size;                               // the picture's size (Ok), also when only details were asked for
    QString depthText;                        // depth of the picture as the file stores it
    lumora_status libraryStatus = LUMORA_OK;  // the library's status of a failed read
    QString message;                          // what the viewer tells the user (empty for Ok)
    QString reason;                           // one line: why the read failed, in the library's (or Qt's) words
    // The library's own diagnostic lines of a failed read (--verbose).
    QStringList details;
    ReadRoute route = ReadRoute::Library;
    lumora_format format = LUMORA_FORMAT_UNKNOWN;  // what the file was read as
    WsqReadInfo wsq;
};

// Qt's picture readers and writers are found through the Qt application
// object. A program that has none at start (lumora-cli, whose library routes
// need no Qt set-up) installs a preparation that creates it; the platform
// routes call it before they read or write. Install it before any thread
// starts; it is called from the thread that opens or saves.
void setPlatformImageIOPreparation(void (*prepare)());
void preparePlatformImageIO();

// True when result was refused by the image size limit (its reason then is
// the library's one text: "image of W x H pixels exceeds the image size
// limit of N pixels").
bool imageTooLarge(const OpenResult &result);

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

// Opens name by its content, else by its extension (in any letter case).
// For a Type-8 name the geometry file is read into geometry (zeroed first);
// otherwise geometry is not touched. previewSide above 0 reads a WSQ
// picture at the smallest reduced size that still covers a square of that
// side (lumora_read_options.cover_width); other formats are read whole.
// maxPixels above 0 bounds the library's read (lumora_read_options.max_pixels:
// for a reduced WSQ read, the reduced picture).
OpenResult openImageFile(const QString &name, Type8Geometry &geometry, OpenExtent extent = OpenExtent::Picture,
                         int previewSide = 0, qint64 maxPixels = 0);

// Reads name through the library as a Type-8 image of the given geometry,
// without looking for a geometry file; invert takes 255 - v of every pixel.
OpenResult openType8File(const QString &name, const Type8Geometry &geometry, bool invert = false);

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
    QString reason;       // one line: why the save failed
    QString writtenName;  // the file actually written (the library may append)
};

// WSQ output: bit rate, ppi (-1: unknown) and comment text.
struct WsqOutput {
    double bitrate = 0.75;
    int ppi = 500;
    QString comment;
};

struct SaveOptions {
    QString lastOpenedFileName;  // named when there is no image; the source whose bits a new file takes
    bool invertType8 = false;    // Type-8: 255 - v before the black/white threshold
    // Write exactly under name, in the format of code, even where the library
    // would append its extension (the converter); otherwise the library's
    // name is used (writtenName).
    bool writeExactName = false;
    // WSQ output; none: the library's settings (the viewer's WSQ properties).
    std::optional<WsqOutput> wsq;
    // Asked before anything is written and, where the core holds the
    // temporary itself, before it is renamed into place; true leaves nothing
    // (an interrupted conversion).
    std::function<bool()> cancelled;
};

// Saves image to name in format code 1 to 14. A platform extension (any
// letter case) picks Qt's writer whatever the code; other names go to the
// library (lumora_write_file), which appends the format's extension to a
// name whose own is not the format's (writtenName), or writes exactly name
// with writeExactName; the Type-8 forms are written under exactly name with
// their geometry file, and geometry is set.
//
// Every route goes through the library's safe output path (a temporary file
// beside the target, renamed over it once complete): on failure an existing
// file is left byte for byte and no temporary remains; the message names the
// file and the reason. A new file takes the permission bits of
// lastOpenedFileName (never wider than the umask allows), a replaced file
// keeps its own.
SaveResult saveImageFile(const QImage &image, const QString &name, int code, const SaveOptions &options,
                         Type8Geometry &geometry);

// The WSQ codec keeps the working memory of a big picture for the next one
// on the same thread (a batch of big prints does not pay for fresh memory
// every time); the viewer, which opens or saves one picture and then waits
// for its user, gives it back after each.
void releaseCodecWorkingMemory();

// The whole file, or false when it cannot be read (or is longer than limit
// bytes, when limit is not negative).
bool readWholeFile(const QString &name, QByteArray &bytes, qint64 limit = -1);

}  // namespace lumora
