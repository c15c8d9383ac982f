/*
 * Moves the viewer's settings between an INI file and a ViewerSettings value, driven by two tables
 * that pair a section and key with a member. Reading and writing walk the same tables and take a
 * default-constructed ViewerSettings for keys without a stored value. The pixel limit stays
 * outside the tables because a bad value has to be told from a missing one: readViewerSettings
 * records the difference and applyLibrarySettings reports it. Units, grid step and tool are kept
 * as texts, and small functions turn them into checked values.
 */
#include "core/viewer_settings.h"

#include <cstdio>

#include "core/file_names.h"
#include "core/image_io.h"
#include "core/ini_file.h"
#include "image_limit.h"
#include "imagelib.h"

namespace lumora {

namespace {

const QString kShow = QStringLiteral("Show");
const QString kConverter = QStringLiteral("Converter");
const QString kUpdate = QStringLiteral("Update");
const QString kLimits = QLatin1String(kMaxPixelsSection);
const QString kExaminer = QStringLiteral("Examiner");

// The keys: section, name, and the member each one is read into.
struct BoolKey {
    // Refers to one of the section strings above, which live as long as the table itself.
    const QString &section;
    const char *name;
    bool ViewerSettings::*value;
    // False for keys that are read but left alone by writeViewerSettings.
    bool written;
};
struct TextKey {
    const QString &section;
    const char *name;
    QString ViewerSettings::*value;
    bool written;
};

const BoolKey kBoolKeys[] = {
    {kShow, "show_zoom_toolbar", &ViewerSettings::showZoomToolbar, true},
    {kConverter, "include_subdirectories", &ViewerSettings::includeSubdirectories, true},
    {kConverter, "debug_Lumora", &ViewerSettings::debugMode, false},
    {kExaminer, "show_rulers", &ViewerSettings::showRulers, true},
    {kExaminer, "show_grid", &ViewerSettings::showGrid, true},
    {kExaminer, "show_finger_boxes", &ViewerSettings::showFingerBoxes, true},
};
const TextKey kTextKeys[] = {
    {kConverter, "input_directory", &ViewerSettings::inputDirectory, true},
    {kConverter, "output_directory", &ViewerSettings::outputDirectory, true},
    {kUpdate, "url", &ViewerSettings::updateUrl, false},
    {kUpdate, "token", &ViewerSettings::updateToken, false},
    {kExaminer, "units", &ViewerSettings::units, true},
    {kExaminer, "grid_step", &ViewerSettings::gridStep, true},
    {kExaminer, "last_tool", &ViewerSettings::lastTool, true},
};

}  // namespace

ViewerSettings readViewerSettings(const QString &iniFileName)
{
    const IniFile ini(iniFileName);
    const ViewerSettings defaults;
    ViewerSettings s;
    // The member pointer picks the field, so a new table row is enough to have a new key read.
    for (const BoolKey &k : kBoolKeys)
        s.*k.value = ini.readBool(k.section, QLatin1String(k.name), defaults.*k.value);
    for (const TextKey &k : kTextKeys)
        s.*k.value = ini.readString(k.section, QLatin1String(k.name), defaults.*k.value);
    const QString limit = ini.readString(kLimits, QLatin1String(kMaxPixelsKey), QString()).trimmed();
    bool ok = false;
    const long long pixels = limit.toLongLong(&ok);
    // An empty text, "0", "-5" and "12 MP" leave maxPixels at 0, but of these only the empty one
    // leaves maxPixelsInvalid false. A number too large for long long fails the conversion and
    // counts as invalid too.
    if (ok && pixels > 0)
        s.maxPixels = pixels;
    else
        s.maxPixelsInvalid = !limit.isEmpty();
    return s;
}

bool writeViewerSettings(const QString &iniFileName, const ViewerSettings &settings)
{
    IniFile ini(iniFileName);
    // Fills in for missing keys in the comparisons below, so a setting still at its default adds
    // no key to the file.
    const ViewerSettings defaults;
    // In the order of the settings file's description: toolbar, subfolders,
    // input folder, output folder.
    for (const BoolKey &k : kBoolKeys)
        if (k.written && ini.readBool(k.section, QLatin1String(k.name), defaults.*k.value) != settings.*k.value)
            ini.writeBool(k.section, QLatin1String(k.name), settings.*k.value);
    for (const TextKey &k : kTextKeys)
        if (k.written && ini.readString(k.section, QLatin1String(k.name), defaults.*k.value) != settings.*k.value)
            ini.writeString(k.section, QLatin1String(k.name), settings.*k.value);
    return ini.save();
}

void applyLibrarySettings(const ViewerSettings &settings)
{
    if (settings.maxPixelsInvalid)
        std::fprintf(stderr,
                     "Lumora: [%s] %s in the settings file is not a whole number above 0; the "
                     "default image size limit of %lld pixels applies\n",
                     kMaxPixelsSection, kMaxPixelsKey, imagelib::kDefaultImagePixelLimit);
    applyImagePixelLimit(settings.maxPixels);
}

LengthUnit settingsLengthUnit(const ViewerSettings &settings)
{
    // Case matters: "in" gives inches, while "IN" or an empty text gives millimetres.
    return settings.units.trimmed() == QLatin1String("in") ? LengthUnit::Inch : LengthUnit::Millimetre;
}

int settingsGridStepMm(const ViewerSettings &settings)
{
    // A text that is not a number becomes 0, so "10 mm" ends at 5 just as "7" does.
    const int step = settings.gridStep.trimmed().toInt();
    return step == 1 || step == 10 ? step : 5;
}

ViewTool settingsViewTool(const ViewerSettings &settings)
{
    return settings.lastTool.trimmed() == QLatin1String("measure") ? ViewTool::Measure : ViewTool::Pan;
}

QString lengthUnitKey(LengthUnit unit)
{
    return unit == LengthUnit::Inch ? QStringLiteral("in") : QStringLiteral("mm");
}

QString viewToolKey(ViewTool tool)
{
    return tool == ViewTool::Measure ? QStringLiteral("measure") : QStringLiteral("pan");
}

QString iniFileNameFor(const QString &programPath)
{
    return fileExtension(programPath).isEmpty() ? programPath + QStringLiteral(".ini")
                                                : replaceExtension(programPath, QStringLiteral(".ini"));
}

}  // namespace lumora
