// The viewer's settings file (lumora.ini beside the program): every key with
// its section, type and default in one table, read at start and written at
// close. Only a value that differs from the stored one is written, so a file
// that does not exist is not created while nothing changed.
#pragma once

#include <QString>

#include "core/resolution.h"

namespace lumora {

struct ViewerSettings {
    bool showZoomToolbar = false;        // [Show] show_zoom_toolbar
    bool includeSubdirectories = false;  // [Converter] include_subdirectories
    QString inputDirectory;              // [Converter] input_directory
    QString outputDirectory;             // [Converter] output_directory
    bool debugMode = false;              // [Converter] debug_Lumora (never written)
    QString updateUrl;                   // [Update] url: the update endpoint (never written)
    QString updateToken;                 // [Update] token (never written)
    // [Limits] MaxPixels: the image size limit in pixels (width x height) of
    // every reader; 0 (missing, empty or not a whole number above 0) keeps the
    // library's default. Never written.
    qint64 maxPixels = 0;
    bool maxPixelsInvalid = false;  // a value was there but not a number above 0

    // The examiner's tools ([Examiner]).
    bool showRulers = true;                    // show_rulers
    bool showGrid = false;                     // show_grid
    bool showFingerBoxes = true;               // show_finger_boxes
    QString units = QStringLiteral("mm");      // units: "mm" or "in"
    QString gridStep = QStringLiteral("5");    // grid_step: millimetres, "1", "5" or "10"
    QString lastTool = QStringLiteral("pan");  // last_tool: "pan" or "measure"
};

// The examiner's values as the viewer uses them; a value that is not one of
// the allowed ones gives the default.
enum class ViewTool { Pan, Measure };
LengthUnit settingsLengthUnit(const ViewerSettings &settings);
int settingsGridStepMm(const ViewerSettings &settings);  // 1, 5 or 10
ViewTool settingsViewTool(const ViewerSettings &settings);
// The texts stored for them.
QString lengthUnitKey(LengthUnit unit);
QString viewToolKey(ViewTool tool);

// The settings file's section and key of the image size limit, for the
// messages that tell how to raise it.
inline constexpr char kMaxPixelsSection[] = "Limits";
inline constexpr char kMaxPixelsKey[] = "MaxPixels";

// The settings of iniFileName; a missing or unreadable file gives the defaults.
ViewerSettings readViewerSettings(const QString &iniFileName);

// Writes the values the viewer changes (toolbar, subfolders, the two
// folders, the examiner's tools) when they differ from the stored ones. False when the file could
// not be written.
bool writeViewerSettings(const QString &iniFileName, const ViewerSettings &settings);

// Hands the settings that belong to the image library (the image size limit)
// to the library and Qt's readers; the viewer calls it after reading them.
void applyLibrarySettings(const ViewerSettings &settings);

// The settings file of a program: its path with the extension ".ini" (".ini"
// appended when it has none).
QString iniFileNameFor(const QString &programPath);

}  // namespace lumora
