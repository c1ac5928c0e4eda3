// Who is on the other end of a control socket's connection: the peer's credentials of the socket.
#include "console/control_peer.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include <QLocalSocket>

namespace tillora {

std::string ControlPeer(QLocalSocket& socket) {
#ifdef SO_PEERCRED
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return "?";
  std::string text = "uid " + std::to_string(credentials.uid);
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(credentials.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    text += " (" + std::string(found->pw_name) + ")";
  return text;
#else
  (void)socket;
  return "?";
#endif
}

}  // namespace tillora
