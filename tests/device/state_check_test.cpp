/*
 * Tests three operations around an interrupted document: checking the device state before
 * printing, cancelling a document and continuing a print. The state check asks the device on
 * Shtrih and Mercury; if it is not ready, an OK/Cancel box appears and the operator's answer
 * decides whether CancelCheck is sent. Rows give the expected trace, journal, messages and box
 * styles, and the Operation suite runs them. The shared constants hold the common start of a trace
 * or message, so a row shows where its path departs from the others.
 */
#include "tests/device/operation_case.h"

namespace tillora::test {
namespace {

const TOperation kCheckFRState = [](TVariantPrint& p) { return p.CheckFRState(); };
// The constant true makes the wrapper fit TOperation, so result says nothing about whether the
// cancel worked. The rows where CancelCheck fails with code 4 also expect true; there the trace,
// journal and alert carry the outcome. On Shtrih the failure does not cut the sequence short, as
// the status query still follows, whereas MStar skips its six-line feed.
const TOperation kCancelDoc = [](TVariantPrint& p) {
  p.CancelDoc();
  return true;
};
// False is expected in one case, Shtrih with ECRMode 3, where the shift has to be closed first.
// Kinds without a continue command still answer true.
const TOperation kContPrint = [](TVariantPrint& p) { return p.ContPrint(); };

// The box text is built from this start, a state description and kCancelReason. Shtrih fills the
// middle with two descriptions joined by a slash, "Открытый документ/Бумага есть"; Mercury puts
// its ErrMessage text there.
const std::string kCancelQuestion =
    "box: Предупреждение ФР | Печать нового документа невозможна.\r\nСостояние ФР:";
const std::string kCancelReason = "\r\nВероятно, для продолжения необходимо отменить\r\nпредыдущий незавершенный документ.";
// Goes into a row's styles, one entry for each box shown. The answer matters for this box, unlike
// the one with a single OK button used when a shift must be closed.
const std::pair<TMsgButtons, TMsgIcon> kOkCancel{TMsgButtons::OkCancel, TMsgIcon::Warning};
const std::string kContinued = "alert: Печать продолжена после ошибки.";
const std::string kNotForKind = "alert: Данная функция не предусмотрена для ФР выбранного типа.";

// The status call comes first and its result is read next, before the mode is looked at.
const TLines kShtrihStatus = {"call GetECRStatus() -> empty", kResultOk};
// Mode 8 makes the adapter fetch both descriptions for the box. With mode 2 the device is ready
// and the trace stops at ECRMode.
const TLines kShtrihOpenDocument = Join({kShtrihStatus,
                                         {"get ECRMode -> 8", "get ECRModeDescription -> \"Открытый документ\"",
                                          "get ECRAdvancedModeDescription -> \"Бумага есть\""}});
// The query itself succeeds here; ConnState 0 is what makes the device not ready. ErrMessage is
// then read just to fill the box, which is why the operator sees "Ошибок нет" as the state.
const TLines kMercuryNotReady = {"call QueryLastDocInfo() -> empty", kErrCodeOk, "get ConnState -> 0",
                                 "get ErrMessage -> \"Ошибок нет\""};

// The signature is that of a prepare step, so a row can use the function directly or call it from
// a lambda that adds an answer. Both properties are set because the emulator does not derive one
// from the other: mode 3 set alone elsewhere still reports "Открытая смена".
void OpenDocument(TEmulator& e, TBoxOperator&, TVariantPrint&) {
  e.Set("ECRMode", 8);
  e.Set("ECRModeDescription", Ru("Открытый документ"));
}

std::vector<TOperationCase> StateCheckCases() {
  // In the Shtrih row with status error 9 the error is journalled and shown, but the mode is read
  // afterwards and its value 2 still lets the document start. A change that returned early on the
  // error would break that row.
  std::vector<TOperationCase> cases = {
      {.name = "ShtrihReadyStartsTheDocument",
       .kind = "Shtrih",
       .operation = kCheckFRState,
       .result = true,
       .trace = Join({kShtrihStatus, {"get ECRMode -> 2"}})},
      {.name = "ShtrihWithAnOpenDocumentCancelsItWhenTheOperatorAgrees",
       .kind = "Shtrih",
       .operation = kCheckFRState,
       .result = true,
       .trace = Join({kShtrihOpenDocument, {"call CancelCheck() -> empty", kResultOk}}),
       .calls = {kCancelQuestion + "Открытый документ/Бумага есть" + kCancelReason},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint& p) {
             OpenDocument(e, o, p);
             // Agreement has to be set explicitly. The row that gives up uses OpenDocument with no
             // answer, and there the box counts as declined and CancelCheck is not sent.
             o.Answer(TMsgResult::Ok);
           },
       .styles = {kOkCancel}},
      {.name = "ShtrihWithAnOpenDocumentGivesUpWhenTheOperatorDeclines",
       .kind = "Shtrih",
       .operation = kCheckFRState,
       .result = false,
       .trace = kShtrihOpenDocument,
       .calls = {kCancelQuestion + "Открытый документ/Бумага есть" + kCancelReason},
       .prepare = OpenDocument,
       .styles = {kOkCancel}},
      {.name = "ShtrihStatusErrorIsShownYetOnlyTheModeDecides",
       .kind = "Shtrih",
       .operation = kCheckFRState,
       .result = true,
       .trace = {"call GetECRStatus() -> empty", "get ResultCode -> 9",
                 "get ResultCodeDescription -> \"Эмулятор: ошибка 9 после GetECRStatus\"",
                 "get ECRModeDescription -> \"Открытая смена\"", "get ECRAdvancedModeDescription -> \"Бумага есть\"",
                 "get ECRMode -> 2"},
       .journal = {"9:: CheckFRState ::Эмулятор: ошибка 9 после GetECRStatus :: Открытая смена :: Бумага есть"},
       .calls = {"alert: 9:: CheckFRState ::Эмулятор: ошибка 9 после GetECRStatus"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail("GetECRStatus", 9); }},
      {.name = "MercuryReady",
       .kind = "Mercury",
       .operation = kCheckFRState,
       .result = true,
       .trace = {"call QueryLastDocInfo() -> empty", kErrCodeOk, "get ConnState -> 1"}},
      {.name = "MercuryNotReadyCancelsWhenTheOperatorAgrees",
       .kind = "Mercury",
       .operation = kCheckFRState,
       .result = true,
       .trace = Join({kMercuryNotReady, {"call CancelCheck() -> empty", kErrCodeOk}}),
       .calls = {kCancelQuestion + "Ошибок нет" + kCancelReason},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint&) {
             // The ready row sets nothing and reads 1, so 1 is the emulator's starting value and 0
             // has to be forced here.
             e.Set("ConnState", 0);
             // Agreeing sends CancelCheck followed by a result read. This differs from CancelDoc
             // on the same kind, which sends CancelFiscalDoc and pauses.
             o.Answer(TMsgResult::Ok);
           },
       .styles = {kOkCancel}},
      {.name = "MercuryDecliningTheCancelStillStartsTheDocument",
       .kind = "Mercury",
       .operation = kCheckFRState,
       .result = true,
       .trace = kMercuryNotReady,
       .calls = {kCancelQuestion + "Ошибок нет" + kCancelReason},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Set("ConnState", 0); },
       .styles = {kOkCancel}},

