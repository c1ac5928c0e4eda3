// Windows does not tell an ordinary user which process holds a port: a taken port is reported as
// taken.
#include "app/port_holder.h"

namespace tillora {

std::optional<std::string> TilloraHoldingPort(int) { return std::nullopt; }

}  // namespace tillora
