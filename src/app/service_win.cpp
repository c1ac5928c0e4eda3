// The Windows service: its installation with the service control manager, and the dispatcher of a
// process that the manager started.
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include "app/service.h"

namespace tillora {
namespace {

const wchar_t kServiceName[] = L"Tillora";
const wchar_t kDescription[] =
    L"Tillora, the receipt-printing server: prints the cash desks' receipts on the shop's fiscal register";
// How long the manager is told to wait for the start (the register is set up) and for the stop
// (a receipt being printed is finished first).
constexpr DWORD kStartWaitMs = 60000;
constexpr DWORD kStopWaitMs = 60000;
// How long --uninstall-service waits for the service to stop before it removes it anyway.
constexpr DWORD kUninstallStopWaitMs = 90000;

// What the dispatcher's threads share with the session on the Qt thread.
struct TDispatch {
  std::mutex Mutex;
  SERVICE_STATUS_HANDLE Handle = nullptr;
  SERVICE_STATUS Status = {};
  TServiceSession* Session = nullptr;
  std::atomic<bool> StopAsked = false;
  HANDLE Connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the handler is registered, or it failed
  HANDLE Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);       // the server has shut down
  DWORD ExitCode = 0;
};
TDispatch gDispatch;

void SetStatus(DWORD state, DWORD waitHint) {
  std::lock_guard lock(gDispatch.Mutex);
  SERVICE_STATUS& status = gDispatch.Status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN : 0;
  status.dwWaitHint = waitHint;
  status.dwCheckPoint = waitHint == 0 ? 0 : status.dwCheckPoint + 1;
  if (state == SERVICE_STOPPED && gDispatch.ExitCode != 0) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = gDispatch.ExitCode;
  }
  SetServiceStatus(gDispatch.Handle, &status);
}

// Runs on the dispatcher's thread. A stop, and the end of Windows, shut the server down as Ctrl+C
// does; the manager hears of the end from ReportStopped.
DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
    case SERVICE_CONTROL_SHUTDOWN:
      if (gDispatch.StopAsked.exchange(true)) return NO_ERROR;
      SetStatus(SERVICE_STOP_PENDING, kStopWaitMs);
      QMetaObject::invokeMethod(gDispatch.Session, &TServiceSession::StopRequested, Qt::QueuedConnection);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Runs on a thread the dispatcher starts, and lasts as long as the server.
void WINAPI ServiceMain(DWORD, wchar_t** arguments) {
  gDispatch.Handle = RegisterServiceCtrlHandlerExW(arguments[0], OnControl, nullptr);
  if (gDispatch.Handle == nullptr) {
    SetEvent(gDispatch.Connected);
    return;
  }
  SetStatus(SERVICE_START_PENDING, kStartWaitMs);
  SetEvent(gDispatch.Connected);
  WaitForSingleObject(gDispatch.Done, INFINITE);
  // After this the manager may end the process at any moment: the server is gone already.
  SetStatus(SERVICE_STOPPED, 0);
}

std::wstring ProcessImage(HANDLE process) {
  wchar_t path[MAX_PATH * 2];
  DWORD length = MAX_PATH * 2;
  return QueryFullProcessImageNameW(process, 0, path, &length) ? std::wstring(path, length) : std::wstring();
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The manager starts a service's process itself. Asking its dispatcher from a process the manager
// did not start fails, at once or only after a wait, so the parent is looked at first: the
// system's services.exe, older than this process (a parent's number may have been given again).
bool StartedByServiceManager() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  DWORD parent = 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  const HANDLE process = parent ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent) : nullptr;
  if (process == nullptr) return false;
  const std::wstring image = ProcessImage(process);
  const ULONGLONG parentCreated = CreationTime(process);
  CloseHandle(process);
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring expected = std::wstring(system, length) + L"\\services.exe";
  return CompareStringOrdinal(image.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL &&
         parentCreated != 0 && parentCreated <= CreationTime(GetCurrentProcess());
}

std::wstring Wide(const QString& text) { return text.toStdWString(); }

QString SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString message = text ? QString::fromWCharArray(text).trimmed() : QString("error %1").arg(error);
  if (text) LocalFree(text);
  return message;
}

// The reason a call to the manager failed, with the way out where there is one.
int Failed(FILE* error, const char* what) {
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    std::fprintf(error, "tillora: %s needs administrator rights: run it from a command prompt opened with "
                        "\"Run as administrator\"\n", what);
  } else {
    std::fprintf(error, "tillora: %s failed: %s\n", what, qPrintable(SystemMessage(code)));
  }
  return 1;
}

struct TServiceHandle {
  SC_HANDLE Handle;
  explicit TServiceHandle(SC_HANDLE handle) : Handle(handle) {}
  ~TServiceHandle() {
    if (Handle) CloseServiceHandle(Handle);
  }
  TServiceHandle(const TServiceHandle&) = delete;
  TServiceHandle& operator=(const TServiceHandle&) = delete;
};

