// TVariantPrint, the fiscal device adapter, forwarding each operation to its kind.
#include "device/sequipment.h"

#include "common/codepage.h"
#include "common/journal.h"
#include "device/automation/emulator.h"
#include "device/automation/platform_driver.h"
#include "device/kinds/bind.h"

namespace tillora {

// Passes the server's register operations to the one device kind bound at construction. Most go
// through Forward, which counts the running call, refuses it with a log line when no kind is
// bound, and lets link failures out as ERegisterLink. The adapter and the kind share the state F,
// and the kind's name must be in F before binding, because BindDeviceKind receives it no other
// way. Texts and link bookkeeping bypass Forward and quietly do nothing without a kind.
TVariantPrint::TVariantPrint(const std::string& kind, const TDriverFactory& createDriver) {
  F.FKind = kind;
  FDevice = BindDeviceKind(F, createDriver);
}

// Defined here because the header only forward-declares TDeviceKind, and unique_ptr needs the
// complete type to delete it. FDevice is declared after F, so the kind is destroyed while the
// state it refers to still exists.
TVariantPrint::~TVariantPrint() = default;

bool TVariantPrint::FRSetup(const TIniFile& settings) {
  // Only the address is kept, so the reader must live as long as the kind may ask for a setting.
  // Both fields are set before Forward, and so also when no driver is bound.
  F.FSettings = &settings;
  F.FFiscalDocOpen = false;
  return Forward("FRSetup", [&] { return FDevice->FRSetup(); });
}

void TVariantPrint::RefuseWithoutDriver(std::string_view name, std::string_view detail) {
  // Name and detail are joined without a separator; a caller that wants one puts it into the name,
  // as CheckAdvMode does with its trailing space.
  WriteErrorLog(std::string(name).append(detail) + Ru(": драйвер ФР не установлен, операция не выполнена"));
}

// A counter rather than a flag, because an operation can wait with the message loop running and
// another call may enter meanwhile.
TVariantPrint::TCallScope::TCallScope(TVariantPrint& printer) : FPrinter(printer) { ++FPrinter.FCalls; }

TVariantPrint::TCallScope::~TCallScope() {
  // The count drops first, so Busy() is already false inside FOnIdle and the handler may start a
  // new operation. With a call nested in another, the count goes 2, 1, 0 and the handler runs
  // once, at 0. It also runs when an exception leaves the operation, and must not throw itself: an
  // exception leaving a destructor ends the program.
  if (--FPrinter.FCalls == 0 && FPrinter.FOnIdle) FPrinter.FOnIdle();
}

bool TVariantPrint::ReportResult(const std::string& context) {
  return Forward("ReportResult", context, [&] { return FDevice->ReportResult(context); });
}

bool TVariantPrint::CheckAdvMode(uint16_t delay, const std::string& name) {
  return Forward("CheckAdvMode ", name, [&] { return FDevice->CheckAdvMode(delay, name); });
}

// The lambdas here and below capture by reference, which holds because Forward runs them before it
// returns. They add no checks of their own; rules such as skipping a line without a quantity
// belong to the kind.
bool TVariantPrint::OpenDrawer() { return Forward("OpenDrawer", [&] { return FDevice->OpenDrawer(); }); }
bool TVariantPrint::Cut() { return Forward("Cut", [&] { return FDevice->Cut(); }); }
bool TVariantPrint::FeedDoc(uint8_t lines) { return Forward("FeedDoc", [&] { return FDevice->FeedDoc(lines); }); }

bool TVariantPrint::CheckFRState() { return Forward("CheckFRState", [&] { return FDevice->CheckFRState(); }); }
int32_t TVariantPrint::QueryLastDocNumber() { return Forward("QueryLastDocNumber", [&] { return FDevice->QueryLastDocNumber(); }); }
// Forward serves the void case too: its value-initialised answer for a missing driver is then
// simply void.
void TVariantPrint::CancelDoc() { Forward("CancelDoc", [&] { FDevice->CancelDoc(); }); }
bool TVariantPrint::ContPrint() { return Forward("ContPrint", [&] { return FDevice->ContPrint(); }); }
bool TVariantPrint::OpenSession(const std::string& cashierName) { return Forward("OpenSession", [&] { return FDevice->OpenSession(cashierName); }); }
bool TVariantPrint::MStarTitle(const std::string& text, uint8_t docType) { return Forward("MStarTitle", [&] { return FDevice->MStarTitle(text, docType); }); }
bool TVariantPrint::MercuryTitle(const std::string& text, uint8_t docType) {
  return Forward("MercuryTitle", [&] { return FDevice->MercuryTitle(text, docType); });
}
bool TVariantPrint::PrintString(const std::string& text) { return Forward("PrintString", [&] { return FDevice->PrintString(text); }); }
bool TVariantPrint::PrintWideString(const std::string& text) { return Forward("PrintWideString", [&] { return FDevice->PrintWideString(text); }); }
bool TVariantPrint::Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                         int32_t taxGroup) {
  return Forward("Sale", [&] { return FDevice->Sale(text, department, quantity, price, taxGroup); });
}
bool TVariantPrint::ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                               int32_t taxGroup) {
  return Forward("ReturnSale", [&] { return FDevice->ReturnSale(text, department, quantity, price, taxGroup); });
}
bool TVariantPrint::PrintItemLine(const std::string& text, TCurrency quantity, TCurrency price) {
  return Forward("PrintItemLine", [&] { return FDevice->PrintItemLine(text, quantity, price); });
}
bool TVariantPrint::CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                               int32_t taxGroup) {
  return Forward("CloseCheck", [&] { return FDevice->CloseCheck(text, payType, payment, total, taxGroup); });
}
bool TVariantPrint::CustomerTel(const std::string& phone) { return Forward("CustomerTel", [&] { return FDevice->CustomerTel(phone); }); }
bool TVariantPrint::CustomerEml(const std::string& address) { return Forward("CustomerEml", [&] { return FDevice->CustomerEml(address); }); }
bool TVariantPrint::CashIncome(const std::string& text, TCurrency amount) { return Forward("CashIncome", [&] { return FDevice->CashIncome(text, amount); }); }
bool TVariantPrint::Report(bool clearing) { return Forward("Report", [&] { return FDevice->Report(clearing); }); }
bool TVariantPrint::DepartmentReport() { return Forward("DepartmentReport", [&] { return FDevice->DepartmentReport(); }); }
bool TVariantPrint::WaitForPrinting() { return Forward("WaitForPrinting", [&] { return FDevice->WaitForPrinting(); }); }
// A text to show, not a register operation: without a driver there is just none.
std::string TVariantPrint::DriverText(const std::string& property) {
  // The scope is opened by hand as Forward is bypassed: the read still counts as a running
  // operation, but a missing driver leaves no line in errors.log.
  TCallScope scope(*this);
  return FDevice ? FDevice->DriverText(property) : std::string();
}

