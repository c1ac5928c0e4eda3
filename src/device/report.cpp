// The register error's report: the errors.log line and the alert.
#include "device/report.h"

#include "common/journal.h"
#include "common/operator.h"

namespace tillora {
namespace {

std::string gLastReportedError;

}  // namespace

bool ReportError(const std::string& text1, const std::string& text2) {
  gLastReportedError = text1;
  WriteErrorLog(text1 + " :: " + text2);
  ShowAlertText(text1);
  return false;
}

const std::string& LastReportedError() { return gLastReportedError; }

}  // namespace tillora
