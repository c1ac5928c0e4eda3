/*
 * Runs each operation of the AlwaysCases table against the emulated driver after one member has
 * been told to refuse, and checks that EAutomationError still comes out of the operation. Before
 * that check can pass, the row's prepare step opens a document if the operation needs one and then
 * sets the refusal. What ran in spite of the refusal is read from three places: the emulator's
 * trace of driver accesses, the error journal and the calls made to the operator.
 */
#include "tests/device/operation_case.h"

namespace tillora::test {
namespace {

// A driver that refuses a member mid-operation: the step the operation must take in any case
// still runs, then the refusal reaches the caller.
class AlwaysStep : public Operation {};

TEST_P(AlwaysStep, RunsThenTheRefusalGoesOn) {
  const TOperationCase& c = GetParam();
  auto adapter = MakeSetUp(c.kind, c.settings);
  if (c.prepare) c.prepare(*FEmulator, FOperator, *adapter);
  // Must come after prepare: set-up and the title that RefusingInADocument prints leave lines of
  // their own, and the rows list only what the operation itself does.
  FEmulator->ClearTrace();
  // The refusal has to reach the caller, so no return value exists to compare with the row.
  EXPECT_THROW(c.operation(*adapter), EAutomationError);
  // A refused access leaves no line in the trace. The rows therefore show what came before it and
  // what still ran after it, with a gap where the refused member would stand.
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(ErrorsLog(), c.journal);
  EXPECT_EQ(FOperator.Calls, c.calls);
}

// The closure keeps the pointer, not a copy of the text, so member must outlive the row; the
// string literals used here do.
auto Refusing(const char* member) {
  return [=](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Refuse(member); };
}
// The title goes first, while the driver still answers, so a document is open when the operation
// starts and the refusal strikes the operation instead of the title.
auto RefusingInADocument(const char* member) {
  return [=](TEmulator& e, TBoxOperator&, TVariantPrint& p) {
    p.MercuryTitle("", 0);
    e.Refuse(member);
  };
}

// The trace shows which argument goes where: 1 is the department, C("1") the quantity (1.0000) and
// C("2") the price (2.0000).
const TOperation kSale = [](TVariantPrint& p) { return p.Sale("a", 1, C("1"), C("2"), 0); };
const TOperation kClose = [](TVariantPrint& p) { return p.CloseCheck("", 1, C("2"), C("2"), 0); };

// The two refused Mercury closings show how nested steps behave. With AddTotal refused, the pause
// of 200, the error code, the drawer pulse and the pause of 100 still run, but LastDocNumber is
// not read. With QueryLastDocInfo refused, the closing is already complete, and the number is
// still read and followed by its own pause of 200. The last row is the contrast: CustomerEml has
// nothing to run after a refusal, so its trace ends with the put.
std::vector<TOperationCase> AlwaysCases() {
  return {
      {.name = "ShtrihCashierAlertAfterARefusedTableWrite",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.OpenSession("x"); },
       .trace = {"put TableNumber = 2", "put FieldNumber = 2", "put RowNumber = 30", "put ValueOfFieldString = \"x\""},
       .journal = {"OpenSession+"},
       .calls = {"alert: Задано имя оператора."},
       .prepare = Refusing("WriteTable")},
      {.name = "ShtrihContinuedAlertAfterARefusedContinue",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.ContPrint(); },
       .calls = {"alert: Печать продолжена после ошибки."},
       .prepare = Refusing("ContinuePrint")},
      {.name = "ShtrihResultCheckAfterARefusedSale",
       .kind = "Shtrih",
       .operation = kSale,
       .trace = {"put StringForPrinting = \"a\"", "put Quantity = 1.0000", "put Price = 2.0000", "put Department = 1",
                 "put Tax1 = 0", "put Tax2 = 0", "put Tax3 = 0", "put Tax4 = 0", kResultOk, "pause 100 with events",
                 "call GetECRStatus() -> empty", "get ECRMode -> 2", "get ECRAdvancedMode -> 0"},
       .prepare = Refusing("Sale")},
      {.name = "MStarReportAfterARefusedTitle",
       .kind = "MStar",
       .operation = [](TVariantPrint& p) { return p.MStarTitle("", 0); },
       .trace = {"put SubCommand = 0", "put StringForPrinting = \"\"", kResultOk},
       .prepare = Refusing("PrintDocumentTitle")},
      {.name = "Felix02PauseAndReportAfterARefusedItem",
       .kind = "Felix02",
       .operation = kSale,
       .trace = {"put Mode = 1", "call SetMode() -> empty", "put Name = \"a\"", "put Quantity = 1.0000",
                 "put Price = 2.0000", "put Department = 1", "pause 100", kResultOk},
       .prepare = Refusing("Registration")},
      {.name = "Felix02NumberAndPauseAfterARefusedStatus",
       .kind = "Felix02",
       .operation = kClose,
       .trace = {"get CheckNumber -> 0", "pause 200"},
       .prepare = Refusing("GetStatus")},
      {.name = "MercuryPauseDrawerAndReportAfterARefusedTotal",
       .kind = "Mercury",
       .operation = kClose,
       .trace = {"pause 200", kErrCodeOk, "call ExternalPulse(1, 5, 5, 2) -> empty", "pause 100"},
       .prepare = RefusingInADocument("AddTotal")},
      {.name = "MercuryNumberAfterARefusedQuery",
       .kind = "Mercury",
       .operation = kClose,
       .trace = {"call AddTotal(0, 0, &8, 0) -> empty", "call CurrentOper() -> 1",
                 "call AddPay(0, &2.0000, 0, \"\", 0, 0, &9, 0) -> empty", "call AddChange(0, 0, &10, 0) -> empty",
                 "call CloseFiscalDoc() -> empty", "pause 200", kErrCodeOk, "call ExternalPulse(1, 5, 5, 2) -> empty",
                 "pause 100", "get LastDocNumber -> 1", "pause 200"},
       .prepare = RefusingInADocument("QueryLastDocInfo")},
      {.name = "MercuryReportAfterARefusedTitle",
       .kind = "Mercury",
       .operation = [](TVariantPrint& p) { return p.MercuryTitle("", 0); },
       .trace = {kErrCodeOk},
       .prepare = Refusing("OpenFiscalDoc")},
      {.name = "ShtrihReportPauseAfterARefusedReport",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.Report(true); },
       .trace = {"pause 300"},
       .journal = {"Report+"},
       .prepare = Refusing("PrintReportWithCleaning")},
      {.name = "ShtrihModeTraceLineAfterARefusedStatus",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.WaitForPrinting(); },
       .trace = {"get ECRAdvancedMode -> 0"},
       .journal = {"waitforprinting+", "t-f:EAM=0"},
       .prepare = Refusing("GetShortECRStatus")},
      {.name = "ShtrihContactWithoutAnAlwaysStepEndsAtOnce",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.CustomerEml("a@b.ru"); },
       .trace = {"put CustomerEmail = \"a@b.ru\""},
       .prepare = Refusing("FNSendCustomerEmail")},
  };
}

INSTANTIATE_TEST_SUITE_P(RefusedMembers, AlwaysStep, ::testing::ValuesIn(AlwaysCases()), RowName);

}  // namespace
}  // namespace tillora::test
