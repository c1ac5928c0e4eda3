// Handing the foreground to another process elsewhere: the window manager decides, nothing to do.
#include "gui/foreground_platform.h"

namespace tillora {

void AllowOtherProcessToComeForward() {}

}  // namespace tillora
