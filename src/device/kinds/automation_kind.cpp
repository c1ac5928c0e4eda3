// What the kinds behind vendors' automation drivers share: the result report and the call helpers.
#include "device/kinds/automation_kind.h"

#include "device/kinds/shared_steps.h"
#include "device/report.h"

namespace tillora {

TAutomationKind::TAutomationKind(TDeviceState& state, std::unique_ptr<TAutomationObject> driver)
    : TDeviceKind(state), FDriver(std::move(driver)) {}

bool TAutomationKind::ReportResult(const std::string& context) {
  int32_t code = Get(ResultMember()).AsInteger();
  F.FLastErrorCode = code;
  if (code == 0) return true;
  std::string text1 = std::to_string(code) + context + Get("ResultCodeDescription").AsText();
  return ReportError(text1, ResultDetails());
}

bool TAutomationKind::NoConnection() { return Get(ResultMember()).AsInteger() < 0; }

bool TAutomationKind::FeedDocument(uint8_t lines) {
  PauseAfter(kCommandPause, [&] {
    Put("StringQuantity", int32_t{lines});
    Call("FeedDocument");
  });
  return true;
}

std::string TAutomationKind::ResultDetails() { return ""; }

// The print queue journals these after a refused result check; a driver without the member must
// not end the walk with an error of its own.
std::string TAutomationKind::DriverText(const std::string& property) {
  try {
    return Get(property).AsText();
  } catch (const EAutomationError&) {
    return {};
  }
}

bool TAutomationKind::PrintThrough(const char* textProperty, const char* method, const std::string& text,
                                   const std::string& tag) {
  return ReportAfter(tag, [&] {
    Put(textProperty, text);
    Call(method);
  });
}

bool TAutomationKind::ShiftReport(bool clearing, const std::function<void()>& calls,
                                  const std::function<void()>& followUp) {
  constexpr int kReportPause = 300;
  TraceEntry(TTraced::Report);
  PauseAfter(kReportPause, calls);
  if (!ReportResult(clearing ? ":: Z-REPORT ::" : ":: X-REPORT ::")) return false;
  followUp();
  TraceExit(TTraced::Report);
  return true;
}

}  // namespace tillora
