/*
 * Checks what each adapter kind sends for the body of a receipt: text lines, wide lines, sales and
 * returns. Small builders turn arguments into operations, constants hold the expected item traces,
 * and two tables feed them to the shared Operation test. Separate tests cover the two-line item
 * layout and the largest quantity Mercury accepts. On Mercury an open fiscal document changes the
 * path: lines then go out through AddCustom and AddItem with a running line number, otherwise
 * through PrintNonFiscal.
 */
#include "common/convert_error.h"
#include "common/number_format.h"
#include "tests/device/operation_case.h"

namespace tillora::test {
namespace {

TOperation Print(const std::string& text) {
  // Captures a copy of the text, because the operation runs long after the builder's argument is
  // gone.
  return [=](TVariantPrint& p) { return p.PrintString(Ru(text)); };
}
TOperation PrintWide(const std::string& text) {
  return [=](TVariantPrint& p) { return p.PrintWideString(Ru(text)); };
}
// The operation keeps the two pointers, not the characters, so quantity and price must outlive the
// table, as string literals do. The defaults differ from each other and from 0 and 1, so a trace
// shows which argument a kind passes on and which it replaces.
TOperation Sale(const char* quantity, const char* price, int32_t department = 3, int32_t taxGroup = 2) {
  return [=](TVariantPrint& p) { return p.Sale(Ru("Хлеб"), department, C(quantity), C(price), taxGroup); };
}
// Takes the same defaults as Sale, so a difference between their traces comes from the kind.
TOperation Return(const char* quantity, const char* price, int32_t department = 3, int32_t taxGroup = 2) {
  return [=](TVariantPrint& p) { return p.ReturnSale(Ru("Хлеб"), department, C(quantity), C(price), taxGroup); };
}
// The operation, then an empty text line: on Mercury with an open fiscal document the trace
// shows the line number the operation left.
TOperation ThenLine(TOperation operation) {
  // The operation's own result is kept and returned; that of the added line is dropped and shows
  // only in the trace.
  return [=](TVariantPrint& p) {
    bool result = operation(p);
    p.PrintString("");
    return result;
  };
}

// Leaves the line number at 8, which is where the expected Mercury traces begin.
void OpenFiscalDocument(TEmulator&, TBoxOperator&, TVariantPrint& p) { p.MercuryTitle("", 0); }
// The failure stays in force for later calls too: the S500N row counts on both of its PrintString
// calls failing.
auto Failing(const char* method, int32_t code) {
  return [=](TEmulator& e, TBoxOperator&, TVariantPrint&) { e.Fail(method, code); };
}

const std::string kBread = "put StringForPrinting = \"Хлеб\"";
const std::string kAtLine10 = "call AddCustom(&" + Q(Padded("", 40)) + ", 0, 0, &10) -> empty";
// The names give the length in characters: 36 gets four spaces to fill the 40 of a Mercury line,
// and 45 exceeds it.
const std::string k36 = "Молоко пастеризованное 3,2% 1 литр 1";
const std::string k45 = k36 + " (ГОСТ 1)";

// Shtrih is the kind that passes the line's department 3 in a sale, and it puts the tax group 2
// into Tax1 with the other three cleared.
const TLines kShtrihItem = {kBread,         "put Quantity = 2.5000", "put Price = 10.0000", "put Department = 3",
                            "put Tax1 = 2", "put Tax2 = 0",          "put Tax3 = 0",        "put Tax4 = 0"};
// The department is a fixed 0 here and a fixed 1 on Felix02, whatever the line says, and neither
// kind receives the tax group.
const TLines kMStarItem = {kBread, "put Quantity = 2.5000", "put Price = 10.0000", "put Department = 0"};
const TLines kFelix02Item = {"put Mode = 1",          "call SetMode() -> empty", "put Name = \"Хлеб\"",
                             "put Quantity = 2.5000", "put Price = 10.0000",     "put Department = 1"};
// An ampersand marks an argument passed by reference. The quantity goes in thousandths, 2.5 x 1000
// = 2500. The 3 after it is not the line's department, since the rows sold in department 1 show it
// as well. The &0 is a byte held by the adapter, not the tax group 2.
const TLines kMercuryItem = {
    "call AddCustom(&\"Хлеб\", 0, 0, &8) -> empty",
    "call AddItem(0, &10.0000, false, 1, 0, 0, 2500.0000, 3, &0, \"шт.\", 0, 0, &9, 0) -> empty"};
// Differs from the sale in one argument: the tax group 2 stands where the sale passes its own
// byte.
const TLines kMercuryReturnItem = {
    "call AddCustom(&\"Хлеб\", 0, 0, &8) -> empty",
    "call AddItem(0, &10.0000, false, 1, 0, 0, 2500.0000, 3, &2, \"шт.\", 0, 0, &9, 0) -> empty"};

// The two reads of a result report that finds an error. Shtrih then also reads the mode and
// advanced mode descriptions, S500N only the first, MStar and Felix02 neither; Mercury does not
// fit this helper, as it reads ErrCode and ErrMessage.
TLines Failed(const std::string& method, int32_t code) {
  return {"get ResultCode -> " + std::to_string(code),
          "get ResultCodeDescription -> \"Эмулятор: ошибка " + std::to_string(code) + " после " + method + "\""};
}

// Outside a fiscal document Mercury needs three calls for a line: an opening one, the text filled
// to 40 characters, and a line end, with one result check after them. Wide text there is 20 spaces
// plus the text padded to 20; inside a document it is padded to 20 without the indent. MStar and
// Felix02 print wide text with the normal PrintString. A refused text line makes the operation
// return false.
std::vector<TOperationCase> TextLineCases() {
  return {
      {.name = "ShtrihText",
       .kind = "Shtrih",
       .operation = Print("Хлеб"),
       .result = true,
       .trace = {kBread, "call PrintString() -> empty", kResultOk}},
      {.name = "ShtrihTextRefused",
       .kind = "Shtrih",
       .operation = Print("Хлеб"),
       .result = false,
       .trace = Join({{kBread, "call PrintString() -> empty"}, Failed("PrintString", 5),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\""}}),
       .journal = {"5:: PrintString ::Эмулятор: ошибка 5 после PrintString :: Открытая смена :: Бумага есть"},
       .calls = {"alert: 5:: PrintString ::Эмулятор: ошибка 5 после PrintString"},
       .prepare = Failing("PrintString", 5)},
      {.name = "MStarText",
       .kind = "MStar",
       .operation = Print("Хлеб"),
       .result = true,
       .trace = {kBread, "call PrintString() -> empty", kResultOk}},
      {.name = "Felix02Text",
       .kind = "Felix02",
       .operation = Print("Хлеб"),
       .result = true,
       .trace = {"put Caption = \"Хлеб\"", "call PrintString() -> empty", kResultOk}},
      {.name = "S500NText",
       .kind = "S500N",
       .operation = Print("Хлеб"),
       .result = true,
       .trace = {kBread, "call PrintString() -> empty", kResultOk}},
      {.name = "MercuryNonFiscalTextPaddedTo40ThenALineEnd",
       .kind = "Mercury",
       .operation = Print("Молоко1"),
       .result = true,
       .trace = {"call PrintNonFiscal(\"\", true, false) -> empty",
                 "call PrintNonFiscal(&" + Q("Молоко1" + std::string(33, ' ')) + ", false, false) -> empty",
                 "call PrintNonFiscal(\"\\r\\n\", false, true) -> empty", kErrCodeOk}},
      {.name = "MercuryFiscalTextTakesOneLine",
       .kind = "Mercury",
       .operation = ThenLine(Print(k36)),
       .result = true,
       .trace = {"call AddCustom(&" + Q(k36 + "    ") + ", 0, 0, &8) -> empty", kErrCodeOk,
                 "call AddCustom(&" + Q(Padded("", 40)) + ", 0, 0, &9) -> empty", kErrCodeOk},
       .prepare = OpenFiscalDocument},
      {.name = "MercuryLongerTextIsNotCut",
       .kind = "Mercury",
       .operation = Print(k45),
       .result = true,
       .trace = {"call AddCustom(&" + Q(k45) + ", 0, 0, &8) -> empty", kErrCodeOk},
       .prepare = OpenFiscalDocument},
      {.name = "MercuryTextRefused",
       .kind = "Mercury",
       .operation = Print(std::string(40, 'x')),
       .result = false,
       .trace = {"call AddCustom(&" + Q(std::string(40, 'x')) + ", 0, 0, &8) -> empty", "get ErrCode -> 6",
                 "get ErrMessage -> \"Эмулятор: ошибка 6 после AddCustom\""},
       .journal = {"6:: PrintString ::Эмулятор: ошибка 6 после AddCustom :: "},
       .calls = {"alert: 6:: PrintString ::Эмулятор: ошибка 6 после AddCustom"},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint& p) {
             // The title runs before the failure is set, so error 6 belongs to the tested line and
             // not to the opening of the document.
             OpenFiscalDocument(e, o, p);
             e.Fail("AddCustom", 6);
           }},

