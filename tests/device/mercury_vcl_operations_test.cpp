/*
 * Runs the operations of the MercuryVCL adapter against the register played on a pty and compares
 * the bytes sent, the trace, the journal, the operator's calls and the last document number.
 * Helpers build the expected frames from plain values, so a table row reads as a list of requests.
 * Each row scripts the register's answers in the order the adapter asks for them. One
 * parameterised test serves four tables, and a separate test repeats the closing over many pay
 * types on one adapter.
 */
#include <climits>
#include <functional>

#include "tests/device/case_name.h"
#include "tests/device/mercury_vcl_fixture.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

// Every case runs on an adapter set up with one header line.
const char* const kFrCash = "Titles=1\n";

// Expected texts on the wire are in code page 866, while the adapter is given the 1251 bytes from
// Ru.
std::string Oem(const char* utf8) { return Cp1251ToCp866(Ru(utf8)); }

const std::string kJ = Frame("J7351\0"s);
// The s suffix keeps the embedded NULs, at which a plain literal would be cut short. The pieces
// are split after \0 because a digit following it would join the octal escape: "\005" is one byte,
// not a NUL and 05.
const std::string kDrawer = Frame("87351\0" "0\0" "05\0" "02\0" "02\0"s);
const std::string kCashier = Frame("17351\0" "01\0"s + Oem("Кассир1") + '\0');

// The tables below use '0' for the Z report, '1' for the X report and '3' for the department
// report.
std::string Report(char type) { return Frame("_7351\0"s + type + '\0'); }

// The title with one header line: the header line, the register's fields, the title text.
std::string Title(char type, const std::string& text) {
  // The 008 is the number of parts that follow and must match the eight TextReq calls. ItemLine,
  // the two closings and the cancel carry 002, 004, 001 and 000 in the same place.
  return Frame("S7351\0"s + type + "\0" "00\0" "008\0"s + TextReq("01", "00", "000") + TextReq("10", "00", "001") +
               TextReq("05", "24", "001") + TextReq("00", "00", "002") + TextReq("07", "11", "002") +
               TextReq("08", "20", "002") + TextReq("06", "00", "003") + TextReq("99", "00", "004", text));
}

// The type is '0' for a sale, '1' for a return and '2' for a cash-in. Quantity and price come in
// as finished text, so that a row states the format it expects: a quantity of 2.5 stays 2.5, while
// a price of 12.5 becomes 12.50.
std::string ItemLine(char type, const std::string& text, const std::string& department, const std::string& quantity,
                     const std::string& price) {
  return Frame("S7351\0"s + type + "\0" "00\0" "002\0"s + TextReq("99", "00", "000", text) +
               Item(department, quantity, price));
}

std::string Nuls40() { return std::string(40, '\0'); }

// The payment is filled up with NULs to 40 bytes, and the fields before and after it hold NULs
// alone. A return or a cash-in has no payment or text part and closes with OtherClosing.
std::string SaleClosing(const std::string& payment, const std::string& text) {
  return Frame("S7351\0" "0\0" "04\0" "004\0"s + Req("12", "1000", "00", "000", Nuls40()) +
               Req("13", "1000", "00", "001", Padded(payment, 40, '\0')) + Req("14", "1000", "00", "002", Nuls40()) +
               TextReq("99", "00", "003", text));
}

std::string OtherClosing(char type) {
  return Frame("S7351\0"s + type + "\0" "04\0" "001\0"s + Req("12", "1000", "00", "000", Nuls40()));
}

// The "6" request, the raw printer bytes, ESC ESC.
std::string PassThrough(const std::string& raw) { return Frame("67351\0"s) + raw + "\x1B\x1B"; }
std::string Line(const std::string& text) { return PassThrough(text + "\r\n\xFF"); }

const char* const kRefusalText = "Текущее состояние ККМ не позволяет выполнить операцию.";
constexpr int kRefusal = 42;
const TAnswer kRefused{kRefusal};

// The journal line and the alert of a refusal reported under the tag.
std::string RefusalLine(const std::string& tag) { return "42" + tag + kRefusalText + " :: "; }
// The alert is the journal line without the closing separator: "42:: Sale ::" and the text, with "
// :: " after it in the journal only.
std::string RefusalAlert(const std::string& tag) { return "alert: 42" + tag + kRefusalText; }

