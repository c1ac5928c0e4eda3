/*
 * Lists, for each kind of register, the driver calls, journal lines, operator messages and
 * document number expected when a check is closed or a customer contact is sent. Small builders
 * return the operation to run, the preparation that plants a fault, and the trace pieces that rows
 * join in call order. The rows go to the Operation suite, which prepares the emulator, runs the
 * operation and compares. Since whole traces are compared, a changed order of driver calls fails a
 * row even when the result is the same.
 */
#include "tests/device/operation_case.h"

namespace tillora::test {
namespace {

// Builds the closing now and runs it later, inside the test. The lambda copies the pointers and
// not the text, so payment and total must outlive it, as string literals do.
TOperation Close(int32_t payType, const char* payment, const char* total = "25") {
  return [=](TVariantPrint& p) { return p.CloseCheck(Ru("Спасибо"), payType, C(payment), C(total), 1); };
}
// The Mercury rows need an open fiscal document before they can close one. Its calls belong to the
// preparation and do not appear in the expected trace.
void OpenFiscalDocument(TEmulator&, TBoxOperator&, TVariantPrint& p) { p.MercuryTitle("", 0); }
// Makes a preparation step that plants the error before the operation starts; the matching
// expectation comes from Failed with the same method and code.
auto Failing(const char* method, int32_t code) {
  return [=](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail(method, code); };
}

// A non-zero code brings a second read, for its description. This fits the kinds that report
// through ResultCode; the Mercury row spells out ErrCode and ErrMessage instead.
TLines Failed(const std::string& method, int32_t code) {
  return {"get ResultCode -> " + std::to_string(code),
          "get ResultCodeDescription -> \"Эмулятор: ошибка " + std::to_string(code) + " после " + method + "\""};
}

// The subtotal has its result checked before any sum is put, so a failure here leaves the closing
// properties untouched.
const TLines kShtrihSubTotal = {"call CheckSubTotal() -> empty", kResultOk};
// All four sums are zeroed before the paid one is filled. Zeroing afterwards would wipe the
// payment, and skipping it could carry over a sum from an earlier check.
const TLines kShtrihSumsCleared = {"put StringForPrinting = \"\"", "put Summ1 = 0", "put Summ2 = 0", "put Summ3 = 0",
                                   "put Summ4 = 0"};
const TLines kShtrihClosing = {"put DiscountOnCheck = 0", "put Tax1 = 0", "put Tax2 = 0", "put Tax3 = 0",
                               "put Tax4 = 0", "call CloseCheck() -> empty"};

// Pay types 0 and 1 share Summ1, and 2 to 4 use the sum of their own number. A null sum stands for
// a type that fills none: types 5 and -1 close with four zero sums and still succeed.
TOperationCase ShtrihPayType(int32_t payType, const char* sum) {
  TLines paid = sum ? TLines{std::string("put ") + sum + " = 100.0000"} : TLines{};
  // A minus sign is not allowed in a gtest name, so -1 becomes ShtrihPayTypeMinus1. The document
  // number is read only after the mode check has passed, hence its place at the end of the trace.
  return {.name = "ShtrihPayType" + std::string(payType < 0 ? "Minus" : "") + std::to_string(std::abs(payType)),
          .kind = "Shtrih",
          .operation = Close(payType, "100"),
          .result = true,
          .trace = Join({kShtrihSubTotal, kShtrihSumsCleared, paid, kShtrihClosing, ReadyPass(),
                         {"get OpenDocumentNumber -> 1"}}),
          .lastDocNumber = 1};
}

// Summ1 takes the payment whatever the pay type, and is put back to 0 before the result is read,
// so it is cleared after a failed closing as well.
const TLines kMStarClosing = {"put StringForPrinting = \"\"", "put Summ1 = 100.0000", "call CloseCheck() -> empty",
                              "put Summ1 = 0"};
// CheckNumber is read before the payment, unlike on the other kinds that read a number, where the
// closing comes first.
const TLines kFelix02Status = {"call GetStatus() -> empty", "get CheckNumber -> 0", "pause 200", kResultOk};
// TypeClose is 0 for pay type 4 as well as for 1. The result of Delivery is read only after the
// pause.
const TLines kFelix02Delivery = {"put Caption = \"\"", "put TypeClose = 0", "put Summ = 100.0000",
                                 "call Delivery() -> empty", "pause 200"};
// The number has to be queried after CloseFiscalDoc, and LastDocNumber is read only once
// QueryLastDocInfo has been called.
const TLines kMercuryClosed = {"call CloseFiscalDoc() -> empty", "pause 200", kErrCodeOk,
                               "call ExternalPulse(1, 5, 5, 2) -> empty", "pause 100",
                               "call QueryLastDocInfo() -> empty", "get LastDocNumber -> 1", "pause 200"};
// A text line after the closing: the fiscal document has ended.
const TLines kNonFiscalLine = {"call PrintNonFiscal(\"\", true, false) -> empty",
                               "call PrintNonFiscal(&" + Q(Padded("", 40)) + ", false, false) -> empty",
                               "call PrintNonFiscal(\"\\r\\n\", false, true) -> empty", kErrCodeOk};

// Adds an empty text line after the closing, to show by its trace how the adapter prints once the
// document has ended.
TOperation ThenLine(TOperation operation) {
  return [=](TVariantPrint& p) {
    // Kept from before the extra line, so the row judges the closing and not the printing.
    bool result = operation(p);
    p.PrintString("");
    return result;
  };
}

// One printed line is three steps: the text, the print call and a result check. The method differs
// for the total, which is printed wide.
TLines S500NPrint(const std::string& text, const char* method = "PrintString") {
  return {"put StringForPrinting = " + Q(text), std::string("call ") + method + "() -> empty", kResultOk};
}

// RcHeader3 is left out on purpose: a missing header still prints, as an empty line between its
// neighbours.
const std::string kS500NHeaders = "[Local]\nRcHeader1=Магазин\nRcHeader2=ул. Ленина, 1\nRcHeader4=До встречи\n";

// The separator and the feed come before the headers, so these end up at the top of the next
// receipt. Rows without settings expect four empty lines here instead.
TLines S500NTail() {
  return Join({S500NPrint(std::string(32, '=')),
               {"put StringQuantity = 3", "call FeedDocument() -> empty", "pause 100"}, S500NPrint("Магазин"),
               S500NPrint("ул. Ленина, 1"), S500NPrint(""), S500NPrint("До встречи")});
}

// The S500N lines are padded to 32 characters, or 16 for the wide total. Paying 100 on 25 gives a
// 10-character label, 16 spaces and "100.00", then change of 75.00; an exact payment prints no
// change line. In the extreme row the change is twice 922337203685477.5807, about
// 1,844,674,407,370,955.16, which no longer fits the four-decimal 64-bit currency type. Its total
// takes 28 characters and is printed whole, without padding. These rows expect a document number
// of -1, as no number is read.
std::vector<TOperationCase> ClosingCases() {
  // Designated initialisers must follow the order in which TOperationCase declares its fields, and
  // a field left out keeps its default. Journal lines extend the alert text with the mode
  // descriptions, which are empty for kinds other than Shtrih. In
  // MStarFailedStatusAfterTheNumberWasRead the number is already stored when the status fails, so
  // the row expects false together with number 1. Felix02LastStatusOnlyShown feeds 0, 0, 3 to the
  // three result reads: only the one after the payment fails, and it is reported without changing
  // the result.
  return {
      ShtrihPayType(0, "Summ1"), ShtrihPayType(1, "Summ1"), ShtrihPayType(2, "Summ2"), ShtrihPayType(3, "Summ3"),
      ShtrihPayType(4, "Summ4"), ShtrihPayType(5, nullptr), ShtrihPayType(-1, nullptr),
      {.name = "ShtrihFailedSubTotalStopsBeforeTheClosing",
       .kind = "Shtrih",
       .operation = Close(1, "100"),
       .result = false,
       .trace = Join({{"call CheckSubTotal() -> empty"}, Failed("CheckSubTotal", 8),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\""}}),
       .journal = {"8:: CheckSubTotals inside CloseCheck ::Эмулятор: ошибка 8 после CheckSubTotal :: Открытая смена :: "
                   "Бумага есть"},
       .calls = {"alert: 8:: CheckSubTotals inside CloseCheck ::Эмулятор: ошибка 8 после CheckSubTotal"},
       .prepare = Failing("CheckSubTotal", 8)},
      {.name = "ShtrihClosingStoppedByTheResultCheckKeepsTheDocumentNumber",
       .kind = "Shtrih",
       .operation = Close(1, "100"),
       .result = false,
       .trace = Join({kShtrihSubTotal, kShtrihSumsCleared, {"put Summ1 = 100.0000"}, kShtrihClosing,
                      {kResultOk, "pause 100 with events", "call GetECRStatus() -> empty", "get ECRMode -> 9",
                       "get ECRModeDescription -> \"Открытая смена\""}}),
       .calls = {"box: Ошибка ФР | Печать документа невозможна.\r\nСостояние ФР:Открытая смена\r\n"
                 "Вероятно, необходим вызов технического специалиста."},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Set("ECRMode", 9); },
       .styles = {{TMsgButtons::Ok, TMsgIcon::Error}}},

