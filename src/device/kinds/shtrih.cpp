// Shtrih's branch of every adapter operation, and its polling result check.
#include "device/kinds/shtrih.h"

#include <limits>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"
#include "device/kinds/shared_steps.h"

namespace tillora {
namespace {

// Drives the register by putting values into named driver members, calling a driver method and
// then checking its result. Item lines, the receipt closing and cancelling end in CheckAdvMode,
// which polls the register until it is ready, stops for the operator or gives up; simpler commands
// only report their result. Members must be put before the call that uses them, and the modes are
// read after a status call. Modes read there and in CheckFRState pass through NoteMode, which
// feeds the shift text, while a closing and a cash-in leave the document number in the state
// shared with the adapter.
const char* const kContPrintTag = ":: ContPrint inside CheckAdvMode ::";

enum TEcrMode : int32_t { kShiftOpen = 2, kShiftToClose = 3, kShiftClosed = 4, kDocumentOpen = 8 };
enum TAdvancedMode : int32_t { kReady = 0, kPaperOut = 1, kPaperOutAfter = 2, kAwaitingContinue = 3 };

// Mode 8 is left out of the range on purpose: it is kDocumentOpen, a normal state in the middle of
// a receipt.
bool NeedsTechnician(int32_t mode) { return (mode >= 5 && mode <= 7) || mode == 9 || mode == 10; }

// The shift as the mode tells it; empty for the modes that do not say.
std::string ShiftOfMode(int32_t mode) {
  // An open document implies an open shift, so modes 2 and 8 give the same text. The empty default
  // tells NoteMode to keep what it already knows.
  switch (mode) {
    case kShiftOpen:
    case kDocumentOpen: return Ru("открыта");
    case kShiftToClose: return Ru("открыта, 24 часа истекли");
    case kShiftClosed: return Ru("закрыта");
    default: return {};
  }
}

std::string NoPrintText() { return Ru("Печать документа невозможна.\r\nСостояние ФР:"); }

void ShowRegisterError(const std::string& text) {
  ShowMessageBox(text, Ru("Ошибка ФР"), TMsgButtons::Ok, TMsgIcon::Error);
}

// True on Retry, after which CheckAdvMode continues the print and polls again; on Cancel it gives
// up and the caller's operation fails.
bool AskToFixPaper(const std::string& advancedModeDescription) {
  std::string text = Ru("Печать документа приостановлена.\r\nСостояние ФР:") + advancedModeDescription + "\r\n" +
                     Ru("Для продолжения необходимо устранить\r\n") +
                     Ru("неисправность, затем нажать \"продолжить\"");
  return ShowMessageBox(text, WarningCaption(), TMsgButtons::RetryCancel, TMsgIcon::Warning) ==
         TMsgResult::Retry;
}

}  // namespace

// The base class takes the driver first, so the members can be put through it here, before FRSetup
// connects.
TShtrih::TShtrih(TDeviceState& state, std::unique_ptr<TAutomationObject> driver)
    : TAutomationKind(state, std::move(driver)) {
  Put("UseJournalRibbon", 0);
  Put("UseSlipDocument", 0);
  Put("UseReceiptRibbon", 1);
}

bool TShtrih::FRSetup() {
  SetLineWidths(36, 18);
  // The port, speed and password must be in the driver before Connect, which takes no arguments of
  // its own.
  return ReportAfterPause(kFRSetupTag, [&] {
    Put("ComNumber", Setting("Port", 1));
    Put("BaudRate", Setting("Baud", 5));
    Put("Password", Setting("Password", kTwoDigitPassword, 0, std::numeric_limits<int>::max()));
    Call("Connect");
    Call("Beep");
  });
}

// The mode is read in a statement of its own, which fixes the order of the two driver reads; the
// operands of one + could be evaluated in either order.
std::string TShtrih::ResultDetails() {
  std::string mode = Get("ECRModeDescription").AsText();
  return mode + " :: " + Get("ECRAdvancedModeDescription").AsText();
}

// Each pass first reports the result of the calls before it: the caller's own on the first pass.
bool TShtrih::CheckAdvMode(uint16_t delay, const std::string& name) {
  for (;;) {
    // Must come before GetECRStatus, whose own result would otherwise stand in for that of the
    // caller's command. The answer is not used: after a reported error the loop still asks the
    // register for its modes, and these decide.
    ReportResult("::" + name + "::");
    PauseProcessingEvents(delay);
    Call("GetECRStatus");
    const int32_t mode = NoteMode(Get("ECRMode").AsInteger());
    // An expired shift ends the wait even when the paper is fine, because the mode is judged
    // before the advanced mode. NoteMode has already kept the shift text by then.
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
    // There is no limit on the passes: any value outside the four named ones polls again after
    // another pause of delay. With 1, 1, 0 read in turn and Retry pressed twice, ContinuePrint
    // runs twice and the third pass returns true.
    switch (Get("ECRAdvancedMode").AsInteger()) {
      case kReady: return true;
      case kPaperOut:
      case kPaperOutAfter:
        if (!AskToFixPaper(Get("ECRAdvancedModeDescription").AsText())) return false;
        ContinuePrint();
        break;
      case kAwaitingContinue:
        // The register only waits for the command here, so nobody is asked and no further status
        // is read after it.
        ContinuePrint();
        return true;
      default: break;  // busy printing: poll again
    }
  }
}

int32_t TShtrih::NoteMode(int32_t mode) {
  // Modes without a shift text leave the last one standing: after mode 4 and then mode 5 the shift
  // still reads as closed.
  if (std::string shift = ShiftOfMode(mode); !shift.empty()) FShiftState = std::move(shift);
  return mode;
}

void TShtrih::ContinuePrint() {
  ReportAfter(kContPrintTag, [&] { Call("ContinuePrint"); });
}

bool TShtrih::OpenDrawer() {
  Call("OpenDrawer");
  return true;
}

bool TShtrih::Cut() {
  // The pause follows the command, before the caller can send the next one.
  PauseAfter(kCommandPause, [&] { Call("CutCheck"); });
  return true;
}

bool TShtrih::FeedDoc(uint8_t lines) { return FeedDocument(lines); }

bool TShtrih::CheckFRState() {
  ReportAfter(":: CheckFRState ::", [&] { Call("GetECRStatus"); });
  // Only an open document leads to the question; every other mode lets the new document start, and
  // its faults show up later in CheckAdvMode.
  if (NoteMode(Get("ECRMode").AsInteger()) != kDocumentOpen) return true;
  std::string state = Get("ECRModeDescription").AsText();
  state += "/" + Get("ECRAdvancedModeDescription").AsText();
  // Refusing leaves the open document untouched on the register and stops the new one.
  if (!AskToCancelPreviousDocument(state)) return false;
  ReportAfter(":: CancelCheck inside CheckResult ::", [&] { Call("CancelCheck"); });
  return true;
}

void TShtrih::CancelDoc() {
  Call("CancelCheck");
  // The answer is dropped as the method returns nothing; errors reach the operator through the
  // check itself.
  CheckAdvMode(kCommandPause, ":: CancelDoc ::");
}

bool TShtrih::ContPrint() {
  Always([&] { Call("ContinuePrint"); }, [] { ShowPrintContinued(); });
  return CheckAdvMode(kCommandPause, "ContPrint");
}

bool TShtrih::OpenSession(const std::string& cashierName) {
  TraceEntry(TTraced::OpenSession);
  // The name goes into the table before the shift is opened. The cell is selected by table, field
  // and row, and WriteTable then stores ValueOfFieldString in it.
  Always(
      [&] {
        Put("TableNumber", 2);
        Put("FieldNumber", 2);
        Put("RowNumber", 30);
        Put("ValueOfFieldString", cashierName);
        Call("WriteTable");
      },
      [] { ShowAlertText(Ru("Задано имя оператора.")); });
  Always([&] { Call("OpenSession"); }, [] { ShowAlertText(Ru("Смена открыта.")); });
  // The closing trace line is written only when the check passes, so in errors.log an
  // "OpenSession+" without its "OpenSession-" marks a failure that the return value cannot show.
  if (CheckAdvMode(kCommandPause, "ContPrint")) TraceExit(TTraced::OpenSession);
  return false;
}

bool TShtrih::PrintString(const std::string& text) {
  return PrintThrough("StringForPrinting", "PrintString", text, ":: PrintString ::");
}

bool TShtrih::PrintWideString(const std::string& text) {
  return PrintThrough("StringForPrinting", "PrintWideString", text, ":: PrintWideString ::");
}

bool TShtrih::ItemLine(const char* method, const std::string& text, int32_t department, TCurrency quantity,
                       TCurrency price, int32_t taxGroup, const std::string& tag) {
  // Quantity 0 or below answers true without touching the driver, so the caller carries on with
  // its next line.
  if (NoItem(quantity)) return true;
  return Always(
      [&] {
        Put("StringForPrinting", text);
        Put("Quantity", quantity);
        Put("Price", price);
        Put("Department", department);
        // The tax group goes into the first of four members; the other three are set to 0 so that
        // no earlier value applies to this line.
        Put("Tax1", taxGroup);
        Put("Tax2", 0);
        Put("Tax3", 0);
        Put("Tax4", 0);
        Call(method);
      },
      [&] { return CheckAdvMode(kCommandPause, tag); });
}

bool TShtrih::Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                   int32_t taxGroup) {
  return ItemLine("Sale", text, department, quantity, price, taxGroup, ":: Sale ::");
}