      {.name = "ShtrihWideText",
       .kind = "Shtrih",
       .operation = PrintWide("Итог"),
       .result = true,
       .trace = {"put StringForPrinting = \"Итог\"", "call PrintWideString() -> empty", kResultOk}},
      {.name = "MStarWideTextPrintsAsNormal",
       .kind = "MStar",
       .operation = PrintWide("Итог"),
       .result = true,
       .trace = {"put StringForPrinting = \"Итог\"", "call PrintString() -> empty", kResultOk}},
      {.name = "Felix02WideTextPrintsAsNormal",
       .kind = "Felix02",
       .operation = PrintWide("Итог"),
       .result = true,
       .trace = {"put Caption = \"Итог\"", "call PrintString() -> empty", kResultOk}},
      {.name = "S500NWideText",
       .kind = "S500N",
       .operation = PrintWide("Итог"),
       .result = true,
       .trace = {"put StringForPrinting = \"Итог\"", "call PrintWideString() -> empty", kResultOk}},
      {.name = "MercuryNonFiscalWideTextIndented",
       .kind = "Mercury",
       .operation = PrintWide("Итог"),
       .result = true,
       .trace = {"call PrintNonFiscal(\"\", true, false) -> empty",
                 "call PrintNonFiscal(" + Q(std::string(20, ' ') + Padded("Итог", 20)) + ", false, false) -> empty",
                 "call PrintNonFiscal(\"\\r\\n\", false, true) -> empty", kErrCodeOk}},
      {.name = "MercuryFiscalWideText",
       .kind = "Mercury",
       .operation = ThenLine(PrintWide("Итог")),
       .result = true,
       .trace = {"call AddCustom(&" + Q(Padded("Итог", 20)) + ", 8, 0, &8) -> empty", kErrCodeOk,
                 "call AddCustom(&" + Q(Padded("", 40)) + ", 0, 0, &9) -> empty", kErrCodeOk},
       .prepare = OpenFiscalDocument},
  };
}

