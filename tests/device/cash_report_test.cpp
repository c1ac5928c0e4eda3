/*
 * Tables of expected behaviour for cash-in, shift and department reports, and waiting for the
 * printer, one row per driver kind and outcome. A row names the operation, how to prepare the
 * emulator and the operator, and what should be seen afterwards: the result, the driver trace, the
 * journal, the operator calls and the last document number. Long traces are joined from shared
 * pieces, so changing one piece changes the expectation of each row that uses it. The rows run
 * through the Operation suite; a separate test at the end covers DriverText.
 */
#include "tests/device/operation_case.h"

namespace tillora::test {
namespace {

const TOperation kCashIn = [](TVariantPrint& p) { return p.CashIncome(Ru("Внесение"), C("500")); };
// The flag picks the report: true gives the one with cleaning (Z), false the one without (X).
const TOperation kZReport = [](TVariantPrint& p) { return p.Report(true); };
const TOperation kXReport = [](TVariantPrint& p) { return p.Report(false); };
const TOperation kDepartmentReport = [](TVariantPrint& p) { return p.DepartmentReport(); };
const TOperation kWaitForPrinting = [](TVariantPrint& p) { return p.WaitForPrinting(); };

// Unlike a refusal, a failure does not raise: the call is carried out and traced, and the error
// shows when the adapter reads the code afterwards. The closure keeps the pointer, so pass a
// literal.
auto Failing(const char* method, int32_t code) {
  return [=](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail(method, code); };
}
// The two reads that follow a failed call on drivers with ResultCode: first the code, then its
// description. Failed("CloseCheck", 2) starts with "get ResultCode -> 2". Mercury rows spell out
// ErrCode and ErrMessage themselves.
TLines Failed(const std::string& method, int32_t code) {
  return {"get ResultCode -> " + std::to_string(code),
          "get ResultCodeDescription -> \"Эмулятор: ошибка " + std::to_string(code) + " после " + method + "\""};
}

// The text as the trace writes it: the outer quotes and the backslashes before the inner ones
// belong to the trace format, which is why they are escaped twice here. It must stay above the
// constants built from it, because globals in one source file are initialized in order of
// definition.
const std::string kTransfer = "\"Внутренняя трансляция \\\"Сейф\\\"-\\\"Касса\\\"\"";
// Entry and exit are both journalled with a plus, unlike the reports below. A cash-in that fails
// midway leaves just the first line, so the second is the sign that it got to the end.
const TLines kCashInTrace = {"CashIncome+", "CashIncome+"};
// The minus line is missing when a report fails, but it is written for S500N, which sends nothing
// to its driver.
const TLines kReportTrace = {"Report+", "Report-"};

// The result is read after each line, which is what lets a failed first PrintString stop the
// cash-in before the second line and the sum are sent.
const TLines kShtrihCashInLines = {"put StringForPrinting = \"Внесение\"", "call PrintString() -> empty", kResultOk,
                                   "put StringForPrinting = " + kTransfer, "call PrintString() -> empty",
                                   kResultOk};

// Three calls make one printed line: an opening one, the text padded to 40 characters, and a
// closing line end. The error code is read once, after the last of them.
const TLines kMercuryHeading = {"call PrintNonFiscal(\"\", true, false) -> empty",
                                "call PrintNonFiscal(&" + Q(Padded("Внесение", 40)) + ", false, false) -> empty",
                                "call PrintNonFiscal(\"\\r\\n\", false, true) -> empty", kErrCodeOk};
const TLines kMercuryCashInDocument = {
    "call OpenFiscalDoc(5) -> empty",
    "call AddHeaderLine(1, 0, 0, &0) -> empty",
    "call AddHeaderLine(2, 0, 0, &1) -> empty",
    "call AddHeaderLine(3, 0, 0, &2) -> empty",
    "call AddHeaderLine(4, 0, 0, &3) -> empty",
    "call AddSerialNumber(0, 0, &4) -> empty",
    "call AddDocNumber(0, 31, &4) -> empty",
    "call AddTaxPayerNumber(0, 0, &5) -> empty",
    "call AddDateTime(0, 0, &6) -> empty",
    "call AddReceiptNumber(0, 31, &6) -> empty",
    "call AddOperInfo(2, 0, 0, &7) -> empty",
    kErrCodeOk,
    "call AddCustom(" + kTransfer + ", 0, 0, &8) -> empty",
    "call AddItem(0, &500.0000, false, 1, 0, 0, 1, 0, &0, \"шт.\", 0, 0, &9, 0) -> empty"};
// Continues the line count of the document above with 10, 11 and 12. closingReport replaces the
// reads that follow CloseFiscalDoc; the drawer pulse and the query for the document number come
// after it even when it reports an error. lastDocNumber is what the driver answers, and 0 makes
// the adapter ask the operator.
TLines MercuryCashInClosing(int32_t lastDocNumber, const TLines& closingReport = {kErrCodeOk}) {
  return Join({{"call AddTotal(0, 0, &10, 0) -> empty", "call CurrentOper() -> 1",
                "call AddPay(0, &500.0000, 0, \"\", 0, 0, &11, 0) -> empty", "call AddChange(0, 0, &12, 0) -> empty",
                "call CloseFiscalDoc() -> empty", "pause 200"},
               closingReport,
               {"call ExternalPulse(1, 5, 5, 2) -> empty", "pause 100", "call QueryLastDocInfo() -> empty",
                "get LastDocNumber -> " + std::to_string(lastDocNumber), "pause 200"}});
}
const std::string kQuestion =
    "box: Предупреждение | Вероятно, печать или завершение документа недоступны. Аннулировать документ ?";
// Buttons and icon of the question, compared apart from its text through the styles of a row.
const std::pair<TMsgButtons, TMsgIcon> kYesNo{TMsgButtons::YesNo, TMsgIcon::Warning};

// Lets the closing succeed but return number 0, which the adapter takes as a sign that the
// document may not have been printed. The answer is given in advance, since the box opens in the
// middle of the operation.
auto NoNumber(TMsgResult answer) {
  return [=](TEmulator& e, TBoxOperator& o, TVariantPrint&) {
    e.Set("LastDocNumber", 0);
    o.Answer(answer);
  };
}

// Ends with CloseCheck and leaves out the read of its result, because the three MStar rows differ
// from there on: a clean close, a failed close, and a failure when the document number is fetched.
const TLines kMStarCashIn = {"put SubCommand = 2",
                             "put StringForPrinting = \"Внесение\"",
                             "call PrintDocumentTitle() -> empty",
                             "put Department = 0",
                             kResultOk,
                             "put StringForPrinting = " + kTransfer,
                             "put Price = 500.0000",
                             "put Quantity = 1",
                             "call CashIncome() -> empty",
                             kResultOk,
                             "call CloseCheck() -> empty"};

// The document number is obtained differently by kind: Shtrih reads 0 after the cash-in and keeps
// 1, one more than it read, while MStar reads 1 after closing and keeps 1. On Mercury, answering
// No to the question counts the cash-in as done and returns true; Yes cancels the document and
// returns false. A refused CurrentOper raises inside the closing, yet the cash-in swallows it: the
// pause, error code and drawer pulse still run, and the answer is false with no further journal
// line.
std::vector<TOperationCase> CashInCases() {
  std::vector<TOperationCase> cases = {
      {.name = "ShtrihPrintsTwoLinesThenTheCashIn",
       .kind = "Shtrih",
       .operation = kCashIn,
       .result = true,
       .trace = Join({kShtrihCashInLines,
                      {"put Summ1 = 500.0000", "call CashIncome() -> empty", kResultOk, "get OpenDocumentNumber -> 0"}}),
       .journal = kCashInTrace,
       .lastDocNumber = 1},
      {.name = "ShtrihWhoseHeadingFailsSendsNoCashIn",
       .kind = "Shtrih",
       .operation = kCashIn,
       .result = false,
       .trace = Join({{"put StringForPrinting = \"Внесение\"", "call PrintString() -> empty"}, Failed("PrintString", 5),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\""}}),
       .journal = {"CashIncome+", "5:: PrintString ::Эмулятор: ошибка 5 после PrintString :: Открытая смена :: "
                                  "Бумага есть"},
       .calls = {"alert: 5:: PrintString ::Эмулятор: ошибка 5 после PrintString"},
       .prepare = Failing("PrintString", 5)},
      {.name = "ShtrihRefusedCashIn",
       .kind = "Shtrih",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kShtrihCashInLines, {"put Summ1 = 500.0000", "call CashIncome() -> empty"},
                      Failed("CashIncome", 6),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\""}}),
       .journal = {"CashIncome+", "6:: CashIncome ::Эмулятор: ошибка 6 после CashIncome :: Открытая смена :: "
                                  "Бумага есть"},
       .calls = {"alert: 6:: CashIncome ::Эмулятор: ошибка 6 после CashIncome"},
       .prepare = Failing("CashIncome", 6)},

      {.name = "MercuryWholeCashInDocument",
       .kind = "Mercury",
       .operation = kCashIn,
       .result = true,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument, {kErrCodeOk}, MercuryCashInClosing(1)}),
       .journal = kCashInTrace,
       .lastDocNumber = 1},
      {.name = "MercuryWithoutANumberAsksAndNoCountsTheCashInAsDone",
       .kind = "Mercury",
       .operation = kCashIn,
       .result = true,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument, {kErrCodeOk}, MercuryCashInClosing(0)}),
       .journal = {"CashIncome+", "Печать недоступна. Документ \"внесение\" выполнен.", "CashIncome+"},
       .calls = {kQuestion},
       .prepare = NoNumber(TMsgResult::No),
       .styles = {kYesNo}},
      {.name = "MercuryWithoutANumberAsksAndYesCancelsTheDocument",
       .kind = "Mercury",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument, {kErrCodeOk}, MercuryCashInClosing(0),
                      {"call CancelFiscalDoc(false) -> empty", "pause 100", kErrCodeOk}}),
       .journal = {"CashIncome+", "Печать недоступна. Выполнена отмена документа внесения"},
       .calls = {kQuestion},
       .prepare = NoNumber(TMsgResult::Yes),
       .styles = {kYesNo}},
      {.name = "MercuryCancelTheRegisterRefusedIsNotJournalledAsDone",
       .kind = "Mercury",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument, {kErrCodeOk}, MercuryCashInClosing(0),
                      {"call CancelFiscalDoc(false) -> empty", "pause 100", "get ErrCode -> 3",
                       "get ErrMessage -> \"Эмулятор: ошибка 3 после CancelFiscalDoc\""}}),
       .journal = {"CashIncome+", "3:: CancelDoc ::Эмулятор: ошибка 3 после CancelFiscalDoc :: "},
       .calls = {kQuestion, "alert: 3:: CancelDoc ::Эмулятор: ошибка 3 после CancelFiscalDoc"},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint& p) {
             // Takes over the preparation for number 0 with the answer Yes and adds a cancel that
             // fails with code 3. The journal must then hold that error and not the line that the
             // document was cancelled.
             NoNumber(TMsgResult::Yes)(e, o, p);
             e.Fail("CancelFiscalDoc", 3);
           },
       .styles = {kYesNo}},
      {.name = "MercuryFailedClosingAsksAlthoughANumberCameBack",
       .kind = "Mercury",
       .operation = kCashIn,
       .result = true,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument, {kErrCodeOk},
                      MercuryCashInClosing(7, {"get ErrCode -> 12",
                                               "get ErrMessage -> \"Эмулятор: ошибка 12 после CloseFiscalDoc\""})}),
       .journal = {"CashIncome+", "12:: CloseCheck ::Эмулятор: ошибка 12 после CloseFiscalDoc :: ",
                   "Печать недоступна. Документ \"внесение\" выполнен.", "CashIncome+"},
       .calls = {"alert: 12:: CloseCheck ::Эмулятор: ошибка 12 после CloseFiscalDoc", kQuestion},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint&) {
             // The close fails with code 12 although number 7 comes back. The question must still
             // appear, so a usable number alone does not prove a finished document; after No, the
             // 7 is kept.
             e.Fail("CloseFiscalDoc", 12);
             e.Set("LastDocNumber", 7);
             o.Answer(TMsgResult::No);
           },
       .styles = {kYesNo},
       .lastDocNumber = 7},
      {.name = "MercuryFailedItemEndsTheFiscalDocumentWithoutClosingIt",
       .kind = "Mercury",
       .operation =
           [](TVariantPrint& p) {
             // The result is stored before the extra print, because the row checks the answer of
             // the cash-in. The print is a probe: it comes out as a plain non-fiscal line, which
             // shows that the failed item ended the adapter's fiscal document, although no closing
             // call was sent.
             bool result = p.CashIncome(Ru("Внесение"), C("500"));
             p.PrintString(Ru("Внесение"));
             return result;
           },
       .result = false,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument,
                      {"get ErrCode -> 4", "get ErrMessage -> \"Эмулятор: ошибка 4 после AddItem\""},
                      kMercuryHeading}),
       .journal = {"CashIncome+", "4:: CashIncome ::Эмулятор: ошибка 4 после AddItem :: "},
       .calls = {"alert: 4:: CashIncome ::Эмулятор: ошибка 4 после AddItem"},
       .prepare = Failing("AddItem", 4)},
      {.name = "MercuryErrorRaisedWhileClosingEndsTheCashInQuietly",
       .kind = "Mercury",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kMercuryHeading, kMercuryCashInDocument,
                      {kErrCodeOk, "call AddTotal(0, 0, &10, 0) -> empty", "pause 200", kErrCodeOk,
                       "call ExternalPulse(1, 5, 5, 2) -> empty", "pause 100"}}),
       .journal = {"CashIncome+"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Refuse("CurrentOper"); }},

      {.name = "MStarTitledCashInAnswersFalseWhenDone",
       .kind = "MStar",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kMStarCashIn,
                      {kResultOk, "call GetECRStatus() -> empty", "get OpenDocumentNumber -> 1", kResultOk,
                       "put StringQuantity = 7", "call FeedDocument() -> empty", "pause 100"}}),
       .journal = kCashInTrace,
       .lastDocNumber = 1},
      {.name = "MStarCashInWhoseClosingFails",
       .kind = "MStar",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kMStarCashIn, Failed("CloseCheck", 2)}),
       .journal = {"CashIncome+", "2:: CheckRes inside :: CashIncome :: ::Эмулятор: ошибка 2 после CloseCheck :: "},
       .calls = {"alert: 2:: CheckRes inside :: CashIncome :: ::Эмулятор: ошибка 2 после CloseCheck"},
       .prepare = Failing("CloseCheck", 2)},
      {.name = "MStarCashInWhoseNumberFails",
       .kind = "MStar",
       .operation = kCashIn,
       .result = false,
       .trace = Join({kMStarCashIn, {kResultOk, "call GetECRStatus() -> empty", "get OpenDocumentNumber -> 1"},
                      Failed("GetECRStatus", 2)}),
       .journal = {"CashIncome+", "2:: nDoc inside :: CashIncome :: ::Эмулятор: ошибка 2 после GetECRStatus :: "},
       .calls = {"alert: 2:: nDoc inside :: CashIncome :: ::Эмулятор: ошибка 2 после GetECRStatus"},
       .prepare = Failing("GetECRStatus", 2),
       .lastDocNumber = 1},
  };
  // These kinds send nothing to the driver for a cash-in, yet both journal lines are written.
  for (const char* kind : {"Felix02", "S500N"})
    cases.push_back({.name = std::string(kind) + "HasNoCashIn", .kind = kind, .operation = kCashIn, .journal = kCashInTrace});
  return cases;
}

