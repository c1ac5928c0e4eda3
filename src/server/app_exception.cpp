// The application-wide exception handler: the journal line and the error display.
#include "server/app_exception.h"

#include "common/journal.h"
#include "common/operator.h"

namespace tillora {

std::string SenderText(const std::string& className, const std::string& componentName,
                       const std::vector<std::string>& ownersNearestFirst) {
  std::string text = className + " : " + componentName;
  for (const std::string& owner : ownersNearestFirst) text = owner + "." + text;
  return text;
}

std::string MainWindowSender() { return SenderText("TfProps", "fProps", {""}); }

std::string PanelButtonSender(const std::string& button) { return SenderText("TToolButton", button, {"fProps", ""}); }

std::string PanelTimerSender(const std::string& timer) { return SenderText("TTimer", timer, {"fProps", ""}); }

void AppException(const std::string& senderText, const std::exception& error) {
  WriteLogFile(senderText + ": " + error.what());
  ShowException(error.what());
}

}  // namespace tillora
