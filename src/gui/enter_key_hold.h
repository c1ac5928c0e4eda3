// The Enter key held back while the register's driver waits for an answer.
#pragma once

#include <memory>

#include <QObject>
#include <QPointer>

class QEvent;

namespace tillora {

// While the register's driver waits in its nested loop for an answer, an Enter key pressed on the
// panel or a dialog does nothing yet: the last one is kept and delivered once the wait is over.
// One lives as long as the panel's program, registered as the register wait hook.
class TEnterKeyHold : public QObject {
 public:
  TEnterKeyHold();
  ~TEnterKeyHold() override;
  TEnterKeyHold(const TEnterKeyHold&) = delete;
  TEnterKeyHold& operator=(const TEnterKeyHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Waiting(bool waiting);

  bool FWaiting = false;
  std::unique_ptr<QEvent> FHeld;  // the last Enter pressed during the wait
  QPointer<QObject> FReceiver;
};

}  // namespace tillora