// Builds a row for a report that succeeds. The pause of 300 stands between the report calls and
// the read of the result, so ShtrihZ expects PrintReportWithCleaning, then the pause, then a clean
// code. Rows that fail, or that do more after the result, are written out in full.
TOperationCase ShiftReport(const char* name, const char* kind, const TOperation& operation, const TLines& calls,
                           const std::string& resultLine) {
  return {.name = name,
          .kind = kind,
          .operation = operation,
          .result = true,
          .trace = Join({calls, {"pause 300", resultLine}}),
          .journal = kReportTrace};
}

// Sent after a clean Z or X report, once the error code has been read. The failed ZReport row ends
// without it, so the day is not opened again after an error.
const std::string kMercuryOpenDay = "call OpenDay(0, \"Кассир1\", true, 0) -> empty";

// Felix02 needs a mode of its own before each report: mode 3 with type 1 for Z, mode 2 with type 2
// for X. Department reports pause for 100 instead of 300 and journal nothing unless they fail; as
// the row names say, they answer false even when clean.
std::vector<TOperationCase> ReportCases() {
  std::vector<TOperationCase> cases = {
      ShiftReport("ShtrihZ", "Shtrih", kZReport, {"call PrintReportWithCleaning() -> empty"}, kResultOk),
      ShiftReport("ShtrihX", "Shtrih", kXReport, {"call PrintReportWithoutCleaning() -> empty"}, kResultOk),
      ShiftReport("MStarZ", "MStar", kZReport, {"call PrintReportWithCleaning() -> empty"}, kResultOk),
      ShiftReport("MStarX", "MStar", kXReport, {"call PrintReportWithoutCleaning() -> empty"}, kResultOk),
      ShiftReport("Felix02Z", "Felix02", kZReport,
                  {"put Mode = 3", "call SetMode() -> empty", "put ReportType = 1", "call Report() -> empty"}, kResultOk),
      ShiftReport("Felix02X", "Felix02", kXReport,
                  {"put Mode = 2", "call SetMode() -> empty", "put ReportType = 2", "call Report() -> empty"}, kResultOk),
      {.name = "MercuryZReopensTheDay",
       .kind = "Mercury",
       .operation = kZReport,
       .result = true,
       .trace = {"call ZReport(1) -> empty", "pause 300", kErrCodeOk, kMercuryOpenDay},
       .journal = kReportTrace},
      {.name = "MercuryXReopensTheDay",
       .kind = "Mercury",
       .operation = kXReport,
       .result = true,
       .trace = {"call XReport(1) -> empty", "pause 300", kErrCodeOk, kMercuryOpenDay},
       .journal = kReportTrace},
      {.name = "MercuryFailedReportLeavesTheDayAndTheClosingTraceLine",
       .kind = "Mercury",
       .operation = kZReport,
       .result = false,
       .trace = {"call ZReport(1) -> empty", "pause 300", "get ErrCode -> 2",
                 "get ErrMessage -> \"Эмулятор: ошибка 2 после ZReport\""},
       .journal = {"Report+", "2:: Z-REPORT ::Эмулятор: ошибка 2 после ZReport :: "},
       .calls = {"alert: 2:: Z-REPORT ::Эмулятор: ошибка 2 после ZReport"},
       .prepare = Failing("ZReport", 2)},
      {.name = "ShtrihFailedXReport",
       .kind = "Shtrih",
       .operation = kXReport,
       .result = false,
       .trace = Join({{"call PrintReportWithoutCleaning() -> empty", "pause 300"},
                      Failed("PrintReportWithoutCleaning", 2),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\""}}),
       .journal = {"Report+",
                   "2:: X-REPORT ::Эмулятор: ошибка 2 после PrintReportWithoutCleaning :: Открытая смена :: Бумага есть"},
       .calls = {"alert: 2:: X-REPORT ::Эмулятор: ошибка 2 после PrintReportWithoutCleaning"},
       .prepare = Failing("PrintReportWithoutCleaning", 2)},
      {.name = "S500NHasNoReports", .kind = "S500N", .operation = kZReport, .journal = kReportTrace},

      {.name = "ShtrihDepartmentReportAnswersFalseWhenClean",
       .kind = "Shtrih",
       .operation = kDepartmentReport,
       .trace = {"call PrintDepartmentReport() -> empty", "pause 100", kResultOk}},
      {.name = "MercuryDepartmentReportAnswersFalseWhenClean",
       .kind = "Mercury",
       .operation = kDepartmentReport,
       .trace = {"call XReportByDep(-1, 1) -> empty", "pause 100", kErrCodeOk}},
      {.name = "MercuryDepartmentReportFailed",
       .kind = "Mercury",
       .operation = kDepartmentReport,
       .trace = {"call XReportByDep(-1, 1) -> empty", "pause 100", "get ErrCode -> 2",
                 "get ErrMessage -> \"Эмулятор: ошибка 2 после XReportByDep\""},
       .journal = {"2:: D-REPORT ::Эмулятор: ошибка 2 после XReportByDep :: "},
       .calls = {"alert: 2:: D-REPORT ::Эмулятор: ошибка 2 после XReportByDep"},
       .prepare = Failing("XReportByDep", 2)},
  };
  // No driver access and no journal line is expected for these kinds, in contrast to their cash-in
  // and waiting rows.
  for (const char* kind : {"MStar", "Felix02", "S500N"})
    cases.push_back({.name = std::string(kind) + "HasNoDepartmentReport", .kind = kind, .operation = kDepartmentReport});
  return cases;
}

