// fAlertMSG, the alert dialog.
#pragma once

#include <string>

#include "gui/msg_dialog.h"

namespace tillora {

// fAlertMSG: the alert, confirmed by Enter, Space, Escape or a mouse button on Shape1.
class TfAlertMSG : public TMsgDialog {
  Q_OBJECT
 public:
  explicit TfAlertMSG(QWidget* parent = nullptr);

  // Shows a program text and returns when the operator has confirmed it.
  void ShowText(const std::string& cp1251);

  QLabel* Label2;  // "Продолжить выполнение"
  TShape* Shape1;  // confirms

 protected:
  std::unique_ptr<TMsgDialog> CreateAnother() const override;
  int EscapeResult() const override { return Accepted; }
};

}  // namespace tillora