TCurrency C(const char* text) { return Money(text); }

// One operation: what the register answers, what is called, and what must be seen afterwards. The
// last three fields have defaults, so a row that stops after the trace also demands an empty
// journal, no message to the operator and the number 0.
struct TOperationCase {
  const char* name;
  // Taken one per request, with the ESC ESC that ends a pass-through counting as a request of its
  // own; {} stands for a healthy answer.
  std::vector<TAnswer> script;
  std::function<bool(TVariantPrint&)> run;
  bool result;
  std::string wire;  // every byte the register received
  TLines trace;      // requests and pauses
  TLines journal = {};
  TLines shown = {};
  int lastDocNumber = 0;
};

void PrintTo(const TOperationCase& c, std::ostream* os) { *os << c.name; }

class MercuryVclOperation : public MercuryVcl, public ::testing::WithParamInterface<TOperationCase> {};

TEST_P(MercuryVclOperation, SendsItsRequestsAndReports) {
  const TOperationCase& c = GetParam();
  auto adapter = ReadyAdapter(kFrCash);
  // ReadyAdapter empties the answer queue, so the script has to be loaded after it.
  Script(c.script);
  EXPECT_EQ(c.run(*adapter), c.result);
  EXPECT_EQ(FRegister.Received, c.wire);
  EXPECT_EQ(Trace(), c.trace);
  // The journal is not emptied after the set-up, so this also requires that the set-up wrote
  // nothing to it.
  EXPECT_EQ(ErrorsLog(), c.journal);
  EXPECT_EQ(FOperator.Calls, c.shown);
  EXPECT_EQ(adapter->FLastDocNumber(), c.lastDocNumber);
}

const std::string kTransfer = Oem("Внутренняя трансляция \"Сейф\"-\"Касса\"");

// OpenSession is framed by its + and - marks in the journal, refused or not. MStarTitle pauses
// even when it was refused. Type 255 asks for the last title again: after type 1 with HEAD, the
// call with OTHER sends type 1 and HEAD once more. The case names hold spaces, which gtest does
// not take in a test name, so they go through CaseName.
INSTANTIATE_TEST_SUITE_P(
    Shift, MercuryVclOperation,
    ::testing::Values(
        TOperationCase{"OpenSession registers the default cashier whatever was typed", {},
                       [](TVariantPrint& p) { return p.OpenSession(Ru("Петров")); }, true, kCashier,
                       {"request 1"}, {"OpenSession+", "OpenSession-"}},
        TOperationCase{"OpenSession refused", {kRefused}, [](TVariantPrint& p) { return p.OpenSession(""); },
                       false, kCashier, {"request 1"},
                       {"OpenSession+", RefusalLine(":: Open Session ::"), "OpenSession-"},
                       {RefusalAlert(":: Open Session ::")}},
        TOperationCase{"MStarTitle of a sale receipt", {}, [](TVariantPrint& p) { return p.MStarTitle("", 0); },
                       true, Title('0', ""), {"request S 0 00", "pause 100"}},
        TOperationCase{"MStarTitle of a cash-in with its text", {},
                       [](TVariantPrint& p) { return p.MStarTitle(Ru("Внесение"), 2); }, true,
                       Title('2', Oem("Внесение")), {"request S 2 00", "pause 100"}},
        TOperationCase{"MStarTitle 255 keeps the type and the text", {},
                       [](TVariantPrint& p) { return p.MStarTitle("HEAD", 1) && p.MStarTitle("OTHER", 255); }, true,
                       Title('1', "HEAD") + Title('1', "HEAD"),
                       {"request S 1 00", "pause 100", "request S 1 00", "pause 100"}},
        TOperationCase{"MStarTitle refused", {kRefused}, [](TVariantPrint& p) { return p.MStarTitle("", 1); },
                       false, Title('1', ""), {"request S 1 00", "pause 100"},
                       {RefusalLine(":: MStar/MMSKVCL Title ::")}, {RefusalAlert(":: MStar/MMSKVCL Title ::")}},
        TOperationCase{"the automation kinds' operations send nothing", {},
                       [](TVariantPrint& p) {
                         // The chain stops at the first false, so the later calls are made only if
                         // the earlier ones give the values expected here: false from the two
                         // Customer calls, true from the other two.
                         return !p.CustomerTel("+70000000000") && !p.CustomerEml("a@b.c") && p.MercuryTitle("", 0) &&
                                p.CheckAdvMode(100, "ContPrint");
                       },
                       true, "", {}},
        TOperationCase{"ContPrint is not for this register", {}, [](TVariantPrint& p) { return p.ContPrint(); }, true,
                       "", {}, {}, {"alert: Данная функция не предусмотрена для ФР выбранного типа."}},
        TOperationCase{"CancelDoc of an open document", {{0, 0x0501}},
                       [](TVariantPrint& p) {
                         // 0x0501 here and 0x0101 in the refused case both bring the cancel
                         // request, while the healthy 0x0001 does not; beyond that healthy value
                         // they share the bit 0x0100.
                         p.CancelDoc();
                         return true;
                       },
                       true, kJ + Frame("S7351\0" "0\0" "08\0" "000\0"s), {"request J", "request S 0 08", "pause 100"}},
        TOperationCase{"CancelDoc with nothing open asks the state only", {},
                       [](TVariantPrint& p) {
                         p.CancelDoc();
                         return true;
                       },
                       true, kJ, {"request J", "pause 100"}},
        TOperationCase{"CancelDoc refused", {{0, 0x0101}, kRefused},
                       [](TVariantPrint& p) {
                         // The first answer goes to the state query and lets the cancel go out,
                         // the second refuses the cancel. The lambda supplies the result itself,
                         // so the refusal shows in the journal and the alert.
                         p.CancelDoc();
                         return true;
                       },
                       true, kJ + Frame("S7351\0" "0\0" "08\0" "000\0"s), {"request J", "request S 0 08", "pause 100"},
                       {RefusalLine(":: CancelDoc ::")}, {RefusalAlert(":: CancelDoc ::")}}),
    [](const auto& info) { return CaseName(info.param.name); });

