// The speaker of the platform.
#pragma once

namespace tillora {

// The speaker itself: beep_win.cpp or beep_posix.cpp, chosen by the build.
void PlatformBeep(int frequency, int ms);

}  // namespace tillora
