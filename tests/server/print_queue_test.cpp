#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include <QTest>
#include <QTimer>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/number_format.h"
#include "common/platform.h"
#include "device/automation/emulator.h"
#include "server/frame_codec.h"
#include "server/print_queue.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

class TLink : public TPointLink {
 public:
  void Send(std::string_view bytes) override { Sent.append(bytes); }
  bool Connected() const override { return Open; }
  std::string RemoteAddress() const override { return Open ? "127.0.0.1" : ""; }
  std::string Sent;
  bool Open = true;
};

TDocLine Line(int point, int command, const std::string& text, const char* qty = "0", const char* price = "0",
              int payType = 0) {
  TDocLine line;
  line.Point = point;
  line.Command = command;
  line.LineText = Ru(text);
  line.Department = 1;
  line.TaxGroup = 1;
  line.Quantity = StrToCurr(qty, '.');
  line.Price = StrToCurr(price, '.');
  line.PayType = payType;
  return line;
}

// The lines of a daily journal without their time stamps, as UTF-8.
std::vector<std::string> Journal(const char* name) {
  std::ifstream file(DailyJournalPath(name, QDate::currentDate()), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> texts;
  for (size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
    texts.push_back(Cp1251ToUtf8(all.substr(start + 8, end - start - 8)));
  return texts;
}

// A queue over an emulated register of kind Shtrih, pauses skipped.
class PrintQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSeparator = DecimalSeparator();
    SetDecimalSeparator('.');
    FHolder.Reset(std::make_unique<TVariantPrint>("Shtrih", FRegister->Factory()));
    ASSERT_TRUE(FHolder.Get()->FRSetup(FSettings));
    FRegister->ClearTrace();
  }
  void TearDown() override { SetDecimalSeparator(FSeparator); }
  void Queue(int point, std::vector<TDocLine> lines, const std::string& docId = {}) {
    FState.FBuffers[point] = std::move(lines);
    FState.QueueRequest(point, docId, docId.empty() ? -1 : point);
  }
  // A new emulated register, its documents numbered from 1 again.
  void FreshRegister() {
    FRegister = TEmulator::Create();
    FHolder.Reset(std::make_unique<TVariantPrint>("Shtrih", FRegister->Factory()));
    ASSERT_TRUE(FHolder.Get()->FRSetup(FSettings));
    FRegister->ClearTrace();
  }
  int Closings() const {
    std::vector<std::string> calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "CloseCheck"));
  }
  // The driver's methods called, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const std::string& line : FRegister->Trace())
      if (line.starts_with("call ")) calls.push_back(line.substr(5, line.find('(') - 5));
    return calls;
  }
  // What the panel's cancel does: the running document stops at once, and the register's cancel,
  // the buffers and the queue follow when the register is free (here: at the walk's next step).
  void OperatorCancels() {
    FQueue.StopRunningDocument(Ru("документ отменён оператором"));
    QTimer::singleShot(0, [this] {
      FHolder.Get()->CancelDoc();
      for (auto& buffer : FState.FBuffers) buffer.clear();
      FQueue.DropQueue(Ru("документ отменён оператором"));
    });
  }
  bool Traced(const std::string& prefix) const {
    for (const std::string& line : FRegister->Trace())
      if (line.starts_with(prefix)) return true;
    return false;
  }

  TScopedPauseHook FNoPauses{[](int, bool) {}};
  test::TTempCurrentDir FDir;
  test::TScriptedOperator FOperator;
  TIniFile FSettings = TIniFile::FromText("[FRCash]\nType=Shtrih\n");
  std::shared_ptr<TEmulator> FRegister = TEmulator::Create();
  TPrinterHolder FHolder;
  TServerState FState;
  TPrintQueue FQueue{FState, FHolder};
  char FSeparator = '.';
};

