// The operations of a kind that lacks them: nothing sent, the answer such kinds give.
#include "device/kinds/device_kind.h"

#include <algorithm>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/number_format.h"
#include "device/kinds/shared_steps.h"

namespace tillora {
namespace {

const char* const kDeviceSection = "FRCash";

}  // namespace

bool TDeviceKind::CheckAdvMode(uint16_t, const std::string&) { return true; }
bool TDeviceKind::OpenDrawer() { return false; }
bool TDeviceKind::Cut() { return false; }
bool TDeviceKind::FeedDoc(uint8_t) { return false; }

bool TDeviceKind::CheckFRState() { return true; }
int32_t TDeviceKind::QueryLastDocNumber() { return -1; }
void TDeviceKind::CancelDoc() {}
bool TDeviceKind::ContPrint() { return true; }
// A kind without a shift command still marks the operation in the journal.
bool TDeviceKind::OpenSession(const std::string&) {
  TraceEntry(TTraced::OpenSession);
  TraceExit(TTraced::OpenSession);
  return false;
}
bool TDeviceKind::MStarTitle(const std::string&, uint8_t) { return true; }
bool TDeviceKind::MercuryTitle(const std::string&, uint8_t) { return true; }
bool TDeviceKind::PrintString(const std::string&) { return false; }
bool TDeviceKind::PrintWideString(const std::string&) { return false; }
bool TDeviceKind::Sale(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return false; }
bool TDeviceKind::ReturnSale(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return false; }
// The item as two text lines: its name, then price x quantity = amount in three columns of a third
// of the line each. Either line's failure was reported by PrintString itself.
bool TDeviceKind::PrintItemLine(const std::string& text, TCurrency quantity, TCurrency price) {
  const int column = F.FLineWidth / 3;
  PrintString(text);
  std::string p = FormatFloat(",0.00", price);
  std::string q = FormatFloat(",0.000", quantity);
  // Exact, and not bounded by the currency's range: any two amounts of a line have a product.
  std::string s = FormatFloatScaled(",0.00", TWideRaw(price.Raw()) * quantity.Raw(), 8);
  auto width = [](const std::string& number) { return static_cast<int>(number.size()); };
  PrintString(Spaces(column - width(p) - 1) + p + "x" + Spaces(column - width(q) - 1) + q + "=" +
              Spaces(column - width(s)) + s);
  return true;
}
bool TDeviceKind::CloseCheck(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return false; }
bool TDeviceKind::CustomerTel(const std::string&) { return false; }
bool TDeviceKind::CustomerEml(const std::string&) { return false; }
bool TDeviceKind::CashIncome(const std::string&, TCurrency) {
  TraceEntry(TTraced::CashIncome);
  TraceExit(TTraced::CashIncome);
  return false;
}

bool TDeviceKind::Report(bool) {
  TraceEntry(TTraced::Report);
  TraceExit(TTraced::Report);
  return false;
}

bool TDeviceKind::DepartmentReport() { return false; }

// Only Shtrih can say whether it has finished printing.
bool TDeviceKind::WaitForPrinting() {
  TraceEntry(TTraced::WaitForPrinting);
  TraceExit(TTraced::WaitForPrinting);
  return false;
}
std::string TDeviceKind::DriverText(const std::string&) { return {}; }

int TDeviceKind::Setting(const std::string& key, int defaultValue) const {
  return F.FSettings->ReadInteger(kDeviceSection, key, defaultValue);
}

int TDeviceKind::Setting(const std::string& key, int defaultValue, int least, int most) const {
  return F.FSettings->ReadInteger(kDeviceSection, key, defaultValue, least, most);
}

std::string TDeviceKind::Setting(const std::string& key, const std::string& defaultValue) const {
  return F.FSettings->ReadString(kDeviceSection, key, defaultValue);
}

int TDeviceKind::TitlesSetting() const {
  constexpr int kMostTitles = 99;
  const int titles = Setting("Titles", 4);
  const int used = std::clamp(titles, 0, kMostTitles);
  if (used != titles)
    WriteErrorLog("FRCash/Titles=" + std::to_string(titles) + Ru(" вне диапазона 0-99, взято ") + std::to_string(used));
  return used;
}

void TDeviceKind::SetLineWidths(uint8_t normal, uint8_t wide) {
  F.FLineWidth = normal;
  F.FWideLineWidth = wide;
}

}  // namespace tillora
