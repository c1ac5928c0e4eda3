#pragma once

#include "device_kind.h"

namespace tillora {

// The adapter of an unrecognised kind, or of one whose driver could not be created. The start-up
// ends the program for it, but a request can reach it while the start-up alert is open: every
// operation is refused with false and an errors.log line.
class TNoDriver final : public TDeviceKind {
 public:
  using TDeviceKind::TDeviceKind;

  bool FRSetup() override;
  bool ReportResult(const std::string& context) override;
  bool CheckAdvMode(uint16_t delay, const std::string& name) override;
  bool OpenDrawer() override;
  bool Cut() override;
  bool FeedDoc(uint8_t lines) override;
  bool CheckFRState() override;
  void CancelDoc() override;
  bool ContPrint() override;
  bool OpenSession(const std::string& cashierName) override;
  bool MStarTitle(const std::string& text, uint8_t docType) override;
  bool MercuryTitle(const std::string& text, uint8_t docType) override;
  bool PrintString(const std::string& text) override;
  bool PrintWideString(const std::string& text) override;
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  bool PrintItemLine(const std::string& text, TCurrency quantity, TCurrency price) override;
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;
  bool CustomerTel(const std::string& phone) override;
  bool CustomerEml(const std::string& address) override;
  bool CashIncome(const std::string& text, TCurrency amount) override;
  bool Report(bool clearing) override;
  bool DepartmentReport() override;
  bool WaitForPrinting() override;
};

}  // namespace tillora
