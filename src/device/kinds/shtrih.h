// Shtrih, the kind behind the driver "AddIn.DrvFR".
#pragma once

#include "device/kinds/automation_kind.h"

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

  bool CheckFRState() override;
  void CancelDoc() override;
  bool ContPrint() override;
  // Writes the typed name into the cashier table; answers false even when every step succeeded:
  // the register's errors reach the operator through CheckAdvMode.
  bool OpenSession(const std::string& cashierName) override;
  bool PrintString(const std::string& text) override;
  bool PrintWideString(const std::string& text) override;
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  // Always into department 0.
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  // Pay types 0 and 1 pay into Summ1, 2 to 4 into Summ2 to Summ4; any other pays nothing.
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;
  bool CustomerTel(const std::string& phone) override;
  bool CustomerEml(const std::string& address) override;
  std::string ShiftState() const override { return FShiftState; }
  bool CashIncome(const std::string& text, TCurrency amount) override;
  bool Report(bool clearing) override;
  // False also after a clean report, as for the kinds without one.
  bool DepartmentReport() override;
  // Polls the advanced mode up to ten times, 250 ms apart.
  bool WaitForPrinting() override;

 private:
  std::string ResultDetails() override;
  // After ContinuePrint, its result under the tag of CheckAdvMode.
  void ContinuePrint();
  // A sale or return line, then the result check that waits for the register to print it.
  bool ItemLine(const char* method, const std::string& text, int32_t department, TCurrency quantity,
                TCurrency price, int32_t taxGroup, const std::string& tag);
  // The customer's contact into the fiscal storage.
  void SendCustomerContact(const std::string& contact);
  // The mode just read, after its shift state is kept.
  int32_t NoteMode(int32_t mode);

  std::string FShiftState;
};

}  // namespace tillora
