/*
 * Turns down device operations when there is no driver to carry them out. Each method hands its
 * operation's name to RefuseWithoutDriver and passes the answer back, so nothing is sent to a
 * register and no document or shift state is touched here. The methods share no data and may be
 * called in any order, even before FRSetup. An operation without an override here, such as
 * QueryLastDocNumber, is left to the base class.
 */
#include "no_driver.h"

#include "report.h"

namespace tillora {

bool TNoDriver::FRSetup() { return RefuseWithoutDriver("FRSetup"); }
// The context brings its own colons, so no separator is added: ":: Sale ::" gives "ReportResult::
// Sale ::".
bool TNoDriver::ReportResult(const std::string& context) { return RefuseWithoutDriver("ReportResult" + context); }
bool TNoDriver::CheckAdvMode(uint16_t, const std::string& name) { return RefuseWithoutDriver("CheckAdvMode " + name); }
bool TNoDriver::OpenDrawer() { return RefuseWithoutDriver("OpenDrawer"); }
bool TNoDriver::Cut() { return RefuseWithoutDriver("Cut"); }
bool TNoDriver::FeedDoc(uint8_t) { return RefuseWithoutDriver("FeedDoc"); }
bool TNoDriver::CheckFRState() { return RefuseWithoutDriver("CheckFRState"); }
// With no return value, the caller is not told of the refusal.
void TNoDriver::CancelDoc() { RefuseWithoutDriver("CancelDoc"); }
bool TNoDriver::ContPrint() { return RefuseWithoutDriver("ContPrint"); }
bool TNoDriver::OpenSession(const std::string&) { return RefuseWithoutDriver("OpenSession"); }
bool TNoDriver::MStarTitle(const std::string&, uint8_t) { return RefuseWithoutDriver("MStarTitle"); }
bool TNoDriver::MercuryTitle(const std::string&, uint8_t) { return RefuseWithoutDriver("MercuryTitle"); }
bool TNoDriver::PrintString(const std::string&) { return RefuseWithoutDriver("PrintString"); }
bool TNoDriver::PrintWideString(const std::string&) { return RefuseWithoutDriver("PrintWideString"); }
// A zero quantity is refused as well, whereas TMStar answers true and skips such a line.
bool TNoDriver::Sale(const std::string&, int32_t, TCurrency, TCurrency, int32_t) { return RefuseWithoutDriver("Sale"); }
bool TNoDriver::ReturnSale(const std::string&, int32_t, TCurrency, TCurrency, int32_t) {
  return RefuseWithoutDriver("ReturnSale");
}
bool TNoDriver::PrintItemLine(const std::string&, TCurrency, TCurrency) { return RefuseWithoutDriver("PrintItemLine"); }
bool TNoDriver::CloseCheck(const std::string&, int32_t, TCurrency, TCurrency, int32_t) {
  return RefuseWithoutDriver("CloseCheck");
}
// Only the operation's name is passed on, not the customer's phone number.
bool TNoDriver::CustomerTel(const std::string&) { return RefuseWithoutDriver("CustomerTel"); }
bool TNoDriver::CustomerEml(const std::string&) { return RefuseWithoutDriver("CustomerEml"); }
bool TNoDriver::CashIncome(const std::string&, TCurrency) { return RefuseWithoutDriver("CashIncome"); }
bool TNoDriver::Report(bool) { return RefuseWithoutDriver("Report"); }
bool TNoDriver::DepartmentReport() { return RefuseWithoutDriver("DepartmentReport"); }
bool TNoDriver::WaitForPrinting() { return RefuseWithoutDriver("WaitForPrinting"); }

}  // namespace tillora
