#pragma once

#include <QTcpSocket>

namespace tillora::test {

// The server's end of the client's connection in this process: whether Nagle's delay is off.
// The server keeps its sockets to itself, so they are looked for among the process's own.
bool ServerEndHasNoDelay(const QTcpSocket& client);

}  // namespace tillora::test
