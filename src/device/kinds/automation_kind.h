// The base of the kinds behind vendors' automation drivers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/always.h"
#include "device/automation/automation_object.h"
#include "device/kinds/device_kind.h"

namespace tillora {

// A kind driven through a vendor's automation driver. The helpers let each step read as the
// driver call it is: Put("StringQuantity", lines); Call("FeedDocument");
class TAutomationKind : public TDeviceKind {
 public:
  TAutomationKind(TDeviceState& state, std::unique_ptr<TAutomationObject> driver);

  // ResultCode, then Text1 = code + context + ResultCodeDescription and Text2 = ResultDetails().
  bool ReportResult(const std::string& context) override;
  std::string DriverText(const std::string& property) override;

 protected:
  // The register access password's default for the kinds that take two digits.
  static constexpr int kTwoDigitPassword = 30;

  TVariant Get(const std::string& member) { return FDriver->Get(member); }
  void Put(const std::string& member, const TVariant& value) { FDriver->Put(member, value); }
  TVariant Call(const std::string& member, std::vector<TArg> args = {}) {
    return FDriver->Call(member, std::move(args));
  }

  // The calls, then the report under the tag, also when the calls raised an error.
  template <typename Calls>
  bool ReportAfter(const std::string& tag, Calls&& calls) {
    return Always(calls, [&] { return ReportResult(tag); });
  }
  // The same with the fixed pause between the calls and the report.
  template <typename Calls>
  bool ReportAfterPause(const std::string& tag, Calls&& calls) {
    return Always(calls, [&] {
      Pause(kCommandPause);
      return ReportResult(tag);
    });
  }

  // The paper feed of the drivers that have StringQuantity and FeedDocument.
  bool FeedDocument(uint8_t lines);

  // One line of text: the text into the driver's text property, the print method, the report.
  bool PrintThrough(const char* textProperty, const char* method, const std::string& text, const std::string& tag);

  // The X (clearing false) or Z report between the trace lines "Report+" and "Report-": the
  // kind's calls, the pause in which the register prints, the result gate (a failed report ends
  // without "Report-"), then the kind's follow-up.
  bool ShiftReport(bool clearing, const std::function<void()>& calls, const std::function<void()>& followUp);

  // The second text of a register error's report; empty unless the kind has more to say.
  virtual std::string ResultDetails();

  std::unique_ptr<TAutomationObject> FDriver;
};

}  // namespace tillora
