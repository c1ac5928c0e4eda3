// Mercury's branch of every adapter operation, through its automation driver.
#include "device/kinds/mercury.h"

#include <optional>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"
#include "device/kinds/shared_steps.h"
#include "device/report.h"

namespace tillora {
namespace {

// The Baud setting is an index; any other value leaves the driver's own rate.
std::optional<int32_t> BaudRate(int index) {
  switch (index) {
    case 0: return 9600;
    case 1: return 19200;
    case 2: return 57600;
    case 3: return 115200;
    default: return std::nullopt;
  }
}

constexpr int32_t kFirstCuttingGeneration = 2;
constexpr int32_t kConnReady = 1;
constexpr int32_t kPayableOper = 1;
constexpr int kClosingPause = 200;

std::string Unit() { return Ru("шт."); }

// The driver's own numbers for the document types; any other type opens nothing.
std::optional<int32_t> FiscalDocKind(uint8_t docType) {
  switch (docType) {
    case 0: return 1;  // sale receipt
    case 1: return 2;  // return receipt
    case 2: return 5;  // cash-in
    case 3: return 6;
    default: return std::nullopt;
  }
}

}  // namespace

bool TMercury::FRSetup() {
  SetLineWidths(40, 20);
  bool result = ReportAfterPause(kFRSetupTag, [&] {
    Put("PortNum", Setting("Port", 1));
    if (std::optional<int32_t> rate = BaudRate(Setting("Baud", 2))) Put("BaudRate", *rate);
    Put("Password", Setting("Password", "7351"));
    Call("Open");
  });
  // A driver that opened cleanly but has no connection is no success, though nothing was shown.
  if (!Get("Active").AsBoolean()) return false;
  Call("SetAutocut", {true});
  OpenDay();
  return result;
}

void TMercury::OpenDay() { Call("OpenDay", {0, Cashier(F), true, 0}); }

bool TMercury::ReportResult(const std::string& context) {
  int32_t code = Get(ResultMember()).AsInteger();
  F.FLastErrorCode = code;
  if (code == 0) return true;
  return ReportError(std::to_string(code) + context + Get("ErrMessage").AsText(), "");
}

bool TMercury::OpenDrawer() {
  PauseAfter(kCommandPause, [&] { Call("ExternalPulse", {1, 5, 5, 2}); });
  return true;
}

void TMercury::FeedAndCut(bool cut) {
  PauseAfter(kCommandPause, [&] {
    if (Get("Generation").AsInteger() >= kFirstCuttingGeneration) Call("FeedAndCut", {1, cut});
  });
}

bool TMercury::Cut() {
  FeedAndCut(true);
  return true;
}

bool TMercury::FeedDoc(uint8_t) {
  FeedAndCut(false);
  return true;
}

void TMercury::CallOnNewLine(const std::string& method, std::vector<TArg> args) {
  Call(method, std::move(args));
  ++F.FDocLineNo;
}

int32_t TMercury::QueryLastDocNumber() {
  Call("QueryLastDocInfo");
  if (!ReportResult(":: GetState ::")) return -1;
  return Get("LastDocNumber").AsInteger();
}

bool TMercury::CheckFRState(uint8_t, bool) {
  ReportAfter(":: CheckFRState ::", [&] { Call("QueryLastDocInfo"); });
  if (Get("ConnState").AsInteger() == kConnReady) return true;
  if (AskToCancelPreviousDocument(Get("ErrMessage").AsText()))
    ReportAfter(":: CancelCheck inside CheckResult ::", [&] { Call("CancelCheck"); });
  return true;
}

bool TMercury::CancelFiscalDoc() {
  F.FFiscalDocOpen = false;
  return ReportAfterPause(":: CancelDoc ::", [&] { Call("CancelFiscalDoc", {false}); });
}

void TMercury::CancelDoc() { CancelFiscalDoc(); }

bool TMercury::ContPrint() {
  ShowNotForKind();
  return true;
}

bool TMercury::OpenSession(const std::string&) {
  TraceEntry(TTraced::OpenSession);
  bool result = ReportAfter(":: Open Session ::", [&] {
    if (!Get("Active").AsBoolean()) return;
    Call("SetAutocut", {true});
    OpenDay();
  });
  TraceExit(TTraced::OpenSession);
  return result;
}

// A failed title leaves the document marked open: the lines that follow go into it.
bool TMercury::MercuryTitle(const std::string&, uint8_t docType) {
  F.FDocLineNo = 0;
  F.FFiscalDocOpen = true;
  return ReportAfter(":: Mercury Title ::", [&] {
    if (std::optional<int32_t> kind = FiscalDocKind(docType)) Call("OpenFiscalDoc", {*kind});
    for (int32_t i = 1; i <= 4; ++i) CallOnNewLine("AddHeaderLine", {i, 0, 0, Line()});
    // The serial number shares its line with the document number, the date with the receipt number.
    Call("AddSerialNumber", {0, 0, Line()});
    CallOnNewLine("AddDocNumber", {0, 31, Line()});
    CallOnNewLine("AddTaxPayerNumber", {0, 0, Line()});
    Call("AddDateTime", {0, 0, Line()});
    CallOnNewLine("AddReceiptNumber", {0, 31, Line()});
    CallOnNewLine("AddOperInfo", {2, 0, 0, Line()});
  });
}

bool TMercury::PrintText(std::string text, uint8_t width, int32_t font, int indent, const std::string& tag) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return ReportAfter(tag, [&] {
    if (F.FFiscalDocOpen) {
      CallOnNewLine("AddCustom", {TArg::ByRef(text), font, 0, Line()});
      return;
    }
    Call("PrintNonFiscal", {"", true, false});
    // The indented line is a text of its own, not the operation's: it goes by value.
    if (indent > 0)
      Call("PrintNonFiscal", {Spaces(indent) + text, false, false});
    else
      Call("PrintNonFiscal", {TArg::ByRef(text), false, false});
    Call("PrintNonFiscal", {"\r\n", false, true});
  });
}

