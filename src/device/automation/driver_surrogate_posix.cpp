// The DLL surrogate where there is none: the drivers are COM classes of Windows.
#include "device/automation/driver_surrogate.h"

namespace tillora {
namespace {

TSurrogateResult WindowsOnly() {
  return {false, "--surrogate is for Windows: it registers a vendor's 32-bit COM driver for the system's DLL surrogate"};
}

}  // namespace

bool ClassIs32BitOnly(const std::string&) { return false; }
std::string SurrogateAdvice(const std::string&) { return {}; }
TSurrogateResult RegisterDriverSurrogate(const std::string&) { return WindowsOnly(); }
TSurrogateResult RemoveDriverSurrogate(const std::string&) { return WindowsOnly(); }

}  // namespace tillora
