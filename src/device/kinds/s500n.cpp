// S500N's branch of every adapter operation.
#include "device/kinds/s500n.h"

#include "common/codepage.h"
#include "common/number_format.h"
#include "device/kinds/shared_steps.h"

namespace tillora {
namespace {

// The label at the left, the amount at the right of a line of the width.
std::string AmountLine(const std::string& label, const std::string& amount, int width) {
  return label + Spaces(width - static_cast<int>(label.size() + amount.size())) + amount;
}

}  // namespace

bool TS500N::FRSetup() {
  SetLineWidths(32, 16);
  return ReportAfter(kFRSetupTag, [&] {
    Put("ComNumber", Setting("Port", 1));
    Put("BaudRate", Setting("Baud", 5));
    Put("ConnectionType", 1);
    Put("ComputerName", Setting("SvrIP", "127.0.0.1"));
    Put("TCPPort", Setting("SvrPort", 211));
    Call("ServerConnect");
    Call("Connect");
    Call("Beep");
  });
}

std::string TS500N::ResultDetails() { return Get("ECRModeDescription").AsText(); }

bool TS500N::FeedDoc(uint8_t lines) { return FeedDocument(lines); }

bool TS500N::PrintString(const std::string& text) {
  return PrintThrough("StringForPrinting", "PrintString", text, ":: PrintString ::");
}

bool TS500N::PrintWideString(const std::string& text) {
  return PrintThrough("StringForPrinting", "PrintWideString", text, ":: PrintWideString ::");
}

bool TS500N::Sale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return NoItem(quantity) || PrintItemLine(text, quantity, price);
}

bool TS500N::ReturnSale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return NoItem(quantity) || PrintItemLine(text, quantity, price);
}

// Every print's failure was reported by the print itself; the closing goes on regardless.
bool TS500N::CloseCheck(const std::string&, int32_t, TCurrency payment, TCurrency total, int32_t) {
  const int width = F.FLineWidth;
  PrintWideString(AmountLine(Ru("Итог:"), FormatFloat(",0.00", total), F.FWideLineWidth));
  PrintString(AmountLine(Ru("Наличными:"), FormatFloat(",0.00", payment), width));
  // Exact: the difference of two amounts may lie outside their range.
  TWideRaw change = TWideRaw(payment.Raw()) - total.Raw();
  if (change > 0) PrintString(AmountLine(Ru("Сдача:"), FormatFloatScaled(",0.00", change, 4), width));
  PrintString(std::string(F.FLineWidth, '='));
  FeedDoc(3);
  for (const char* key : {"RcHeader1", "RcHeader2", "RcHeader3", "RcHeader4"})
    PrintString(F.FSettings->ReadString("Local", key, ""));
  F.FLastDocNumber = -1;
  return true;
}

}  // namespace tillora
