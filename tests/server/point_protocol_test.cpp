/*
 * Drives the protocol that points use to send receipt lines, feeding it raw frames through a fake
 * link and checking the answer byte, the stored state, the operator's messages and the journal.
 * Lines arrive either as one batch, which is stored and queued for printing together, or as single
 * command frames that open a document, add lines and ask for the print. The answers are 0x06 for
 * accepted, 0x0F for refused, 0x11 while the point's document is at the head of the queue, and
 * 0xFF for a keep-alive. Printing itself is replaced by a callback that records the point.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/number_format.h"
#include "server/frame_codec.h"
#include "server/point_protocol.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

using Fields = std::vector<std::string>;

// Collects the bytes of the answers in place of a socket; it reports itself connected at a fixed
// address, which the socket event messages repeat.
class TFakeLink : public TPointLink {
 public:
  void Send(std::string_view bytes) override { Sent.append(bytes); }
  bool Connected() const override { return true; }
  std::string RemoteAddress() const override { return "127.0.0.1"; }
  std::string Sent;
};

std::string Slurp(const std::string& path) {
  // Binary mode keeps the CR LF pairs that JournalTexts splits on. A file that cannot be opened
  // reads as empty text.
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The lines of a journal without their time stamps, as UTF-8.
std::vector<std::string> JournalTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::string all = Slurp(path);
  // Text after the last CR LF is not returned, so a line counts once its ending has been written.
  for (size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = all.substr(start, end - start);
    // The last bar is taken, so whatever stands before it goes, and a message that held " | "
    // itself would lose its beginning. A line with no bar is kept whole.
    size_t bar = line.rfind(" | ");
    texts.push_back(Cp1251ToUtf8(line.substr(bar == std::string::npos ? 0 : bar + 3)));
  }
  return texts;
}

class PointProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The separator is shared by the whole process and command frames change it, so it is saved
    // here and put back in TearDown. Starting from a comma lets the tests see that change.
    FSeparator = DecimalSeparator();
    SetDecimalSeparator(',');
  }
  void TearDown() override { SetDecimalSeparator(FSeparator); }

  std::string Read(const std::string& frame) {
    // Cleared first, so the result is the answer to this frame alone.
    FLink->Sent.clear();
    FProtocol.svsctMainClientRead(FLink, frame);
    return FLink->Sent;
  }
  std::string Command(const Fields& f) { return Read(BuildCommandFrame(f)); }
  std::vector<std::string> In() const { return JournalTexts(DailyJournalPath("In", QDate::currentDate())); }

  // Declared first and so destroyed last: the journals and errors.log are opened by relative names
  // while the other members are in use.
  test::TTempCurrentDir FDir;
  test::TScriptedOperator FOperator;
  TServerState FState;
  std::vector<int> FPrintStarts;
  // Must stay below FState, which it is built on, and FPrintStarts, which the callback fills.
  // Nothing is printed, so a queued point stays in FPrintQueue until a test clears it.
  TPointProtocol FProtocol{FState, [this](const std::shared_ptr<TPointLink>&, int point) { FPrintStarts.push_back(point); }};
  std::shared_ptr<TFakeLink> FLink = std::make_shared<TFakeLink>();

 private:
  char FSeparator = '.';
};

Fields Sale(const std::string& point, const std::string& text = "Milk") {
  // The batch form has nine fields and no line number: point, command, department, text, quantity,
  // price, tax group and two more. Quantity is in thousandths and price in hundredths, so 1500 and
  // 2550 are logged as 1,500 and 25,50.
  return {point, "2", "3", text, "1500", "2550", "1", "0", "0"};
}
Fields Cmd(int point, int lineId, int command, const std::string& text = "Bread", const std::string& qty = "2",
           const std::string& price = "10.5") {
  // The command form has ten fields, with the line number second, and carries quantity and price
  // as decimal text rather than scaled integers.
  return {std::to_string(point), std::to_string(lineId), std::to_string(command), "0", "1", text, qty, price, "2", "0"};
}

TEST_F(PointProtocolTest, BatchIsAcknowledgedStoredLoggedAndQueued) {
  // Leftovers from an earlier document: the old line must go and the number must return to 0, or
  // they would mix with the new receipt.
  FState.FBuffers[1].push_back(TDocLine{});
  FState.FDocNumber = 77;
  EXPECT_EQ(Read(BuildBatchFrame({Sale("1"), Sale("1", "Tea")}, "00007")), "\x06");
  ASSERT_EQ(FState.FBuffers[1].size(), 2u) << "the first point's buffer is emptied first";
  EXPECT_EQ(FState.FBuffers[1][1].LineText, "Tea");
  EXPECT_EQ(FState.FDocNumber, 0);
  EXPECT_EQ(FState.FPrintQueue, "1");
  EXPECT_EQ(FState.FLastDocs[1].DocId, "00007");
  EXPECT_EQ(FPrintStarts, std::vector<int>{1});
  std::vector<std::string> expected = {
      "svr: Команда #2 (1) :: Milk Отд: 3 НГ: 1,00 Кол: 1,500 Цена: 25,50",
      "svr: Команда #2 (1) :: Tea Отд: 3 НГ: 1,00 Кол: 1,500 Цена: 25,50",
      "svr: PrintRequest from 1",
  };
  EXPECT_EQ(FOperator.Calls, expected);
  EXPECT_EQ(In(), (std::vector<std::string>{"Команда #2 (1) :: Milk Отд: 3 НГ: 1,00 Кол: 1,500 Цена: 25,50",
                                             "Команда #2 (1) :: Tea Отд: 3 НГ: 1,00 Кол: 1,500 Цена: 25,50",
                                             "Запрос печати (1)"}));
}

TEST_F(PointProtocolTest, BatchLinesGoToTheirOwnPointsAndTheLastOneIsPrinted) {
  FState.FBuffers[4].push_back(TDocLine{});
  EXPECT_EQ(Read(BuildBatchFrame({Sale("2"), Sale("4")}, "00008")), "\x06");
  EXPECT_EQ(FState.FBuffers[2].size(), 1u);
  // The line already there plus the new one. Point 4 is the last in the batch, so it is the one
  // queued.
  EXPECT_EQ(FState.FBuffers[4].size(), 2u) << "only the first point's buffer is emptied";
  EXPECT_EQ(FState.FPrintQueue, "4");
}

TEST_F(PointProtocolTest, ARepeatedDocumentIdIsAcknowledgedOnly) {
  Read(BuildBatchFrame({Sale("1")}, "00009"));
  FOperator.Calls.clear();
  // The id alone decides: this batch has two lines where the first had one, yet the buffer keeps
  // one line and the point is not queued twice.
  EXPECT_EQ(Read(BuildBatchFrame({Sale("1"), Sale("1")}, "00009")), "\x06");
  EXPECT_EQ(FState.FBuffers[1].size(), 1u);
  EXPECT_EQ(FState.FPrintQueue, "1");
  EXPECT_EQ(FOperator.Calls, std::vector<std::string>{"svr: Повторный документ по тайм-ауту"});
}

TEST_F(PointProtocolTest, AMalformedBatchIsRefusedWholeAndReported) {
  // This line must outlive every case. The first three batches open with a good line for point 1,
  // so emptying or storing before the whole batch is checked would show.
  FState.FBuffers[1].push_back(TDocLine{});
  struct {
    std::vector<Fields> lines;
    const char* fault;
  } cases[] = {
      {{Sale("1"), Sale("10")}, "Bad data: Batch line 2: point 10 out of range"},
      {{Sale("1"), Sale("-1")}, "Bad data: Batch line 2: point -1 out of range"},
      {{Sale("1"), {"1", "2", "x", "a", "1", "1", "1", "0", "0"}}, "Bad data: 'x' is not a valid integer value"},
      {{{"1", "2"}}, "Bad data: Batch line 1 has 2 fields, 9 expected"},
  };
  for (const auto& c : cases) {
    FOperator.Calls.clear();
    EXPECT_EQ(Read(BuildBatchFrame(c.lines, "00010")), "\x0F") << c.fault;
    EXPECT_EQ(FOperator.Of("svr"), std::vector<std::string>{c.fault});
    EXPECT_EQ(FOperator.Of("error").size(), 1u);
  }
  EXPECT_EQ(FState.FBuffers[1].size(), 1u);
  EXPECT_TRUE(FState.FPrintQueue.empty());
  // A refused id is not remembered, which is why the same 00010 is judged afresh in each case
  // instead of being acknowledged as a repeat.
  EXPECT_TRUE(FState.FLastDocs[1].DocId.empty());
  EXPECT_NE(Slurp("errors.log").find("TPointConnection: Batch line 2: point 10 out of range"), std::string::npos);
}

TEST_F(PointProtocolTest, ABatchWithAWrongChecksumIsRefused) {
  std::string frame = BuildBatchFrame({Sale("1")}, "00011");
  // Alters the last checksum digit, just before the end byte. It stays a digit and differs from
  // the old one, so the frame keeps its shape and fails on the sum.
  frame[frame.size() - 2] = frame[frame.size() - 2] == '9' ? '0' : frame[frame.size() - 2] + 1;
  EXPECT_EQ(Read(frame), "\x0F");
  EXPECT_EQ(FOperator.Calls, std::vector<std::string>{"svr: Bad data: CSum"});
  EXPECT_TRUE(FState.FBuffers[1].empty());
}

TEST_F(PointProtocolTest, WhatIsNoFrameIsRejected) {
  // Includes empty input, envelopes with nothing inside, a mebibyte of plain text and a start byte
  // of one kind closed by the other. The literal is split before the 1 because "\x011" would be
  // read as a single hex escape.
  for (std::string text : {std::string(), std::string("\x01\x04"), std::string("\x02\x03"), std::string("hello"),
                           std::string(1 << 20, 'g'), std::string("\x02\x01") + "1\x04", std::string(5, '\0')}) {
    FOperator.Calls.clear();
    EXPECT_EQ(Read(text), "\x0F");
    EXPECT_EQ(FOperator.Calls, std::vector<std::string>{"svr: Bad data: no stx/etx/soh/eot"});
  }
}

TEST_F(PointProtocolTest, CommandFramesBuildADocument) {
  EXPECT_EQ(Command(Cmd(3, 0, 0)), "\x06");
  EXPECT_EQ(DecimalSeparator(), '.') << "a command frame switches the separator for good";
  // The comma is still understood after the switch to a dot: 10,5 is stored as raw 105000.
  EXPECT_EQ(Command(Cmd(3, 1, 2, "Bread", "2", "10,5")), "\x06");
  // A repeat is recognised by its line number, so the different text is ignored and the first
  // Bread stays.
  EXPECT_EQ(Command(Cmd(3, 1, 2, "Bread again")), "\x06") << "a repeat is acknowledged";
  EXPECT_EQ(Command(Cmd(3, 2, 4, "Cash")), "\x06");
  // Command 255 asks for the print; it queues the point and adds no line to the buffer.
  EXPECT_EQ(Command(Cmd(3, 3, 255)), "\x06");
  ASSERT_EQ(FState.FBuffers[3].size(), 2u);
  EXPECT_EQ(FState.FBuffers[3][0].LineId, 1);
  EXPECT_EQ(FState.FBuffers[3][0].Price, TCurrency::FromRaw(105000));
  EXPECT_EQ(FState.FPrintQueue, "3");
  EXPECT_EQ(FPrintStarts, std::vector<int>{3});
  std::vector<std::string> expected = {
      "svr: NewDocument from 3",
      "svr: Команда #2 (3) :: Bread Отд: 1 НГ: 2.00 Кол: 2.000 Цена: 10.50",
      "svr: Повторная команда по таймауту",
      "svr: Команда #4 (3) :: Cash Отд: 1 НГ: 2.00 Кол: 2.000 Цена: 10.50",
      "svr: PrintRequest from 3",
  };
  EXPECT_EQ(FOperator.Calls, expected);
  EXPECT_EQ(In(), (std::vector<std::string>{"Новый документ (3)",
                                             "Команда #2 (3) :: Bread Отд: 1 НГ: 2.00 Кол: 2.000 Цена: 10.50",
                                             "Повторная команда по таймауту",
                                             "Команда #4 (3) :: Cash Отд: 1 НГ: 2.00 Кол: 2.000 Цена: 10.50",
                                             "Запрос печати (3)"}));
}

TEST_F(PointProtocolTest, NewDocumentEmptiesTheBufferAndTheNumber) {
  Command(Cmd(5, 1, 1));
  FState.FDocNumber = 12;
  Command(Cmd(5, 0, 0));
  EXPECT_TRUE(FState.FBuffers[5].empty());
  EXPECT_EQ(FState.FDocNumber, 0);
}

TEST_F(PointProtocolTest, WhileItsDocumentIsAtTheHeadAPointMayOnlyKeepAlive) {
  // Each character is one point: 2 is at the head and 1 waits behind it.
  FState.FPrintQueue = "21";
  EXPECT_EQ(Command(Cmd(2, 0, 254)), "\xFF");
  // Even command 0 is turned away, so a new document cannot empty a buffer whose receipt is being
  // printed.
  for (int command : {0, 1, 2, 255, -1}) EXPECT_EQ(Command(Cmd(2, 9, command)), "\x11") << command;
  EXPECT_EQ(Command(Cmd(1, 1, 1)), "\x06") << "a point further back in the queue is served";
  EXPECT_TRUE(FState.FBuffers[2].empty());
  EXPECT_EQ(FOperator.Of("svr")[0], "KeepAliveMessage From 2");
  EXPECT_EQ(FOperator.Of("svr")[1], "Запрос печати (2). Выполняется печать предыдущего документа.");
  EXPECT_EQ(In()[0], "KeepAliveMessage (2)");
}

TEST_F(PointProtocolTest, OutOfRangePointsAndBadChecksumsAreRefused) {
  EXPECT_EQ(Command(Cmd(10, 1, 1)), "\x0F");
  EXPECT_EQ(Command(Cmd(-1, 1, 1)), "\x0F");
  std::string frame = BuildCommandFrame(Cmd(4, 1, 1));
  frame[frame.size() - 2] = frame[frame.size() - 2] == '9' ? '0' : frame[frame.size() - 2] + 1;
  EXPECT_EQ(Read(frame), "\x0F");
  EXPECT_EQ(FOperator.Of("svr"), (std::vector<std::string>{"CmdRequest from 10 - Point out of range",
                                                           "CmdRequest from -1 - Point out of range",
                                                           "Bad request data. CSum error."}));
  // The journal names point 4 although the checksum failed.
  EXPECT_EQ(In(), (std::vector<std::string>{"Запрос от точки (10). Параметр вне диапазона.",
                                             "Запрос от точки (-1). Параметр вне диапазона.",
                                             "Ошибка контрольной суммы (4)"}));
  EXPECT_TRUE(FState.FBuffers[4].empty());
}

TEST_F(PointProtocolTest, AMalformedCommandFrameIsRefusedAndReported) {
  EXPECT_EQ(Command(Cmd(4, 1, 2, "Bread", "1e999")), "\x0F");
  // The frame has one line more than its fields: these two make 3, while the ten of Cmd make the
  // 11 expected.
  EXPECT_EQ(Command({"4", "1"}), "\x0F");
  EXPECT_EQ(Command(Cmd(4, 1, 2, "Bread", "2", "123456789012345678901234567890")), "\x0F");
  EXPECT_TRUE(FState.FBuffers[4].empty());
  EXPECT_EQ(FOperator.Of("error").size(), 3u);
  EXPECT_EQ(FOperator.Of("svr")[1], "Bad data: Command frame has 3 lines, 11 expected");
}

TEST_F(PointProtocolTest, SocketEventsNameTheirFaultAndPeer) {
  FProtocol.svsctMainClientConnect(*FLink);
  int code = 10054;
  FProtocol.svsctMainClientError(*FLink, TSocketEvent::Receive, code);
  // The code is passed by reference and comes back as 0, in the manner of VCL socket events, where
  // that marks the error as handled.
  EXPECT_EQ(code, 0);
  code = 5;
  FProtocol.svsctMainClientError(*FLink, TSocketEvent::Other, code);
  FProtocol.svsctMainClientDisconnect(*FLink);
  EXPECT_EQ(FOperator.Of("svr"), (std::vector<std::string>{"Connected:127.0.0.1", "Error:10054 Receive fault on 127.0.0.1",
                                                           "Error:5127.0.0.1", "Disconnected:127.0.0.1"}));
}

}  // namespace
}  // namespace tillora

namespace tillora {
namespace {

// A point's buffer holds at most MaxLines lines: the frame that would pass it is refused whole
// with 0x0F and reported, and nothing of it is stored; a batch empties its first point first.
TEST_F(PointProtocolTest, AFrameThatWouldPassMaxLinesIsRefusedWhole) {
  FProtocol.SetMaxLines(3);
  FState.FBuffers[2] = std::vector<TDocLine>(2);
  // The limit is counted per point after the first point is emptied. With 3 allowed, point 2 goes
  // from 2 to 3 in the third batch and is accepted, but would reach 4 in the last and is refused.
  const struct {
    const char* name;
    std::vector<Fields> lines;
    bool accepted;
  } batches[] = {
      {"three for the emptied first point", {Sale("1"), Sale("1"), Sale("1")}, true},
      {"four for the emptied first point", {Sale("1"), Sale("1"), Sale("1"), Sale("1")}, false},
      {"one more for a point that holds two", {Sale("1"), Sale("2")}, true},
      {"two more for a point that holds two", {Sale("1"), Sale("2"), Sale("2")}, false},
  };
  // Each batch gets a new id, since a repeated one would be acknowledged without its lines being
  // counted.
  int id = 100;
  for (const auto& c : batches) {
    // An accepted batch may have left a third line here, so the starting count is restored.
    FState.FBuffers[2].resize(2);
    FState.ClearQueue();
    FOperator.Calls.clear();
    EXPECT_EQ(Read(BuildBatchFrame(c.lines, std::to_string(++id))), c.accepted ? "\x06" : "\x0F") << c.name;
    if (c.accepted) continue;
    EXPECT_EQ(FState.FBuffers[2].size(), 2u) << c.name << ": nothing stored";
    EXPECT_TRUE(FState.FPrintQueue.empty()) << c.name;
    ASSERT_EQ(FOperator.Of("svr").size(), 1u) << c.name;
    EXPECT_TRUE(FOperator.Of("svr")[0].starts_with("Bad data: point ")) << FOperator.Of("svr")[0];
    EXPECT_EQ(FOperator.Of("error").size(), 1u) << c.name;
  }

  EXPECT_EQ(Command(Cmd(5, 0, 0)), "\x06");
  for (int line = 1; line <= 3; ++line) EXPECT_EQ(Command(Cmd(5, line, 2)), "\x06");
  EXPECT_EQ(Command(Cmd(5, 3, 2)), "\x06") << "a repeat stores nothing, so it fits";
  FOperator.Calls.clear();
  // Three lines are held and number 4 is new, so it would be the fourth.
  EXPECT_EQ(Command(Cmd(5, 4, 2)), "\x0F");
  EXPECT_EQ(FState.FBuffers[5].size(), 3u);
  EXPECT_EQ(FOperator.Of("svr"), std::vector<std::string>{"Bad data: point 5 would hold more than 3 lines (MaxLines)"});
  EXPECT_NE(Slurp("errors.log").find("would hold more than 3 lines"), std::string::npos);
}

}  // namespace
}  // namespace tillora
