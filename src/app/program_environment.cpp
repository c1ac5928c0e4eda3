// Where the program runs from, its default settings file, and whether there is a display.
#include "app/program_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "server/server.h"

namespace tillora {
namespace {

QString Resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

QString DefaultSettingsFile(const QString& executablePath, const QString& installedBinDir,
                            const QString& installedSettings) {
  const QFileInfo executable(executablePath);
  if (Resolved(executable.absolutePath()) == Resolved(installedBinDir)) return installedSettings;
  return executable.absolutePath() + "/" + executable.completeBaseName() + ".ini";
}

QString DefaultSettingsFile() {
#ifdef _WIN32
  return TServer::DefaultSettingsPath();
#else
  return DefaultSettingsFile(QCoreApplication::applicationFilePath(), TILLORA_INSTALLED_BINDIR,
                             TILLORA_INSTALLED_SETTINGS);
#endif
}

QString ServiceFolder() { return TILLORA_INSTALLED_STATE; }

QString MissingDisplay() {
#ifdef _WIN32
  return {};
#else
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (!qEnvironmentVariableIsEmpty(name)) return {};
  return "there is no display (DISPLAY and WAYLAND_DISPLAY are not set) for the operator panel; "
         "in a terminal run tillora --console, under a service manager tillora --service";
#endif
}

}  // namespace tillora
