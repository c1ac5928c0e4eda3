// Binding the kind named in the settings to its class and driver.
#pragma once

#include <memory>
#include <string>

#include "device/automation/automation_object.h"
#include "device/kinds/device_kind.h"

namespace tillora {

// The class of the kind named in F.FKind (exact, case-sensitive), with its driver: created through
// the factory for the automation kinds, our own TocMercury for MercuryVCL; F.FDriverBound set. An unknown kind, or a driver that cannot be created or set up,
// gives nullptr, with FDriverBound false.
std::unique_ptr<TDeviceKind> BindDeviceKind(TDeviceState& state, const TDriverFactory& createDriver);

}  // namespace tillora
