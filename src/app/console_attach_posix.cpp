// The standard streams where they are always the terminal's: nothing to ready.
#include "app/console_attach.h"

namespace tillora {

void PrepareConsoleStreams() {}

}  // namespace tillora
