// fAlertMSG, the alert dialog.
#include "gui/alert_msg.h"

#include "gui/pictures.h"
#include "gui/screen_text.h"

namespace tillora {

TfAlertMSG::TfAlertMSG(QWidget* parent)
    : TMsgDialog(QColor(255, 250, 228), QColor(214, 200, 160), AlertSymbol(), QSize(359, 214), parent) {
  setObjectName(QStringLiteral("fAlertMSG"));
  Text->setGeometry(64, 8, 289, 121);
  // AddShape hands the new caption label back through its last argument, so this call sets Label2
  // as well as Shape1.
  Shape1 = AddShape(QRect(97, 160, 169, 25), Qt::yellow, QStringLiteral("Продолжить выполнение"),
                    QColor(128, 128, 0), Label2);
  connect(Shape1, &TShape::MouseDown, this, &QDialog::accept);
}

void TfAlertMSG::ShowText(const std::string& cp1251) { ShowModalText(ScreenText(cp1251)); }

// Without a parent the second alert belongs only to the returned pointer, which ShowModalText
// drops after it closes.
std::unique_ptr<TMsgDialog> TfAlertMSG::CreateAnother() const { return std::make_unique<TfAlertMSG>(); }

}  // namespace tillora
