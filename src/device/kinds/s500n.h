// S500N, the kind behind the driver "AddIn.S500Drv", reached through its network service.
#pragma once

#include "device/kinds/automation_kind.h"

namespace tillora {

// S500N: the automation driver "AddIn.S500Drv", reached through its network service. No drawer
// and no cutter command; item lines and the closing print as text, laid out by us.
class TS500N final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.S500Drv";

  using TAutomationKind::TAutomationKind;

  bool FRSetup() override;
  bool FeedDoc(uint8_t lines) override;

  bool PrintString(const std::string& text) override;
  bool PrintWideString(const std::string& text) override;
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  // Total, cash and change lines, a rule, a feed and the four RcHeader lines of section Local.
  // The register gives no document number: FLastDocNumber becomes -1.
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;

 private:
  std::string ResultDetails() override;
};

}  // namespace tillora
