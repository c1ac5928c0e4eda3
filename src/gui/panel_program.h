// The program with the operator panel as its front-end.
#pragma once

#include <optional>

#include <QString>

#include "gui/alert_msg.h"
#include "gui/enter_key_hold.h"
#include "gui/panel_instance.h"
#include "gui/properties.h"
#include "gui/quest_msg.h"

namespace tillora {

// The program with the operator panel as its front-end: the two dialogs and the main window,
// the start-up, and the message loop until the operator confirms the close.
class TPanelProgram {
 public:
  TPanelProgram();

  // true: a panel of these settings runs already and has brought its window forward, and this
  // program is to end with 0. false: this is the panel that later starts bring forward.
  bool BringFirstForward(const QString& settingsPath);
  // Starts the server and runs the message loop. Returns 0 after a confirmed close or a
  // Shutdown, 1 when the start-up ended the program (once the loop ran).
  int Run(const QString& settingsPath, TStartWindow start);
  // Ends the program without the close question, as a stop by the session or a service does.
  void Shutdown();

  TfProps& Props() { return fProps; }

 private:
  TEnterKeyHold FEnterKeyHold;
  TfAlertMSG fAlertMSG;
  TfQuestMSG fQuestMSG;
  TfProps fProps;
  std::optional<TPanelInstance> FInstance;
};

}  // namespace tillora
