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

void AppException(const std::string& senderText, const std::exception& error) {
  WriteLogFile(senderText + ": " + error.what());
  ShowException(error.what());
}

}  // namespace tillora