      {.name = "MStarPaysEverythingIntoSumm1ThenOpensTheDrawerAndFeeds",
       .kind = "MStar",
       .operation = Close(3, "100"),
       .result = true,
       .trace = Join({kMStarClosing,
                      {kResultOk, "call GetECRStatus() -> empty", "get OpenDocumentNumber -> 1", kResultOk,
                       "call OpenDrawer() -> empty", "put StringQuantity = 6", "call FeedDocument() -> empty"}}),
       .lastDocNumber = 1},
      {.name = "MStarFailedClosing",
       .kind = "MStar",
       .operation = Close(1, "100"),
       .result = false,
       .trace = Join({kMStarClosing, Failed("CloseCheck", 2)}),
       .journal = {"2:: CloseCheck ::Эмулятор: ошибка 2 после CloseCheck :: "},
       .calls = {"alert: 2:: CloseCheck ::Эмулятор: ошибка 2 после CloseCheck"},
       .prepare = Failing("CloseCheck", 2)},
      {.name = "MStarFailedStatusAfterTheNumberWasRead",
       .kind = "MStar",
       .operation = Close(1, "100"),
       .result = false,
       .trace = Join({kMStarClosing,
                      {kResultOk, "call GetECRStatus() -> empty", "get OpenDocumentNumber -> 1"},
                      Failed("GetECRStatus", 4)}),
       .journal = {"4:: GetState inside :: CloseCheck ::::Эмулятор: ошибка 4 после GetECRStatus :: "},
       .calls = {"alert: 4:: GetState inside :: CloseCheck ::::Эмулятор: ошибка 4 после GetECRStatus"},
       .prepare = Failing("GetECRStatus", 4),
       .lastDocNumber = 1},

