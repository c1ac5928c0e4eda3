// A 32-bit in-process driver for a 64-bit program: the class registered for the system's DLL
// surrogate (dllhost.exe), which loads the driver in a 32-bit process of its own.
#pragma once

#include <string>

namespace tillora {

// What a registration did, or why it could not, in words for the person who asked.
struct TSurrogateResult {
  bool Ok = false;
  std::string Text;
};

// Registers the class of `progId` per machine, in the registry view where the driver is registered
// (the 32-bit one): an AppID with an empty DllSurrogate and the class's AppID value. Needs
// administrator rights. A driver registered for 64-bit programs needs none and is left as it is.
TSurrogateResult RegisterDriverSurrogate(const std::string& progId);
// Whether the class `classId` ("{...}") is registered per machine for 32-bit programs alone: a
// 64-bit program reaches it only through the surrogate.
bool ClassIs32BitOnly(const std::string& classId);
// The advice for a 64-bit program that cannot load the 32-bit driver `progId`.
std::string SurrogateAdvice(const std::string& progId);
// Undoes RegisterDriverSurrogate: the DllSurrogate value, and the AppID if it made it.
TSurrogateResult RemoveDriverSurrogate(const std::string& progId);

}  // namespace tillora
