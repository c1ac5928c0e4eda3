#include "app/console_attach.h"

namespace tillora {

void PrepareConsoleStreams() {}

}  // namespace tillora