      {.name = "Felix02ReadsTheNumberBeforeThePayment",
       .kind = "Felix02",
       .operation = Close(4, "100"),
       .result = true,
       .trace = Join({kFelix02Status, kFelix02Delivery, {kResultOk, "call GetStatus() -> empty", kResultOk}})},
      {.name = "Felix02FailedPayment",
       .kind = "Felix02",
       .operation = Close(1, "100"),
       .result = false,
       .trace = Join({kFelix02Status, kFelix02Delivery, Failed("Delivery", 3)}),
       .journal = {"3:: Delivery inside :: CloseCheck :: ::Эмулятор: ошибка 3 после Delivery :: "},
       .calls = {"alert: 3:: Delivery inside :: CloseCheck :: ::Эмулятор: ошибка 3 после Delivery"},
       .prepare = Failing("Delivery", 3)},
      {.name = "Felix02LastStatusOnlyShown",
       .kind = "Felix02",
       .operation = Close(1, "100"),
       .result = true,
       .trace = Join({kFelix02Status, kFelix02Delivery,
                      {kResultOk, "call GetStatus() -> empty", "get ResultCode -> 3",
                       "get ResultCodeDescription -> \"Ошибок нет\""}}),
       .journal = {"3:: CloseCheck ::Ошибок нет :: "},
       .calls = {"alert: 3:: CloseCheck ::Ошибок нет"},
       .prepare = [](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.SetSequence("ResultCode", {0, 0, 3}); }},

