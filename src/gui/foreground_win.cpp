// Handing the foreground to another process on Windows: AllowSetForegroundWindow.
#include <windows.h>

#include "gui/foreground_platform.h"

namespace tillora {

// The start just made by the user holds the foreground; without its leave the first panel's
// window would only flash on the taskbar.
void AllowOtherProcessToComeForward() { ::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace tillora