bool TMercury::PrintString(const std::string& text) {
  return PrintText(text, F.FLineWidth, 0, 0, ":: PrintString ::");
}

bool TMercury::PrintWideString(const std::string& text) {
  constexpr int32_t kWideFont = 8;
  constexpr int kWideIndent = 20;
  return PrintText(text, F.FWideLineWidth, kWideFont, kWideIndent, ":: PrintWideString ::");
}

bool TMercury::ItemLine(std::string text, TCurrency quantity, TCurrency price, TArg taxByte, const std::string& tag) {
  if (NoItem(quantity)) return true;
  // The driver counts in thousandths. A quantity whose thousandths leave the currency's range is a
  // conversion error before anything reaches the register.
  TCurrency thousandths = CurrMul(quantity, TCurrency::FromUnits(1000));
  return ReportAfter(tag, [&] {
    CallOnNewLine("AddCustom", {TArg::ByRef(text), 0, 0, Line()});
    CallOnNewLine("AddItem",
                  {0, TArg::ByRef(price), false, 1, 0, 0, thousandths, 3, taxByte, Unit(), 0, 0, Line(), 0});
  });
}

bool TMercury::Sale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return ItemLine(text, quantity, price, TArg::ByRef(F.FAddItemByte), ":: Sale ::");
}

bool TMercury::ReturnSale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t taxGroup) {
  return ItemLine(text, quantity, price, TArg::ByRef(taxGroup), ":: ReturnSale ::");
}

bool TMercury::CloseCheck(const std::string&, int32_t, TCurrency payment, TCurrency, int32_t) {
  bool result = Always(
      [&] {
        CallOnNewLine("AddTotal", {0, 0, Line(), 0});
        if (Call("CurrentOper").AsInteger() == kPayableOper) {
          CallOnNewLine("AddPay", {0, TArg::ByRef(payment), 0, "", 0, 0, Line(), 0});
          Call("AddChange", {0, 0, Line(), 0});
        }
        Call("CloseFiscalDoc");
      },
      // The closing's result is read before the drawer pulse, whose own result would replace it.
      [&] {
        Pause(kClosingPause);
        bool closed = ReportResult(":: CloseCheck ::");
        OpenDrawer();
        return closed;
      });
  Always([&] { Call("QueryLastDocInfo"); },
         [&] {
           F.FLastDocNumber = Get("LastDocNumber").AsInteger();
           F.FFiscalDocOpen = false;
           Pause(kClosingPause);
         });
  return result;
}

bool TMercury::CashIncome(const std::string& text, TCurrency amount) {
  TraceEntry(TTraced::CashIncome);
  // Before the document opens, so the heading prints as non-fiscal text.
  if (!PrintString(text)) return false;
  if (!MercuryTitle(TransferLine(), 2)) return false;
  CallOnNewLine("AddCustom", {TransferLine(), 0, 0, Line()});
  CallOnNewLine("AddItem",
                {0, TArg::ByRef(amount), false, 1, 0, 0, 1, 0, TArg::ByRef(F.FAddItemByte), Unit(), 0, 0, Line(), 0});
  if (!ReportResult(":: CashIncome ::")) {
    F.FFiscalDocOpen = false;
    return false;
  }
  if (!CloseCashIn(amount)) return false;
  TraceExit(TTraced::CashIncome);
  return true;
}

// An error raised here ends the cash-in with false and nothing more: the closing has shown what the
// register reported. Yes cancels the document, and only a cancel the register accepted is
// journalled as done.
bool TMercury::CloseCashIn(TCurrency amount) {
  try {
    bool closed = CloseCheck("", 1, amount, amount, 0);
    if (closed && F.FLastDocNumber != 0) return true;
    TMsgResult answer =
        ShowMessageBox(Ru("Вероятно, печать или завершение документа недоступны. Аннулировать документ ?"),
                       Ru("Предупреждение"), TMsgButtons::YesNo, TMsgIcon::Warning);
    if (answer == TMsgResult::Yes) {
      if (CancelFiscalDoc()) WriteErrorLog(Ru("Печать недоступна. Выполнена отмена документа внесения"));
      return false;
    }
    WriteErrorLog(Ru("Печать недоступна. Документ \"внесение\" выполнен."));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TMercury::Report(bool clearing) {
  return ShiftReport(clearing, [&] { Call(clearing ? "ZReport" : "XReport", {1}); }, [&] { OpenDay(); });
}

bool TMercury::DepartmentReport() {
  PauseAfter(kCommandPause, [&] { Call("XReportByDep", {-1, 1}); });
  ReportResult(":: D-REPORT ::");
  return false;
}

}  // namespace tillora
