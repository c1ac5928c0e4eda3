// fQuestMSG, the question dialog.
#pragma once

#include <string>

#include "gui/msg_dialog.h"

namespace tillora {

// fQuestMSG: the question. Enter, Space or a mouse button on Shape1 confirm; Escape, a mouse
// button on Shape2 or the border close box cancel.
class TfQuestMSG : public TMsgDialog {
  Q_OBJECT
 public:
  explicit TfQuestMSG(QWidget* parent = nullptr);

  // Shows a program text; true when the operator confirmed.
  bool Ask(const std::string& cp1251);

  QLabel* Label2;  // "Продолжить"
  QLabel* Label1;  // "Отмена"
  TShape* Shape1;  // confirms
  TShape* Shape2;  // cancels

 protected:
  std::unique_ptr<TMsgDialog> CreateAnother() const override;
  int EscapeResult() const override { return Rejected; }
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tillora
