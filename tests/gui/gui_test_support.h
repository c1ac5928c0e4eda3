#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "gui/beep.h"
#include "gui/msg_dialog.h"

namespace tillora::test {

// The tones sounded while it lives, as (frequency, ms).
class TToneRecorder {
 public:
  std::vector<std::pair<int, int>> Tones;

 private:
  TScopedBeepHook FHook{[this](int frequency, int ms) { Tones.emplace_back(frequency, ms); }};
};

// The one visible dialog of type D other than `besides`, or nullptr.
template <class D>
D* OpenDialog(const QWidget* besides = nullptr) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<D*>(widget); dialog && dialog != besides && dialog->isVisible()) return dialog;
  return nullptr;
}

// Schedules `act` for the moment the modal dialog that the caller is about to open is up and
// active. A dialog that is still open two seconds after the action is closed with -1 and fails
// the test, so that no test can hang on a dialog.
template <class D>
void WhenOpen(std::function<void(D&)> act, const QWidget* besides = nullptr) {
  QTimer::singleShot(0, [act = std::move(act), besides] {
    D* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = OpenDialog<D>(besides)) != nullptr; }, 2000)) {
      ADD_FAILURE() << "no dialog opened";
      return;
    }
    if (!QTest::qWaitForWindowActive(dialog, 2000)) ADD_FAILURE() << "the dialog never became active";
    auto* watchdog = new QTimer(dialog);
    watchdog->setSingleShot(true);
    QObject::connect(dialog, &QDialog::finished, watchdog, &QTimer::stop);
    QObject::connect(watchdog, &QTimer::timeout, dialog, [dialog] {
      ADD_FAILURE() << "the dialog stayed open";
      dialog->done(-1);
    });
    watchdog->start(2000);
    act(*dialog);
  });
}

}  // namespace tillora::test
