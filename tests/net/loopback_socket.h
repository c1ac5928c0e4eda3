#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace tillora::test {

// A blocking TCP connection to this machine, without Nagle's delay: a point that runs on a thread
// of its own (load tests, benchmarks) while the caller's event loop goes on.
class TLoopbackSocket {
 public:
  explicit TLoopbackSocket(uint16_t port) : FFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TLoopbackSocket() { ::close(FFd); }
  TLoopbackSocket(const TLoopbackSocket&) = delete;
  TLoopbackSocket& operator=(const TLoopbackSocket&) = delete;

  bool Connected() const { return FConnected; }
  bool Send(std::string_view bytes) {
    return ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

 protected:
  int Fd() const { return FFd; }

 private:
  int FFd;
  bool FConnected = false;
};

}  // namespace tillora::test