      {.name = "MercuryPaysClosesOpensTheDrawerAndEndsTheDocument",
       .kind = "Mercury",
       .operation = ThenLine(Close(1, "100")),
       .result = true,
       .trace = Join({{"call AddTotal(0, 0, &8, 0) -> empty", "call CurrentOper() -> 1",
                       "call AddPay(0, &100.0000, 0, \"\", 0, 0, &9, 0) -> empty",
                       "call AddChange(0, 0, &10, 0) -> empty"},
                      kMercuryClosed, kNonFiscalLine}),
       .prepare = OpenFiscalDocument,
       .lastDocNumber = 1},
      {.name = "MercuryWithoutAPayableOperationStillCloses",
       .kind = "Mercury",
       .operation = ThenLine(Close(1, "100")),
       .result = true,
       .trace = Join({{"call AddTotal(0, 0, &8, 0) -> empty", "call CurrentOper() -> 2"}, kMercuryClosed,
                      kNonFiscalLine}),
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint& p) {
             OpenFiscalDocument(e, o, p);
             // With 2 in place of 1 the trace goes from AddTotal straight to CloseFiscalDoc:
             // AddPay and AddChange are skipped, yet the closing succeeds and number 1 is read.
             e.Set("CurrentOper", 2);
           },
       .lastDocNumber = 1},
      {.name = "MercuryFailedClosingIsReportedThoughTheDrawerOpens",
       .kind = "Mercury",
       .operation = ThenLine(Close(1, "100")),
       .result = false,
       .trace = Join({{"call AddTotal(0, 0, &8, 0) -> empty", "call CurrentOper() -> 1",
                       "call AddPay(0, &100.0000, 0, \"\", 0, 0, &9, 0) -> empty",
                       "call AddChange(0, 0, &10, 0) -> empty", "call CloseFiscalDoc() -> empty", "pause 200",
                       "get ErrCode -> 12", "get ErrMessage -> \"Эмулятор: ошибка 12 после CloseFiscalDoc\"",
                       "call ExternalPulse(1, 5, 5, 2) -> empty", "pause 100", "call QueryLastDocInfo() -> empty",
                       "get LastDocNumber -> 0", "pause 200"},
                      kNonFiscalLine}),
       .journal = {"12:: CloseCheck ::Эмулятор: ошибка 12 после CloseFiscalDoc :: "},
       .calls = {"alert: 12:: CloseCheck ::Эмулятор: ошибка 12 после CloseFiscalDoc"},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint& p) {
             OpenFiscalDocument(e, o, p);
             // The error is reported and makes the result false, but the steps after it still run:
             // the pulse, the query, which now gives number 0, and the text line, still printed as
             // non-fiscal.
             e.Fail("CloseFiscalDoc", 12);
           }},

      {.name = "S500NClosingLinesFor100PaidOn25",
       .kind = "S500N",
       .operation = Close(1, "100"),
       .result = true,
       .trace = Join({S500NPrint("Итог:" + std::string(6, ' ') + "25.00", "PrintWideString"),
                      S500NPrint("Наличными:" + std::string(16, ' ') + "100.00"),
                      S500NPrint("Сдача:" + std::string(21, ' ') + "75.00"), S500NTail()}),
       .settings = kS500NHeaders,
       .lastDocNumber = -1},
      {.name = "S500NExactPaymentHasNoChangeLine",
       .kind = "S500N",
       .operation = Close(1, "25"),
       .result = true,
       .trace = Join({S500NPrint("Итог:" + std::string(6, ' ') + "25.00", "PrintWideString"),
                      S500NPrint("Наличными:" + std::string(17, ' ') + "25.00"), S500NTail()}),
       .settings = kS500NHeaders,
       .lastDocNumber = -1},
      {.name = "S500NAmountsBeyondTheLineAndTheMoneyRange",
       .kind = "S500N",
       .operation = Close(1, "922337203685477.5807", "-922337203685477.5807"),
       .result = true,
       .trace = Join({S500NPrint("Итог:-922,337,203,685,477.58", "PrintWideString"),
                      S500NPrint("Наличными:922,337,203,685,477.58"),
                      S500NPrint("Сдача:  1,844,674,407,370,955.16"), S500NPrint(std::string(32, '=')),
                      {"put StringQuantity = 3", "call FeedDocument() -> empty", "pause 100"}, S500NPrint(""),
                      S500NPrint(""), S500NPrint(""), S500NPrint("")}),
       .lastDocNumber = -1},

      {.name = "ShtrihCustomerPhoneAsAttribute1008",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.CustomerTel("+79001234567"); },
       .result = true,
       .trace = {"put CustomerEmail = \"+79001234567\"", "call FNSendCustomerEmail() -> empty",
                 "put AttrNumber = 1008", "call WriteAttribute() -> empty", kResultOk}},
      {.name = "ShtrihCustomerPhoneRefused",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.CustomerTel("1"); },
       .result = false,
       .trace = Join({{"put CustomerEmail = \"1\"", "call FNSendCustomerEmail() -> empty", "put AttrNumber = 1008",
                       "call WriteAttribute() -> empty"},
                      Failed("WriteAttribute", 7),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\""}}),
       .journal = {"7:: CustomerTel ::Эмулятор: ошибка 7 после WriteAttribute :: Открытая смена :: Бумага есть"},
       .calls = {"alert: 7:: CustomerTel ::Эмулятор: ошибка 7 после WriteAttribute"},
       .prepare = Failing("WriteAttribute", 7)},
      {.name = "ShtrihCustomerEmail",
       .kind = "Shtrih",
       .operation = [](TVariantPrint& p) { return p.CustomerEml("a@b.ru"); },
       .result = true,
       .trace = {"put CustomerEmail = \"a@b.ru\"", "call FNSendCustomerEmail() -> empty", kResultOk}},
  };
}

