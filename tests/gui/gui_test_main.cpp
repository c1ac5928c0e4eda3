#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {

// A modal dialog that no test answers would hold the whole run: one that stays the same for five
// seconds fails the running test and is closed.
void WatchForUnansweredDialogs(QApplication& app) {
  auto* timer = new QTimer(&app);
  auto seen = std::make_shared<std::pair<QPointer<QWidget>, int>>();
  QObject::connect(timer, &QTimer::timeout, [seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal != seen->first) {
      *seen = {modal, 0};
      return;
    }
    if (++seen->second < 5) return;
    ADD_FAILURE() << "an unanswered dialog: " << modal->metaObject()->className();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(-1);
    *seen = {nullptr, 0};
  });
  timer->start(1000);
}

}  // namespace

// Widget tests: real widgets on the offscreen platform unless the caller chose a display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WatchForUnansweredDialogs(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