// A printed line takes two answers, one for the 6 request and one for ESC ESC, so a script of {{},
// kRefused} refuses it at the end, after the text has gone out. Texts are cut to 40 characters, or
// 20 in wide print. A control byte becomes one space, which keeps the length: ESC ESC STX turns
// into three. ReturnSale sends department 1 although 7 is passed.
INSTANTIATE_TEST_SUITE_P(
    Body, MercuryVclOperation,
    ::testing::Values(
        TOperationCase{"PrintString", {}, [](TVariantPrint& p) { return p.PrintString(Ru("Молоко")); }, true,
                       Line(Oem("Молоко")), {"request 6", "request ESC ESC"}},
        TOperationCase{"PrintString keeps 40 characters", {},
                       [](TVariantPrint& p) { return p.PrintString(std::string(40, 'x') + "YYYYY"); }, true,
                       Line(std::string(40, 'x')), {"request 6", "request ESC ESC"}},
        TOperationCase{"PrintWideString keeps 20 characters", {},
                       [](TVariantPrint& p) { return p.PrintWideString(std::string(20, 'w') + "ZZZ"); }, true,
                       PassThrough("\x1B!\x01" + std::string(20, 'w') + "\r\n\xFF"), {"request 6", "request ESC ESC"}},
        // ESC ESC would end the pass-through, and the register would take the rest as a Z report.
        TOperationCase{"PrintString blanks the control bytes of a text", {},
                       [](TVariantPrint& p) { return p.PrintString("\x1B\x1B\x02_7351\0" "0\0" "5F\x03"s); }, true,
                       Line("   _7351 0 5F "), {"request 6", "request ESC ESC"}},
        TOperationCase{"PrintString refused at the end of the pass-through", {{}, kRefused},
                       [](TVariantPrint& p) { return p.PrintString("A"); }, false, Line("A"),
                       {"request 6", "request ESC ESC"}, {RefusalLine(":: PrintString ::")},
                       {RefusalAlert(":: PrintString ::")}},
        TOperationCase{"PrintWideString refused", {{}, kRefused}, [](TVariantPrint& p) { return p.PrintWideString(""); },
                       false, PassThrough("\x1B!\x01\r\n\xFF"), {"request 6", "request ESC ESC"},
                       {RefusalLine(":: PrintWideString ::")}, {RefusalAlert(":: PrintWideString ::")}},
        TOperationCase{"Sale", {}, [](TVariantPrint& p) { return p.Sale("MILK", 3, C("2.5"), C("12.5"), 1); }, true,
                       ItemLine('0', "MILK", "3", "2.5", "12.50"), {"request S 0 00"}},
        TOperationCase{"Sale sends the low 8 bits of the department", {},
                       [](TVariantPrint& p) {
                         // 259 is 0x103, whose low byte is 3, and -1 has a low byte of 255. The
                         // quantity keeps its three decimals in 0.125 but shows none for 1, and
                         // the price has two, with its sign.
                         return p.Sale("A", 259, C("1"), C("1"), 0) && p.Sale("B", -1, C("0.125"), C("-1"), 0);
                       },
                       true, ItemLine('0', "A", "3", "1", "1.00") + ItemLine('0', "B", "255", "0.125", "-1.00"),
                       {"request S 0 00", "request S 0 00"}},
        TOperationCase{"Sale and ReturnSale without a positive quantity send nothing", {},
                       [](TVariantPrint& p) {
                         // A quantity of zero or less counts as done: the call returns true with
                         // nothing sent. -0.0001 is the negative amount closest to zero, since a
                         // raw unit is a ten-thousandth.
                         return p.Sale("A", 1, C("0"), C("1"), 0) && p.Sale("A", 1, C("-1"), C("1"), 0) &&
                                p.ReturnSale("A", 1, C("0"), C("1"), 0) && p.ReturnSale("A", 1, C("-0.0001"), C("1"), 0);
                       },
                       true, "", {}},
        TOperationCase{"Sale of the largest amounts", {},
                       [](TVariantPrint& p) {
                         // INT64_MAX raw units are 922337203685477.5807, which rounds to .581 at
                         // three decimals; INT64_MIN as a price gives -922337203685477.58 at two.
                         // The name is cut from 50 to 40 characters, and INT32_MAX leaves 255 as
                         // the department.
                         return p.Sale(std::string(50, 'n'), INT32_MAX, TCurrency::FromRaw(INT64_MAX),
                                       TCurrency::FromRaw(INT64_MIN), INT32_MIN);
                       },
                       true, ItemLine('0', std::string(40, 'n'), "255", "922337203685477.581", "-922337203685477.58"),
                       {"request S 0 00"}},
        // STX and ETX inside the name would end the frame and start a report of their own.
        TOperationCase{"Sale blanks the control bytes of a name", {},
                       [](TVariantPrint& p) { return p.Sale("\x03\x02_7351\0" "0\0" "5F\x03"s, 1, C("1"), C("1"), 0); },
                       true, ItemLine('0', "  _7351 0 5F ", "1", "1", "1.00"), {"request S 0 00"}},
        TOperationCase{"Sale refused", {kRefused}, [](TVariantPrint& p) { return p.Sale("A", 1, C("1"), C("1"), 0); },
                       false, ItemLine('0', "A", "1", "1", "1.00"), {"request S 0 00"}, {RefusalLine(":: Sale ::")},
                       {RefusalAlert(":: Sale ::")}},
        TOperationCase{"ReturnSale sends department 1 of a return", {},
                       [](TVariantPrint& p) { return p.ReturnSale("X", 7, C("1"), C("3"), 2); }, true,
                       ItemLine('1', "X", "1", "1", "3.00"), {"request S 1 00"}},
        TOperationCase{"ReturnSale refused", {kRefused},
                       [](TVariantPrint& p) { return p.ReturnSale("X", 7, C("1"), C("3"), 2); }, false,
                       ItemLine('1', "X", "1", "1", "3.00"), {"request S 1 00"}, {RefusalLine(":: ReturnSale ::")},
                       {RefusalAlert(":: ReturnSale ::")}}),
    [](const auto& info) { return CaseName(info.param.name); });

