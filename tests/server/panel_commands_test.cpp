/*
 * Exercises the operator panel's commands, first the parsing and lookup rules alone, then against
 * a running server. Amount and cashier texts are checked and land in the panel's boxes; a later
 * command such as open hands the box values to the register driver. A typed line runs at once
 * through RunPanelLine, while PostPanelRequest checks its values now and leaves the work to the Qt
 * event loop, so those tests must call processEvents before they look. What reached the driver is
 * read back from the emulator's trace file, and each look returns just the lines added since the
 * one before.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QCoreApplication>

#include "common/codepage.h"
#include "server/panel_commands.h"
#include "tests/server/startup_fixture.h"

namespace tillora {
namespace {

TEST(PanelAmount, TakesWhatThePanelsBoxCanHold) {
  struct TCase {
    const char* text;
    int64_t raw;  // -1: refused
  };
  // Raw amounts count ten-thousandths, so 150.5 becomes 1'505'000. Dot and comma both separate,
  // and outer blanks are dropped, but a separator needs digits on both sides. At most four
  // decimals fit, and the ceiling is compared exactly: 99999999.999 has few enough decimals yet is
  // refused for passing 99999999.99.
  const TCase cases[] = {
      {"0", 0},
      {"150", 1'500'000},
      {"150.5", 1'505'000},
      {"150,05", 1'500'500},
      {"  7.10 ", 71'000},
      {"99999999.99", kMaxAmountRaw},
      {"100000000", -1},
      {"99999999.999", -1},
      {"1.23456", -1},
      {"-100", -1},
      {"+1", -1},
      {"1e3", -1},
      {"12,5x", -1},
      {"1 000", -1},
      {"1.", -1},
      {".5", -1},
      {"1.2.3", -1},
      {"", -1},
      {"99999999999999999999999", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A start value that no accepted row yields, so a parser that wrote to the amount before
    // refusing the text would be caught.
    TCurrency amount = TCurrency::FromRaw(42);
    std::string error;
    const bool taken = ParseAmount(c.text, amount, error);
    EXPECT_EQ(taken, c.raw >= 0);
    if (taken) {
      EXPECT_EQ(amount.Raw(), c.raw);
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_EQ(amount.Raw(), 42) << "a refused text leaves the amount as it was";
      EXPECT_NE(Cp1251ToUtf8(error).find("99999999.99"), std::string::npos) << Cp1251ToUtf8(error);
    }
  }
}

TEST(PanelCashier, AtMostFortyCharactersAndNoControlBytes) {
  std::string error;
  EXPECT_TRUE(CheckCashierName("", error));
  EXPECT_TRUE(CheckCashierName(Ru("Иванова И.И."), error));
  EXPECT_TRUE(CheckCashierName(Ru(std::string(40, 'x')), error));
  EXPECT_FALSE(CheckCashierName(std::string(41, 'x'), error));
  EXPECT_EQ(Cp1251ToUtf8(error), "Имя кассира длиннее 40 знаков");
  EXPECT_FALSE(CheckCashierName(std::string(5000, 'x'), error));
  EXPECT_FALSE(CheckCashierName("Ivan\r\nZ", error));
  EXPECT_FALSE(CheckCashierName("Ivan\x1b[2J", error));
}

TEST(PanelTable, EveryWordIsFoundAndEveryButtonNamed) {
  for (const TPanelCommand& command : PanelCommands()) {
    SCOPED_TRACE(command.Word);
    // Addresses are compared, not contents: a second row with the same word or action would fail
    // here, and so would a table handed out as a copy.
    EXPECT_EQ(FindPanelCommand(command.Word), &command);
    EXPECT_EQ(&CommandOf(command.Action), &command);
    const bool box = command.Action == TPanelAction::SetCashier || command.Action == TPanelAction::SetAmount;
    // The two commands that fill a box take an argument and have no button; for the rest it is the
    // other way round.
    EXPECT_EQ(command.Button == nullptr, box);
    EXPECT_EQ(command.Argument == nullptr, !box);
  }
  EXPECT_EQ(FindPanelCommand("quit"), nullptr);
  EXPECT_EQ(FindPanelCommand("OPEN"), nullptr);
  EXPECT_EQ(Cp1251ToUtf8(PanelCommandList()),
            "open, x, dept, z, cont, cancel, next, drawer, cashier ИМЯ, amount СУММА");
}

// A server on the emulated MStar register, whose driver calls are traced to a file.
class PanelCommandsTest : public test::TStartupFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(Start("[Local]\nPort=0\n[FRCash]\nType=MStar\n[Emulator]\nEnabled=1\nTrace=trace.txt\n"),
              TStartResult::Running);
    // Throws away the calls made while the server started, so a test's first look shows its own
    // calls alone.
    Trace();
  }

  // The driver calls since the last look (the trace file is UTF-8).
  std::vector<std::string> Trace() {
    std::ifstream file("trace.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // The min keeps the range valid when the file is absent or has fewer lines than were already
    // seen; the result is then empty.
    std::vector<std::string> fresh(lines.begin() + std::min(FSeen, lines.size()), lines.end());
    FSeen = lines.size();
    return fresh;
  }

  static bool Has(const std::vector<std::string>& trace, const std::string& line) {
    return std::find(trace.begin(), trace.end(), line) != trace.end();
  }

  size_t FSeen = 0;
};

TEST_F(PanelCommandsTest, ALineFillsTheBoxesAndTheOpeningReadsThem) {
  TPanelBoxes boxes;
  EXPECT_TRUE(RunPanelLine(FServer, "cashier", Ru("  Иванова И.И. "), boxes).Ok);
  EXPECT_TRUE(RunPanelLine(FServer, "amount", "150,00", boxes).Ok);
  EXPECT_EQ(boxes.Cashier, Ru("Иванова И.И."));
  EXPECT_EQ(boxes.Amount.Raw(), 1'500'000);

  const TPanelReply refused = RunPanelLine(FServer, "amount", "-5", boxes);
  EXPECT_FALSE(refused.Ok);
  EXPECT_EQ(boxes.Amount.Raw(), 1'500'000);
  // A refusal must leave the box filled by the earlier good line, since the opening below reads
  // it.
  EXPECT_FALSE(RunPanelLine(FServer, "cashier", std::string(41, 'x'), boxes).Ok);
  EXPECT_EQ(boxes.Cashier, Ru("Иванова И.И."));
  EXPECT_TRUE(Trace().empty()) << "the boxes alone call nothing";

  EXPECT_TRUE(RunPanelLine(FServer, "open", "", boxes).Ok);
  const std::vector<std::string> trace = Trace();
  EXPECT_TRUE(Has(trace, "put OperatorName = \"Иванова И.И.\"")) << ::testing::PrintToString(trace);
  // The trace prints the price with four decimals and a dot, so the box's 150,00 appears as
  // 150.0000.
  EXPECT_TRUE(Has(trace, "put Price = 150.0000")) << ::testing::PrintToString(trace);
}

TEST_F(PanelCommandsTest, AnUnknownWordIsRefusedWithTheListAndCallsNothing) {
  TPanelBoxes boxes;
  const TPanelReply reply = RunPanelLine(FServer, "zz", "", boxes);
  EXPECT_FALSE(reply.Ok);
  EXPECT_EQ(Cp1251ToUtf8(reply.Error),
            "Неизвестная команда «zz»; команды: open, x, dept, z, cont, cancel, next, drawer, cashier ИМЯ, amount СУММА");
  EXPECT_TRUE(Trace().empty());
}

// The page's request is answered before the register works: the command runs once the event
// loop has turned, and a request with a bad value runs nothing at all.
TEST_F(PanelCommandsTest, ARequestIsCheckedNowAndRunsAfterTheCurrentEvent) {
  struct TCase {
    const char* word;
    std::string amount;
    std::string cashier;
    bool accepted;
  };
  // An empty amount passes here, although ParseAmount refuses empty text. The word cashier is
  // refused as a request, even though RunPanelLine takes it, and an unknown word is refused too.
  const TCase cases[] = {
      {"x", "", "", true},
      {"x", "1.23456", "", false},
      {"open", "12,5x", "", false},
      {"open", "", std::string(5000, 'x'), false},
      {"cashier", "", "", false},
      {"format", "", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.word);
    const TPanelReply reply = PostPanelRequest(FServer, c.word, c.amount, c.cashier, {"API", "test"});
    EXPECT_EQ(reply.Ok, c.accepted) << Cp1251ToUtf8(reply.Error);
    EXPECT_EQ(reply.Error.empty(), c.accepted);
    // This look also moves the mark, so the one after processEvents sees just what the posted
    // command did.
    EXPECT_TRUE(Trace().empty()) << "nothing runs while the request is answered";
    QCoreApplication::processEvents();
    EXPECT_EQ(Trace().empty(), !c.accepted);
  }
}

TEST_F(PanelCommandsTest, ARequestOpensTheShiftForItsCashierAndAmount) {
  ASSERT_TRUE(PostPanelRequest(FServer, "open", "10.5", Ru("Петрова"), {"API", "test"}).Ok);
  QCoreApplication::processEvents();
  const std::vector<std::string> trace = Trace();
  EXPECT_TRUE(Has(trace, "put OperatorName = \"Петрова\"")) << ::testing::PrintToString(trace);
  EXPECT_TRUE(Has(trace, "put Price = 10.5000")) << ::testing::PrintToString(trace);
}

}  // namespace
}  // namespace tillora
