/*
 * Checks, byte for byte, what TocMercury sends for its operations and how it treats the register's
 * answers. Tables pair a lambda, which sets driver properties and then calls an operation, with
 * the expected bytes; a loop runs it on a driver from FreshDriver and compares what Register
 * recorded. Register.OnRequest plays the other end of the line and must be set before the
 * operation runs, because the call waits for the answer and ends as kNoAnswer without one. Later
 * tests cover text conversion, padding and the decimal separator, which is state shared by the
 * whole program.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/codepage.h"
#include "common/number_format.h"
#include "tests/mercury/mercury_fixture.h"
#include "tests/mercury/request_bodies.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

// One row of the table: run may start several exchanges, and bodies lists the expected requests in
// the order they are sent, one string per exchange.
struct TCommandCase {
  const char* name;
  std::function<void(TocMercury&)> run;
  std::vector<std::string> bodies;
};

TEST_F(MercuryLink, RequestBodies) {
  const std::string cashier = Cp1251ToCp866(Ru("Кассир1"));
  // The literals are split after \0 because digits right behind it would join the octal escape:
  // "\001" is one byte, while "\0" "01" is three. The s suffix keeps the embedded NULs, which
  // would otherwise end the string.
  const TCommandCase cases[] = {
      {"RegisterCashier", [](TocMercury& d) { d.RegisterCashier(); },
       {"17351\0" "01\0"s + cashier + '\0'}},
      {"RegisterCashier, other cashier",
       [](TocMercury& d) {
         // The number goes out as two digits with a leading zero, so 7 becomes "07".
         d.OperatorNumber = 7;
         d.SetOperatorName(Ru("Иванова"));
         d.RegisterCashier();
       },
       {"17351\0" "07\0"s + Cp1251ToCp866(Ru("Иванова")) + '\0'}},
      {"GetState", [](TocMercury& d) { d.GetState(); }, {"J7351\0"s}},
      {"PrintTitle, no header lines",
       [](TocMercury& d) {
         // The last field before the requisites is their count in three digits: without header
         // lines seven follow, hence "007".
         d.TitleLines = 0;
         d.DocType = 0;
         d.SetText("");
         d.PrintTitle();
       },
       {"S7351\0" "0\0" "00\0" "007\0"s + TextReq("10", "00", "000") + TextReq("05", "24", "000") +
        TextReq("00", "00", "001") + TextReq("07", "11", "001") + TextReq("08", "20", "001") +
        TextReq("06", "00", "002") + TextReq("99", "00", "003")}},
      {"PrintTitle, four header lines",
       [](TocMercury& d) {
         // Four header lines add requisites 01 to 04 in front, so the count rises from 7 to 11 and
         // the positions of those behind them move by four: requisite 99 goes from 003 to 007.
         d.TitleLines = 4;
         d.DocType = 1;
         d.SetText("HELLO");
         d.PrintTitle();
       },
       {"S7351\0" "1\0" "00\0" "011\0"s + TextReq("01", "00", "000") + TextReq("02", "00", "001") +
        TextReq("03", "00", "002") + TextReq("04", "00", "003") + TextReq("10", "00", "004") +
        TextReq("05", "24", "004") + TextReq("00", "00", "005") + TextReq("07", "11", "005") +
        TextReq("08", "20", "005") + TextReq("06", "00", "006") + TextReq("99", "00", "007", "HELLO")}},
      {"SaleItem",
       [](TocMercury& d) {
         d.SetText("MILK");
         // The sign of the quantity is dropped, -2.5 being sent as "2.5", while the price is
         // written with two decimals and keeps its sign, as the next case shows with "-1.00".
         d.Quantity = Money("-2.5");
         d.Price = Money("12.5");
         d.Department = 3;
         d.SaleItem();
       },
       {"S7351\0" "0\0" "00\0" "002\0"s + TextReq("99", "00", "000", "MILK") + Item("3", "2.5", "12.50")}},
      {"SaleItem, department 12",
       [](TocMercury& d) {
         d.SetText("");
         d.Quantity = Money("0.125");
         d.Price = Money("-1");
         d.Department = 12;
         d.SaleItem();
       },
       {"S7351\0" "0\0" "00\0" "002\0"s + TextReq("99", "00", "000") + Item("12", "0.125", "-1.00")}},
      {"ReturnItem sends department 1",
       [](TocMercury& d) {
         d.SetText("X");
         d.Quantity = Money("1");
         d.Price = Money("3");
         // Department 7 must not show up in the request: the item carries "1" whatever is set
         // here.
         d.Department = 7;
         d.ReturnItem();
       },
       {"S7351\0" "1\0" "00\0" "002\0"s + TextReq("99", "00", "000", "X") + Item("1", "1", "3.00")}},
      {"CashInItem",
       [](TocMercury& d) {
         d.SetText("CASH");
         d.Quantity = Money("1");
         d.Price = Money("1000");
         d.CashInItem();
       },
       {"S7351\0" "2\0" "00\0" "002\0"s + TextReq("99", "00", "000", "CASH") + Item("1", "1", "1000.00")}},
      {"CloseDocument of a sale",
       [](TocMercury& d) {
         d.DocType = 0;
         // The payment is sent in requisite 13, as "50.00" filled with NULs to 40 bytes. A return
         // sends requisite 12 alone, so the same Payment leaves no trace there.
         d.Payment = Money("50");
         d.SetText("THANKS");
         d.CloseDocument();
       },
       {"S7351\0" "0\0" "04\0" "004\0"s + Req("12", "1000", "00", "000", std::string(40, '\0')) +
        Req("13", "1000", "00", "001", Padded("50.00", 40, '\0')) +
        Req("14", "1000", "00", "002", std::string(40, '\0')) + TextReq("99", "00", "003", "THANKS")}},
      {"CloseDocument of a return",
       [](TocMercury& d) {
         d.DocType = 1;
         d.Payment = Money("50");
         d.CloseDocument();
       },
       {"S7351\0" "1\0" "04\0" "001\0"s + Req("12", "1000", "00", "000", std::string(40, '\0'))}},
      {"PrintDocumentLine",
       [](TocMercury& d) {
         d.DocType = 0;
         d.SetText("LINE");
         // The flag changes only the second field, "1000" for false and "0000" for true. Both
         // lines are filled with spaces to 40 characters, here 4 letters and 36 spaces.
         d.PrintDocumentLine(false);
         d.PrintDocumentLine(true);
       },
       {"S7351\0" "0\0" "00\0" "001\0"s + Req("99", "1000", "00", "000", Padded("LINE", 40, ' ')),
        "S7351\0" "0\0" "00\0" "001\0"s + Req("99", "0000", "00", "000", Padded("LINE", 40, ' '))}},
      {"reports",
       [](TocMercury& d) {
         // Three calls make three requests, told apart by the digit after the password: 0, 1 and
         // 3.
         d.PrintZReport();
         d.PrintXReport();
         d.PrintDepartmentReport();
       },
       {"_7351\0" "0\0"s, "_7351\0" "1\0"s, "_7351\0" "3\0"s}},
      {"OpenCashDrawer", [](TocMercury& d) { d.OpenCashDrawer(); },
       {"87351\0" "0\0" "05\0" "02\0" "02\0"s}},
      {"another password",
       [](TocMercury& d) {
         d.Password = "0001";
         d.GetState();
       },
       {"J0001\0"s}},
  };
  AnswerEverything();
  for (const TCommandCase& c : cases) {
    TocMercury& driver = FreshDriver();
    Register.Forget();
    c.run(driver);
    EXPECT_EQ(driver.ResultCode, 0) << c.name;
    // This has to be an ASSERT: with fewer requests than bodies, the loop below would index past
    // the end of Requests.
    ASSERT_EQ(Register.Requests.size(), c.bodies.size()) << c.name;
    for (size_t i = 0; i < c.bodies.size(); ++i)
      EXPECT_EQ(Body(Register.Requests[i]), c.bodies[i]) << c.name << " #" << i;
  }
}

TEST_F(MercuryLink, TheItemRequisiteGrowsWithTheDepartment) {
  AnswerEverything();
  Driver->Quantity = Money("1");
  Driver->Price = Money("1");
  Driver->Department = 12;
  Driver->SaleItem();
  Driver->Department = 3;
  Driver->SaleItem();
  ASSERT_EQ(Register.Requests.size(), 2u);
  // The two items differ only in the department, "12" against "3", so the first frame is exactly
  // one byte longer.
  EXPECT_EQ(Register.Requests[0].size(), Register.Requests[1].size() + 1);
  // One byte stands before the body, the document header takes 6 + 2 + 3 + 4 = 15 bytes with its
  // NULs, and the text requisite takes 61, so the item starts at 77 and its department digit is at
  // 92.
  const size_t itemStart = 1 + "S7351\0" "0\0" "00\0" "002\0"s.size() + 61;
  EXPECT_EQ(Register.Requests[1][itemStart + 15], '3');
}

TEST_F(MercuryLink, CancelDocumentOnlyWhatIsOpen) {
  // State word 0x0001 reports no open document, so CancelDocument stops after its "J" query.
  Register.OnRequest = [&](const std::string& frame) { Register.Send(AnswerFrame(frame[1], 0x0001, 0, 0x4C, "4")); };
  Driver->CancelDocument();
  ASSERT_EQ(Register.Requests.size(), 1u);
  EXPECT_EQ(Body(Register.Requests[0]), "J7351\0"s);
  EXPECT_EQ(Driver->ResultCode, 0);

  Register.Forget();
  Register.OnRequest = [&](const std::string& frame) {
    // Only the query reports an open document. The "S" request that cancels it is answered with
    // 0x0001, and that answer is what clears DocumentOpen.
    Register.Send(AnswerFrame(frame[1], frame[1] == 'J' ? 0x0501 : 0x0001, 0, 0x4C, "4"));
  };
  Driver->DocType = 1;
  Driver->CancelDocument();
  ASSERT_EQ(Register.Requests.size(), 2u);
  EXPECT_EQ(Body(Register.Requests[1]), "S7351\0" "1\0" "08\0" "000\0"s);
  EXPECT_FALSE(Driver->DocumentOpen);

  // A failed query leaves the last good state: nothing open, nothing more is sent.
  Register.Forget();
  Register.OnRequest = nullptr;
  // Nobody answers now, so the exchange runs its whole time-out; 100 ms keeps the wait short.
  Driver->Timeout = 100;
  Driver->CancelDocument();
  EXPECT_EQ(Register.Requests.size(), 1u);
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
}

struct TPassThroughCase {
  const char* name;
  std::function<void(TocMercury&)> run;
  std::string raw;
};

// The "6" request, the raw bytes and ESC ESC, and nothing after: the closing wait sends nothing.
TEST_F(MercuryLink, PrinterPassThrough) {
  // A hex escape takes in every hex digit that follows, so "\x1B" is closed before "d0"; "\x1B!"
  // needs no split because "!" is no hex digit.
  const TPassThroughCase cases[] = {
      {"FeedPaper", [](TocMercury& d) { d.FeedPaper(); }, "\x0A\x0D\x0A\x0D"},
      {"CutPaper", [](TocMercury& d) { d.CutPaper(); }, "\x1B" "d0\x1B" "d0"},
      {"CutPaper, three times",
       [](TocMercury& d) {
         // CutPaper repeats its three bytes FeedLines times; the case above gets two from the
         // default of 2.
         d.FeedLines = 3;
         d.CutPaper();
       },
       "\x1B" "d0\x1B" "d0\x1B" "d0"},
      {"PrintDirectLine, wide and empty",
       [](TocMercury& d) {
         d.SetText("");
         d.PrintDirectLine(true);
       },
       "\x1B!\x01\r\n\xFF"},
      {"PrintDirectLine",
       [](TocMercury& d) {
         // The trailing spaces are kept and none are added, unlike PrintDocumentLine, which fills
         // the line to 40 characters.
         d.SetText("ABC  ");
         d.PrintDirectLine(false);
       },
       "ABC  \r\n\xFF"},
  };
  // The opening answer is a refusal; only the closing one counts.
  Register.OnRequest = [&](const std::string& frame) { Register.Send(AnswerFrame(frame[1], 1, 0x0B, 0x4C)); };
  Register.OnPassThroughEnd = [&] { Register.Send(AnswerFrame('6', 1, 0, 0x4C)); };
  for (const TPassThroughCase& c : cases) {
    TocMercury& driver = FreshDriver();
    Register.Forget();
    c.run(driver);
    EXPECT_EQ(driver.ResultCode, 0) << c.name;
    EXPECT_EQ(driver.Request, "") << c.name;
    EXPECT_EQ(Register.Received, Framed("67351\0"s) + c.raw + "\x1B\x1B") << c.name;
  }
  Register.OnRequest = [&](const std::string& frame) { Register.Send(AnswerFrame(frame[1], 1, 0, 0x4C)); };
  // The reverse of the loop above: the opening request is accepted and the closing answer carries
  // 0x15, which must become the result.
  Register.OnPassThroughEnd = [&] { Register.Send(AnswerFrame('6', 1, 0x15, 0x4C)); };
  Driver->FeedPaper();
  EXPECT_EQ(Driver->ResultCode, 0x15);
}

TEST(MercuryTexts, SetTextKeepsFortyCharactersInTheRegistersCodePage) {
  TocMercury driver;
  driver.SetText(std::string(50, 'x'));
  EXPECT_EQ(driver.Text, std::string(40, 'x'));
  // The limit counts converted characters, one byte each in code page 866: 7 for the word and its
  // space leave room for 33 of the 40 dots.
  driver.SetText(Ru("Молоко ") + std::string(40, '.'));
  EXPECT_EQ(driver.Text, Cp1251ToCp866(Ru("Молоко ")) + std::string(33, '.'));
  driver.SetOperatorName(Ru("Ёжикова"));
  EXPECT_EQ(driver.OperatorName, "\xF0\xA6\xA8\xAA\xAE\xA2\xA0");
  driver.SetText("");
  EXPECT_EQ(driver.Text, "");
}

TEST_F(MercuryLink, FortyCharacterTextGetsNoSpaces) {
  AnswerEverything();
  Driver->SetText(std::string(40, 'W'));
  Driver->PrintDocumentLine(false);
  ASSERT_EQ(Register.Requests.size(), 1u);
  // The NUL right behind the fortieth character shows that no padding was put between the text and
  // the end of its field.
  EXPECT_NE(Register.Requests[0].find(std::string(40, 'W') + '\0'), std::string::npos);
  EXPECT_EQ(Register.Requests[0].find(' '), std::string::npos);
}

// Items and reports set the program-wide decimal separator; the register gets "." regardless.
TEST_F(MercuryLink, DecimalSeparator) {
  AnswerEverything();
  SetDecimalSeparator(',');
  Driver->DocType = 0;
  Driver->Payment = Money("7.5");
  Driver->CloseDocument();
  EXPECT_NE(Register.Requests.back().find("7.50"), std::string::npos);
  // CloseDocument writes "7.50" with a point and still leaves the caller's separator alone,
  // whereas SaleItem below leaves it changed to '.'.
  EXPECT_EQ(DecimalSeparator(), ',');
  Driver->Quantity = Money("1");
  Driver->SaleItem();
  EXPECT_EQ(DecimalSeparator(), '.');
  // SaleItem has left '.' behind, so the comma is set again; otherwise the last check would pass
  // even if PrintXReport changed nothing.
  SetDecimalSeparator(',');
  Driver->PrintXReport();
  EXPECT_EQ(DecimalSeparator(), '.');
}

}  // namespace
}  // namespace tillora::test
