#include "mercury_vcl.h"

#include "always.h"
#include "codepage.h"
#include "report.h"

namespace tillora {

TMercuryVcl::TMercuryVcl(TDeviceState& state, std::unique_ptr<TocMercury> mercury)
    : TDeviceKind(state), FMercury(std::move(mercury)) {}

bool TMercuryVcl::FRSetup() {
  SetLineWidths(40, 20);
  FMercury->TitleLines = static_cast<uint16_t>(Setting("Titles", 4));
  FMercury->PortName = Setting("Port", "");
  FMercury->SetBaudIndex(static_cast<uint32_t>(Setting("Baud", 6)));
  FMercury->Password = Setting("Password", "7351");
  FMercury->Timeout = 2000;
  FMercury->Connect();
  if (!FMercury->Connected()) return false;
  FMercury->SetOperatorName(Ru("Кассир1"));
  FMercury->OperatorNumber = 1;
  FMercury->RegisterCashier();
  return true;
}

bool TMercuryVcl::ReportResult(const std::string& context) {
  int32_t code = FMercury->ResultCode;
  if (code == 0) return true;
  return ReportError(std::to_string(code) + context + FMercury->ResultText(), "");
}

bool TMercuryVcl::OpenDrawer() {
  PauseAfter(kCommandPause, [&] { FMercury->OpenCashDrawer(); });
  return true;
}

bool TMercuryVcl::Cut() {
  PauseAfter(kCommandPause, [&] { FMercury->CutPaper(); });
  return true;
}

bool TMercuryVcl::FeedDoc(uint8_t) {
  PauseAfter(kCommandPause, [&] { FMercury->FeedPaper(); });
  return true;
}

}  // namespace tillora
