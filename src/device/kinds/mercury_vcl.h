// MercuryVCL, a Mercury register on a serial port, driven by TocMercury.
#pragma once

#include <memory>

#include "device/kinds/device_kind.h"
#include "mercury/libmerc.h"

namespace tillora {

// MercuryVCL: a Mercury register on a serial port, spoken to by our own driver TocMercury.
// Owning the driver is what selects this branch; destroying it closes the port. The link set-up,
// the result report, the state checks, the shift and the title are in mercury_vcl.cpp; the
// receipt, the cash-in and the reports in mercury_vcl_documents.cpp.
class TMercuryVcl final : public TDeviceKind {
 public:
  TMercuryVcl(TDeviceState& state, std::unique_ptr<TocMercury> mercury);

  // Without a result report: the port opening is the connection, the cashier is registered
  // without a check. EComPort when the port cannot be opened.
  bool FRSetup() override;
  // ResultCode, then Text1 = code + context + ResultText().
  bool ReportResult(const std::string& context) override;
  bool OpenDrawer() override;
  bool Cut() override;
  // The driver feeds its own fixed number of lines.
  bool FeedDoc(uint8_t lines) override;

  // Asks the operator to cancel while the register reports a fault; false when refused.
  bool CheckFRState() override;
  int32_t QueryLastDocNumber() override;
  void CancelDoc() override;
  // The register has no command for it: an alert, and true.
  bool ContPrint() override;
  // Registers the default cashier; the typed name does not reach this register.
  bool OpenSession(const std::string& cashierName) override;
  // Type 255 prints the title again with the driver's current type and text.
  bool MStarTitle(const std::string& text, uint8_t docType) override;

  bool PrintString(const std::string& text) override;
  bool PrintWideString(const std::string& text) override;
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  // Department and tax group are not sent: the register takes returns in its first department.
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  // Only the text and the payment reach the register; then the document number and the drawer.
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;
  // False even when the whole cash-in went through: only FLastDocNumber tells the outcome.
  bool CashIncome(const std::string& text, TCurrency amount) override;
  // The shift is opened again right after either report.
  bool Report(bool clearing) override;
  bool DepartmentReport() override;

  std::string LinkName() const override { return FMercury->PortName; }
  void SetOnLinkLost(std::function<void(const std::string& reason)> onLost) override {
    FMercury->OnLinkLost = std::move(onLost);
  }
  void CancelWait() override { FMercury->CancelExchange(); }
  std::string ShiftState() const override;

 private:
  // Text for the register: at most limit characters, no control bytes (see the .cpp).
  void SetText(const std::string& text, size_t limit = 40);
  // One text line in normal or double-width print, then its report.
  bool PrintLine(const std::string& text, size_t limit, bool wide, const std::string& tag);
  // The default cashier, operator number 1, and its registration.
  void RegisterDefaultCashier();
  // The text, quantity and price of a sale or return line.
  void PutItem(const std::string& text, TCurrency quantity, TCurrency price);

  std::unique_ptr<TocMercury> FMercury;
};

}  // namespace tillora
