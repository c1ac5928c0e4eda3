#include "shtrih.h"

#include "codepage.h"
#include "operator.h"

namespace tillora {
namespace {

const char* const kContPrintTag = ":: ContPrint inside CheckAdvMode ::";

enum TEcrMode : int32_t { kShiftToClose = 3 };
enum TAdvancedMode : int32_t { kReady = 0, kPaperOut = 1, kPaperOutAfter = 2, kAwaitingContinue = 3 };

bool NeedsTechnician(int32_t mode) { return (mode >= 5 && mode <= 7) || mode == 9 || mode == 10; }

std::string NoPrintText() { return Ru("Печать документа невозможна.\r\nСостояние ФР:"); }

void ShowRegisterError(const std::string& text) {
  ShowMessageBox(text, Ru("Ошибка ФР"), TMsgButtons::Ok, TMsgIcon::Error);
}

bool AskToFixPaper(const std::string& advancedModeDescription) {
  std::string text = Ru("Печать документа приостановлена.\r\nСостояние ФР:") + advancedModeDescription + "\r\n" +
                     Ru("Для продолжения необходимо устранить\r\n") +
                     Ru("неисправность, затем нажать \"продолжить\"");
  return ShowMessageBox(text, Ru("Предупреждение ФР"), TMsgButtons::RetryCancel, TMsgIcon::Warning) ==
         TMsgResult::Retry;
}

}  // namespace

TShtrih::TShtrih(TDeviceState& state, std::unique_ptr<TAutomationObject> driver)
    : TAutomationKind(state, std::move(driver)) {
  Put("UseJournalRibbon", 0);
  Put("UseSlipDocument", 0);
  Put("UseReceiptRibbon", 1);
}

bool TShtrih::FRSetup() {
  SetLineWidths(36, 18);
  return ReportAfterPause(kFRSetupTag, [&] {
    Put("ComNumber", Setting("Port", 1));
    Put("BaudRate", Setting("Baud", 5));
    Put("Password", Setting("Password", kTwoDigitPassword));
    Call("Connect");
    Call("Beep");
  });
}

std::string TShtrih::ResultDetails() {
  std::string mode = Get("ECRModeDescription").AsText();
  return mode + " :: " + Get("ECRAdvancedModeDescription").AsText();
}

// Each pass first reports the result of the calls before it: the caller's own on the first pass.
bool TShtrih::CheckAdvMode(uint16_t delay, const std::string& name) {
  for (;;) {
    ReportResult("::" + name + "::");
    PauseProcessingEvents(delay);
    Call("GetECRStatus");
    int32_t mode = Get("ECRMode").AsInteger();
    if (mode == kShiftToClose) {
      ShowRegisterError(NoPrintText() + Get("ECRModeDescription").AsText() + "\r\n" +
                        Ru("Для продолжения работы необходимо закрыть смену."));
      return false;
    }
    if (NeedsTechnician(mode)) {
      ShowRegisterError(NoPrintText() + Get("ECRModeDescription").AsText() + "\r\n" +
                        Ru("Вероятно, необходим вызов технического специалиста."));
      return false;
    }
    switch (Get("ECRAdvancedMode").AsInteger()) {
      case kReady: return true;
      case kPaperOut:
      case kPaperOutAfter:
        if (!AskToFixPaper(Get("ECRAdvancedModeDescription").AsText())) return false;
        ContinuePrint();
        break;
      case kAwaitingContinue:
        ContinuePrint();
        return true;
      default: break;  // busy printing: poll again
    }
  }
}

void TShtrih::ContinuePrint() {
  ReportAfter(kContPrintTag, [&] { Call("ContinuePrint"); });
}

bool TShtrih::OpenDrawer() {
  Call("OpenDrawer");
  return true;
}

bool TShtrih::Cut() {
  PauseAfter(kCommandPause, [&] { Call("CutCheck"); });
  return true;
}

bool TShtrih::FeedDoc(uint8_t lines) { return FeedDocument(lines); }

}  // namespace tillora
