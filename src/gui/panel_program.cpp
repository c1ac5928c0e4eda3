// The program with the operator panel: the dialogs, the window, the tray, one panel per settings file.
#include "gui/panel_program.h"

#include <QApplication>
#include <QTimer>

namespace tillora {

TPanelProgram::TPanelProgram() : fProps(fAlertMSG, fQuestMSG) {
  QObject::connect(&fProps, &TfProps::Closed, qApp, [] { QCoreApplication::exit(0); });
}

bool TPanelProgram::BringFirstForward(const QString& settingsPath) {
  FInstance.emplace(settingsPath);
  QObject::connect(&*FInstance, &TPanelInstance::ComeForward, &fProps, &TfProps::ShowFromTray);
  return FInstance->AskFirstToComeForward();
}

int TPanelProgram::Run(const QString& settingsPath, TStartWindow start) {
  // The panel sits hidden in the tray most of the time: confirming an alert there must not end
  // the program as the last window closing would. Only a confirmed close of the panel ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  fProps.show();
  if (fProps.FormCreate(settingsPath, start) == TStartResult::MustEnd)
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
  return QCoreApplication::exec();
}

void TPanelProgram::Shutdown() {
  fProps.FormClose();
  QCoreApplication::exit(0);
}

}  // namespace tillora
