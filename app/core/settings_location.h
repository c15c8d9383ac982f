// Where the viewer keeps its settings file. A build tree or a portable copy
// keeps it beside the program (lumora.ini next to lumora); an installed
// program, whose folder the user cannot write, keeps it in the user's
// configuration folder: $XDG_CONFIG_HOME/lumora/lumora.ini, with
// ~/.config when XDG_CONFIG_HOME is unset, empty or not an absolute path.
#pragma once

#include <QString>

namespace lumora {

// The user's settings file: <configHome>/lumora/lumora.ini, where configHome
// is xdgConfigHome when it is an absolute path, else homeDir/.config.
QString userSettingsFileName(const QString &xdgConfigHome, const QString &homeDir);

// The settings file for the program at programPath: beside it
// (iniFileNameFor) when programFolderWritable, else the user's file.
QString settingsFileNameFor(const QString &programPath, bool programFolderWritable, const QString &xdgConfigHome,
                            const QString &homeDir);

// The same with the program folder's writability checked now (access(2),
// which also sees read-only file systems) and the environment's
// XDG_CONFIG_HOME and home folder.
QString settingsFileNameFor(const QString &programPath);

}  // namespace lumora
