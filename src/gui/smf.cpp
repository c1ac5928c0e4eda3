// sfMF, the hidden auxiliary form, and the alert it lends.
#include "gui/smf.h"

namespace tillora {

TsfMF::TsfMF(TfAlertMSG& alert, QWidget* parent) : QWidget(parent), FAlert(alert) {
  setObjectName(QStringLiteral("sfMF"));
}

void TsfMF::ShowAlertText(const std::string& cp1251) { FAlert.ShowText(cp1251); }

}  // namespace tillora
