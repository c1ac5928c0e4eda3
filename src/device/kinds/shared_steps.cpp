#include "shared_steps.h"

#include "codepage.h"
#include "operator.h"

namespace tillora {

std::string DefaultCashier() { return Ru("Кассир1"); }

std::string TransferLine() { return Ru("Внутренняя трансляция \"Сейф\"-\"Касса\""); }

std::string Spaces(int count) { return count > 0 ? std::string(static_cast<size_t>(count), ' ') : std::string(); }

bool AskToCancelPreviousDocument(const std::string& state) {
  std::string text = Ru("Печать нового документа невозможна.\r\nСостояние ФР:") + state + "\r\n" +
                     Ru("Вероятно, для продолжения необходимо отменить\r\n") +
                     Ru("предыдущий незавершенный документ.");
  return ShowMessageBox(text, Ru("Предупреждение ФР"), TMsgButtons::OkCancel, TMsgIcon::Warning) == TMsgResult::Ok;
}

void ShowPrintContinued() { ShowAlertText(Ru("Печать продолжена после ошибки.")); }

void ShowNotForKind() { ShowAlertText(Ru("Данная функция не предусмотрена для ФР выбранного типа.")); }

}  // namespace tillora
