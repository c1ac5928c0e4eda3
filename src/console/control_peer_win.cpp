// Who is on the other end of a control socket's connection: the named pipe's client process.
#include "console/control_peer.h"

#include <windows.h>

#include <QLocalSocket>

namespace tillora {

std::string ControlPeer(QLocalSocket& socket) {
  ULONG process = 0;
  if (!GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &process)) return "?";
  return "pid " + std::to_string(process);
}

}  // namespace tillora
