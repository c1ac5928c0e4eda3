// The MercuryVCL receipt body, closing, cash-in and reports.
#include <algorithm>

#include "device/kinds/mercury_vcl.h"
#include "device/kinds/shared_steps.h"

namespace tillora {
namespace {

const char* const kCloseCheckTag = ":: CloseCheck ::";
const char* const kCashIncomeTag = ":: CashIncome ::";

// The longest texts of a line in normal and in double-width print.
constexpr size_t kLineText = 40;
constexpr size_t kWideLineText = 20;

std::string Inside(const char* step, const char* tag) { return std::string(step) + tag + " ::"; }

}  // namespace

// A point's text reaches the register unchanged otherwise: STX and ETX inside it would end the
// request frame early, ESC ESC would end a printer pass-through, and the bytes after either would
// be taken by the register as a command of their own (a report, a cancel). No control byte has a
// place in a printed line, so each becomes a blank and the line keeps its length.
void TMercuryVcl::SetText(const std::string& text, size_t limit) {
  std::string printable = text.substr(0, limit);
  std::replace_if(printable.begin(), printable.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; },
                  ' ');
  FMercury->SetText(printable);
}

// FFiscalDocOpen is set by the Mercury automation kind alone: on this register every text line goes
// straight to the printer, outside the fiscal document.
bool TMercuryVcl::PrintLine(const std::string& text, size_t limit, bool wide, const std::string& tag) {
  SetText(text, limit);
  if (F.FFiscalDocOpen)
    FMercury->PrintDocumentLine(wide);
  else
    FMercury->PrintDirectLine(wide);
  return ReportResult(tag);
}

bool TMercuryVcl::PrintString(const std::string& text) {
  return PrintLine(text, kLineText, false, ":: PrintString ::");
}

bool TMercuryVcl::PrintWideString(const std::string& text) {
  return PrintLine(text, kWideLineText, true, ":: PrintWideString ::");
}

void TMercuryVcl::PutItem(const std::string& text, TCurrency quantity, TCurrency price) {
  SetText(text);
  FMercury->Quantity = quantity;
  FMercury->Price = price;
}

// A line without a positive quantity is left out, unreported: the document goes on.
bool TMercuryVcl::Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                       int32_t) {
  if (NoItem(quantity)) return true;
  PutItem(text, quantity, price);
  FMercury->Department = static_cast<uint8_t>(department & 0xFF);
  FMercury->SaleItem();
  return ReportResult(":: Sale ::");
}

bool TMercuryVcl::ReturnSale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  if (NoItem(quantity)) return true;
  PutItem(text, quantity, price);
  FMercury->Department = 0;
  FMercury->ReturnItem();
  return ReportResult(":: ReturnSale ::");
}

bool TMercuryVcl::CloseCheck(const std::string& text, int32_t, TCurrency payment, TCurrency, int32_t) {
  SetText(text);
  FMercury->Payment = payment;
  FMercury->CloseDocument();
  FMercury->Payment = TCurrency();
  if (!ReportResult(kCloseCheckTag)) return false;
  FMercury->GetState();
  if (!ReportResult(Inside(":: State inside ", kCloseCheckTag))) return false;
  F.FLastDocNumber = FMercury->DocNumber;
  FMercury->OpenCashDrawer();
  return ReportResult(Inside(":: OpenDrawer inside ", kCloseCheckTag));
}

bool TMercuryVcl::CashIncome(const std::string& text, TCurrency amount) {
  TraceEntry(TTraced::CashIncome);
  MStarTitle(text, 2);
  SetText(TransferLine());
  FMercury->Price = amount;
  FMercury->Quantity = TCurrency::FromUnits(1);
  FMercury->CashInItem();
  ReportResult(kCashIncomeTag);
  FMercury->CloseDocument();
  if (!ReportResult(Inside(":: CloseCheck inside ", kCashIncomeTag))) return false;
  FMercury->GetState();
  F.FLastDocNumber = FMercury->DocNumber;
  if (!ReportResult(Inside(":: GetNDoc inside ", kCashIncomeTag))) return false;
  TraceExit(TTraced::CashIncome);
  return false;
}

bool TMercuryVcl::Report(bool clearing) {
  TraceEntry(TTraced::Report);
  if (clearing)
    FMercury->PrintZReport();
  else
    FMercury->PrintXReport();
  if (!ReportResult(clearing ? ":: Z-REPORT ::" : ":: X-REPORT ::")) return false;
  FMercury->RegisterCashier();
  TraceExit(TTraced::Report);
  return true;
}

bool TMercuryVcl::DepartmentReport() {
  FMercury->PrintDepartmentReport();
  return ReportResult(":: DX-REPORT ::");
}

}  // namespace tillora