// One pass of the waiting loop: the status is refreshed once and the mode is then read twice. A
// scripted sequence therefore needs two values per pass to keep both reads equal.
TLines WaitPass(int advancedMode) {
  std::string mode = "get ECRAdvancedMode -> " + std::to_string(advancedMode);
  return {"call GetShortECRStatus() -> empty", mode, mode};
}

// The row that finishes on the third pass scripts 5, 5, 2, 2, 0. Passes one and two use up a pair
// each, and the third reads 0 twice because the last value of a sequence stays. Modes 5, 2 and 4
// all keep the loop waiting; 0 ends it with true.
std::vector<TOperationCase> WaitCases() {
  TLines busyTrace;
  TLines busyJournal = {"waitforprinting+"};
  // Ten passes is the limit. The pause of 250 follows the tenth pass too, so a register that stays
  // busy costs 10 x 250 = 2500 in pauses before the answer is false.
  for (int pass = 0; pass < 10; ++pass) {
    busyTrace = Join({busyTrace, WaitPass(4), {"pause 250"}});
    busyJournal.push_back("t-f:EAM=4");
  }
  // The closing line is written after giving up as well, which makes 12 journal lines: the
  // opening, ten modes and this one.
  busyJournal.push_back("waitforprinting-");
  std::vector<TOperationCase> cases = {
      {.name = "ShtrihReady",
       .kind = "Shtrih",
       .operation = kWaitForPrinting,
       .result = true,
       .trace = WaitPass(0),
       .journal = {"waitforprinting+", "t-f:EAM=0", "waitforprinting-"}},
      {.name = "ShtrihFinishesOnTheThirdPass",
       .kind = "Shtrih",
       .operation = kWaitForPrinting,
       .result = true,
       .trace = Join({WaitPass(5), {"pause 250"}, WaitPass(2), {"pause 250"}, WaitPass(0)}),
       .journal = {"waitforprinting+", "t-f:EAM=5", "t-f:EAM=2", "t-f:EAM=0", "waitforprinting-"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.SetSequence("ECRAdvancedMode", {5, 5, 2, 2, 0}); }},
      {.name = "ShtrihStillBusyAfterTenPasses",
       .kind = "Shtrih",
       .operation = kWaitForPrinting,
       .result = false,
       .trace = busyTrace,
       .journal = busyJournal,
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Set("ECRAdvancedMode", 4); }},
  };
  // Without a status to poll, these kinds journal the opening and closing lines with no mode line
  // between them.
  for (const char* kind : {"MStar", "Felix02", "Mercury", "S500N"})
    cases.push_back({.name = std::string(kind) + "CannotWait",
                     .kind = kind,
                     .operation = kWaitForPrinting,
                     .journal = {"waitforprinting+", "waitforprinting-"}});
  return cases;
}

