// SIGTERM and SIGINT as the stop signal on the GUI thread.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "console/signal_watcher.h"

namespace tillora {
namespace {

// A signal handler may do very little, so OnSignal only writes a byte to this pipe; a notifier on
// the read end then emits Terminate from the event loop.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

struct TSignalWatcher::TPlatform {
  QSocketNotifier* Notifier = nullptr;
};

TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent), FPlatform(std::make_unique<TPlatform>()) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FPlatform->Notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
  connect(FPlatform->Notifier, &QSocketNotifier::activated, this, [this] {
    char drain[16];
    // Empties the pipe without blocking, as it is O_NONBLOCK, so signals that piled up give one
    // Terminate.
    while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
    }
    emit Terminate();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Default handling comes back first, so no later signal writes to a closed pipe; the notifier goes
// before its descriptor closes.
TSignalWatcher::~TSignalWatcher() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  delete FPlatform->Notifier;
  FPlatform->Notifier = nullptr;
  for (int& fd : gSignalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace tillora
