#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace tillora {

// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread, so that a service stop shuts the
// server down as cleanly as the quit command.
class TSignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TSignalWatcher(QObject* parent = nullptr);
  ~TSignalWatcher() override;

 signals:
  void Terminate();

 private:
  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace tillora
