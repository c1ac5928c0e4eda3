// The main thread's message loop for the programs without windows.
#pragma once

namespace tillora {

// Called before the application object is made. On Linux the loop waits on epoll: a turn costs
// the same with a thousand connections open as with ten, where Qt's own loop polls every
// descriptor on every turn. Elsewhere (and where epoll cannot be had) Qt's own loop stays.
void InstallServerEventLoop();

}  // namespace tillora
