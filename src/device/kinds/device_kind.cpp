#include "device_kind.h"

namespace tillora {
namespace {

const char* const kDeviceSection = "FRCash";

}  // namespace

bool TDeviceKind::CheckAdvMode(uint16_t, const std::string&) { return true; }
bool TDeviceKind::OpenDrawer() { return false; }
bool TDeviceKind::Cut() { return false; }
bool TDeviceKind::FeedDoc(uint8_t) { return false; }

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
