#pragma once

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>

#include "tests/device/device_fixture.h"

namespace tillora::test {

using TOperation = std::function<bool(TVariantPrint&)>;

// One adapter operation on one kind: what the driver sees, what the journal and the operator get.
struct TOperationCase {
  std::string name{};
  std::string kind{};
  TOperation operation{};
  bool result = false;
  TLines trace{};
  TLines journal{};  // errors.log without the time stamps
  TLines calls{};    // the operator's: "alert: text", "box: caption | text"
  // Scripts the driver and the operator, and may run operations first (their trace is cleared).
  std::function<void(TEmulator&, TBoxOperator&, TVariantPrint&)> prepare{};
  std::vector<std::pair<TMsgButtons, TMsgIcon>> styles{};  // of the message boxes
  std::string settings{};  // lines after [FRCash], and further sections
  int32_t lastDocNumber = 0;
};

void PrintTo(const TOperationCase& c, std::ostream* os);

// The rows of every table run through one test: set up the kind, prepare, run, compare.
class Operation : public DeviceTest, public ::testing::WithParamInterface<TOperationCase> {
 protected:
  Operation();
  ~Operation() override;
};

TLines Join(std::initializer_list<TLines> parts);
// An amount written with ".".
inline TCurrency C(const char* text) { return StrToCurr(text, '.'); }
// A UTF-8 text as the trace quotes it.
inline std::string Q(const std::string& text) { return "\"" + text + "\""; }
// A UTF-8 text padded with spaces to width characters.
std::string Padded(const std::string& text, size_t width);
// The test name of a table row.
std::string RowName(const ::testing::TestParamInfo<TOperationCase>& info);

// Shtrih's result check after an operation when the register is ready at once.
TLines ReadyPass(const std::string& delayLine = "pause 100 with events");
// A result report that found no error.
inline const std::string kResultOk = "get ResultCode -> 0";
inline const std::string kErrCodeOk = "get ErrCode -> 0";

}  // namespace tillora::test
