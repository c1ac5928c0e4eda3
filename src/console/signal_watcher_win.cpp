// Ctrl+C, Ctrl+Break, the console closing and the session ending, as the stop signal.
#include <windows.h>

#include <mutex>

#include <QMetaObject>

#include "console/signal_watcher.h"

namespace tillora {
namespace {

const wchar_t kWindowClass[] = L"TilloraSessionWatcher";

std::mutex gWatcherMutex;  // the console handler runs on a thread of its own
TSignalWatcher* gWatcher = nullptr;
HANDLE gStopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set once the server has shut down

// Runs on a thread that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  {
    std::lock_guard lock(gWatcherMutex);
    if (gWatcher == nullptr) return FALSE;
    QMetaObject::invokeMethod(gWatcher, &TSignalWatcher::Terminate, Qt::QueuedConnection);
  }
  // After a closed window, a logoff or a shutdown the process ends when this handler returns: it
  // waits for the shutdown, within the few seconds the system allows.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(gStopped, 4500);
  return TRUE;
}

// A hidden top-level window hears the end of the session, which the console handler does not once
// the program has windows of its own. The session ends when WM_ENDSESSION returns, so the shutdown
// runs before it does.
LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wParam && gWatcher) emit gWatcher->Terminate();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateSessionWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = SessionWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, kWindowClass, L"Tillora", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

}  // namespace

struct TSignalWatcher::TPlatform {
  HWND SessionWindow = nullptr;
};

TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent), FPlatform(std::make_unique<TPlatform>()) {
  ResetEvent(gStopped);
  {
    std::lock_guard lock(gWatcherMutex);
    gWatcher = this;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  FPlatform->SessionWindow = CreateSessionWindow();
}

TSignalWatcher::~TSignalWatcher() {
  {
    std::lock_guard lock(gWatcherMutex);
    gWatcher = nullptr;
  }
  if (FPlatform->SessionWindow) DestroyWindow(FPlatform->SessionWindow);
  SetEvent(gStopped);
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

}  // namespace tillora
