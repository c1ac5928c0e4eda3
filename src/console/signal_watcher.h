// The platform's requests to stop, as a Qt signal on the GUI thread.
#pragma once

#include <memory>

#include <QObject>

namespace tillora {

// Turns the platform's requests to stop into a Qt signal on the GUI thread, so that a service
// stop, a Ctrl+C or the end of the session shuts the server down as cleanly as the quit command:
// SIGTERM and SIGINT on POSIX (signal_watcher_posix.cpp); Ctrl+C, Ctrl+Break, the console window
// closing and the end of the session on Windows (signal_watcher_win.cpp).
class TSignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TSignalWatcher(QObject* parent = nullptr);
  ~TSignalWatcher() override;

 signals:
  void Terminate();

 private:
  struct TPlatform;
  std::unique_ptr<TPlatform> FPlatform;
};

}  // namespace tillora
