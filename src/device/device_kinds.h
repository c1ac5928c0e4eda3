// The register kinds the settings may name.
#pragma once

#include <array>
#include <string_view>

namespace tillora {

// The register kinds the settings may name (FRCash/Type), spelled exactly; the first five are
// vendor automation drivers.
inline constexpr std::array<std::string_view, 6> kDeviceKinds = {"Shtrih", "MStar", "Felix02", "Mercury", "S500N",
                                                                 "MercuryVCL"};

}  // namespace tillora