// The kinds disagree on a failed item. MStar and Felix02 return false, while Shtrih reports the
// error, still pauses and queries the status, and returns true. S500N prints an item as two text
// lines, the same for a sale and a return, and returns true even when both lines fail and raise
// two alerts.
std::vector<TOperationCase> ItemCases() {
  std::vector<TOperationCase> cases = {
      {.name = "ShtrihSalePassesTheLinesDepartment",
       .kind = "Shtrih",
       .operation = Sale("2.5", "10"),
       .result = true,
       .trace = Join({kShtrihItem, {"call Sale() -> empty"}, ReadyPass()})},
      {.name = "ShtrihSaleErrorReportedByTheResultCheck",
       .kind = "Shtrih",
       .operation = Sale("2.5", "10"),
       .result = true,
       .trace = Join({kShtrihItem, {"call Sale() -> empty"}, Failed("Sale", 33),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "get ECRAdvancedModeDescription -> \"Бумага есть\"", "pause 100 with events",
                       "call GetECRStatus() -> empty", "get ECRMode -> 2", "get ECRAdvancedMode -> 0"}}),
       .journal = {"33:::: Sale ::::Эмулятор: ошибка 33 после Sale :: Открытая смена :: Бумага есть"},
       .calls = {"alert: 33:::: Sale ::::Эмулятор: ошибка 33 после Sale"},
       .prepare = Failing("Sale", 33)},
      {.name = "ShtrihReturnIntoDepartment0",
       .kind = "Shtrih",
       .operation = Return("2.5", "10"),
       .result = true,
       .trace = Join({{kBread, "put Quantity = 2.5000", "put Price = 10.0000", "put Department = 0", "put Tax1 = 2",
                       "put Tax2 = 0", "put Tax3 = 0", "put Tax4 = 0", "call ReturnSale() -> empty"},
                      ReadyPass()})},
      {.name = "MStarSale",
       .kind = "MStar",
       .operation = Sale("2.5", "10"),
       .result = true,
       .trace = Join({kMStarItem, {"call Sale() -> empty", kResultOk}})},
      {.name = "MStarSaleRefusedEndsTheDocument",
       .kind = "MStar",
       .operation = Sale("2.5", "10"),
       .result = false,
       .trace = Join({kMStarItem, {"call Sale() -> empty"}, Failed("Sale", 33)}),
       .journal = {"33:: Sale ::Эмулятор: ошибка 33 после Sale :: "},
       .calls = {"alert: 33:: Sale ::Эмулятор: ошибка 33 после Sale"},
       .prepare = Failing("Sale", 33)},
      {.name = "MStarReturn",
       .kind = "MStar",
       .operation = Return("2.5", "10"),
       .result = true,
       .trace = Join({kMStarItem, {"call ReturnSale() -> empty", kResultOk}})},
      {.name = "Felix02Sale",
       .kind = "Felix02",
       .operation = Sale("2.5", "10"),
       .result = true,
       .trace = Join({kFelix02Item, {"call Registration() -> empty", "pause 100", kResultOk}})},
      {.name = "Felix02SaleRefusedEndsTheDocument",
       .kind = "Felix02",
       .operation = Sale("2.5", "10"),
       .result = false,
       .trace = Join({kFelix02Item, {"call Registration() -> empty", "pause 100"}, Failed("Registration", 33)}),
       .journal = {"33:: Sale ::Эмулятор: ошибка 33 после Registration :: "},
       .calls = {"alert: 33:: Sale ::Эмулятор: ошибка 33 после Registration"},
       .prepare = Failing("Registration", 33)},
      {.name = "Felix02Return",
       .kind = "Felix02",
       .operation = Return("2.5", "10"),
       .result = true,
       .trace = Join({kFelix02Item, {"call Return() -> empty", "pause 100", kResultOk}})},
      {.name = "MercurySaleInThousandthsOnTwoLines",
       .kind = "Mercury",
       .operation = ThenLine(Sale("2.5", "10")),
       .result = true,
       .trace = Join({kMercuryItem, {kErrCodeOk, kAtLine10, kErrCodeOk}}),
       .prepare = OpenFiscalDocument},
      {.name = "MercuryReturnPassesTheTaxGroupWhereTheSalePassesItsByte",
       .kind = "Mercury",
       .operation = ThenLine(Return("2.5", "10")),
       .result = true,
       .trace = Join({kMercuryReturnItem, {kErrCodeOk, kAtLine10, kErrCodeOk}}),
       .prepare = OpenFiscalDocument},
      {.name = "MercurySaleKeepsTheByteTheDriverWroteIntoIt",
       .kind = "Mercury",
       .operation =
           [](TVariantPrint& p) {
             p.Sale("a", 1, C("1"), C("1"), 0);
             return p.Sale("b", 1, C("1"), C("1"), 0);
           },
       .result = true,
       .trace = {"call AddCustom(&\"a\", 0, 0, &8) -> empty",
                 "call AddItem(0, &1.0000, false, 1, 0, 0, 1000.0000, 3, &0 => 7, \"шт.\", 0, 0, &9, 0) -> empty",
                 kErrCodeOk, "call AddCustom(&\"b\", 0, 0, &10) -> empty",
                 "call AddItem(0, &1.0000, false, 1, 0, 0, 1000.0000, 3, &7 => 7, \"шт.\", 0, 0, &11, 0) -> empty",
                 kErrCodeOk},
       .prepare =
           [](TEmulator& e, TBoxOperator& o, TVariantPrint& p) {
             // Index 8, counted from 0, is the ninth argument of AddItem, the by-reference byte
             // shown as &0 => 7.
             OpenFiscalDocument(e, o, p);
             e.OnCall("AddItem", [](std::vector<TArg>& args) { args[8].Write(7); });
           }},
      {.name = "S500NSalePrintsTheItemAsTwoTextLines",
       .kind = "S500N",
       .operation = Sale("2", "12.5"),
       .result = true,
       .trace = {kBread, "call PrintString() -> empty", kResultOk,
                 "put StringForPrinting = \"    12.50x    2.000=     25.00\"", "call PrintString() -> empty",
                 kResultOk}},
      {.name = "S500NSaleGoesOnAfterItsLinesFailed",
       .kind = "S500N",
       .operation = Return("2", "12.5"),
       .result = true,
       .trace = Join({{kBread, "call PrintString() -> empty"}, Failed("PrintString", 5),
                      {"get ECRModeDescription -> \"Открытая смена\"",
                       "put StringForPrinting = \"    12.50x    2.000=     25.00\"", "call PrintString() -> empty"},
                      Failed("PrintString", 5), {"get ECRModeDescription -> \"Открытая смена\""}}),
       .journal = {"5:: PrintString ::Эмулятор: ошибка 5 после PrintString :: Открытая смена",
                   "5:: PrintString ::Эмулятор: ошибка 5 после PrintString :: Открытая смена"},
       .calls = {"alert: 5:: PrintString ::Эмулятор: ошибка 5 после PrintString",
                 "alert: 5:: PrintString ::Эмулятор: ошибка 5 после PrintString"},
       .prepare = Failing("PrintString", 5)},
  };
  // Nothing to sell: the document goes on and nothing reaches the register or the journal.
  for (const char* kind : {"Shtrih", "MStar", "Felix02", "Mercury", "S500N"})
    for (const char* quantity : {"0", "-1"}) {
      // The framework needs unique row names, so kind, quantity and operation all go into them.
      // The fields left at their defaults expect an empty trace, journal and alert list.
      std::string name = std::string(kind) + (quantity[0] == '0' ? "Quantity0" : "NegativeQuantity");
      cases.push_back({.name = name + "SaleSendsNothing", .kind = kind, .operation = Sale(quantity, "10"), .result = true});
      cases.push_back({.name = name + "ReturnSendsNothing", .kind = kind, .operation = Return(quantity, "10"), .result = true});
    }
  return cases;
}

