// The free descriptors on Windows, where sockets are bounded by memory only.
#include <climits>

#include "server/descriptors.h"

namespace tillora {

// Sockets are handles here, bounded by memory only.
int FreeDescriptors() { return INT_MAX; }

}  // namespace tillora
