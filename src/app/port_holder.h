// Who holds a listening port: a running Tillora, the service, or another program.
#pragma once

#include <optional>
#include <string>

namespace tillora {

// When a running Tillora listens on the local TCP port: how to name it ("the tillora service",
// "Tillora, process 4242"); nothing when the port is free, held by another program, or the
// system does not tell.
std::optional<std::string> TilloraHoldingPort(int port);

}  // namespace tillora
