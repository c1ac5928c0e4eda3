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
  return FDevice->FRSetup();
}

bool TVariantPrint::ReportResult(const std::string& context) { return FDevice->ReportResult(context); }

bool TVariantPrint::CheckAdvMode(uint16_t delay, const std::string& name) {
  return FDevice->CheckAdvMode(delay, name);
}

bool TVariantPrint::OpenDrawer() { return FDevice->OpenDrawer(); }
bool TVariantPrint::Cut() { return FDevice->Cut(); }
bool TVariantPrint::FeedDoc(uint8_t lines) { return FDevice->FeedDoc(lines); }

TDriverFactory DriverFactoryFromSettings(const TIniFile& settings) {
  if (settings.ReadInteger("Emulator", "Enabled", 0) == 1) return TEmulator::FromSettings(settings)->Factory();
  return PlatformDriverFactory();
}

}  // namespace tillora
