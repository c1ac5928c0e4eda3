#include "felix02.h"

namespace tillora {

bool TFelix02::FRSetup() {
  SetLineWidths(20, 10);
  return ReportAfterPause(kFRSetupTag, [&] {
    Put("TextWrap", 1);
    Put("Password", Setting("Password", std::to_string(kTwoDigitPassword)));
    Put("DeviceEnabled", true);
  });
}

bool TFelix02::OpenDrawer() {
  PauseAfter(kCommandPause, [&] { Call("OpenDrawer"); });
  return true;
}

}  // namespace tillora
