// The viewer's document: the current picture and what was read with it
// (depth, WSQ ppi, comment and implementation number, Type-8 geometry,
// loading time, the file's name), its status line, and the Open dialog's
// history with the folder list the keys step through. Pages open, save and
// replace the picture through it; it tells what changed by its signals.
// Widget-free: the routes are core/image_io.h's.
#pragma once

#include <functional>

#include <QImage>
#include <QObject>
#include <QString>

#include <vector>

#include "core/finger_segments.h"
#include "core/image_io.h"
#include "core/navigation.h"
#include "core/resolution.h"
#include "core/type8.h"

namespace lumora {

// What the user is told about a file whose picture is above the image size
// limit: the library's reason (its size and the limit in force) and the
// settings file's key that raises it.
QString imageTooLargeText(const QString &fileName, const QString &reason, const QString &settingsFileName);

// How a picture became the current one.
enum class PictureSource {
    File,               // opened by OpenFile
    Type8File,          // opened by the Type-8 page with its typed or stored geometry
    Memory,             // decoded from memory by the WSQ stream demonstration
    Clipboard,          // pasted
    TransactionRecord,  // an image record selected on the Transaction page
};

// What is known of a picture beyond its pixels: its resolution and, for a
// slap from a transaction, the boxes of its fingers.
struct PictureFacts {
    Resolution resolution;
    std::vector<FingerSegment> fingerSegments;
};

class ImageDocument : public QObject {
    Q_OBJECT
public:
    explicit ImageDocument(QObject *parent = nullptr);

    // The current picture at full size (SourceBitmap); null after a failed open.
    const QImage &picture() const { return picture_; }
    bool hasPicture() const { return picture_.width() > 0 && picture_.height() > 0; }
    // Width / height, 1 when there is no picture.
    double aspectRatio() const;
    QString depthText() const { return depthText_; }
    // The file last handed to open (LastOpenedFileName), read or not.
    QString fileName() const { return fileName_; }
    const WsqReadInfo &wsq() const { return wsq_; }
    // The geometry of the last Type-8 image read or written.
    const Type8Geometry &type8Geometry() const { return type8Geometry_; }
    double loadingTimeMs() const { return loadingTimeMs_; }
    // The picture's resolution and where it came from; finger boxes of a slap.
    const Resolution &resolution() const { return facts_.resolution; }
    const std::vector<FingerSegment> &fingerSegments() const { return facts_.fingerSegments; }
    // The user sets the resolution of this picture (ppi above 0).
    void setUserResolution(double ppi);
    QString statusText() const { return statusText_; }

    DirectoryNavigation &navigation() { return navigation_; }
    const DirectoryNavigation &navigation() const { return navigation_; }

    // OpenFile's reading: the status line says "Opening file NAME", then
    // whileOpening runs (the window lets pending events run there) and the
    // file is read by the route its extension asks for. On success the picture,
    // its values, the status line (with the loading time) and the title
    // change; a failed read empties the picture (a missing or malformed Type-8
    // geometry file leaves it). A picture above the image size limit is not
    // decoded: the message names its size, the limit and the settings file's
    // key that raises it.
    OpenResult open(const QString &name, const std::function<void()> &whileOpening = {});

    // A picture from elsewhere becomes current, with its status line.
    void setPicture(const QImage &picture, PictureSource source, const QString &depthText, const QString &statusText,
                    const PictureFacts &facts = {});
    // Nothing could be read: the picture is emptied (what is shown stays).
    void clearPicture();
    void setType8Geometry(const Type8Geometry &geometry) { type8Geometry_ = geometry; }
    void setStatusText(const QString &text);
    // The caption names this file.
    void setTitle(const QString &fileName);
    // The settings file named in the message about a picture above the
    // image size limit (empty: "lumora.ini").
    void setSettingsFileName(const QString &name) { settingsFileName_ = name; }

    // SaveFile's writing of the current picture (see saveImageFile); codes 13
    // and 14 set the Type-8 geometry.
    // With shown, that picture is written instead (the view's "Save as
    // shown": adjusted, turned and flipped); otherwise the picture as read.
    SaveResult save(const QString &name, int code, bool invertType8, const QImage *shown = nullptr);

signals:
    void pictureChanged(lumora::PictureSource source);
    void statusTextChanged(const QString &text);
    void titleChanged(const QString &fileName);
    void resolutionChanged();

private:
    QImage picture_;
    QString depthText_;
    QString fileName_;
    WsqReadInfo wsq_;
    Type8Geometry type8Geometry_;
    double loadingTimeMs_ = 0;
    PictureFacts facts_;
    QString statusText_;
    QString settingsFileName_;
    DirectoryNavigation navigation_;
};

}  // namespace lumora
