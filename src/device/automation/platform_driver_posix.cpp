// The system's own automation drivers where there are none: every ProgID is refused.
#include "device/automation/platform_driver.h"

namespace tillora {

TDriverFactory PlatformDriverFactory() {
  return [](const std::string& progId) -> std::unique_ptr<TAutomationObject> {
    throw EAutomationError("No automation driver can be created on this system (ProgID " + progId +
                           "); the emulated registers are enabled in section [Emulator]");
  };
}

}  // namespace tillora