      {.name = "ShtrihCancelDocChecksTheResultUnderItsTag",
       .kind = "Shtrih",
       .operation = kCancelDoc,
       .result = true,
       .trace = {"call CancelCheck() -> empty", "get ResultCode -> 4",
                 "get ResultCodeDescription -> \"Эмулятор: ошибка 4 после CancelCheck\"",
                 "get ECRModeDescription -> \"Открытая смена\"", "get ECRAdvancedModeDescription -> \"Бумага есть\"",
                 "pause 100 with events", "call GetECRStatus() -> empty", "get ECRMode -> 2",
                 "get ECRAdvancedMode -> 0"},
       .journal = {"4:::: CancelDoc ::::Эмулятор: ошибка 4 после CancelCheck :: Открытая смена :: Бумага есть"},
       .calls = {"alert: 4:::: CancelDoc ::::Эмулятор: ошибка 4 после CancelCheck"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail("CancelCheck", 4); }},
      {.name = "MStarCancelDocFeedsSixLines",
       .kind = "MStar",
       .operation = kCancelDoc,
       .result = true,
       .trace = {"call CancelCheck() -> empty", kResultOk, "put StringQuantity = 6", "call FeedDocument() -> empty",
                 kResultOk}},
      {.name = "MStarCancelDocRefusedFeedsNothing",
       .kind = "MStar",
       .operation = kCancelDoc,
       .result = true,
       .trace = {"call CancelCheck() -> empty", "get ResultCode -> 4",
                 "get ResultCodeDescription -> \"Эмулятор: ошибка 4 после CancelCheck\""},
       .journal = {"4:: CancelDoc ::Эмулятор: ошибка 4 после CancelCheck :: "},
       .calls = {"alert: 4:: CancelDoc ::Эмулятор: ошибка 4 после CancelCheck"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail("CancelCheck", 4); }},
      {.name = "Felix02CancelDoc",
       .kind = "Felix02",
       .operation = kCancelDoc,
       .result = true,
       .trace = {"call CancelCheck() -> empty", "pause 100", kResultOk}},
      {.name = "MercuryCancelDocEndsTheFiscalDocument",
       .kind = "Mercury",
       .operation =
           [](TVariantPrint& p) {
             // The prepare step has opened a fiscal document with MercuryTitle, and its calls are
             // not part of the expected trace. Cancelling must also clear the adapter's own note
             // that a document is open, which the next line brings to light.
             p.CancelDoc();
             // With no document open, the line goes out through PrintNonFiscal and not AddCustom.
             // It takes three calls: an empty opening one, the text padded to 40 characters and a
             // closing line break, with the first flag true on the first call and the second flag
             // true on the last. The value returned is PrintString's, so here result does test the
             // adapter.
             return p.PrintString("");
           },
       .result = true,
       .trace = {"call CancelFiscalDoc(false) -> empty", "pause 100", kErrCodeOk,
                 "call PrintNonFiscal(\"\", true, false) -> empty",
                 "call PrintNonFiscal(&" + Q(Padded("", 40)) + ", false, false) -> empty",
                 "call PrintNonFiscal(\"\\r\\n\", false, true) -> empty", kErrCodeOk},
       .prepare = [](TEmulator&, TBoxOperator&, TVariantPrint& p) { p.MercuryTitle("", 0); }},
      {.name = "S500NCancelDocDoesNothing", .kind = "S500N", .operation = kCancelDoc, .result = true},