// The manager calls this on the waiting thread (an APC) once the service has stopped.
void WINAPI OnServiceStopped(void*) {}

// Asks the service to stop and waits, within `ms`, for the manager to say it has.
bool Stop(SC_HANDLE service, DWORD ms) {
  SERVICE_STATUS status = {};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status) && GetLastError() == ERROR_SERVICE_NOT_ACTIVE)
    return true;
  SERVICE_NOTIFYW notify = {};
  notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
  notify.pfnNotifyCallback = OnServiceStopped;
  if (NotifyServiceStatusChangeW(service, SERVICE_NOTIFY_STOPPED, &notify) != ERROR_SUCCESS) return false;
  // The callback runs while this thread waits alertably; the wait then ends early.
  return SleepEx(ms, TRUE) == WAIT_IO_COMPLETION && notify.ServiceStatus.dwCurrentState == SERVICE_STOPPED;
}

}  // namespace

struct TServiceSession::TPlatform {
  std::thread Dispatcher;
};

TServiceSession::TServiceSession() : FPlatform(std::make_unique<TPlatform>()) {
  if (!StartedByServiceManager()) return;
  gDispatch.Session = this;
  FPlatform->Dispatcher = std::thread([] {
    static SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) SetEvent(gDispatch.Connected);
  });
  WaitForSingleObject(gDispatch.Connected, INFINITE);
  if (gDispatch.Handle == nullptr) {
    // Not the manager's after all: the server runs as from a shell. A dispatcher whose service
    // could not register its handler waits for that service for good: it is left to itself.
    FPlatform->Dispatcher.detach();
    gDispatch.Session = nullptr;
  }
}

TServiceSession::~TServiceSession() {
  if (FPlatform->Dispatcher.joinable()) ReportStopped(1);
}

bool TServiceSession::UnderServiceManager() const { return FPlatform->Dispatcher.joinable(); }

void TServiceSession::ReportRunning() {
  if (UnderServiceManager() && !gDispatch.StopAsked) SetStatus(SERVICE_RUNNING, 0);
}

int TServiceSession::ReportStopped(int exitCode) {
  if (!UnderServiceManager()) return exitCode;
  gDispatch.ExitCode = DWORD(exitCode);
  SetEvent(gDispatch.Done);
  FPlatform->Dispatcher.join();
  gDispatch.Session = nullptr;
  return exitCode;
}

int InstallService(const QString& settingsPath, FILE* out, FILE* error) {
  const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
  const QString settings = QDir::toNativeSeparators(QFileInfo(settingsPath).absoluteFilePath());
  const QString commandLine = QString("\"%1\" --service --config \"%2\"").arg(program, settings);
  TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager.Handle) return Failed(error, "--install-service");
  TServiceHandle service(CreateServiceW(manager.Handle, kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                        Wide(commandLine).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service.Handle) {
    if (GetLastError() == ERROR_SERVICE_EXISTS) {
      std::fprintf(error, "tillora: the service Tillora is installed already (tillora --uninstall-service removes it)\n");
      return 1;
    }
    return Failed(error, "--install-service");
  }
  SERVICE_DESCRIPTIONW description = {const_cast<wchar_t*>(kDescription)};
  if (!ChangeServiceConfig2W(service.Handle, SERVICE_CONFIG_DESCRIPTION, &description))
    std::fprintf(error, "tillora: the service's description was not set: %s\n", qPrintable(SystemMessage(GetLastError())));
  // A process that ends without saying it stopped is started again: after 5 s, again after 5 s,
  // then after a minute; a day without a failure starts the count anew.
  SC_ACTION restarts[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW failure = {};
  failure.dwResetPeriod = 24 * 60 * 60;
  failure.cActions = DWORD(std::size(restarts));
  failure.lpsaActions = restarts;
  if (!ChangeServiceConfig2W(service.Handle, SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
    std::fprintf(error, "tillora: the service's restart after a failure was not set: %s\n",
                 qPrintable(SystemMessage(GetLastError())));
  std::fprintf(out, "tillora: the service Tillora is installed, started automatically with Windows: %s\n"
                    "tillora: start it now with: net start Tillora\n", qPrintable(commandLine));
  return 0;
}

int UninstallService(FILE* out, FILE* error) {
  TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.Handle) return Failed(error, "--uninstall-service");
  TServiceHandle service(OpenServiceW(manager.Handle, kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service.Handle) {
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
      std::fprintf(error, "tillora: no service Tillora is installed\n");
      return 1;
    }
    return Failed(error, "--uninstall-service");
  }
  const bool stopped = Stop(service.Handle, kUninstallStopWaitMs);
  if (!DeleteService(service.Handle)) return Failed(error, "--uninstall-service");
  if (stopped) {
    std::fprintf(out, "tillora: the service Tillora is stopped and removed\n");
  } else {
    std::fprintf(out, "tillora: the service Tillora has not stopped yet; it is removed once it has\n");
  }
  return 0;
}

}  // namespace tillora
