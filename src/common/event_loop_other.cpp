// The main thread's message loop where there is no epoll: Qt's own.
#include "common/event_loop.h"

namespace tillora {

void InstallServerEventLoop() {}

}  // namespace tillora
