#include "report.h"

#include "journal.h"
#include "operator.h"

namespace tillora {

bool ReportError(const std::string& text1, const std::string& text2) {
  WriteErrorLog(text1 + " :: " + text2);
  ShowAlertText(text1);
  return false;
}

}  // namespace tillora
