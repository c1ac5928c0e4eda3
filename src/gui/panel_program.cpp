// The program with the operator panel: the dialogs, the main window, the tray, until the close is confirmed.
#include "gui/panel_program.h"

#include <QApplication>
#include <QTimer>

namespace tillora {

TPanelProgram::TPanelProgram() : fProps(fAlertMSG, fQuestMSG) {
  QObject::connect(&fProps, &TfProps::Closed, qApp, [] { QCoreApplication::exit(0); });
}

int TPanelProgram::Run(const QString& settingsPath) {
  // The panel sits hidden in the tray most of the time: confirming an alert there must not end
  // the program as the last window closing would. Only a confirmed close of the panel ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  fProps.show();
  if (fProps.FormCreate(settingsPath) == TStartResult::MustEnd)
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
  return QCoreApplication::exec();
}

void TPanelProgram::Shutdown() {
  fProps.FormClose();
  QCoreApplication::exit(0);
}

}  // namespace tillora
