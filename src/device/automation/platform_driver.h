// The system's own automation drivers (COM on Windows), created by ProgID.
#pragma once

#include "device/automation/automation_object.h"

namespace tillora {

// The system's own automation drivers: COM objects on Windows. Other systems have none, and
// every ProgID is refused.
TDriverFactory PlatformDriverFactory();

}  // namespace tillora
