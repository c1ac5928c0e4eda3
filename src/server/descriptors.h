// How many more files and sockets the process may open.
#pragma once

namespace tillora {

// How many more files and sockets the process may open before the system refuses; a large
// number where the system sets no such limit.
int FreeDescriptors();

}  // namespace tillora