// The department is left unnamed because 0 is sent whatever the caller passes.
bool TShtrih::ReturnSale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t taxGroup) {
  return ItemLine("ReturnSale", text, 0, quantity, price, taxGroup, ":: ReturnSale ::");
}

bool TShtrih::CloseCheck(const std::string&, int32_t payType, TCurrency payment, TCurrency, int32_t) {
  Call("CheckSubTotal");
  // A failed subtotal stops here, before any sum is put, and CloseCheck is not sent.
  if (!ReportResult(":: CheckSubTotals inside CloseCheck ::")) return false;
  return Always(
      [&] {
        // ItemLine and the print methods use this same member, so it is emptied to keep their last
        // text off the closing.
        Put("StringForPrinting", "");
        // All four sums are cleared before one is filled: pay type 3 with a payment of 500 gives
        // Summ3 = 500 and 0 in the others, whatever the previous receipt left.
        for (const char* sum : {"Summ1", "Summ2", "Summ3", "Summ4"}) Put(sum, 0);
        // As an unsigned value a negative pay type becomes very large, -1 for example 4294967295,
        // and falls into the default.
        switch (static_cast<uint32_t>(payType)) {
          case 0:
          case 1: Put("Summ1", payment); break;
          case 2: Put("Summ2", payment); break;
          case 3: Put("Summ3", payment); break;
          case 4: Put("Summ4", payment); break;
          default: break;  // an unknown pay type pays nothing; the register's answer decides
        }
        Put("DiscountOnCheck", 0);
        for (const char* tax : {"Tax1", "Tax2", "Tax3", "Tax4"}) Put(tax, 0);
        Call("CloseCheck");
      },
      [&] {
        // The number is read only after the check has passed; on failure FLastDocNumber keeps its
        // former value.
        if (!CheckAdvMode(kCommandPause, ":: CloseCheck ::")) return false;
        F.FLastDocNumber = Get("OpenDocumentNumber").AsInteger();
        return true;
      });
}