// Covers the kinds without customer contacts. The rows give neither result nor trace, so the
// defaults of TOperationCase are what they expect; the Shtrih rows for the same two operations are
// in ClosingCases.
std::vector<TOperationCase> ContactCases() {
  std::vector<TOperationCase> cases;
  // The name is put together from the kind, which keeps the eight rows distinct, as gtest requires
  // within one instantiation.
  for (const char* kind : {"MStar", "Felix02", "Mercury", "S500N"}) {
    cases.push_back({.name = std::string(kind) + "HasNoCustomerPhone",
                     .kind = kind,
                     .operation = [](TVariantPrint& p) { return p.CustomerTel("1"); }});
    cases.push_back({.name = std::string(kind) + "HasNoCustomerEmail",
                     .kind = kind,
                     .operation = [](TVariantPrint& p) { return p.CustomerEml("a@b.ru"); }});
  }
  return cases;
}

// gtest calls the list function when it registers the tests, after the constants of this file are
// initialised, so the rows can rely on them.
INSTANTIATE_TEST_SUITE_P(Closing, Operation, ::testing::ValuesIn(ClosingCases()), RowName);
// A second instantiation of the same suite needs a prefix of its own.
INSTANTIATE_TEST_SUITE_P(Contacts, Operation, ::testing::ValuesIn(ContactCases()), RowName);

}  // namespace
}  // namespace tillora::test