// CloseCheck sends three requests in turn, the closing, the state query and the drawer, and a
// refusal ends it there with false. The number comes from the state answer, "17" in the first row,
// so a refused drawer still leaves 17, while a refused state query leaves 0. Of the two amounts in
// that row, 100 is on the wire and 25 is not.
INSTANTIATE_TEST_SUITE_P(
    Closing, MercuryVclOperation,
    ::testing::Values(
        TOperationCase{"CloseCheck pays, learns the number and opens the drawer", {{}, {0, 0x0001, 0x4C, "17"}},
                       [](TVariantPrint& p) { return p.CloseCheck(Ru("Спасибо!"), 1, C("100"), C("25"), 0); }, true,
                       SaleClosing("100.00", Oem("Спасибо!")) + kJ + kDrawer,
                       {"request S 0 04", "request J", "request 8"}, {}, {}, 17},
        TOperationCase{"CloseCheck after a return closes without the payment", {},
                       [](TVariantPrint& p) {
                         // ReturnSale leaves the adapter in a return, so CloseCheck sends type 1
                         // with neither payment nor text. The number 1 is that of the default
                         // answer.
                         return p.ReturnSale("X", 1, C("1"), C("3"), 0) && p.CloseCheck("", 0, C("3"), C("3"), 0);
                       },
                       true, ItemLine('1', "X", "1", "1", "3.00") + OtherClosing('1') + kJ + kDrawer,
                       {"request S 1 00", "request S 1 04", "request J", "request 8"}, {}, {}, 1},
        TOperationCase{"CloseCheck refused", {kRefused},
                       [](TVariantPrint& p) { return p.CloseCheck("", 0, C("1"), C("1"), 0); }, false,
                       SaleClosing("1.00", ""), {"request S 0 04"}, {RefusalLine(":: CloseCheck ::")},
                       {RefusalAlert(":: CloseCheck ::")}},
        TOperationCase{"CloseCheck whose state query is refused", {{}, kRefused},
                       [](TVariantPrint& p) { return p.CloseCheck("", 0, C("1"), C("1"), 0); }, false,
                       SaleClosing("1.00", "") + kJ, {"request S 0 04", "request J"},
                       {RefusalLine(":: State inside :: CloseCheck :: ::")},
                       {RefusalAlert(":: State inside :: CloseCheck :: ::")}},
        TOperationCase{"CloseCheck whose drawer is refused keeps the number", {{}, {0, 0x0001, 0x4C, "17"}, kRefused},
                       [](TVariantPrint& p) { return p.CloseCheck("", 0, C("1"), C("1"), 0); }, false,
                       SaleClosing("1.00", "") + kJ + kDrawer, {"request S 0 04", "request J", "request 8"},
                       {RefusalLine(":: OpenDrawer inside :: CloseCheck :: ::")},
                       {RefusalAlert(":: OpenDrawer inside :: CloseCheck :: ::")}, 17}),
    [](const auto& info) { return CaseName(info.param.name); });

