/*
 * Builds the table of cases for opening a shift and printing a document title, and runs it through
 * the Operation suite. A row names a driver kind and an operation, then the return value, driver
 * trace, journal and operator messages it must produce; a prepare step changes the emulator
 * beforehand where the default state won't do. Rows for ordinary Mercury titles come from
 * MercuryTitleOfType, and two loops add the kinds that have no such title. Traces are compared as
 * ordered lists, so moving a driver call in an adapter breaks a row even when the outcome stays
 * the same.
 */
#include "tests/device/operation_case.h"

namespace tillora::test {
namespace {

// The typed name reaches the driver on Shtrih only. The MStar and Mercury rows expect "Кассир1" in
// its place, which shows that those adapters ignore the argument.
const TOperation kOpenSession = [](TVariantPrint& p) { return p.OpenSession(Ru("Петров")); };
// The pair brackets the work in the journal. A refused shift on MStar still gets the closing line,
// with the error written between the two, while the Shtrih row with ECRMode 3 expects the opening
// line alone.
const TLines kSessionTrace = {"OpenSession+", "OpenSession-"};
// WriteTable takes no arguments, so the position and the value must already be in the properties
// when it is called. The name is written before OpenSession, and the result is first read after
// both calls.
const TLines kShtrihCashierTable = {"put TableNumber = 2", "put FieldNumber = 2", "put RowNumber = 30",
                                    "put ValueOfFieldString = \"Петров\"", "call WriteTable() -> empty",
                                    "call OpenSession() -> empty"};
// Both alerts are expected even when the status check that follows finds mode 3, so they come
// before the error box in that row.
const TLines kShtrihAlerts = {"alert: Задано имя оператора.", "alert: Смена открыта."};

// Makes an operation that can be stored in a row and run later. The capture copies the pointer and
// not the characters, so text must outlive the operation; the callers here pass string literals.
TOperation Title(const char* text, uint8_t type) {
  return [=](TVariantPrint& p) { return p.MStarTitle(Ru(text), type); };
}

// The title text is left empty because it does not show up in the driver calls. The row for type 9
// passes a real text and expects it nowhere in the trace.
TOperation MercuryTitle(uint8_t type) {
  return [=](TVariantPrint& p) { return p.MercuryTitle("", type); };
}

// The header requisites, at the line numbers of a driver that leaves them as they are.
const TLines kHeader = {
    "call AddHeaderLine(1, 0, 0, &0) -> empty",   "call AddHeaderLine(2, 0, 0, &1) -> empty",
    "call AddHeaderLine(3, 0, 0, &2) -> empty",   "call AddHeaderLine(4, 0, 0, &3) -> empty",
    "call AddSerialNumber(0, 0, &4) -> empty",    "call AddDocNumber(0, 31, &4) -> empty",
    "call AddTaxPayerNumber(0, 0, &5) -> empty",  "call AddDateTime(0, 0, &6) -> empty",
    "call AddReceiptNumber(0, 31, &6) -> empty",  "call AddOperInfo(2, 0, 0, &7) -> empty"};

TOperationCase MercuryTitleOfType(uint8_t type, int32_t fiscalDoc) {
  return {.name = "MercuryTitleType" + std::to_string(type),
          .kind = "Mercury",
          .operation = MercuryTitle(type),
          .result = true,
          .trace = Join({{"call OpenFiscalDoc(" + std::to_string(fiscalDoc) + ") -> empty"}, kHeader, {kErrCodeOk}})};
}

std::vector<TOperationCase> ShiftAndTitleCases() {
  // In the second Shtrih row ECRMode 3 stops the pass after the mode is read: the description is
  // fetched for the box and the operation answers false. The Mercury row with Active false sends
  // neither SetAutocut nor OpenDay, yet still reads ErrCode and answers true on a zero code.
  std::vector<TOperationCase> cases = {
      {.name = "ShtrihWritesTheTypedNameAndAnswersFalseAfterAllSucceeded",
       .kind = "Shtrih",
       .operation = kOpenSession,
       .result = false,
       .trace = Join({kShtrihCashierTable, ReadyPass()}),
       .journal = kSessionTrace,
       .calls = kShtrihAlerts},
      {.name = "ShtrihWhoseShiftMustCloseLeavesOutTheClosingTraceLine",
       .kind = "Shtrih",
       .operation = kOpenSession,
       .result = false,
       .trace = Join({kShtrihCashierTable,
                      {kResultOk, "pause 100 with events", "call GetECRStatus() -> empty", "get ECRMode -> 3",
                       "get ECRModeDescription -> \"Открытая смена\""}}),
       .journal = {"OpenSession+"},
       .calls = Join({kShtrihAlerts,
                      {"box: Ошибка ФР | Печать документа невозможна.\r\nСостояние ФР:Открытая смена\r\n"
                       "Для продолжения работы необходимо закрыть смену."}}),
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Set("ECRMode", 3); },
       .styles = {{TMsgButtons::Ok, TMsgIcon::Error}}},
      {.name = "MStarRegistersTheDefaultCashier",
       .kind = "MStar",
       .operation = kOpenSession,
       .result = true,
       .trace = {"put OperatorNumber = 1", "put OperatorName = \"Кассир1\"", "call OpenSession() -> empty", kResultOk},
       .journal = kSessionTrace},
      {.name = "MStarRefusedShift",
       .kind = "MStar",
       .operation = kOpenSession,
       .result = false,
       .trace = {"put OperatorNumber = 1", "put OperatorName = \"Кассир1\"", "call OpenSession() -> empty",
                 "get ResultCode -> 7", "get ResultCodeDescription -> \"Эмулятор: ошибка 7 после OpenSession\""},
       .journal = {"OpenSession+", "7:: Open Session ::Эмулятор: ошибка 7 после OpenSession :: ", "OpenSession-"},
       .calls = {"alert: 7:: Open Session ::Эмулятор: ошибка 7 после OpenSession"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail("OpenSession", 7); }},
      {.name = "MercuryOpensTheDayForTheDefaultCashier",
       .kind = "Mercury",
       .operation = kOpenSession,
       .result = true,
       .trace = {"get Active -> true", "call SetAutocut(true) -> empty",
                 "call OpenDay(0, \"Кассир1\", true, 0) -> empty", kErrCodeOk},
       .journal = kSessionTrace},
      {.name = "MercuryNotConnectedOpensNothing",
       .kind = "Mercury",
       .operation = kOpenSession,
       .result = true,
       .trace = {"get Active -> false", kErrCodeOk},
       .journal = kSessionTrace,
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Set("Active", false); }},
      {.name = "Felix02HasNoShiftCommand", .kind = "Felix02", .operation = kOpenSession, .journal = kSessionTrace},
      {.name = "S500NHasNoShiftCommand", .kind = "S500N", .operation = kOpenSession, .journal = kSessionTrace},

