#pragma once

#include <memory>
#include <string>

#include "automation_object.h"
#include "device_kind.h"

namespace tillora {

// The class of the kind named in F.FKind (exact, case-sensitive), its driver created through the
// factory, and F.FDriverBound set. An unknown kind, or a driver that cannot be created or set up,
// gives the class that refuses everything, with FDriverBound false.
std::unique_ptr<TDeviceKind> BindDeviceKind(TDeviceState& state, const TDriverFactory& createDriver);

}  // namespace tillora
