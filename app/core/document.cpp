/*
 * Keeps the viewer's current picture with the values read alongside it, and announces changes
 * through signals. A file comes in through open, which fills picture, depth text, WSQ values and
 * facts before it emits pictureChanged, then updates the status line and title; a picture from
 * elsewhere comes in through setPicture. The Type-8 geometry outlives a single picture: each open
 * starts from the stored one, and save hands it to the writer. The name given to open is likewise
 * kept for save, whether or not the read succeeded.
 */
#include "core/document.h"

#include <cstdio>

#include <QElapsedTimer>

#include "core/diagnostics.h"
#include "core/file_names.h"
#include "core/view_math.h"
#include "core/viewer_settings.h"
#include "imagelib.h"

namespace lumora {

namespace {

// The library's lines go to stderr, where they always went.
void echoLibraryLine(const QString &, const char *line) { std::fprintf(stderr, "%s\n", line); }

}  // namespace

QString imageTooLargeText(const QString &fileName, const QString &reason, const QString &settingsFileName)
{
    QString text = QStringLiteral("Error: the image in file\n") + fileName + QLatin1Char('\n') +
                   QStringLiteral("is refused: ") + reason + QStringLiteral(".\n");
    // The three values go in by one arg call, which replaces the markers in a single pass, so a
    // "%1" inside the settings file's name stays as it is. The image's name and the reason are
    // joined with + and never pass through arg.
    text += QStringLiteral("To open it, raise the limit with the key %1 in the section [%2] of "
                           "the settings file\n%3")
                .arg(QLatin1String(kMaxPixelsKey), QLatin1String(kMaxPixelsSection),
                     settingsFileName.isEmpty() ? QStringLiteral("lumora.ini") : settingsFileName);
    return text;
}

// The echo is one pointer for the whole process, so a later catchLibraryDiagnostics call with
// another echo replaces this one.
ImageDocument::ImageDocument(QObject *parent) : QObject(parent) { catchLibraryDiagnostics(echoLibraryLine); }

double ImageDocument::aspectRatio() const
{
    return picture_.height() == 0 ? 1.0 : double(picture_.width()) / double(picture_.height());
}

OpenResult ImageDocument::open(const QString &name, const std::function<void()> &whileOpening)
{
    fileName_ = name;
    QElapsedTimer stopwatch;
    stopwatch.start();
    setStatusText(QStringLiteral("Opening file ") + name);
    // The stopwatch already runs here, so time spent in whileOpening counts as loading time.
    if (whileOpening)
        whileOpening();

    // The read works on a copy, so the stored geometry changes only when the file took the Type-8
    // route. That copy-back comes before the status check and so happens for a failed Type-8 read
    // too.
    Type8Geometry geometry = type8Geometry_;
    OpenResult result;
    {
        const DiagnosticScope diagnostics(name);
        result = openImageFile(name, geometry);
        releaseCodecWorkingMemory();
        if (imageTooLarge(result))
            result.message = imageTooLargeText(name, result.reason, settingsFileName_);
    }
    if (result.route == ReadRoute::Type8)
        type8Geometry_ = geometry;
    if (result.status != OpenStatus::Ok) {
        // The picture shown before is not this file's: nothing may be saved
        // under its name. A geometry file that stopped the read before the
        // library was asked leaves the picture as it was.
        if (result.status != OpenStatus::GeometryMissing && result.status != OpenStatus::GeometryMalformed)
            picture_ = QImage();
        // No signal but the status line's has been emitted at this point; the returned status and
        // message tell the caller of the failure.
        return result;
    }
    picture_ = result.image;
    depthText_ = result.depthText;
    wsq_ = result.wsq;
    // A WSQ file's ppi and comment become the WSQ settings, as they always
    // did (the WSQ properties show them, the next save writes them).
    if (wsq_.read) {
        set_wsq_ppi(wsq_.ppi);
        set_wsq_comment(wsq_.comment.toUtf8().constData());
    }
    // Starting from empty facts drops the finger boxes of the picture before.
    facts_ = PictureFacts{};
    facts_.resolution = result.wsq.read ? resolutionFromPpi(result.wsq.ppi, ResolutionSource::Wsq)
                                        : resolutionFromDensity(result.image);
    // Slots called directly run before the time is taken, so their work is part of the loading
    // time; during them loadingTimeMs still gives the previous value.
    emit pictureChanged(PictureSource::File);
    loadingTimeMs_ = double(stopwatch.nsecsElapsed()) / 1e6;
    setStatusText(imageInfoText(result, type8Geometry_) + QStringLiteral(", loading time = ") +
                  loadingTimeText(loadingTimeMs_) + QStringLiteral(" ms"));
    setTitle(fileNameOnly(name));
    return result;
}

void ImageDocument::setPicture(const QImage &picture, PictureSource source, const QString &depthText,
                               const QString &statusText, const PictureFacts &facts)
{
    picture_ = picture;
    depthText_ = depthText;
    // A picture from elsewhere has no WSQ values, so those of the last file are reset; the file
    // name and the Type-8 geometry stay.
    wsq_ = WsqReadInfo{};
    facts_ = facts;
    emit pictureChanged(source);
    setStatusText(statusText);
}

void ImageDocument::clearPicture() { picture_ = QImage(); }

void ImageDocument::setStatusText(const QString &text)
{
    statusText_ = text;
    emit statusTextChanged(text);
}

void ImageDocument::setTitle(const QString &fileName) { emit titleChanged(fileName); }

void ImageDocument::setUserResolution(double ppi)
{
    const Resolution r = resolutionFromPpi(ppi, ResolutionSource::User);
    // The range check is left to resolutionFromPpi: a value it does not turn into a known
    // resolution changes nothing and emits nothing.
    if (!r.known())
        return;
    facts_.resolution = r;
    emit resolutionChanged();
}

SaveResult ImageDocument::save(const QString &name, int code, bool invertType8, const QImage *shown)
{
    SaveOptions options;
    options.lastOpenedFileName = fileName_;
    options.invertType8 = invertType8;
    const SaveResult result = saveImageFile(shown ? *shown : picture_, name, code, options, type8Geometry_);
    releaseCodecWorkingMemory();
    return result;
}

}  // namespace lumora
