// fQuestMSG, the question dialog.
#include "gui/quest_msg.h"

#include "gui/pictures.h"
#include "gui/screen_text.h"

namespace tillora {
namespace {

// Builds a modal question in which pressing one of two outlined shapes accepts or rejects the
// dialog, and Ask reduces the outcome to a bool that is true for acceptance alone.
const QSize kClientSize(350, 236);
// The message keeps its distance to every edge when the operator resizes the window.
const QMargins kTextMargins(64, 8, kClientSize.width() - 64 - 280, kClientSize.height() - 8 - 152);
const QColor kNavy(0, 0, 128);

}  // namespace

TfQuestMSG::TfQuestMSG(QWidget* parent)
    : TMsgDialog(QColor(240, 246, 255), QColor(176, 198, 228), QuestionSymbol(), kClientSize, parent) {
  setObjectName(QStringLiteral("fQuestMSG"));
  // At 350 x 236 the margins 64, 8, 6 and 76 leave the text 280 x 152.
  Text->setGeometry(rect().marginsRemoved(kTextMargins));
  Shape1 = AddShape(QRect(77, 171, 81, 25), kNavy, QStringLiteral("Продолжить"), kNavy, Label2);
  Shape2 = AddShape(QRect(182, 171, 80, 25), kNavy, QStringLiteral("Отмена"), kNavy, Label1);
  connect(Shape1, &TShape::MouseDown, this, &QDialog::accept);
  connect(Shape2, &TShape::MouseDown, this, &QDialog::reject);
}

bool TfQuestMSG::Ask(const std::string& cp1251) { return ShowModalText(ScreenText(cp1251)) == Accepted; }

// The new dialog has no parent; the returned pointer owns it.
std::unique_ptr<TMsgDialog> TfQuestMSG::CreateAnother() const { return std::make_unique<TfQuestMSG>(); }

void TfQuestMSG::resizeEvent(QResizeEvent* event) {
  TMsgDialog::resizeEvent(event);
  // Recomputed from the current size: a window 50 pixels wider gives a text 50 pixels wider.
  Text->setGeometry(rect().marginsRemoved(kTextMargins));
}

}  // namespace tillora
