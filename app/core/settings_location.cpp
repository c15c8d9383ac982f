/*
 * Works out the path of the settings file: the one-argument overload gathers the facts (folder
 * access, environment, home folder) and hands them to the four-argument one, whose result depends
 * on its arguments alone.
 */
#include "core/settings_location.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/viewer_settings.h"

namespace lumora {

QString userSettingsFileName(const QString &xdgConfigHome, const QString &homeDir)
{
    // A relative value is passed over because it would make the settings move with the working
    // directory.
    const QString configHome = !xdgConfigHome.isEmpty() && QDir::isAbsolutePath(xdgConfigHome)
                                   ? xdgConfigHome
                                   : homeDir + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QStringLiteral("/lumora/lumora.ini"));
}

QString settingsFileNameFor(const QString &programPath, bool programFolderWritable, const QString &xdgConfigHome,
                            const QString &homeDir)
{
    return programFolderWritable ? iniFileNameFor(programPath) : userSettingsFileName(xdgConfigHome, homeDir);
}

QString settingsFileNameFor(const QString &programPath)
{
    // access(2) takes bytes in the file system's encoding.
    const QByteArray folder = QFile::encodeName(QFileInfo(programPath).absolutePath());
    const bool writable = ::access(folder.constData(), W_OK) == 0;
    return settingsFileNameFor(programPath, writable, qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
}

}  // namespace lumora
