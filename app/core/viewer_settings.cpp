#include "core/viewer_settings.h"

#include "core/file_names.h"
#include "core/image_io.h"
#include "core/ini_file.h"

namespace lumora {

namespace {

const QString kShow = QStringLiteral("Show");
const QString kConverter = QStringLiteral("Converter");
const QString kUpdate = QStringLiteral("Update");
const QString kLimits = QStringLiteral("Limits");

// The keys: section, name, and the member each one is read into.
struct BoolKey {
    const QString &section;
    const char *name;
    bool ViewerSettings::*value;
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
};
const TextKey kTextKeys[] = {
    {kConverter, "input_directory", &ViewerSettings::inputDirectory, true},
    {kConverter, "output_directory", &ViewerSettings::outputDirectory, true},
    {kUpdate, "url", &ViewerSettings::updateUrl, false},
    {kUpdate, "token", &ViewerSettings::updateToken, false},
};

// Whole numbers above 0 (read only; a value that is not one keeps the default).
struct NumberKey {
    const QString &section;
    const char *name;
    qint64 ViewerSettings::*value;
};
const NumberKey kNumberKeys[] = {
    {kLimits, "MaxPixels", &ViewerSettings::maxPixels},
};

}  // namespace

ViewerSettings readViewerSettings(const QString &iniFileName)
{
    const IniFile ini(iniFileName);
    const ViewerSettings defaults;
    ViewerSettings s;
    for (const BoolKey &k : kBoolKeys)
        s.*k.value = ini.readBool(k.section, QLatin1String(k.name), defaults.*k.value);
    for (const TextKey &k : kTextKeys)
        s.*k.value = ini.readString(k.section, QLatin1String(k.name), defaults.*k.value);
    for (const NumberKey &k : kNumberKeys) {
        bool ok = false;
        const qint64 v = ini.readString(k.section, QLatin1String(k.name), QString())
                             .trimmed()
                             .toLongLong(&ok);
        s.*k.value = ok && v > 0 ? v : defaults.*k.value;
    }
    return s;
}

bool writeViewerSettings(const QString &iniFileName, const ViewerSettings &settings)
{
    IniFile ini(iniFileName);
    const ViewerSettings defaults;
    // In the order of the settings file's description: toolbar, subfolders,
    // input folder, output folder.
    for (const BoolKey &k : kBoolKeys)
        if (k.written && ini.readBool(k.section, QLatin1String(k.name), defaults.*k.value) !=
                             settings.*k.value)
            ini.writeBool(k.section, QLatin1String(k.name), settings.*k.value);
    for (const TextKey &k : kTextKeys)
        if (k.written && ini.readString(k.section, QLatin1String(k.name), defaults.*k.value) !=
                             settings.*k.value)
            ini.writeString(k.section, QLatin1String(k.name), settings.*k.value);
    return ini.save();
}

void applyLibrarySettings(const ViewerSettings &settings)
{
    applyImagePixelLimit(settings.maxPixels);
}

QString iniFileNameFor(const QString &programPath)
{
    return fileExtension(programPath).isEmpty() ? programPath + QStringLiteral(".ini")
                                                : replaceExtension(programPath, QStringLiteral(".ini"));
}

}  // namespace lumora
