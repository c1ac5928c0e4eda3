// Texts and operator steps that several device kinds share.
#include "device/kinds/shared_steps.h"

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"

namespace tillora {
namespace {

const char* TraceName(TTraced operation) {
  switch (operation) {
    case TTraced::OpenSession: return "OpenSession";
    case TTraced::CashIncome: return "CashIncome";
    case TTraced::Report: return "Report";
    case TTraced::WaitForPrinting: return "waitforprinting";
  }
  return "";
}

}  // namespace

void TraceEntry(TTraced operation) { WriteErrorLog(std::string(TraceName(operation)) + "+"); }

// A cash-in's closing line is a second "CashIncome+", not "CashIncome-": errors.log keeps the lines
// it has always had, so that a shop comparing it with its older journals, or a script counting the
// lines, finds a finished cash-in as before.
void TraceExit(TTraced operation) {
  WriteErrorLog(std::string(TraceName(operation)) + (operation == TTraced::CashIncome ? "+" : "-"));
}

std::string DefaultCashier() { return Ru("Кассир1"); }

std::string TransferLine() { return Ru("Внутренняя трансляция \"Сейф\"-\"Касса\""); }

std::string Spaces(int count) { return count > 0 ? std::string(static_cast<size_t>(count), ' ') : std::string(); }

bool NoItem(TCurrency quantity) { return quantity <= TCurrency(); }

bool AskToCancelPreviousDocument(const std::string& state) {
  std::string text = Ru("Печать нового документа невозможна.\r\nСостояние ФР:") + state + "\r\n" +
                     Ru("Вероятно, для продолжения необходимо отменить\r\n") +
                     Ru("предыдущий незавершенный документ.");
  return AskOkCancel(text);
}

std::string WarningCaption() { return Ru("Предупреждение ФР"); }

bool AskOkCancel(const std::string& text) {
  return ShowMessageBox(text, WarningCaption(), TMsgButtons::OkCancel, TMsgIcon::Warning) == TMsgResult::Ok;
}

void ShowPrintContinued() { ShowAlertText(Ru("Печать продолжена после ошибки.")); }

void ShowNotForKind() { ShowAlertText(Ru("Данная функция не предусмотрена для ФР выбранного типа.")); }

}  // namespace tillora