TEST_F(PrintQueueTest, ADocumentPrintsLineByLineWithItsRunningTotal) {
  SetThousandSeparator(" ");
  Queue(1, {Line(1, 1, "Магазин"), Line(1, 2, "Молоко", "2", "10.00"), Line(1, 2, "Хлеб", "1", "5.50"),
            Line(1, 3, "Возврат", "3", "1.25"), Line(1, 4, "Наличные", "0", "0", 2), Line(1, 5, ""),
            Line(1, 9, "unknown code prints nothing")});
  FQueue.PrintQueue();
  EXPECT_TRUE(FState.FPrintQueue.empty());
  EXPECT_FALSE(FState.FPrinting);
  EXPECT_FALSE(FQueue.tmNextDoc().isActive());
  EXPECT_EQ(FState.FDocNumber, 1) << "the number of the document just closed";
  std::vector<std::string> ecr = {"Запрос на печать очереди (1)", "Строка: Магазин", "Продажа: Молоко", "Продажа: Хлеб",
                                  "Возврат: Возврат", "Закрыть чек: Наличные(29.25)", "Отрезка "};
  EXPECT_EQ(FOperator.Of("ecr"), ecr);
  // Until the closing the register still reports the previous document's number.
  std::string before = "Запрос номера документа ФР =0";
  std::vector<std::string> out = {
      "str: (1) Магазин",
      "Sale: (1) Молоко ( Отд: 1 НГ: 1 Кол: 2.000 Цена: 10.00)", before,
      "Sale: (1) Хлеб ( Отд: 1 НГ: 1 Кол: 1.000 Цена: 5.50)", before,
      "Ret: (1) Возврат ( Отд: 1 НГ: 1 Кол: 3.000 Цена: 1.25)", before,
      "Rcpt: (1) Наличные ( НГ: 1 Сум: 29.25)", "Запрос номера документа ФР =1",
      "Cut: (1)",
  };
  EXPECT_EQ(Journal("Out"), out);
  EXPECT_EQ(FState.FBuffers[1].size(), 7u) << "printing keeps the buffer";
}

TEST_F(PrintQueueTest, AnEmptyQueuePrintsNothing) {
  FQueue.PrintQueue();
  EXPECT_EQ(FOperator.Of("ecr"), (std::vector<std::string>{"Запрос на печать очереди ()", "Нет больше данных для печати"}));
  EXPECT_EQ(Journal("Out"), std::vector<std::string>{"Печать документа: Нет больше данных для печати"});
  EXPECT_FALSE(FState.FPrinting);
  FOperator.Calls.clear();
  FQueue.tbFindNextDocClick();
  EXPECT_EQ(FOperator.Of("ecr"), std::vector<std::string>{"Нет больше данных для печати"});
}

TEST_F(PrintQueueTest, AFailingLineStopsItsDocumentAndTheNextStartsHalfASecondLater) {
  FRegister->Fail("PrintString", 107);
  Queue(1, {Line(1, 1, "Header"), Line(1, 2, "Never sold", "1", "1.00")});
  Queue(2, {Line(2, 2, "Tea", "1", "3.00")});
  FQueue.PrintQueue();
  EXPECT_EQ(FState.FPrintQueue, "2");
  EXPECT_TRUE(FQueue.tmNextDoc().isActive());
  EXPECT_EQ(FQueue.tmNextDoc().interval(), 500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return FState.FPrintQueue.empty(); }, 5000));
  std::vector<std::string> out = Journal("Out");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "str: (1) Header");
  EXPECT_EQ(out[1], "Sale: (2) Tea ( Отд: 1 НГ: 1 Кол: 1.000 Цена: 3.00)");
}

TEST_F(PrintQueueTest, TheWalkReadsTheBufferAsItWasWhenItStarted) {
  Queue(1, {Line(1, 1, "first"), Line(1, 1, "second")});
  FRegister->OnCall("PrintString", [this](std::vector<TArg>&) {
    FState.FBuffers[1] = {Line(1, 1, "replaced by a new batch")};
  });
  FQueue.PrintQueue();
  EXPECT_EQ(Journal("Out"), (std::vector<std::string>{"str: (1) first", "str: (1) second"}));
}

