// Where the program runs from, its default settings file, and whether there is a display.
#pragma once

#include <QString>

namespace tillora {

// The marker the Windows installer writes beside the tillora.exe it installs. Its [Installed]
// DataFolder names the folder where that copy keeps its settings, journals, ledger and trace, and
// runs; without the marker the program is portable and keeps everything beside itself.
inline constexpr char kInstalledMarker[] = "installed.ini";

// Where the program keeps its settings and its data.
struct TProgramPlace {
  QString SettingsFile;  // read without --config
  QString DataFolder;    // the installed copy's working folder; empty: the folder it is started in
  QString Error;         // the marker is there but names no usable folder: the program must not start
};

// The place of the program at `executablePath`. With the installer's marker beside it: the marker's
// data folder, and the settings file there. A program installed into the system's prefix (its
// executable in `installedBinDir`; empty: there is none) reads `installedSettings`, where the
// package puts it and an admin edits it; a program run from anywhere else, its build folder or an
// unpacked zip, reads the file beside it, named like it with ".ini". Paths compare as the file
// system resolves them.
TProgramPlace ProgramPlace(const QString& executablePath, const QString& installedBinDir,
                           const QString& installedSettings);
// The same for this program as it was installed by its build.
TProgramPlace ProgramPlace();

// Makes `folder` (made when missing) the working folder; the reason when it cannot be.
QString EnterDataFolder(const QString& folder);

// The installed service's working folder, where its journals are.
QString ServiceFolder();

// Why the operator panel cannot start here, such as over ssh with no display; empty when a
// display (or a Qt platform chosen by QT_QPA_PLATFORM) is there. Windows always has one.
QString MissingDisplay();

}  // namespace tillora
