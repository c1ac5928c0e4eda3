#include "sequipment.h"

#include "bind.h"
#include "emulator.h"
#include "platform_driver.h"

namespace tillora {

TVariantPrint::TVariantPrint(const std::string& kind, const TDriverFactory& createDriver) {
  F.FKind = kind;
  FDevice = BindDeviceKind(F, createDriver);
}

TVariantPrint::~TVariantPrint() = default;

bool TVariantPrint::FRSetup(const TIniFile& settings) {
  F.FSettings = &settings;
  F.FFiscalDocOpen = false;
  return Forward([&] { return FDevice->FRSetup(); });
}

TVariantPrint::TCallScope::TCallScope(TVariantPrint& printer) : FPrinter(printer) { ++FPrinter.FCalls; }

TVariantPrint::TCallScope::~TCallScope() {
  if (--FPrinter.FCalls == 0 && FPrinter.FOnIdle) FPrinter.FOnIdle();
}

bool TVariantPrint::ReportResult(const std::string& context) { return Forward([&] { return FDevice->ReportResult(context); }); }

bool TVariantPrint::CheckAdvMode(uint16_t delay, const std::string& name) {
  return Forward([&] { return FDevice->CheckAdvMode(delay, name); });
}

bool TVariantPrint::OpenDrawer() { return Forward([&] { return FDevice->OpenDrawer(); }); }
bool TVariantPrint::Cut() { return Forward([&] { return FDevice->Cut(); }); }
bool TVariantPrint::FeedDoc(uint8_t lines) { return Forward([&] { return FDevice->FeedDoc(lines); }); }

bool TVariantPrint::CheckFRState() { return Forward([&] { return FDevice->CheckFRState(); }); }
int32_t TVariantPrint::QueryLastDocNumber() { return Forward([&] { return FDevice->QueryLastDocNumber(); }); }
void TVariantPrint::CancelDoc() { Forward([&] { FDevice->CancelDoc(); }); }
bool TVariantPrint::ContPrint() { return Forward([&] { return FDevice->ContPrint(); }); }
bool TVariantPrint::OpenSession(const std::string& cashierName) { return Forward([&] { return FDevice->OpenSession(cashierName); }); }
bool TVariantPrint::MStarTitle(const std::string& text, uint8_t docType) { return Forward([&] { return FDevice->MStarTitle(text, docType); }); }
bool TVariantPrint::MercuryTitle(const std::string& text, uint8_t docType) {
  return Forward([&] { return FDevice->MercuryTitle(text, docType); });
}
bool TVariantPrint::PrintString(const std::string& text) { return Forward([&] { return FDevice->PrintString(text); }); }
bool TVariantPrint::PrintWideString(const std::string& text) { return Forward([&] { return FDevice->PrintWideString(text); }); }
bool TVariantPrint::Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                         int32_t taxGroup) {
  return Forward([&] { return FDevice->Sale(text, department, quantity, price, taxGroup); });
}
bool TVariantPrint::ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                               int32_t taxGroup) {
  return Forward([&] { return FDevice->ReturnSale(text, department, quantity, price, taxGroup); });
}
bool TVariantPrint::PrintItemLine(const std::string& text, TCurrency quantity, TCurrency price) {
  return Forward([&] { return FDevice->PrintItemLine(text, quantity, price); });
}
bool TVariantPrint::CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                               int32_t taxGroup) {
  return Forward([&] { return FDevice->CloseCheck(text, payType, payment, total, taxGroup); });
}
bool TVariantPrint::CustomerTel(const std::string& phone) { return Forward([&] { return FDevice->CustomerTel(phone); }); }
bool TVariantPrint::CustomerEml(const std::string& address) { return Forward([&] { return FDevice->CustomerEml(address); }); }
bool TVariantPrint::CashIncome(const std::string& text, TCurrency amount) { return Forward([&] { return FDevice->CashIncome(text, amount); }); }
bool TVariantPrint::Report(bool clearing) { return Forward([&] { return FDevice->Report(clearing); }); }
bool TVariantPrint::DepartmentReport() { return Forward([&] { return FDevice->DepartmentReport(); }); }
bool TVariantPrint::WaitForPrinting() { return Forward([&] { return FDevice->WaitForPrinting(); }); }
std::string TVariantPrint::DriverText(const std::string& property) { return Forward([&] { return FDevice->DriverText(property); }); }

TDriverFactory DriverFactoryFromSettings(const TIniFile& settings) {
  if (settings.ReadInteger("Emulator", "Enabled", 0) == 1) return TEmulator::FromSettings(settings)->Factory();
  return PlatformDriverFactory();
}

}  // namespace tillora
