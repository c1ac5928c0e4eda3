/*
 * Tries handle values in turn until an IPv4 socket with the client's ports mirrored turns up, and
 * reports its TCP_NODELAY option, or false if none does.
 */
#include <winsock2.h>

#include "tests/server/socket_no_delay.h"

namespace tillora::test {

// A socket is a kernel handle here: handle values are multiples of 4.
bool ServerEndHasNoDelay(const QTcpSocket& client) {
  for (SOCKET handle = 4; handle < 65536; handle += 4) {
    sockaddr_in local{}, peer{};
    int size = sizeof local;
    // Handles that are not sockets fail here and are skipped, as are sockets of other families.
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    size = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (ntohs(peer.sin_port) != client.localPort() || ntohs(local.sin_port) != client.peerPort()) continue;
    BOOL on = FALSE;
    size = sizeof on;
    return ::getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &size) == 0 && on;
  }
  return false;
}

}  // namespace tillora::test