// The test body is in operation_case.cpp; the prefixes TextLines and Items keep the rows of the
// two tables apart.
INSTANTIATE_TEST_SUITE_P(TextLines, Operation, ::testing::ValuesIn(TextLineCases()), RowName);
INSTANTIATE_TEST_SUITE_P(Items, Operation, ::testing::ValuesIn(ItemCases()), RowName);

// The second line of an S500N item, whatever its numbers: columns of 10 that an overlong number
// simply overruns.
TEST_F(DeviceTest, ItemLineLayouts) {
  struct TLayout {
    const char* quantity;
    const char* price;
    char decimal;
    const char* thousands;
    std::string line;
  };
  // The largest value of a 64-bit amount with four decimals. Its square is far beyond that range,
  // so the last layout fails if the product is squeezed back into the money type.
  const std::string maxAmount = "922337203685477.5807";
  // The x and = take the last place of the first two columns, so numbers that fit give 30
  // characters in all. The quantity shows three decimals, price and sum two. The sum is rounded
  // half up: 0.5 x 0.01 = 0.005 prints as 0.01, and 0.001 x 0.01 as 0.00. In the fourth layout the
  // price 1,234,567.89 is wider than its column and pushes the rest to the right.
  const TLayout layouts[] = {
      {"2", "12.5", '.', ",", "    12.50x    2.000=     25.00"},
      {"2", "12.5", ',', "\xA0", "    12,50x    2,000=     25,00"},
      {"1.5", "1234.56", '.', ",", " 1,234.56x    1.500=  1,851.84"},
      {"1000", "1234567.89", '.', ",", "1,234,567.89x1,000.000=1,234,567,890.00"},
      {"1", "-12.5", '.', ",", "   -12.50x    1.000=    -12.50"},
      {"0.001", "0.01", '.', ",", "     0.01x    0.001=      0.00"},
      {"0.5", "0.01", '.', ",", "     0.01x    0.500=      0.01"},
      {maxAmount.c_str(), maxAmount.c_str(), '.', ",",
       "922,337,203,685,477.58x922,337,203,685,477.581=850,705,917,302,346,158,473,969,077,842.33"},
  };
  auto adapter = MakeSetUp("S500N");
  for (const TLayout& l : layouts) {
    // The separators are global state and are set after the adapter's setup, for each layout anew.
    SetDecimalSeparator(l.decimal);
    SetThousandSeparator(l.thousands);
    FEmulator->ClearTrace();
    EXPECT_TRUE(adapter->PrintItemLine("", C(l.quantity), C(l.price)));
    // Two text lines make three trace entries each: put, call and result check. The size is
    // asserted first because entry 3, the put of the second line, is read by index.
    ASSERT_EQ(Trace().size(), 6U);
    EXPECT_EQ(Trace()[3], "put StringForPrinting = " + Q(Cp1251ToUtf8(l.line))) << l.quantity << " x " << l.price;
  }
  // DeviceTest does not restore the separators as the Operation fixture does, so later tests would
  // format with those of the last layout.
  SetDecimalSeparator('.');
  SetThousandSeparator(",");
}

