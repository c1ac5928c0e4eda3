#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>

#include "common/platform.h"
#include "gui/enter_key_hold.h"

namespace tillora {
namespace {

class TKeyRecorder : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) Keys.push_back(static_cast<QKeyEvent*>(e)->key());
    return QObject::event(e);
  }
  std::vector<int> Keys;
};

void PressKeys(QObject& window) {
  QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
  QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier));
  QCoreApplication::processEvents();
}

// Enter pressed while the register's driver waits reaches nobody until the wait is over, then the
// last one once, before the driver goes on; other keys pass. Without a wait nothing is held.
TEST(EnterKeyHold, EnterWaitsForTheEndOfTheRegistersWait) {
  TEnterKeyHold hold;
  TKeyRecorder window;
  RegisterWait(true);
  PressKeys(window);
  EXPECT_EQ(window.Keys, std::vector<int>{Qt::Key_A});
  RegisterWait(false);
  EXPECT_EQ(window.Keys, (std::vector<int>{Qt::Key_A, Qt::Key_Enter}));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Keys.size(), 2u);

  window.Keys.clear();
  PressKeys(window);
  EXPECT_EQ(window.Keys, (std::vector<int>{Qt::Key_Return, Qt::Key_A, Qt::Key_Enter}));
}

// A wait that an exception ends leaves no filter behind; the held key still arrives, posted.
TEST(EnterKeyHold, AWaitEndedByAnExceptionDeliversTheKeyLater) {
  TEnterKeyHold hold;
  TKeyRecorder window;
  RegisterWait(true);
  PressKeys(window);
  try {
    struct TEndsTheWait {
      ~TEndsTheWait() { RegisterWait(false); }
    } scope;
    throw std::runtime_error("an event handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(window.Keys, std::vector<int>{Qt::Key_A});
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Keys, (std::vector<int>{Qt::Key_A, Qt::Key_Enter}));
  QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Keys.back(), Qt::Key_Return);
}

}  // namespace
}  // namespace tillora
