// The speaker on Windows: Beep.
#include <windows.h>

#include "gui/beep_platform.h"

namespace tillora {

void PlatformBeep(int frequency, int ms) {
  ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(ms));
}

}  // namespace tillora
