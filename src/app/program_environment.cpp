// Where the program runs from, its default settings file, and whether there is a display.
#include "app/program_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/codepage.h"
#include "common/ini_file.h"

namespace tillora {
namespace {

// Symbolic links are followed so that two spellings of one folder compare equal. Qt gives an empty
// canonical path for a path that does not exist, which is then only tidied as text.
QString Resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The data folder the marker names, or why it names none.
TProgramPlace MarkedPlace(const QString& marker) {
  const QString shown = QDir::toNativeSeparators(marker);
  const QString advice = " ([Installed] DataFolder); run the installer again";
  QFile file(marker);
  if (!file.open(QIODevice::ReadOnly)) return {{}, {}, "the installation's marker " + shown + " cannot be read" + advice};
  const TIniFile settings = TIniFile::FromText(file.readAll().toStdString());
  // The file's bytes are code page 1251. A missing key reads as empty and so ends in the error
  // below.
  const QString folder =
      QString::fromStdString(Cp1251ToUtf8(settings.ReadString("Installed", "DataFolder", "")));
  if (folder.isEmpty()) return {{}, {}, "the installation's marker " + shown + " names no data folder" + advice};
  // A relative folder would change with the folder the program is started from.
  if (QDir::isRelativePath(folder))
    return {{}, {}, "the installation's marker " + shown + " names a data folder that is not a whole path, " + folder + advice};
  const QString data = QDir::cleanPath(QDir::fromNativeSeparators(folder));
  return {data + "/tillora.ini", data, {}};
}

}  // namespace

// The marker is tried first, and one that cannot be used gives an error, not a fall back to the
// other places.
TProgramPlace ProgramPlace(const QString& executablePath, const QString& installedBinDir,
                           const QString& installedSettings) {
  const QFileInfo executable(executablePath);
  const QString marker = executable.absolutePath() + "/" + kInstalledMarker;
  if (QFileInfo::exists(marker)) return MarkedPlace(marker);
  if (!installedBinDir.isEmpty() && Resolved(executable.absolutePath()) == Resolved(installedBinDir))
    return {installedSettings, {}, {}};
  // Only the last suffix is dropped: my.copy.exe reads my.copy.ini.
  return {executable.absolutePath() + "/" + executable.completeBaseName() + ".ini", {}, {}};
}

// Qt knows the executable's path only once the application object exists.
TProgramPlace ProgramPlace() {
#ifdef _WIN32
  // Windows has no system prefix: a copy is installed by the installer, or it is portable.
  return ProgramPlace(QCoreApplication::applicationFilePath(), {}, {});
#else
  return ProgramPlace(QCoreApplication::applicationFilePath(), TILLORA_INSTALLED_BINDIR, TILLORA_INSTALLED_SETTINGS);
#endif
}

// An existing folder is no failure. Relative paths used afterwards start from this folder, for the
// whole process.
QString EnterDataFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) return "the data folder " + QDir::toNativeSeparators(folder) + " cannot be made";
  if (!QDir::setCurrent(folder)) return "the data folder " + QDir::toNativeSeparators(folder) + " cannot be entered";
  return {};
}

QString ServiceFolder() { return TILLORA_INSTALLED_STATE; }

QString MissingDisplay() {
#ifdef _WIN32
  return {};
#else
  // One non-empty variable is enough; QT_QPA_PLATFORM counts because it can choose a platform that
  // needs no display.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (!qEnvironmentVariableIsEmpty(name)) return {};
  return "there is no display (DISPLAY and WAYLAND_DISPLAY are not set) for the operator panel; "
         "in a terminal run tillora --console, under a service manager tillora --service";
#endif
}

}  // namespace tillora
