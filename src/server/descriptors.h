// How many more files and sockets the process may open.
#pragma once

namespace tillora {

// How many more files and sockets the process may open before the system refuses; a large
// number where the system sets no such limit.
int FreeDescriptors();
// The most files and sockets the process may have open; INT_MAX where the system sets no limit.
// Cheap, unlike FreeDescriptors, which counts those open.
int DescriptorLimit();

}  // namespace tillora