      {.name = "MStarTitleOfACashIn",
       .kind = "MStar",
       .operation = Title("Внесение", 2),
       .result = true,
       .trace = {"put SubCommand = 2", "put StringForPrinting = \"Внесение\"", "call PrintDocumentTitle() -> empty",
                 "put Department = 0", kResultOk}},
      {.name = "MStarPassesType255On",
       .kind = "MStar",
       .operation = Title("", 255),
       .result = true,
       .trace = {"put SubCommand = 255", "put StringForPrinting = \"\"", "call PrintDocumentTitle() -> empty",
                 "put Department = 0", kResultOk}},
      {.name = "MStarTitleRefused",
       .kind = "MStar",
       .operation = Title("", 0),
       .result = false,
       .trace = {"put SubCommand = 0", "put StringForPrinting = \"\"", "call PrintDocumentTitle() -> empty",
                 "put Department = 0", "get ResultCode -> 3",
                 "get ResultCodeDescription -> \"Эмулятор: ошибка 3 после PrintDocumentTitle\""},
       .journal = {"3:: MStar/MMSKVCL Title ::Эмулятор: ошибка 3 после PrintDocumentTitle :: "},
       .calls = {"alert: 3:: MStar/MMSKVCL Title ::Эмулятор: ошибка 3 после PrintDocumentTitle"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail("PrintDocumentTitle", 3); }},

