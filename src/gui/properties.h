// fProps, the main window and operator panel.
#pragma once

#include <optional>
#include <string>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "common/currency.h"
#include "common/operator.h"
#include "gui/alert_msg.h"
#include "gui/event_memo.h"
#include "gui/pictures.h"
#include "gui/quest_msg.h"
#include "server/panel_commands.h"
#include "server/server.h"

namespace tillora {

// How the window starts once the server serves: shown (a start by hand), or hidden in the tray
// (the start at logon); without a tray it stays up either way.
enum class TStartWindow { Shown, InTray };

// fProps: the main window and operator panel. It owns the request server, shows the two event
// panes, lives in the notification area while minimised, asks before the program ends, and is the
// operator every layer reports to while it lives.
class TfProps : public QWidget, public TOperator {
  Q_OBJECT
 public:
  TfProps(TfAlertMSG& alert, TfQuestMSG& quest, QWidget* parent = nullptr);
  ~TfProps() override;

  // The server's start-up; once it serves, the tray icon and, for InTray, the minimise that sends
  // the window there as soon as the message loop runs.
  TStartResult FormCreate(const QString& settingsPath, TStartWindow start);
  // The close question; true when the operator confirmed.
  bool FormCloseQuery();
  // After a confirmed close: the server shuts down and the tray icon goes.
  void FormClose();

  // The tray icon where the desktop has a notification area; false (and no icon) where not.
  bool AddTrayIcon();
  void RemoveTrayIcon();
  void HideToTray();
  void ShowFromTray();
  // Only a left click counts: it hides a visible window and brings a hidden one back.
  void HandleTrayMessage(QSystemTrayIcon::ActivationReason reason);
  QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }

  TServer& Server() { return FServer; }

  // What the register operations take from the panel, read at the moment they need it. An
  // amount box that holds no number is an EConvertError.
  std::string CashierName() const;
  TCurrency Amount() const;

  void tbClearClick();
  // The API's receipts whose outcome nobody knows yet, under the panes; hidden while there are none.
  void ShowUncertainApi();

  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void ShowAlert(const std::string& text) override;
  bool AskQuestion(const std::string& text) override;
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                            TMsgIcon icon) override;
  void ShowException(const std::string& message) override;
  void CloseAnswered(TMsgResult answer) override;

  QToolBar* tbSvrEvents;
  QSpinBox* neLines;
  QToolButton* tbClear;
  QLineEdit* dbeSysOpNm;
  TEventMemo* mSvrEvents;
  QSplitter* Splitter1;
  QToolBar* ToolBar2;
  QToolButton* tbContPrint;
  QToolButton* tbCancelDoc;
  QDoubleSpinBox* dbehAmt;
  QToolButton* tbOpenDay;
  QToolButton* tbXReport;
  QToolButton* tbDepartReport;
  QToolButton* tbZReport;
  QToolButton* tbFindNextDoc;
  QToolButton* tbDrawer;
  TEventMemo* mEcrEvents;
  QWidget* pnUncertain;
  QListWidget* lvUncertain;

 signals:
  // The operator confirmed the close: the program ends.
  void Closed();

 protected:
  // Whether the desktop offers a notification area; tests stand in for a desktop that has one.
  virtual bool TrayAvailable() const;

  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QToolBar* NewToolBar();
  QToolButton* NewButton(QToolBar* bar, const char* name, const QString& hint, TButtonPicture picture);
  QToolButton* NewButton(QToolBar* bar, const TPanelCommand& command, TButtonPicture picture);
  QToolBar* BuildServerToolBar();
  QWidget* BuildLowerPart();
  QWidget* BuildUncertainPart();
  void ConnectButtons();

  TfAlertMSG& FAlert;
  TfQuestMSG& FQuest;
  TServer FServer;
  QSystemTrayIcon* FTrayIcon = nullptr;
  // The operator from the end of the construction, when the panes exist; released before the
  // server it owns is destroyed.
  std::optional<TScopedOperator> FRegistration;
};

}  // namespace tillora