TEST_F(DeviceTest, PrintItemLineOnAnotherKindUsesItsWidthAndItsTextLine) {
  auto adapter = MakeSetUp("Shtrih");
  // The columns follow the line width of the kind: here they are 12 characters wide, 36 in all,
  // where S500N has 10 and 30.
  EXPECT_TRUE(adapter->PrintItemLine(Ru("Хлеб"), C("2"), C("12.5")));
  EXPECT_EQ(Trace(), (TLines{kBread, "call PrintString() -> empty", kResultOk,
                             "put StringForPrinting = \"      12.50x      2.000=       25.00\"",
                             "call PrintString() -> empty", kResultOk}));
}

// A quantity whose thousandths leave the money range is a conversion error before any call.
TEST_F(DeviceTest, MercuryRefusesAQuantityBeyondItsThousandthsBeforeSending) {
  auto adapter = MakeSetUp("Mercury");
  adapter->MercuryTitle("", 0);
  FEmulator->ClearTrace();
  // The quantity itself fits the money type; it is the multiplication by 1000 that overflows. For
  // the return, 922337203685.4776 becomes 922337203685477.6, just above the limit of
  // 922337203685477.5807. The empty trace shows that the check comes before the name line is sent,
  // so no half item is left in the document.
  EXPECT_THROW(adapter->Sale("", 1, C("922337203685477"), C("1"), 0), EConvertError);
  EXPECT_THROW(adapter->ReturnSale("", 1, C("922337203685.4776"), C("1"), 0), EConvertError);
  EXPECT_EQ(Trace(), TLines{});
  // One step of the fourth decimal lower gives 922337203685477.5, which still fits.
  EXPECT_TRUE(adapter->Sale("", 1, C("922337203685.4775"), C("1"), 0));
}

}  // namespace
}  // namespace tillora::test