// The register takes cash only: every pay type closes alike, and no payment or text breaks the frame.
TEST_F(MercuryVcl, CloseCheckIsTheSameForEveryPayTypeAndAmount) {
  auto adapter = ReadyAdapter(kFrCash);
  // The limits of int32_t and values around zero go in both as the pay type and as the last
  // argument, and the frame stays the same.
  for (int32_t payType : {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, INT32_MAX}) {
    // Without this, Received would still hold the frames of the earlier rounds.
    FRegister.Forget();
    EXPECT_TRUE(adapter->CloseCheck("", payType, C("100"), C("25"), payType)) << payType;
    EXPECT_EQ(FRegister.Received, SaleClosing("100.00", "") + kJ + kDrawer) << payType;
  }
  FRegister.Forget();
  EXPECT_TRUE(adapter->CloseCheck(std::string(50, 't'), 1, TCurrency::FromRaw(INT64_MIN), TCurrency::FromRaw(INT64_MAX), 0));
  EXPECT_EQ(FRegister.Received, SaleClosing("-922337203685477.58", std::string(40, 't')) + kJ + kDrawer);
  EXPECT_TRUE(FOperator.Calls.empty());
}

// The title and the item of a cash-in: type 2, department 1, quantity 1 and the whole amount as
// the price. The CashIncome rows all start with these bytes, even when both requests are refused.
const std::string kCashIn = Title('2', Oem("Внесение")) + ItemLine('2', kTransfer, "1", "1", "1000.00");
// Title and item both carry the flags 00 and so get the same label; the pause belongs to the
// title.
const TLines kCashInTrace = {"request S 2 00", "pause 100", "request S 2 00"};

