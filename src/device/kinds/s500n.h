#pragma once

#include "automation_kind.h"

namespace tillora {

// S500N: the automation driver "AddIn.S500Drv", reached through its network service. No drawer
// and no cutter command.
class TS500N final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.S500Drv";

  using TAutomationKind::TAutomationKind;

  bool FRSetup() override;
  bool FeedDoc(uint8_t lines) override;

 private:
  std::string ResultDetails() override;
};

}  // namespace tillora
