// MercuryVCL's set-up, state checks, paper operations and shift, through our own driver.
#include "device/kinds/mercury_vcl.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/codepage.h"
#include "device/always.h"
#include "device/kinds/shared_steps.h"
#include "device/report.h"

namespace tillora {
namespace {

const char* const kCheckFRStateTag = ":: CheckFRState ::";
// The register's own tag has no blank before its closing colons.
const char* const kCancelInsideCheckTag = ":: CancelCheck inside CheckResult::";
const char* const kCancelDocTag = ":: CancelDoc ::";
const char* const kOpenSessionTag = ":: Open Session ::";
const char* const kTitleTag = ":: MStar/MMSKVCL Title ::";

// The title operation's type that prints the title again as it was.
constexpr uint8_t kKeepDocType = 255;

// A register that acknowledges for good keeps one exchange waiting this long at most; 0: for
// good.
constexpr int kDefaultMaxWaitSeconds = 300;

int32_t MaxWaitMs(int seconds) {
  if (seconds <= 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{seconds} * 1000, INT32_MAX));
}

}  // namespace

TMercuryVcl::TMercuryVcl(TDeviceState& state, std::unique_ptr<TocMercury> mercury)
    : TDeviceKind(state), FMercury(std::move(mercury)) {}

bool TMercuryVcl::FRSetup() {
  SetLineWidths(40, 20);
  FMercury->TitleLines = static_cast<uint16_t>(TitlesSetting());
  FMercury->PortName = Setting("Port", "");
  FMercury->SetBaudIndex(static_cast<uint32_t>(Setting("Baud", 6, 0, 12)));
  FMercury->Password = Setting("Password", "7351");
  FMercury->Timeout = 2000;
  FMercury->MaxWait = MaxWaitMs(Setting("MaxWaitSeconds", kDefaultMaxWaitSeconds, 0, INT_MAX));
  FMercury->Connect();
  if (!FMercury->Connected()) return false;
  RegisterCashier();
  return true;
}

bool TMercuryVcl::ReportResult(const std::string& context) {
  int32_t code = FMercury->ResultCode;
  F.FLastErrorCode = code;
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

// Only the state values decide; a failed query is reported and its last good state counts. After a
// cancel the operator either has the title printed again, or the state is asked once more. The
// title is the next document's, with no text: the driver's current type and text are those of the
// broken document (its last item's name), which belong to another customer.
bool TMercuryVcl::CheckFRState(uint8_t docType, bool ownLeftOpen) {
  // Once: a cancel that does not clear the document must not loop without anyone asked.
  bool cancelUnanswered = ownLeftOpen;
  for (;;) {
    Always([&] { FMercury->GetState(); }, [&] { ReportResult(kCheckFRStateTag); });
    // The state carries the last document's number: the document about to start is told apart
    // by it, without a request of its own.
    F.FKnownDocNumber = FMercury->ResultCode == 0 ? FMercury->DocNumber : -1;
    // The printer is asked only when the register itself reports nothing. A document still open
    // is one that an earlier fault broke off: the next receipt's lines must not go into it.
    bool fault = FMercury->DecodeState() != 0 || FMercury->DecodePrinterStatus() != 0 || FMercury->DocumentOpen;
    if (!fault) return true;
    const bool ownOpen = std::exchange(cancelUnanswered, false) && FMercury->DocumentOpen;
    if (!AskToCancelPreviousDocument(FMercury->StateText + FMercury->PrinterText, ownOpen)) return false;
    Always([&] { FMercury->CancelDocument(); }, [&] { ReportResult(kCancelInsideCheckTag); });
    if (AskOkCancel(Ru("Напечатать документ заново ?"))) {
      MStarTitle("", docType);
      return true;
    }
  }
}

// The state query's answer carries the number of the last closed document. The state check before
// each document has just read it: the register is asked again only when anything else has reached
// it since, so a document starts with the requests it always had.
int32_t TMercuryVcl::QueryLastDocNumber() {
  if (FMercury->DocNumberCurrent()) return FMercury->DocNumber;
  FMercury->GetState();
  if (!ReportResult(":: GetState ::")) return -1;
  return FMercury->DocNumber;
}

std::string TMercuryVcl::ShiftState() const {
  if (!FMercury->ShiftOpen) return {};
  return *FMercury->ShiftOpen ? Ru("открыта") : Ru("закрыта");
}

void TMercuryVcl::CancelDoc() {
  F.FFiscalDocOpen = false;
  FMercury->CancelDocument();
  Pause(kCommandPause);
  ReportResult(kCancelDocTag);
}

bool TMercuryVcl::ContPrint() {
  ShowNotForKind();
  return true;
}

bool TMercuryVcl::OpenSession(const std::string&) {
  TraceEntry(TTraced::OpenSession);
  RegisterCashier();
  bool result = ReportResult(kOpenSessionTag);
  TraceExit(TTraced::OpenSession);
  return result;
}

void TMercuryVcl::RegisterCashier() {
  FMercury->SetOperatorName(Cashier(F));
  FMercury->OperatorNumber = 1;
  FMercury->RegisterCashier();
}

bool TMercuryVcl::MStarTitle(const std::string& text, uint8_t docType) {
  if (docType != kKeepDocType) {
    FMercury->DocType = docType;
    SetText(text);
  }
  FMercury->PrintTitle();
  FMercury->Department = 0;
  return ReportResult(kTitleTag);
}

}  // namespace tillora
