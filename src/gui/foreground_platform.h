// Handing the foreground to another process of the program.
#pragma once

namespace tillora {

// Lets another process put its window in front of this one's: on Windows a process may take the
// foreground only when the one in front allows it (foreground_win.cpp), elsewhere nothing stands
// in the way (foreground_posix.cpp).
void AllowOtherProcessToComeForward();

}  // namespace tillora
