#include "report.h"

#include "codepage.h"
#include "journal.h"
#include "operator.h"

namespace tillora {

bool ReportError(const std::string& text1, const std::string& text2) {
  WriteErrorLog(text1 + " :: " + text2);
  ShowAlertText(text1);
  return false;
}

bool RefuseWithoutDriver(const std::string& operation) {
  WriteErrorLog(operation + Ru(": драйвер ФР не установлен, операция не выполнена"));
  return false;
}

}  // namespace tillora