TEST_F(PrintQueueTest, ARequestQueuedAfterTheOperatorsCancelIsNotTakenByTheCancelledWalk) {
  Queue(1, {Line(1, 1, "first"), Line(1, 1, "second")});
  bool cancelled = false;
  FRegister->OnCall("PrintString", [&](std::vector<TArg>&) {
    if (cancelled) return;
    cancelled = true;
    FQueue.DropQueue("cancelled");
    FState.FPrintQueue = "3";
  });
  FQueue.PrintQueue();
  EXPECT_EQ(FState.FPrintQueue, "3");
}

TEST_F(PrintQueueTest, ARefusingResultCheckDropsEveryRequest) {
  Queue(1, {Line(1, 1, "first"), Line(1, 1, "second")});
  Queue(2, {Line(2, 1, "other")});
  FRegister->OnCall("PrintString", [this](std::vector<TArg>&) { FRegister->Set("ECRMode", TVariant(3)); });
  FQueue.PrintQueue();
  EXPECT_TRUE(FState.FPrintQueue.empty());
  EXPECT_FALSE(FState.FPrinting);
  std::vector<std::string> out = Journal("Out");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].starts_with("Cancelled. FRState: ")) << out[1];
  EXPECT_EQ(FOperator.Of("ecr").back(), "Проблема с печатью. Отменено пользователем.");
  EXPECT_EQ(Journal("In"), (std::vector<std::string>{
                               "Запрос печати (1) не выполнен: Проблема с печатью. Отменено пользователем.",
                               "Запрос печати (2) не выполнен: Проблема с печатью. Отменено пользователем."}))
      << "each dropped request is journalled";
}

TEST_F(PrintQueueTest, AmountsBeyondTheMoneyRangeEndTheDocumentAsAFailedLine) {
  Queue(1, {Line(1, 2, "Huge", "900000000000", "900000000000"), Line(1, 4, "Cash")});
  Queue(2, {Line(2, 1, "next")});
  FQueue.PrintQueue();
  EXPECT_EQ(FState.FPrintQueue, "2");
  EXPECT_FALSE(FState.FPrinting);
  EXPECT_EQ(FOperator.Of("error").size(), 1u);
  for (const std::string& line : Journal("Out")) EXPECT_FALSE(line.starts_with("Rcpt:")) << line;
}

TEST_F(PrintQueueTest, AReceiptQueuedBehindAnotherPrintsAsSentWhenItsPointSendsTheNextOneMeanwhile) {
  TPointProtocol protocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) {
    FQueue.PrintStartOnRequest(link, point);
  });
  auto link = std::make_shared<TLink>();
  FState.FPrinting = true;  // point 2's document is printing: the others wait
  protocol.svsctMainClientRead(link, BuildBatchFrame({{"2", "1", "0", "printing", "0", "0", "0", "0", "0"}}, "00000"));
  protocol.svsctMainClientRead(link, BuildBatchFrame({{"1", "1", "0", "first", "0", "0", "0", "0", "0"}}, "00001"));
  protocol.svsctMainClientRead(link, BuildBatchFrame({{"1", "1", "0", "second", "0", "0", "0", "0", "0"}}, "00002"));
  protocol.svsctMainClientRead(link, BuildCommandFrame({"1", "0", "0", "0", "0", "", "0", "0", "0", "0"}));
  protocol.svsctMainClientRead(link, BuildCommandFrame({"1", "1", "1", "0", "0", "third", "0", "0", "0", "0"}));
  protocol.svsctMainClientRead(link, BuildCommandFrame({"1", "2", "255", "0", "0", "", "0", "0", "0", "0"}));
  ASSERT_EQ(link->Sent, std::string(6, kReplyAck));
  FState.FPrinting = false;
  for (int document = 0; document < 4; ++document) FQueue.PrintQueue();
  EXPECT_EQ(Journal("Out"),
            (std::vector<std::string>{"str: (2) printing", "str: (1) first", "str: (1) second", "str: (1) third"}))
      << "each request prints the document it was sent with, once";
}