TLines With(TLines lines, const TLines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

bool CashIn(TVariantPrint& p) { return p.CashIncome(Ru("Внесение"), C("1000")); }

// CashIncome asks four times: title, item, closing and number. A refused title or item is reported
// and the rest still runs, but a refused closing or number ends it, without the second
// "CashIncome+" in the journal. The result is false in each of its rows, so success shows in that
// second mark and in the number. A refused number query leaves 0, though its answer carries 5. A Z
// report that goes through is followed by the cashier request, which opens the next shift.
INSTANTIATE_TEST_SUITE_P(
    CashAndReports, MercuryVclOperation,
    ::testing::Values(
        TOperationCase{"CashIncome returns false even when it went through", {{}, {}, {}, {0, 0x0001, 0x4C, "5"}},
                       CashIn, false, kCashIn + OtherClosing('2') + kJ,
                       With(kCashInTrace, {"request S 2 04", "request J"}), {"CashIncome+", "CashIncome+"}, {}, 5},
        TOperationCase{"CashIncome goes on after a refused heading and item",
                       {kRefused, kRefused, {}, {0, 0x0001, 0x4C, "5"}}, CashIn, false,
                       kCashIn + OtherClosing('2') + kJ, With(kCashInTrace, {"request S 2 04", "request J"}),
                       {"CashIncome+", RefusalLine(":: MStar/MMSKVCL Title ::"), RefusalLine(":: CashIncome ::"),
                        "CashIncome+"},
                       {RefusalAlert(":: MStar/MMSKVCL Title ::"), RefusalAlert(":: CashIncome ::")}, 5},
        TOperationCase{"CashIncome ends at a refused closing", {{}, {}, kRefused}, CashIn, false,
                       kCashIn + OtherClosing('2'), With(kCashInTrace, {"request S 2 04"}),
                       {"CashIncome+", RefusalLine(":: CloseCheck inside :: CashIncome :: ::")},
                       {RefusalAlert(":: CloseCheck inside :: CashIncome :: ::")}},
        TOperationCase{"CashIncome ends at a refused number", {{}, {}, {}, {kRefusal, 0x0001, 0x4C, "5"}}, CashIn,
                       false, kCashIn + OtherClosing('2') + kJ, With(kCashInTrace, {"request S 2 04", "request J"}),
                       {"CashIncome+", RefusalLine(":: GetNDoc inside :: CashIncome :: ::")},
                       {RefusalAlert(":: GetNDoc inside :: CashIncome :: ::")}},
        TOperationCase{"Z report opens the shift again", {}, [](TVariantPrint& p) { return p.Report(true); }, true,
                       Report('0') + kCashier, {"request _ 0", "request 1"}, {"Report+", "Report-"}},
        TOperationCase{"X report refused", {kRefused}, [](TVariantPrint& p) { return p.Report(false); }, false,
                       Report('1'), {"request _ 1"}, {"Report+", RefusalLine(":: X-REPORT ::")},
                       {RefusalAlert(":: X-REPORT ::")}},
        TOperationCase{"DepartmentReport", {}, [](TVariantPrint& p) { return p.DepartmentReport(); }, true,
                       Report('3'), {"request _ 3"}},
        TOperationCase{"DepartmentReport refused", {kRefused}, [](TVariantPrint& p) { return p.DepartmentReport(); },
                       false, Report('3'), {"request _ 3"}, {RefusalLine(":: DX-REPORT ::")},
                       {RefusalAlert(":: DX-REPORT ::")}},
        TOperationCase{"WaitForPrinting has nothing to wait for", {},
                       [](TVariantPrint& p) { return p.WaitForPrinting(); }, false, "", {},
                       {"waitforprinting+", "waitforprinting-"}}),
    [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
}  // namespace tillora::test
