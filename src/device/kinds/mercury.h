#pragma once

#include "automation_kind.h"

namespace tillora {

// Mercury: the automation driver "AddIn.MercuryFPrt1C". Reports through ErrCode and ErrMessage;
// cuts and feeds only on printers of generation 2 and later.
class TMercury final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.MercuryFPrt1C";

  using TAutomationKind::TAutomationKind;

  bool FRSetup() override;
  bool ReportResult(const std::string& context) override;
  bool OpenDrawer() override;
  bool Cut() override;
  bool FeedDoc(uint8_t lines) override;

 private:
  // FeedAndCut(1, cut) on a printer that has it; the pause follows in any case.
  void FeedAndCut(bool cut);
};

}  // namespace tillora