TEST_F(PrintQueueTest, TheNextDocumentTimerLeavesARunningDocumentAlone) {
  Queue(1, {Line(1, 1, "first")});
  FState.FPrinting = true;  // a walk that a point's request started within the 500 ms
  FQueue.tmNextDoc().setInterval(1);
  FQueue.tmNextDoc().start();
  QTest::qWait(50);
  EXPECT_EQ(FState.FPrintQueue, "1");
  EXPECT_TRUE(Journal("Out").empty());
}

TEST_F(PrintQueueTest, TheRequestingPointGetsTheDocumentNumber) {
  Queue(4, {Line(4, 2, "Tea", "1", "3.00")});
  auto link = std::make_shared<TLink>();
  FQueue.PrintStartOnRequest(link, 4);
  EXPECT_EQ(link->Sent, std::to_string(FState.FDocNumber));
  EXPECT_EQ(Journal("Out").front(), "Инициализация печати (4)");

  FState.FPrinting = true;
  Queue(4, {Line(4, 2, "Tea", "1", "3.00")});
  link->Sent.clear();
  FQueue.PrintStartOnRequest(link, 4);
  EXPECT_TRUE(link->Sent.empty()) << "while a document prints the request only waits";
}

TEST_F(PrintQueueTest, APointThatLeftGetsItsNumberJournalled) {
  Queue(4, {Line(4, 1, "text")});
  auto link = std::make_shared<TLink>();
  link->Open = false;
  FQueue.PrintStartOnRequest(link, 4);
  std::string text = "Номер документа (0) не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive";
  EXPECT_EQ(FOperator.Of("alert"), std::vector<std::string>{text});
  EXPECT_EQ(Journal("In").back(), text);
}

std::vector<TDocLine> Receipt(int point) {
  return {Line(point, 1, "Магазин"), Line(point, 2, "Молоко", "2", "10.00"), Line(point, 2, "Хлеб", "1", "5.50"),
          Line(point, 4, "Наличные"), Line(point, 5, "")};
}

// The operator cancels while the register is busy with one of the document's calls.
TEST_F(PrintQueueTest, AfterTheOperatorsCancelNothingMoreOfTheDocumentReachesTheRegister) {
  struct {
    const char* during;
    std::vector<std::string> reached;  // the register's calls of the document, the cancel's last
    const char* number;
    TRequestOutcome outcome;
  } cases[] = {
      {"PrintString", {"PrintString", "CancelCheck"}, "0", TRequestOutcome::Failed},
      {"Sale", {"PrintString", "Sale", "CancelCheck"}, "0", TRequestOutcome::Failed},
      {"CloseCheck", {"PrintString", "Sale", "Sale", "CloseCheck", "CancelCheck"}, "1", TRequestOutcome::Printed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.during);
    FreshRegister();
    bool once = false;
    FRegister->OnCall(c.during, [&](std::vector<TArg>&) {
      if (once) return;
      once = true;
      Queue(2, Receipt(2), "00002");  // another point asks meanwhile
      OperatorCancels();
    });
    Queue(1, Receipt(1), "00001");
    auto link = std::make_shared<TLink>();
    FQueue.PrintStartOnRequest(link, 1);
    std::vector<std::string> reached;
    for (const std::string& call : Calls())
      if (call == "PrintString" || call == "Sale" || call == "CloseCheck" || call == "CutCheck" ||
          call == "CancelCheck")
        reached.push_back(call);
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(link->Sent, c.number);
    EXPECT_EQ(FState.FLastDocs[1].Outcome, c.outcome);
    EXPECT_EQ(FState.FLastDocs[2].Outcome, TRequestOutcome::Dropped);
    EXPECT_TRUE(FState.FPrintQueue.empty());
    EXPECT_FALSE(FState.FPrinting);
    EXPECT_FALSE(FQueue.Walking());
  }
  std::vector<std::string> out = Journal("Out");
  EXPECT_EQ(std::count(out.begin(), out.end(), "Печать документа (1) прекращена: документ отменён оператором"), 3);
}

