// The Enter key held back while the register's driver waits for an answer.
#include "gui/enter_key_hold.h"

#include <exception>

#include <QCoreApplication>
#include <QKeyEvent>

#include "common/platform.h"

namespace tillora {
namespace {

bool IsEnterKeyPress(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TEnterKeyHold::TEnterKeyHold() {
  SetRegisterWaitHook([this](bool waiting) { Waiting(waiting); });
}

TEnterKeyHold::~TEnterKeyHold() {
  SetRegisterWaitHook(nullptr);
  if (FWaiting) QCoreApplication::instance()->removeEventFilter(this);
}

// The held key reaches its receiver as the wait ends, before the driver returns; when an event
// handler's exception unwinds through the wait, it is posted instead of sent from there.
void TEnterKeyHold::Waiting(bool waiting) {
  if (waiting == FWaiting) return;
  FWaiting = waiting;
  if (waiting) {
    FHeld.reset();
    QCoreApplication::instance()->installEventFilter(this);
    return;
  }
  QCoreApplication::instance()->removeEventFilter(this);
  std::unique_ptr<QEvent> held = std::move(FHeld);
  if (!held || !FReceiver) return;
  if (std::uncaught_exceptions() > 0)
    QCoreApplication::postEvent(FReceiver, held.release());
  else
    QCoreApplication::sendEvent(FReceiver, held.get());
}

bool TEnterKeyHold::eventFilter(QObject* watched, QEvent* event) {
  if (!FWaiting || !IsEnterKeyPress(event)) return false;
  FHeld.reset(event->clone());
  FReceiver = watched;
  return true;
}

}  // namespace tillora
