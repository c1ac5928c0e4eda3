// Where the program runs from, its default settings file, and whether there is a display.
#pragma once

#include <QString>

namespace tillora {

// The settings file read without --config. A program installed into the system's prefix (its
// executable in `installedBinDir`) reads `installedSettings`, where the package puts it and an
// admin edits it; a program run from anywhere else, its build folder say, reads the file beside
// it, named like it with ".ini". Paths compare as the file system resolves them.
QString DefaultSettingsFile(const QString& executablePath, const QString& installedBinDir,
                            const QString& installedSettings);
// The same for this program as it was installed by its build.
QString DefaultSettingsFile();

// The installed service's working folder, where its journals are.
QString ServiceFolder();

// Why the operator panel cannot start here, such as over ssh with no display; empty when a
// display (or a Qt platform chosen by QT_QPA_PLATFORM) is there. Windows always has one.
QString MissingDisplay();

}  // namespace tillora
