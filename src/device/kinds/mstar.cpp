// MStar's branch of every adapter operation.
#include "device/kinds/mstar.h"

#include "common/journal.h"
#include "device/kinds/shared_steps.h"

namespace tillora {

// A refused Disconnect must not escape a destructor (that would end the program at close): it
// is journalled and the driver is released all the same.
TMStar::~TMStar() {
  try {
    Call("Disconnect");
  } catch (const std::exception& e) {
    WriteErrorLog(std::string(":: Disconnect :: ") + e.what());
  }
}

bool TMStar::FRSetup() {
  SetLineWidths(40, 20);
  // Connect comes last: the port, speed and password have to be in the driver's properties before
  // it opens the link.
  return ReportAfter(kFRSetupTag, [&] {
    Put("TitleStringsCount", TitlesSetting());
    Put("ComNumber", Setting("Port", 1));
    Put("BaudRate", Setting("Baud", 57600));
    Put("Password", Setting("Password", "7351"));
    Put("TimeOut", 2000);
    Call("Connect");
  });
}

bool TMStar::OpenDrawer() {
  Call("OpenDrawer");
  return true;
}

bool TMStar::FeedDoc(uint8_t lines) { return FeedDocument(lines); }

void TMStar::CancelDoc() {
  // A cancel the register refused leaves the paper where it is.
  if (!ReportAfter(":: CancelDoc ::", [&] { Call("CancelCheck"); })) return;
  ReportAfter(":: FeedDoc ::", [&] {
    Put("StringQuantity", 6);
    Call("FeedDocument");
  });
}

bool TMStar::ContPrint() {
  ShowNotForKind();
  return true;
}

bool TMStar::OpenSession(const std::string&) {
  TraceEntry(TTraced::OpenSession);
  // The typed name is dropped: operator 1 gets the default cashier. The result is held so that
  // TraceExit also runs after a refusal.
  bool result = ReportAfter(":: Open Session ::", [&] {
    Put("OperatorNumber", 1);
    Put("OperatorName", DefaultCashier());
    Call("OpenSession");
  });
  TraceExit(TTraced::OpenSession);
  return result;
}

bool TMStar::MStarTitle(const std::string& text, uint8_t docType) {
  return ReportAfter(":: MStar/MMSKVCL Title ::", [&] {
    Put("SubCommand", int32_t{docType});
    Put("StringForPrinting", text);
    Call("PrintDocumentTitle");
    Put("Department", 0);
  });
}

bool TMStar::PrintString(const std::string& text) {
  return PrintThrough("StringForPrinting", "PrintString", text, ":: PrintString ::");
}

bool TMStar::PrintWideString(const std::string& text) {
  return PrintThrough("StringForPrinting", "PrintString", text, ":: PrintWideString ::");
}

// An item the register rejects ends the document: going on would close a receipt that lacks the
// item the customer pays for.
bool TMStar::ItemLine(const char* method, const std::string& text, TCurrency quantity, TCurrency price,
                      const std::string& tag) {
  // True with nothing sent: the line is skipped and the document goes on.
  if (NoItem(quantity)) return true;
  return ReportAfter(tag, [&] {
    Put("StringForPrinting", text);
    Put("Quantity", quantity);
    Put("Price", price);
    Put("Department", 0);
    Call(method);
  });
}

bool TMStar::Sale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return ItemLine("Sale", text, quantity, price, ":: Sale ::");
}

bool TMStar::ReturnSale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return ItemLine("ReturnSale", text, quantity, price, ":: ReturnSale ::");
}

bool TMStar::DocumentNumber(const std::string& tag) {
  // FLastDocNumber is written before the result is judged, so it may have changed even when this
  // answers false.
  Always([&] { Call("GetECRStatus"); }, [&] { F.FLastDocNumber = Get("OpenDocumentNumber").AsInteger(); });
  return ReportResult(tag);
}

bool TMStar::CloseCheck(const std::string&, int32_t, TCurrency payment, TCurrency, int32_t) {
  // The property still holds the text of the last line printed; emptied, it does not go out with
  // the closing.
  Put("StringForPrinting", "");
  Put("Summ1", payment);
  Call("CloseCheck");
  // Cleared before the result is judged, so a refused closing leaves no payment behind either.
  // CashIncome calls CloseCheck without putting Summ1: after a receipt paid with 500 it would
  // otherwise close with that 500.
  Put("Summ1", 0);
  if (!ReportResult(":: CloseCheck ::")) return false;
  // False from here on means a receipt that is closed but whose number could not be read; the
  // drawer then stays shut.
  if (!DocumentNumber(":: GetState inside :: CloseCheck ::::")) return false;
  OpenDrawer();
  Put("StringQuantity", 6);
  Call("FeedDocument");
  return true;
}

bool TMStar::CashIncome(const std::string& text, TCurrency amount) {
  TraceEntry(TTraced::CashIncome);
  // The results of the title and of the cash-in line are reported but do not end the method; the
  // closing's result is the first that does.
  MStarTitle(text, 2);
  Put("StringForPrinting", TransferLine());
  // The amount travels as an item: 1500 paid in is price 1500 times quantity 1.
  Put("Price", amount);
  Put("Quantity", 1);
  ReportAfter(":: CashIncome ::", [&] { Call("CashIncome"); });
  Call("CloseCheck");
  if (!ReportResult(":: CheckRes inside :: CashIncome :: ::")) return false;
  if (!DocumentNumber(":: nDoc inside :: CashIncome :: ::")) return false;
  FeedDoc(7);
  TraceExit(TTraced::CashIncome);
  return false;
}

bool TMStar::Report(bool clearing) {
  // The flag only picks the driver method; the empty second step means this kind adds nothing of
  // its own there.
  return ShiftReport(
      clearing, [&] { Call(clearing ? "PrintReportWithCleaning" : "PrintReportWithoutCleaning"); }, [] {});
}

}  // namespace tillora
