// Binding the kind named in the settings to its class and driver.
#include "device/kinds/bind.h"

#include "common/journal.h"
#include "device/kinds/felix02.h"
#include "device/kinds/mercury.h"
#include "device/kinds/mercury_vcl.h"
#include "device/kinds/mstar.h"
#include "device/kinds/s500n.h"
#include "device/kinds/shtrih.h"

namespace tillora {
namespace {

// Turns the kind name in the shared state into an object of the matching class, which owns its
// driver from then on. BindDeviceKind clears the bound flag, lets BindKnownKind compare the names,
// and sets the flag once an object exists. For the automation kinds the driver is created first,
// from the class's own kProgId, and then handed to the constructor.
template <typename TKind>
std::unique_ptr<TDeviceKind> BindAutomation(TDeviceState& state, const TDriverFactory& createDriver) {
  return std::make_unique<TKind>(state, createDriver(TKind::kProgId));
}

std::unique_ptr<TDeviceKind> BindKnownKind(TDeviceState& state, const TDriverFactory& createDriver) {
  const std::string& kind = state.FKind;
  if (kind == "Shtrih") return BindAutomation<TShtrih>(state, createDriver);
  if (kind == "MStar") return BindAutomation<TMStar>(state, createDriver);
  if (kind == "Felix02") return BindAutomation<TFelix02>(state, createDriver);
  if (kind == "Mercury") return BindAutomation<TMercury>(state, createDriver);
  if (kind == "S500N") return BindAutomation<TS500N>(state, createDriver);
  // Bypasses the factory: this driver is constructed directly and needs no kProgId.
  if (kind == "MercuryVCL") return std::make_unique<TMercuryVcl>(state, std::make_unique<TocMercury>());
  return nullptr;
}

}  // namespace

std::unique_ptr<TDeviceKind> BindDeviceKind(TDeviceState& state, const TDriverFactory& createDriver) {
  // Cleared first, so both an unknown name and a caught EAutomationError leave it false; only the
  // latter is journalled.
  state.FDriverBound = false;
  try {
    if (std::unique_ptr<TDeviceKind> bound = BindKnownKind(state, createDriver)) {
      state.FDriverBound = true;
      return bound;
    }
  } catch (const EAutomationError& e) {
    // The start-up tells the operator that the driver is missing; the journal keeps why.
    WriteErrorLog(":: Create :: " + state.FKind + ": " + e.what());
  }
  return nullptr;
}

}  // namespace tillora
