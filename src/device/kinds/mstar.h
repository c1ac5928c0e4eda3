#pragma once

#include "automation_kind.h"

namespace tillora {

// MStar: the automation driver "mstar.DrvMStar".
class TMStar final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "mstar.DrvMStar";

  using TAutomationKind::TAutomationKind;
  // Disconnects the register before the driver is released.
  ~TMStar() override;

  bool FRSetup() override;
  bool OpenDrawer() override;
  bool FeedDoc(uint8_t lines) override;
};

}  // namespace tillora