TEST_F(PrintQueueTest, PrintNextDuringAWalkWaitsUntilTheWalkHasEnded) {
  Queue(1, {Line(1, 1, "first"), Line(1, 1, "more of first")});
  Queue(2, {Line(2, 1, "second")});
  bool once = false;
  FRegister->OnCall("PrintString", [&](std::vector<TArg>&) {
    if (!once) FQueue.tbFindNextDocClick();
    once = true;
  });
  FQueue.PrintQueue();
  EXPECT_EQ(FState.FPrintQueue, "2") << "the head was removed once";
  EXPECT_EQ(FOperator.Of("ecr").back(), "Строка: more of first");
  EXPECT_TRUE(QTest::qWaitFor([&] { return FState.FPrintQueue.empty(); }, 5000));
  EXPECT_EQ(Journal("Out"), (std::vector<std::string>{"str: (1) first", "str: (1) more of first", "str: (2) second"}));
  std::vector<std::string> ecr = FOperator.Of("ecr");
  EXPECT_EQ(std::count(ecr.begin(), ecr.end(), "Печатается документ: следующий будет напечатан после него"), 1);
  EXPECT_EQ(std::count(ecr.begin(), ecr.end(), "Нет больше данных для печати"), 0);
}

TEST_F(PrintQueueTest, APointGetsItsOwnDocumentsNumberOrZeroWithTheReason) {
  ASSERT_TRUE(FState.FLedger.Open(TLedger::kFileName));
  struct {
    const char* failing;
    const char* number;
    const char* why;
    TRequestOutcome outcome;
  } cases[] = {
      {"", "1", "", TRequestOutcome::Printed},
      {"PrintString", "0", "строка документа не напечатана", TRequestOutcome::Failed},
      // The closing's first step fails: whether the register closed only it can tell.
      {"CheckSubTotal", "0", "закрытие чека не подтверждено регистратором", TRequestOutcome::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    FreshRegister();
    if (*c.failing) FRegister->Fail(c.failing, 103);
    Queue(1, Receipt(1), "00001");
    auto link = std::make_shared<TLink>();
    FQueue.PrintStartOnRequest(link, 1);
    EXPECT_EQ(link->Sent, c.number);
    const std::string why = *c.why ? "Номер документа (1): 0, " + std::string(c.why) : "";
    std::vector<std::string> in = Journal("In");
    EXPECT_EQ(!in.empty() && in.back() == why, *c.why != 0) << (in.empty() ? "" : in.back());
    EXPECT_EQ(FState.FLedger.Request(FState.FLastDocs[1].LedgerId).Outcome, c.outcome);
  }
}

TEST_F(PrintQueueTest, APrintStartThatPrintedAnotherPointsDocumentSendsItsPointNoNumber) {
  Queue(2, Receipt(2));
  Queue(4, Receipt(4));
  auto link = std::make_shared<TLink>();
  FQueue.PrintStartOnRequest(link, 4);
  EXPECT_EQ(link->Sent, "") << "point 4's own document is still queued";
  EXPECT_EQ(FState.FPrintQueue, "4");
}

std::string ResendableBatch(int point, const char* docId) {
  const std::string p = std::to_string(point);
  return BuildBatchFrame({{p, "1", "0", "Shop", "0", "0", "0", "0", "0"},
                          {p, "2", "1", "Tea", "1000", "300", "1", "0", "0"},
                          {p, "4", "0", "Cash", "0", "0", "1", "0", "0"}},
                         docId);
}

// A point resends its batch after its own time-out: what it gets depends on where the first
// request stands.
TEST_F(PrintQueueTest, AResentDocumentIsAnsweredByWhereItsRequestStands) {
  ASSERT_TRUE(FState.FLedger.Open(TLedger::kFileName));
  TPointProtocol protocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) {
    FQueue.PrintStartOnRequest(link, point);
  });
  struct {
    const char* stands;
    std::function<void()> before, after;  // around the first sending
    const char* firstReply;
    const char* resendReply;
    int closings;  // of both sendings
  } cases[] = {
      {"printed: it gets its number, nothing prints again", [] {}, [] {}, "\x06" "1", "\x06" "1", 1},
      {"queued: it prints once, where it stands", [&] { FState.FPrinting = true; }, [] {}, "\x06", "\x06", 0},
      {"failed before its closing: it prints again", [&] { FRegister->Fail("PrintString", 107); },
       [&] { FRegister->Fail("PrintString", 0); }, "\x06" "0", "\x06" "1", 1},
      {"closing unknown, the operator has it printed again",
       [&] {
         FRegister->Fail("CheckSubTotal", 103);
         FOperator.Answer(TMsgResult::Ok);
       },
       [&] { FRegister->Fail("CheckSubTotal", 0); }, "\x06" "0", "\x06" "1", 1},
      {"closing unknown, the operator saw it on the paper", [&] { FRegister->Fail("CheckSubTotal", 103); },
       [&] { FRegister->Fail("CheckSubTotal", 0); }, "\x06" "0", "\x06" "0", 0},
  };
  int point = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stands);
    FreshRegister();
    FOperator.Calls.clear();
    auto link = std::make_shared<TLink>();
    c.before();
    protocol.svsctMainClientRead(link, ResendableBatch(point, "00005"));
    c.after();
    EXPECT_EQ(link->Sent, c.firstReply);
    link->Sent.clear();
    protocol.svsctMainClientRead(link, ResendableBatch(point, "00005"));
    EXPECT_EQ(link->Sent, c.resendReply);
    EXPECT_EQ(Closings(), c.closings);
    const bool asked = !FOperator.Of("question").empty();
    EXPECT_EQ(asked, std::string(c.stands).starts_with("closing unknown"));
    EXPECT_EQ(FState.FPrintQueue, FState.FPrinting ? std::string(1, static_cast<char>('0' + point)) : "")
        << "a repeat is never queued twice";
    FState.ClearQueue();
    FState.FPrinting = false;
    ++point;
  }
}