// Does not look at the result; both callers report it under their own tags.
void TShtrih::SendCustomerContact(const std::string& contact) {
  Put("CustomerEmail", contact);
  Call("FNSendCustomerEmail");
}

// The phone number travels through the e-mail member; attribute 1008 marks it as a phone.
bool TShtrih::CustomerTel(const std::string& phone) {
  SendCustomerContact(phone);
  Put("AttrNumber", 1008);
  Call("WriteAttribute");
  return ReportResult(":: CustomerTel ::");
}

bool TShtrih::CustomerEml(const std::string& address) {
  SendCustomerContact(address);
  return ReportResult(":: CustomerEml ::");
}

bool TShtrih::CashIncome(const std::string& text, TCurrency amount) {
  TraceEntry(TTraced::CashIncome);
  // The second line is not tried when the first fails. Any early return here or below leaves
  // FLastDocNumber alone and skips the second trace line.
  if (!PrintString(text) || !PrintString(TransferLine())) return false;
  Put("Summ1", amount);
  Call("CashIncome");
  if (!ReportResult(":: CashIncome ::")) return false;
  // The register still shows the number of the document before the cash-in. Wide arithmetic: the
  // driver's largest number must not overflow.
  F.FLastDocNumber = static_cast<int32_t>(int64_t{Get("OpenDocumentNumber").AsInteger()} + 1);
  TraceExit(TTraced::CashIncome);
  return true;
}

bool TShtrih::Report(bool clearing) {
  // Only the driver method depends on clearing; the step after the report is empty for this kind.
  return ShiftReport(
      clearing, [&] { Call(clearing ? "PrintReportWithCleaning" : "PrintReportWithoutCleaning"); }, [] {});
}

bool TShtrih::DepartmentReport() {
  PauseAfter(kCommandPause, [&] { Call("PrintDepartmentReport"); });
  // The answer is dropped, so an error shows in the log and the alert but not in the return value.
  ReportResult(":: D-REPORT ::");
  return false;
}

bool TShtrih::WaitForPrinting() {
  constexpr int kPasses = 10;
  constexpr int kPollPause = 250;
  TraceEntry(TTraced::WaitForPrinting);
  bool result = false;
  for (int pass = 0; pass < kPasses && !result; ++pass) {
    Always([&] { Call("GetShortECRStatus"); },
           [&] { WriteErrorLog("t-f:EAM=" + std::to_string(Get("ECRAdvancedMode").AsInteger())); });
    // Any value from 1 up counts as still printing, paper faults included: unlike CheckAdvMode,
    // this loop asks nobody and continues nothing. Ten busy passes add up to 2.5 seconds of
    // pauses, since the last one pauses too, and then false is returned.
    result = Get("ECRAdvancedMode").AsInteger() < 1;
    if (!result) Pause(kPollPause);
  }
  TraceExit(TTraced::WaitForPrinting);
  return result;
}

}  // namespace tillora
