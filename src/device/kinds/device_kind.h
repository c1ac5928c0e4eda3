// One device kind's branch of every adapter operation, with the defaults of a kind that lacks one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/currency.h"
#include "device/device_state.h"

namespace tillora {

// One device kind's branch of every adapter operation. The adapter picks the class once, at
// construction, and forwards each operation to it. A kind without a command keeps the default
// here: the paper operations answer false and send nothing, CheckAdvMode answers true at once;
// the other operations send nothing and answer as device_kind.cpp says.
class TDeviceKind {
 public:
  explicit TDeviceKind(TDeviceState& state) : F(state) {}
  virtual ~TDeviceKind() = default;
  TDeviceKind(const TDeviceKind&) = delete;
  TDeviceKind& operator=(const TDeviceKind&) = delete;

  // Applies section FRCash of F.FSettings and connects; true when the register answered.
  virtual bool FRSetup() = 0;
  // The driver's last result: true when it is no error, else the journal line and the alert.
  virtual bool ReportResult(const std::string& context) = 0;
  virtual bool CheckAdvMode(uint16_t delay, const std::string& name);

  virtual bool OpenDrawer();
  virtual bool Cut();
  virtual bool FeedDoc(uint8_t lines);

  // Register state checks and recovery.
  virtual bool CheckFRState();
  // The register's last closed document number, asked now; -1 when the kind cannot tell.
  virtual int32_t QueryLastDocNumber();
  virtual void CancelDoc();
  virtual bool ContPrint();
  // Shift opening and the receipt header.
  virtual bool OpenSession(const std::string& cashierName);
  virtual bool MStarTitle(const std::string& text, uint8_t docType);
  virtual bool MercuryTitle(const std::string& text, uint8_t docType);
  // The receipt body.
  virtual bool PrintString(const std::string& text);
  virtual bool PrintWideString(const std::string& text);
  virtual bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                    int32_t taxGroup);
  virtual bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                          int32_t taxGroup);
  virtual bool PrintItemLine(const std::string& text, TCurrency quantity, TCurrency price);
  // Closing, payment and the customer's contacts.
  virtual bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                          int32_t taxGroup);
  virtual bool CustomerTel(const std::string& phone);
  virtual bool CustomerEml(const std::string& address);
  // Cash movements and reports.
  virtual bool CashIncome(const std::string& text, TCurrency amount);
  virtual bool Report(bool clearing);
  virtual bool DepartmentReport();
  virtual bool WaitForPrinting();
  // A text property of the automation driver; empty for a kind without one, or when the driver
  // refuses the member.
  virtual std::string DriverText(const std::string& property);

  // The register's link: what it is called on the pane (the serial port for a kind on one, the
  // kind otherwise), the report of its loss (kinds that cannot see one never call it), and the
  // end of an exchange that waits for the register (nothing for a kind that never waits).
  virtual std::string LinkName() const { return F.FKind; }
  // The shift as the register last told it ("открыта", "закрыта", code page 1251); empty where
  // the kind cannot tell or has not been told yet. Asks the register nothing.
  virtual std::string ShiftState() const { return {}; }
  virtual void SetOnLinkLost(std::function<void(const std::string& reason)>) {}
  virtual void CancelWait() {}

 protected:
  static constexpr const char* kFRSetupTag = ":: FRSetup ::";
  // The fixed pause after most register calls.
  static constexpr int kCommandPause = 100;

  // Keys of section FRCash.
  int Setting(const std::string& key, int defaultValue) const;
  // A value outside least..most is reported with the settings that could not be read; the default is used.
  int Setting(const std::string& key, int defaultValue, int least, int most) const;
  std::string Setting(const std::string& key, const std::string& defaultValue) const;
  void SetLineWidths(uint8_t normal, uint8_t wide);
  // FRCash/Titles, brought into 0-99 with a line in errors.log: a wrapped count would have the
  // register print header lines for an hour.
  int TitlesSetting() const;

  TDeviceState& F;
};

}  // namespace tillora