// The ledger is a real file: a second server in the same folder finds what the first one left.
TEST_F(PrintQueueTest, WhatACrashLeftUnfinishedIsReportedOnceAndNeverPrintedBlindly) {
  {
    TLedger crashed;  // a run that ended in the middle of point 1's document
    ASSERT_TRUE(crashed.Open(TLedger::kFileName));
    crashed.MarkPrinting(crashed.Accept(1, "00011", 1, 3, TCurrency::FromUnits(3)), -1);
    crashed.Accept(2, "00012", 2, 3, TCurrency::FromUnits(3));
  }
  FState.OpenLedger(TLedger::kFileName);
  const std::string report =
      "Tillora - Инициализация | Предыдущая работа сервера прервана, запросы печати не завершены: | "
      "точка (1), документ 00011: печать прервана | точка (2), документ 00012: не напечатан | "
      "Точкам нужно проверить эти чеки и отправить недостающие снова.";
  auto oneLine = [](std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
    return text;
  };
  ASSERT_EQ(FOperator.Of("alert").size(), 1u);
  EXPECT_EQ(oneLine(FOperator.Of("alert")[0]), report);
  EXPECT_EQ(FOperator.Of("svr").size(), 1u);
  std::ifstream errors("errors.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_NE(Cp1251ToUtf8(log).find("точка (1), документ 00011: печать прервана"), std::string::npos);

  TPointProtocol protocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) {
    FQueue.PrintStartOnRequest(link, point);
  });
  auto link = std::make_shared<TLink>();
  protocol.svsctMainClientRead(link, ResendableBatch(1, "00011"));
  EXPECT_EQ(link->Sent, "\x06" "0") << "the register cannot tell: the operator is asked, and says no";
  EXPECT_EQ(FOperator.Of("question").size(), 1u);
  EXPECT_EQ(Closings(), 0);
  link->Sent.clear();
  protocol.svsctMainClientRead(link, ResendableBatch(2, "00012"));
  EXPECT_EQ(link->Sent, "\x06" "1") << "never printed: it prints now";

  FOperator.Calls.clear();
  TServerState restarted;
  restarted.OpenLedger(TLedger::kFileName);
  EXPECT_TRUE(FOperator.Calls.empty()) << "reported once";
  EXPECT_EQ(restarted.FLastDocs[2].DocId, "00012");
  EXPECT_EQ(restarted.FLastDocs[2].Outcome, TRequestOutcome::Printed);
  EXPECT_EQ(restarted.FLastDocs[2].Number, 1);
  TPointProtocol again(restarted, {});
  link->Sent.clear();
  again.svsctMainClientRead(link, ResendableBatch(2, "00012"));
  EXPECT_EQ(link->Sent, "\x06" "1") << "printed before the restart: its number, and nothing queued";
  EXPECT_TRUE(restarted.FPrintQueue.empty());
}

}  // namespace
}  // namespace tillora

