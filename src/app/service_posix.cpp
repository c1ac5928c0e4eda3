// On Linux the package installs the systemd unit, which stops the service with SIGTERM: there is
// no service manager to talk to.
#include "app/service.h"

namespace tillora {

struct TServiceSession::TPlatform {};

TServiceSession::TServiceSession() = default;
TServiceSession::~TServiceSession() = default;
bool TServiceSession::UnderServiceManager() const { return false; }
void TServiceSession::ReportRunning() {}
int TServiceSession::ReportStopped(int exitCode) { return exitCode; }

namespace {

int WindowsOnly(const char* option, FILE* error) {
  std::fprintf(error, "tillora: %s is for Windows; here the package installs the systemd unit tillora.service\n", option);
  return 2;
}

}  // namespace

int InstallService(const QString&, FILE*, FILE* error) { return WindowsOnly("--install-service", error); }
int UninstallService(FILE*, FILE* error) { return WindowsOnly("--uninstall-service", error); }

}  // namespace tillora
