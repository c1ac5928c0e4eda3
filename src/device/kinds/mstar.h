// MStar, the kind behind the driver "mstar.DrvMStar".
#pragma once

#include "device/kinds/automation_kind.h"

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

  void CancelDoc() override;
  bool ContPrint() override;
  bool OpenSession(const std::string& cashierName) override;
  bool MStarTitle(const std::string& text, uint8_t docType) override;
  bool PrintString(const std::string& text) override;
  // The driver has no wide print: the text goes out as a normal line.
  bool PrintWideString(const std::string& text) override;
  // Into department 0, whatever the line says.
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  // Everything is paid into Summ1; the drawer opens and the paper is fed as part of the closing.
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;
  // A titled cash-in document; answers false even when it printed.
  bool CashIncome(const std::string& text, TCurrency amount) override;
  bool Report(bool clearing) override;

 private:
  bool ItemLine(const char* method, const std::string& text, TCurrency quantity, TCurrency price,
                const std::string& tag);
  // The number the register gave the document just closed, then its report under the tag.
  bool DocumentNumber(const std::string& tag);
};

}  // namespace tillora
