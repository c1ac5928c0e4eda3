#pragma once

#include "automation_kind.h"

namespace tillora {

// Shtrih: the automation driver "AddIn.DrvFR". The only kind whose result check polls the
// register's modes and leads the operator through a paper fault.
class TShtrih final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.DrvFR";

  // Prints on the receipt ribbon only; EAutomationError when the driver refuses.
  TShtrih(TDeviceState& state, std::unique_ptr<TAutomationObject> driver);

  bool FRSetup() override;
  bool CheckAdvMode(uint16_t delay, const std::string& name) override;
  bool OpenDrawer() override;
  bool Cut() override;
  bool FeedDoc(uint8_t lines) override;

 private:
  std::string ResultDetails() override;
  // After ContinuePrint, its result under the tag of CheckAdvMode.
  void ContinuePrint();
};

}  // namespace tillora
