// Who is on the other end of a control socket's connection, for the journal.
#pragma once

#include <string>

class QLocalSocket;

namespace tillora {

// The connecting program's user as the system tells it ("uid 1000 (kassir)"; on Windows the
// process, "pid 4242"); "?" where it cannot tell. Code page 1251.
std::string ControlPeer(QLocalSocket& socket);

}  // namespace tillora
