/*
 * Walks the process's descriptors for the IPv4 socket whose ports mirror the client's and reads
 * TCP_NODELAY from it; no match gives false.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "tests/server/socket_no_delay.h"

namespace tillora::test {

bool ServerEndHasNoDelay(const QTcpSocket& client) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    // The client's own socket has these two ports the other way round, so it is passed over.
    if (ntohs(peer.sin_port) != client.localPort() || ntohs(local.sin_port) != client.peerPort()) continue;
    int on = 0;
    size = sizeof on;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
  }
  return false;
}

}  // namespace tillora::test