// Each table has its own prefix, so a row name has to be unique only within its table.
INSTANTIATE_TEST_SUITE_P(CashIn, Operation, ::testing::ValuesIn(CashInCases()), RowName);
INSTANTIATE_TEST_SUITE_P(Reports, Operation, ::testing::ValuesIn(ReportCases()), RowName);
INSTANTIATE_TEST_SUITE_P(WaitForPrinting, Operation, ::testing::ValuesIn(WaitCases()), RowName);

// The print queue journals these after a refused check, on every kind.
TEST_F(DeviceTest, DriverTextIsEmptyWhereTheDriverHasNoSuchMember) {
  struct TCase {
    const char* kind;
    const char* property;
    std::string text;
  } cases[] = {{"Shtrih", "ECRModeDescription", "Открытая смена"},
               {"Shtrih", "ResultCodeDescription", "Ошибок нет"},
               {"S500N", "ECRAdvancedModeDescription", ""},
               {"Felix02", "ECRModeDescription", ""},
               {"Mercury", "ResultCodeDescription", ""}};
  for (const TCase& c : cases) {
    auto adapter = MakeSetUp(c.kind);
    // Driver text arrives in code page 1251 and is converted before it is compared with the
    // literals. A property the driver lacks must give an empty string here, where a direct Get on
    // the emulated driver would raise.
    EXPECT_EQ(Cp1251ToUtf8(adapter->DriverText(c.property)), c.text) << c.kind << " " << c.property;
  }
}

}  // namespace
}  // namespace tillora::test
