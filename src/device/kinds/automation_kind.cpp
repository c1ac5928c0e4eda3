#include "automation_kind.h"

#include "report.h"

namespace tillora {

TAutomationKind::TAutomationKind(TDeviceState& state, std::unique_ptr<TAutomationObject> driver)
    : TDeviceKind(state), FDriver(std::move(driver)) {}

bool TAutomationKind::ReportResult(const std::string& context) {
  int32_t code = Get("ResultCode").AsInteger();
  if (code == 0) return true;
  std::string text1 = std::to_string(code) + context + Get("ResultCodeDescription").AsText();
  return ReportError(text1, ResultDetails());
}

bool TAutomationKind::FeedDocument(uint8_t lines) {
  PauseAfter(kCommandPause, [&] {
    Put("StringQuantity", int32_t{lines});
    Call("FeedDocument");
  });
  return true;
}

std::string TAutomationKind::ResultDetails() { return ""; }

}  // namespace tillora