      {.name = "ShtrihContPrint",
       .kind = "Shtrih",
       .operation = kContPrint,
       .result = true,
       .trace = Join({{"call ContinuePrint() -> empty"}, ReadyPass()}),
       .calls = {kContinued}},
      {.name = "ShtrihContPrintWhoseShiftMustClose",
       .kind = "Shtrih",
       .operation = kContPrint,
       .result = false,
       .trace = {"call ContinuePrint() -> empty", kResultOk, "pause 100 with events", "call GetECRStatus() -> empty",
                 "get ECRMode -> 3", "get ECRModeDescription -> \"Открытая смена\""},
       .calls = {kContinued, "box: Ошибка ФР | Печать документа невозможна.\r\nСостояние ФР:Открытая смена\r\n"
                             "Для продолжения работы необходимо закрыть смену."},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Set("ECRMode", 3); },
       .styles = {{TMsgButtons::Ok, TMsgIcon::Error}}},
      {.name = "Felix02ContPrintResetsTheMode",
       .kind = "Felix02",
       .operation = kContPrint,
       .result = true,
       .trace = {"call ResetMode() -> empty", "pause 100"},
       .calls = {kContinued}},
      {.name = "S500NContPrintDoesNothing", .kind = "S500N", .operation = kContPrint, .result = true},
  };
  // These kinds answer true at once, and their rows list no driver call and no box.
  for (const char* kind : {"MStar", "Felix02", "S500N"})
    cases.push_back({.name = std::string(kind) + "StartsEveryDocument", .kind = kind, .operation = kCheckFRState, .result = true});
  // The operator is told that the function is not provided, yet the answer is true. S500N is kept
  // out of this loop because its row above expects no alert.
  for (const char* kind : {"MStar", "Mercury"})
    cases.push_back({.name = std::string(kind) + "HasNoContinueCommand",
                     .kind = kind,
                     .operation = kContPrint,
                     .result = true,
                     .calls = {kNotForKind}});
  return cases;
}

// The prefix keeps these rows apart from the ShiftAndTitle ones, which run through the same
// Operation suite.
INSTANTIATE_TEST_SUITE_P(StateCheck, Operation, ::testing::ValuesIn(StateCheckCases()), RowName);

}  // namespace
}  // namespace tillora::test