// Link bookkeeping, not register operations: an adapter without a driver has no link to name,
// lose or wait on.
std::string TVariantPrint::LinkName() const { return FDevice ? FDevice->LinkName() : std::string(); }
// Opens no scope, so asking for the shift neither makes the adapter busy nor sets off FOnIdle.
std::string TVariantPrint::ShiftState() const { return FDevice ? FDevice->ShiftState() : std::string(); }
void TVariantPrint::SetOnLinkLost(std::function<void(const std::string& reason)> onLost) {
  // Without a kind the callback is dropped, not kept for later.
  if (FDevice) FDevice->SetOnLinkLost(std::move(onLost));
}
void TVariantPrint::CancelWait() {
  // Has no scope because it is meant to be called while another operation waits; with one, a call
  // when nothing runs would set off FOnIdle.
  if (FDevice) FDevice->CancelWait();
}

TDriverFactory DriverFactoryFromSettings(const TIniFile& settings) {
  // Only the value 1 selects the emulator; a missing key reads as 0, and any other number also
  // gives the platform's drivers. The adapter receives just a factory and works the same way with
  // either.
  if (settings.ReadInteger("Emulator", "Enabled", 0) == 1) return TEmulator::FromSettings(settings)->Factory();
  return PlatformDriverFactory();
}

}  // namespace tillora
