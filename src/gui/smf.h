// sfMF, the hidden auxiliary form.
#pragma once

#include <string>

#include <QWidget>

#include "gui/alert_msg.h"

namespace tillora {

// sfMF: the hidden auxiliary form. It is never shown; it lends the alert to callers that have
// no main window at hand.
class TsfMF : public QWidget {
  Q_OBJECT
 public:
  explicit TsfMF(TfAlertMSG& alert, QWidget* parent = nullptr);

  // The same alert as the main window's pAlertMSG.
  void ShowAlertText(const std::string& cp1251);

 private:
  TfAlertMSG& FAlert;
};

}  // namespace tillora
