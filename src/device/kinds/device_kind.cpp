#include "device_kind.h"

namespace tillora {
namespace {

const char* const kDeviceSection = "FRCash";

}  // namespace

bool TDeviceKind::CheckAdvMode(uint16_t, const std::string&) { return true; }
bool TDeviceKind::OpenDrawer() { return false; }
bool TDeviceKind::Cut() { return false; }
bool TDeviceKind::FeedDoc(uint8_t) { return false; }

bool TDeviceKind::CheckFRState() { return true; }
void TDeviceKind::CancelDoc() {}
bool TDeviceKind::ContPrint() { return true; }
bool TDeviceKind::OpenSession(const std::string&) { return false; }
bool TDeviceKind::MStarTitle(const std::string&, uint8_t) { return true; }
bool TDeviceKind::MercuryTitle(const std::string&, uint8_t) { return true; }
bool TDeviceKind::PrintString(const std::string&) { return false; }
bool TDeviceKind::PrintWideString(const std::string&) { return false; }
bool TDeviceKind::Sale(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return false; }
bool TDeviceKind::ReturnSale(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return false; }
bool TDeviceKind::PrintItemLine(const std::string&, TCurrency, TCurrency) { return true; }
bool TDeviceKind::CloseCheck(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return false; }
bool TDeviceKind::CustomerTel(const std::string&) { return false; }
bool TDeviceKind::CustomerEml(const std::string&) { return false; }
bool TDeviceKind::CashIncome(const std::string&, TCurrency) { return false; }
bool TDeviceKind::Report(bool) { return false; }
bool TDeviceKind::DepartmentReport() { return false; }
bool TDeviceKind::WaitForPrinting() { return true; }
std::string TDeviceKind::DriverText(const std::string&) { return {}; }

int TDeviceKind::Setting(const std::string& key, int defaultValue) const {
  return F.FSettings->ReadInteger(kDeviceSection, key, defaultValue);
}

std::string TDeviceKind::Setting(const std::string& key, const std::string& defaultValue) const {
  return F.FSettings->ReadString(kDeviceSection, key, defaultValue);
}

void TDeviceKind::SetLineWidths(uint8_t normal, uint8_t wide) {
  F.FLineWidth = normal;
  F.FWideLineWidth = wide;
}

}  // namespace tillora