namespace tillora {
namespace {

// An operation that raises (a port gone, a refused member) ends its document as a failed line:
// the point is answered 0, the queue moves on, and the raise is handed over once per document.
TEST_F(PrintQueueTest, ARaisingOperationEndsItsDocumentAndTheQueueMovesOn) {
  int raised = 0;
  FQueue.SetOnRaised([&](const std::exception&) { ++raised; });
  FRegister->Refuse("Sale");
  Queue(1, {Line(1, 2, "Raises", "1", "1.00"), Line(1, 4, "Cash")});
  Queue(2, {Line(2, 1, "Text only")});
  auto link = std::make_shared<TLink>();
  FState.FDocNumber = 7;
  FQueue.PrintStartOnRequest(link, 1);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(link->Sent, "0") << "answered 0, not another document's number";
  EXPECT_FALSE(FState.FPrinting) << "later requests print, not only queue";
  EXPECT_EQ(FState.FPrintQueue, "2");
  EXPECT_TRUE(FQueue.tmNextDoc().isActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return FState.FPrintQueue.empty(); }, 5000));
  EXPECT_TRUE(Traced("put StringForPrinting = \"Text only\"")) << "the next document printed";
  EXPECT_FALSE(Traced("call CloseCheck")) << "nothing after the raise";
}

// Before a document the register is asked to be on line; when it cannot be set up, the document
// ends unprinted without a register call and the queue moves on.
TEST_F(PrintQueueTest, ARegisterThatCannotBeSetUpEndsTheDocumentUnprinted) {
  bool online = false;
  FQueue.SetEnsureRegister([&] { return online; });
  Queue(1, {Line(1, 1, "Away")});
  Queue(2, {Line(2, 1, "Back")});
  auto link = std::make_shared<TLink>();
  FQueue.PrintStartOnRequest(link, 1);
  EXPECT_EQ(link->Sent, "0");
  EXPECT_TRUE(FRegister->Trace().empty());
  EXPECT_EQ(Journal("Out").back(), "Документ не напечатан (1): нет связи с регистратором");
  online = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return FState.FPrintQueue.empty(); }, 5000));
  EXPECT_TRUE(Traced("put StringForPrinting = \"Back\""));
}

}  // namespace
}  // namespace tillora
