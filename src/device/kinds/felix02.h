#pragma once

#include "automation_kind.h"

namespace tillora {

// Felix02: the automation driver "AddIn.FprnM45". No cutter and no paper feed command.
class TFelix02 final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.FprnM45";

  using TAutomationKind::TAutomationKind;

  bool FRSetup() override;
  bool OpenDrawer() override;
};

}  // namespace tillora
