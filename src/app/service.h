// The program as a service of the system's service manager: installing it, and running under it.
#pragma once

#include <cstdio>
#include <memory>

#include <QObject>
#include <QString>

namespace tillora {

// The service's connection to the service manager that started this process; none when it was
// started otherwise (from a shell, by systemd, which stops it with SIGTERM). Under the manager its
// dispatcher runs on a thread of its own, so that Qt's loop keeps the main thread; a stop from the
// manager is reported as pending and arrives as StopRequested on the Qt thread.
class TServiceSession : public QObject {
  Q_OBJECT
 public:
  TServiceSession();
  ~TServiceSession() override;

  bool UnderServiceManager() const;
  // The server is serving: the manager's start is over.
  void ReportRunning();
  // The server has shut down; the manager learns `exitCode`. Returns it.
  int ReportStopped(int exitCode);

 signals:
  void StopRequested();

 private:
  struct TPlatform;
  std::unique_ptr<TPlatform> FPlatform;
};

// tillora --install-service: an automatic service that runs this executable with --service and
// `settingsPath`. tillora --uninstall-service: stops the service and removes it. Each says on
// `out` or `error` what it did or why it could not; the result is the exit code.
int InstallService(const QString& settingsPath, FILE* out, FILE* error);
int UninstallService(FILE* out, FILE* error);

}  // namespace tillora