      MercuryTitleOfType(0, 1),
      MercuryTitleOfType(1, 2),
      MercuryTitleOfType(2, 5),
      MercuryTitleOfType(3, 6),
      {.name = "MercuryTitleOfAnUnknownTypeStillAddsTheHeaderAndEndsOnLine8",
       .kind = "Mercury",
       .operation =
           [](TVariantPrint& p) {
             // Type 9 matches no document, so the expected trace has no OpenFiscalDoc and starts
             // with the header lines.
             bool result = p.MercuryTitle(Ru("не используется"), 9);
             p.PrintString("");
             return result;
           },
       .result = true,
       .trace = Join({kHeader, {kErrCodeOk, "call AddCustom(&" + Q(Padded("", 40)) + ", 0, 0, &8) -> empty", kErrCodeOk}})},
      {.name = "MercuryTitleCountsOnFromTheLineTheDriverWroteBack",
       .kind = "Mercury",
       .operation = MercuryTitle(0),
       .result = true,
       .trace = {"call OpenFiscalDoc(1) -> empty",          "call AddHeaderLine(1, 0, 0, &0) -> empty",
                 "call AddHeaderLine(2, 0, 0, &1 => 20) -> empty", "call AddHeaderLine(3, 0, 0, &21) -> empty",
                 "call AddHeaderLine(4, 0, 0, &22) -> empty", "call AddSerialNumber(0, 0, &23) -> empty",
                 "call AddDocNumber(0, 31, &23) -> empty",  "call AddTaxPayerNumber(0, 0, &24) -> empty",
                 "call AddDateTime(0, 0, &25) -> empty",    "call AddReceiptNumber(0, 31, &25) -> empty",
                 "call AddOperInfo(2, 0, 0, &26) -> empty", kErrCodeOk},
       .prepare =
           [](TEmulator& e, TBoxOperator&, TVariantPrint&) {
             e.OnCall("AddHeaderLine", [](std::vector<TArg>& args) {
               // The first argument is the header line's own number and the fourth is the
               // reference. Matching on 2 leaves the other three AddHeaderLine calls unchanged, so
               // the jump happens once.
               if (args[0].Value() == TVariant(2)) args[3].Write(20);
             });
           }},
      {.name = "AFailedMercuryTitleLeavesTheDocumentOpenForTheLinesThatFollow",
       .kind = "Mercury",
       .operation =
           [](TVariantPrint& p) {
             // AddOperInfo is the last header call, so its error 5 appears after the full header
             // has been sent.
             bool result = p.MercuryTitle("", 0);
             p.PrintString(std::string(40, 'a'));
             // The title's own false is what the row checks; the print after it ends with a
             // successful result read and must not replace it.
             return result;
           },
       .result = false,
       .trace = Join({{"call OpenFiscalDoc(1) -> empty"}, kHeader,
                      {"get ErrCode -> 5", "get ErrMessage -> \"Эмулятор: ошибка 5 после AddOperInfo\"",
                       "call AddCustom(&" + Q(std::string(40, 'a')) + ", 0, 0, &8) -> empty", kErrCodeOk}}),
       .journal = {"5:: Mercury Title ::Эмулятор: ошибка 5 после AddOperInfo :: "},
       .calls = {"alert: 5:: Mercury Title ::Эмулятор: ошибка 5 после AddOperInfo"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail("AddOperInfo", 5); }},
  };
  // MStar is missing here because it has title rows of its own above. The other kinds must answer
  // true, so a caller can request the title without checking the kind.
  for (const char* kind : {"Shtrih", "Felix02", "Mercury", "S500N"})
    cases.push_back({.name = std::string(kind) + "HasNoDocumentTitle", .kind = kind, .operation = Title("x", 0), .result = true});
  // The same rule for the Mercury title: the four remaining kinds accept the call and answer true.
  for (const char* kind : {"Shtrih", "MStar", "Felix02", "S500N"})
    cases.push_back({.name = std::string(kind) + "HasNoMercuryTitle", .kind = kind, .operation = MercuryTitle(0), .result = true});
  return cases;
}

// GoogleTest needs test names that are unique within the suite and made of letters, digits and
// underscores, so a new row's name must not contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(ShiftAndTitle, Operation, ::testing::ValuesIn(ShiftAndTitleCases()), RowName);

}  // namespace
}  // namespace tillora::test
