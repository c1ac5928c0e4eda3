#include "mercury.h"

#include <optional>

#include "codepage.h"
#include "report.h"

namespace tillora {
namespace {

// The Baud setting is an index; any other value leaves the driver's own rate.
std::optional<int32_t> BaudRate(int index) {
  switch (index) {
    case 0: return 9600;
    case 1: return 19200;
    case 2: return 57600;
    case 3: return 115200;
    default: return std::nullopt;
  }
}

constexpr int32_t kFirstCuttingGeneration = 2;

}  // namespace

bool TMercury::FRSetup() {
  SetLineWidths(40, 20);
  bool result = ReportAfterPause(kFRSetupTag, [&] {
    Put("PortNum", Setting("Port", 1));
    if (std::optional<int32_t> rate = BaudRate(Setting("Baud", 2))) Put("BaudRate", *rate);
    Put("Password", Setting("Password", "7351"));
    Call("Open");
  });
  // A driver that opened cleanly but has no connection is no success, though nothing was shown.
  if (!Get("Active").AsBoolean()) return false;
  Call("SetAutocut", {true});
  Call("OpenDay", {0, Ru("Кассир1"), true, 0});
  return result;
}

bool TMercury::ReportResult(const std::string& context) {
  int32_t code = Get("ErrCode").AsInteger();
  if (code == 0) return true;
  return ReportError(std::to_string(code) + context + Get("ErrMessage").AsText(), "");
}

bool TMercury::OpenDrawer() {
  PauseAfter(kCommandPause, [&] { Call("ExternalPulse", {1, 5, 5, 2}); });
  return true;
}

void TMercury::FeedAndCut(bool cut) {
  PauseAfter(kCommandPause, [&] {
    if (Get("Generation").AsInteger() >= kFirstCuttingGeneration) Call("FeedAndCut", {1, cut});
  });
}

bool TMercury::Cut() {
  FeedAndCut(true);
  return true;
}

bool TMercury::FeedDoc(uint8_t) {
  FeedAndCut(false);
  return true;
}

}  // namespace tillora
