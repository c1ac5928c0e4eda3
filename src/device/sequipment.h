// TVariantPrint, the fiscal device adapter: the one object through which the server talks to the register.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/currency.h"
#include "common/ini_file.h"
#include "device/automation/automation_object.h"
#include "device/device_state.h"

namespace tillora {

class TDeviceKind;

// The fiscal device adapter: the one object through which the server talks to the register.
// The main window makes exactly one at start-up from FRCash/Type:
//   TVariantPrint printer(kind, DriverFactoryFromSettings(settings));
//   if (!printer.FDriverBound()) ... the driver alert, the program ends;
//   else if (!printer.FRSetup(settings)) ... the connection alert, the program runs on;
// and destroys it when the window closes. The settings reader must outlive the adapter.
// Every operation branches on the device kind through the kind's own class (kinds/).
class TVariantPrint {
 public:
  // Binds the driver of the kind (exact names: Shtrih, MStar, Felix02, Mercury, S500N through
  // the factory, MercuryVCL our own serial driver); any other text, or a driver that cannot be
  // created, leaves the adapter unbound. Never throws for a missing driver.
  TVariantPrint(const std::string& kind, const TDriverFactory& createDriver);
  // Releases the driver with the kind's own teardown.
  ~TVariantPrint();
  TVariantPrint(const TVariantPrint&) = delete;
  TVariantPrint& operator=(const TVariantPrint&) = delete;

  const std::string& FKind() const { return F.FKind; }
  bool FDriverBound() const { return F.FDriverBound; }
  int32_t FLastDocNumber() const { return F.FLastDocNumber; }
  // The register's last document number as the last state check or closing read it; -1 when not
  // known. Asks the register nothing.
  int32_t KnownLastDocNumber() const { return F.FKnownDocNumber; }
  // The register's own code in the last result report (0: success), for a failed operation.
  int32_t LastErrorCode() const { return F.FLastErrorCode; }
  uint8_t FLineWidth() const { return F.FLineWidth; }
  uint8_t FWideLineWidth() const { return F.FWideLineWidth; }

  // Applies section FRCash and connects; true when the register answered without error. Keeps
  // the reader for later operations. A driver's refusal of a member goes on as EAutomationError
  // after the result report; a MercuryVCL port that cannot be opened as ERegisterLink.
  bool FRSetup(const TIniFile& settings);
  // The driver's last result under a log tag such as ":: Sale ::": true when no error, else an
  // errors.log line and the alert, and false.
  bool ReportResult(const std::string& context);
  // After register operations and between document lines: true to go on with the document.
  bool CheckAdvMode(uint16_t delay, const std::string& name);

  // True once the kind's command was issued; false, sending nothing, for a kind without it.
  bool OpenDrawer();
  bool Cut();
  bool FeedDoc(uint8_t lines);

  // Before each document of the given type (0 sale, 1 return; a title printed again after a cancel
  // is that document's): true when a new document may start. ownLeftOpen: the last document that
  // started on the register was ours and never ended as printed, so a document the register
  // reports open is that one, and is cancelled when nobody can answer the question.
  bool CheckFRState(uint8_t docType, bool ownLeftOpen = false);
  // The number of the register's last closed document, asked now; -1 when the kind cannot tell.
  int32_t QueryLastDocNumber();
  void CancelDoc();
  bool ContPrint();
  bool OpenSession(const std::string& cashierName);
  // Document types: 0 sale receipt, 1 return receipt, 2 cash-in, 255 keep the previous one.
  bool MStarTitle(const std::string& text, uint8_t docType);
  bool MercuryTitle(const std::string& text, uint8_t docType);
  // The title the kind prints before a receipt of the print queue (Mercury, MercuryVCL); nothing
  // for the other kinds.
  void DocumentTitle(uint8_t docType);
  bool PrintString(const std::string& text);
  bool PrintWideString(const std::string& text);
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price, int32_t taxGroup);
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup);
  bool PrintItemLine(const std::string& text, TCurrency quantity, TCurrency price);
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total, int32_t taxGroup);
  bool CustomerTel(const std::string& phone);
  bool CustomerEml(const std::string& address);
  bool CashIncome(const std::string& text, TCurrency amount);
  bool Report(bool clearing);
  bool DepartmentReport();
  bool WaitForPrinting();
  // A text property of the automation driver (ResultCodeDescription, ECRModeDescription ...);
  // empty without one, or when the driver refuses the member.
  std::string DriverText(const std::string& property);

  // The register's link, as the pane names it: the serial port, or the kind.
  std::string LinkName() const;
  // After a failed operation: true when it failed for want of a link to the register (the serial
  // port; an automation driver's own code for no connection), false when the register answered.
  bool NoConnection();
  // The shift as the register last told it, code page 1251; empty where the kind cannot tell.
  std::string ShiftState() const;
  // Called when the link to the register is lost (a serial port whose other end went away).
  void SetOnLinkLost(std::function<void(const std::string& reason)> onLost);
  // Ends an exchange that waits for the register as the operator's cancel (the operation then
  // fails with the driver's cancel code); nothing when none waits. Callable while Busy().
  void CancelWait();

  // True while an operation runs. An operation may wait for the register with the message loop
  // running; an event handled meanwhile must not start another one in its middle.
  bool Busy() const { return FCalls > 0; }
  // Called each time the last running operation has returned.
  void SetOnIdle(std::function<void()> onIdle) { FOnIdle = std::move(onIdle); }

 private:
  class TCallScope {
   public:
    explicit TCallScope(TVariantPrint& printer);
    ~TCallScope();
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

   private:
    TVariantPrint& FPrinter;
  };
  // Every operation goes through here. Without a bound driver (an unknown kind, or a driver that
  // could not be created) the start-up ends the program, but a request can arrive while its alert
  // is open: the operation is refused with an errors.log line naming it, and false.
  // A failure of the register's link leaves as ERegisterLink, whatever the kind's driver raised.
  template <typename TOperation>
  auto Forward(std::string_view name, std::string_view detail, TOperation&& operation) {
    TCallScope scope(*this);
    if (!FDevice) {
      RefuseWithoutDriver(name, detail);
      return decltype(operation())();
    }
    try {
      return operation();
    } catch (...) {
      RethrowLinkErrors(std::current_exception());
    }
  }
  template <typename TOperation>
  auto Forward(std::string_view name, TOperation&& operation) {
    return Forward(name, {}, std::forward<TOperation>(operation));
  }
  static void RefuseWithoutDriver(std::string_view name, std::string_view detail);
  // Rethrows the error, a driver's port error as ERegisterLink.
  [[noreturn]] static void RethrowLinkErrors(std::exception_ptr error);
  // Before an operation that may number a document (a closing, a cash-in, a report ...).
  void ForgetKnownNumber() { F.FKnownDocNumber = -1; }

  TDeviceState F;
  std::unique_ptr<TDeviceKind> FDevice;  // nullptr while no driver is bound
  int FCalls = 0;
  std::function<void()> FOnIdle;
};

// The drivers to bind: the built-in emulated registers when [Emulator] Enabled=1, else the
// system's own (COM on Windows; none elsewhere).
TDriverFactory DriverFactoryFromSettings(const TIniFile& settings);

}  // namespace tillora
