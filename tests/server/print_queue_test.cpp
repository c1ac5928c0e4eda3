#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include <QFile>
#include <QTest>
#include <QTimer>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/number_format.h"
#include "common/platform.h"
#include "device/automation/emulator.h"
#include "server/frame_codec.h"
#include "server/print_queue.h"
#include "tests/server/ledger_files.h"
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
  // A request that came on the link's next frame, as the protocol queues one.
  void QueueOn(const std::shared_ptr<TLink>& link, int point, std::vector<TDocLine> lines,
               const std::string& docId = {}) {
    link->CountFrame();
    FState.FBuffers[point] = std::move(lines);
    TPrintRequest& request = FState.QueueRequest(point, docId, docId.empty() ? -1 : point);
    request.Link = link;
    request.LinkFrames = link->FramesRead();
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
  // What the panel's shift opening leaves behind: a cash-in that took the register's next
  // number, recorded as the panel records it.
  void PanelCashIn(TServerState& state, int32_t number) {
    FHolder.Get()->CloseCheck("", 1, TCurrency(), TCurrency(), 0);
    ASSERT_EQ(FHolder.Get()->QueryLastDocNumber(), number);
    state.FLedger.RecordRegisterDocuments("tbOpenDay", number - 1, number);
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
  auto link = std::make_shared<TLink>();
  QueueOn(link, 1, {Line(1, 1, "Магазин"), Line(1, 2, "Молоко", "2", "10.00"), Line(1, 2, "Хлеб", "1", "5.50"),
            Line(1, 3, "Возврат", "3", "1.25"), Line(1, 4, "Наличные", "0", "0", 2), Line(1, 5, ""),
            Line(1, 9, "unknown code prints nothing")});
  FQueue.PrintQueue();
  EXPECT_TRUE(FState.FPrintQueue.empty());
  EXPECT_FALSE(FState.FPrinting);
  EXPECT_FALSE(FQueue.tmNextDoc().isActive());
  EXPECT_EQ(link->Sent, "1") << "the number of the document just closed";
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
  auto link = std::make_shared<TLink>();
  QueueOn(link, 4, {Line(4, 2, "Tea", "1", "3.00"), Line(4, 4, "Cash")});
  FQueue.PrintStartOnRequest(link, 4);
  EXPECT_EQ(link->Sent, "1");
  EXPECT_EQ(Journal("Out").front(), "Инициализация печати (4)");

  FState.FPrinting = true;
  QueueOn(link, 4, {Line(4, 2, "Tea", "1", "3.00")});
  link->Sent.clear();
  FQueue.PrintStartOnRequest(link, 4);
  EXPECT_TRUE(link->Sent.empty()) << "while a document prints the request only waits";
}

TEST_F(PrintQueueTest, APointThatLeftGetsItsNumberJournalled) {
  auto link = std::make_shared<TLink>();
  QueueOn(link, 4, {Line(4, 1, "text")});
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
    auto link = std::make_shared<TLink>();
    QueueOn(link, 1, Receipt(1), "00001");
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
    auto link = std::make_shared<TLink>();
    QueueOn(link, 1, Receipt(1), "00001");
    FQueue.PrintStartOnRequest(link, 1);
    EXPECT_EQ(link->Sent, c.number);
    const std::string why = *c.why ? "Номер документа (1): 0, " + std::string(c.why) : "";
    std::vector<std::string> in = Journal("In");
    EXPECT_EQ(!in.empty() && in.back() == why, *c.why != 0) << (in.empty() ? "" : in.back());
    EXPECT_EQ(FState.FLedger.Request(FState.FLastDocs[1].LedgerId).Outcome, c.outcome);
  }
}

// A request queued behind another hears its number when its own document ends, on the connection
// it came on, also after keep-alives (each answered at once with its own byte); not when the point
// has sent anything else there since (the number would run into that frame's answer: the point
// hears it by resending), nor when the point has gone (journalled only).
TEST_F(PrintQueueTest, ARequestQueuedBehindAnotherHearsItsNumberWhenItsOwnDocumentEnds) {
  const std::string lost =
      "Номер документа (2) не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive";
  TPointProtocol protocol(FState, {});
  auto frameOf = [](const char* command) {
    return BuildCommandFrame({"4", "0", command, "0", "0", "", "0", "0", "0", "0"});
  };
  struct {
    const char* name;
    std::function<void(const std::shared_ptr<TLink>&)> meanwhile;  // done on point 4's connection before its turn
    const char* sent;
    bool journalled;
  } cases[] = {
      {"still waiting on its connection", [](const std::shared_ptr<TLink>&) {}, "2", false},
      {"keeping its connection alive",
       [&](const std::shared_ptr<TLink>& link) {
         protocol.svsctMainClientRead(link, frameOf("254"));
         protocol.svsctMainClientRead(link, frameOf("254"));
       },
       "\xFF\xFF" "2", false},
      {"another frame came on it since",
       [&](const std::shared_ptr<TLink>& link) { protocol.svsctMainClientRead(link, frameOf("0")); }, "\x11", false},
      {"gone", [](const std::shared_ptr<TLink>& link) { link->Open = false; }, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    auto first = std::make_shared<TLink>();
    auto behind = std::make_shared<TLink>();
    QueueOn(first, 2, Receipt(2));
    QueueOn(behind, 4, Receipt(4));
    FQueue.PrintStartOnRequest(behind, 4);
    EXPECT_EQ(first->Sent, "1") << "the head's own point hears its number";
    EXPECT_EQ(behind->Sent, "") << "point 4's own document is still queued";
    EXPECT_EQ(FState.FPrintQueue, "4");
    c.meanwhile(behind);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FState.FPrintQueue.empty(); }, 5000));
    EXPECT_EQ(behind->Sent, c.sent);
    const std::vector<std::string> in = Journal("In");
    EXPECT_EQ(!in.empty() && in.back() == lost, c.journalled);
    EXPECT_TRUE(FOperator.Of("alert").empty()) << "a point that left later is no alert";
  }
}

// After a sale or a return the number line shows the register's last number as the adapter holds
// it at that step (after a Shtrih cash-in: the next document's); the closing's line shows the
// receipt's own number, which its point gets.
TEST_F(PrintQueueTest, TheNumberLinesOfAReceiptAfterACashIn) {
  FRegister->SetSequence("OpenDocumentNumber", {TVariant(41), TVariant(43)});
  ASSERT_TRUE(FHolder.Get()->CashIncome(Ru("Внесение наличных в кассу"), TCurrency::FromUnits(100)));
  auto link = std::make_shared<TLink>();
  QueueOn(link, 1, {Line(1, 2, "Молоко", "2", "10.00"), Line(1, 3, "Возврат", "1", "1.00"), Line(1, 4, "Наличные")});
  FQueue.PrintQueue();
  EXPECT_EQ(Journal("Out"), (std::vector<std::string>{"Sale: (1) Молоко ( Отд: 1 НГ: 1 Кол: 2.000 Цена: 10.00)",
                                                      "Запрос номера документа ФР =42",
                                                      "Ret: (1) Возврат ( Отд: 1 НГ: 1 Кол: 1.000 Цена: 1.00)",
                                                      "Запрос номера документа ФР =42",
                                                      "Rcpt: (1) Наличные ( НГ: 1 Сум: 21.00)",
                                                      "Запрос номера документа ФР =43"}));
  EXPECT_EQ(link->Sent, "43");
}

// The number line of a sale comes after the result check has passed: a check that refuses after
// the sale leaves none before the cancellation line.
TEST_F(PrintQueueTest, AResultCheckThatRefusesAfterASaleLeavesNoNumberLine) {
  int statusAfterSale = -1;
  FRegister->OnCall("Sale", [&](std::vector<TArg>&) { statusAfterSale = 0; });
  // The sale's own check passes; the walk's check after it finds the shift to be closed.
  FRegister->OnCall("GetECRStatus", [&](std::vector<TArg>&) {
    if (statusAfterSale >= 0 && ++statusAfterSale == 2) FRegister->Set("ECRMode", TVariant(3));
  });
  auto link = std::make_shared<TLink>();
  QueueOn(link, 1, {Line(1, 2, "Молоко", "2", "10.00"), Line(1, 4, "Наличные")});
  FQueue.PrintQueue();
  const std::vector<std::string> out = Journal("Out");
  ASSERT_EQ(out.size(), 2u) << testing::PrintToString(out);
  EXPECT_EQ(out[0], "Sale: (1) Молоко ( Отд: 1 НГ: 1 Кол: 2.000 Цена: 10.00)");
  EXPECT_TRUE(out[1].starts_with("Cancelled. FRState: ")) << out[1];
  EXPECT_EQ(link->Sent, "0");
}

// The operator's cancel empties the queue (each dropped request's point is told 0), but the start
// of the next document that the end of a walk set up still comes, and finds nothing to print.
TEST_F(PrintQueueTest, TheOperatorsCancelLeavesAPendingNextDocumentToFindTheQueueEmpty) {
  Queue(1, {Line(1, 1, "first")});
  auto link = std::make_shared<TLink>();
  QueueOn(link, 2, {Line(2, 1, "second")});
  FQueue.PrintQueue();
  ASSERT_TRUE(FQueue.tmNextDoc().isActive());
  FOperator.Calls.clear();
  FQueue.DropQueue(Ru("документ отменён оператором"));
  EXPECT_EQ(link->Sent, "0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return FOperator.Of("ecr").size() == 2; }, 5000));
  EXPECT_EQ(FOperator.Of("ecr"), (std::vector<std::string>{"Запрос на печать очереди ()", "Нет больше данных для печати"}));
  EXPECT_EQ(Journal("Out").back(), "Печать документа: Нет больше данных для печати");
  EXPECT_EQ(Journal("Out"), (std::vector<std::string>{"str: (1) first", "Печать документа: Нет больше данных для печати"}));
}

std::string ResendableBatch(int point, const char* docId) {
  const std::string p = std::to_string(point);
  return BuildBatchFrame({{p, "1", "0", "Shop", "0", "0", "0", "0", "0"},
                          {p, "2", "1", "Tea", "1000", "300", "1", "0", "0"},
                          {p, "4", "0", "Cash", "0", "0", "1", "0", "0"}},
                         docId);
}

// The number belongs to the document's own request: another point's batch, or its new document,
// handled between the closing and the end of the walk (here: during the cut after the closing)
// does not change what the document's point is told or what the ledger records.
TEST_F(PrintQueueTest, ARequestHandledAfterTheClosingLeavesTheDocumentsNumberAlone) {
  TPointProtocol protocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) {
    FQueue.PrintStartOnRequest(link, point);
  });
  struct {
    const char* name;
    std::string frame;  // another point's, during the cut
    const char* docId;
  } cases[] = {
      {"a batch", ResendableBatch(3, "00031"), "00011"},
      {"a new document", BuildCommandFrame({"3", "0", "0", "0", "0", "", "0", "0", "0", "0"}), "00012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    const std::string receipt = BuildBatchFrame({{"1", "2", "1", "Tea", "1000", "300", "1", "0", "0"},
                                                 {"1", "4", "0", "Cash", "0", "0", "1", "0", "0"},
                                                 {"1", "5", "0", "", "0", "0", "0", "0", "0"}},
                                                c.docId);
    auto link = std::make_shared<TLink>();
    auto other = std::make_shared<TLink>();
    bool once = false;
    FRegister->OnCall("CutCheck", [&](std::vector<TArg>&) {
      if (!std::exchange(once, true)) protocol.svsctMainClientRead(other, c.frame);
    });
    protocol.svsctMainClientRead(link, receipt);
    EXPECT_TRUE(once);
    EXPECT_EQ(link->Sent, "\x06" "1");
    EXPECT_EQ(FState.FLastDocs[1].Outcome, TRequestOutcome::Printed);
    EXPECT_EQ(FState.FLastDocs[1].Number, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FState.FPrintQueue.empty(); }, 5000));
  }
}

// The register reports an open document before the next receipt. When the ledger shows that the
// last document to start was ours and never printed, it is that one, no fiscal receipt: with
// nobody at the server to answer, it is cancelled and the receipt prints. Otherwise the question
// keeps its Escape answer; and a person who can answer decides.
TEST_F(PrintQueueTest, OurOwnDocumentLeftOpenIsCancelledWhenNobodyCanAnswer) {
  // A web page that waits a second for an answer and gives none.
  class TSilentPage final : public TRemoteFrontEnd {
   public:
    TSilentPage() { AddRemoteFrontEnd(this); }
    ~TSilentPage() override { RemoveRemoteFrontEnd(this); }
    void AddSvrEvent(const std::string&) override {}
    void AddEcrEvent(const std::string&) override {}
    void Offer(const TOperatorRequest&) override {}
    void Closed(int, TMsgResult) override {}
    int AnswerSeconds() const override { return 1; }
  };
  struct {
    const char* name;
    bool ledger;
    const char* firstFails;  // the first receipt's failing call; empty: it prints
    bool attended;
    const char* reply;       // to the second receipt
    bool page = false;
  } cases[] = {
      {"ours, failed: cancelled", true, "PrintString", false, "1"},
      {"ours, and the page gives no answer in its time: cancelled then", true, "PrintString", false, "1", true},
      {"ours, its closing unknown: cancelled", true, "CheckSubTotal", false, "1"},
      {"the last one printed: not ours", true, "", false, "0"},
      {"without the ledger nothing is known", false, "PrintString", false, "0"},
      {"someone at the server declines", true, "PrintString", true, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TTempCurrentDir dir;
    TServerState state;
    TPrintQueue queue(state, FHolder);
    FreshRegister();
    if (c.ledger) {
      ASSERT_TRUE(state.FLedger.Open(TLedger::kFileName));
    }
    FOperator.Unattended = !c.attended;
    std::optional<TSilentPage> page;
    if (c.page) page.emplace();
    if (*c.firstFails) FRegister->Fail(c.firstFails, 103);
    state.FBuffers[1] = Receipt(1);
    state.QueueRequest(1, "00001", 1);
    queue.PrintQueue();
    if (*c.firstFails) FRegister->Fail(c.firstFails, 0);
    // The register still holds a document open; the cancel closes it.
    FRegister->Set("ECRMode", TVariant(8));
    FRegister->OnCall("CancelCheck", [this](std::vector<TArg>&) { FRegister->Set("ECRMode", TVariant(2)); });
    auto link = std::make_shared<TLink>();
    link->CountFrame();
    state.FBuffers[2] = Receipt(2);
    TPrintRequest& second = state.QueueRequest(2, "00002", 2);
    second.Link = link;
    second.LinkFrames = link->FramesRead();
    queue.PrintQueue();
    EXPECT_EQ(link->Sent, c.reply);
    EXPECT_EQ(Traced("call CancelCheck"), std::string(c.reply) != "0");
    EXPECT_EQ(FOperator.Of("box").size(), 1u) << "the question is shown all the same";
    if (c.page) {
      EXPECT_EQ(FOperator.Of("svr").back(), "Нет ответа с веб-страницы за 1 с: ответ ok");
    }
    FOperator.Calls.clear();
  }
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
      // It printed, with a number nobody knows: -1, never 0, which would have the point sell again.
      {"closing unknown, the operator saw it on the paper", [&] { FRegister->Fail("CheckSubTotal", 103); },
       [&] { FRegister->Fail("CheckSubTotal", 0); }, "\x06" "0", "\x06" "-1", 0},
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
  EXPECT_EQ(link->Sent, "\x06" "-1") << "the register cannot tell: the operator is asked, and has seen it printed";
  EXPECT_EQ(FOperator.Of("question").size(), 1u);
  EXPECT_EQ(Closings(), 0);
  link->Sent.clear();
  protocol.svsctMainClientRead(link, ResendableBatch(1, "00011"));
  EXPECT_EQ(link->Sent, "\x06" "-1") << "the operator's answer stands for the document";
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

// A closing whose answer is lost (here: the register closes, then its result check reports a
// fault) is decided by the register's numbering before the point is answered: a document that
// closed is the point's, with its number, and never 0.
TEST_F(PrintQueueTest, AClosingWithoutItsAnswerIsAnsweredByTheRegistersNumbering) {
  ASSERT_TRUE(FState.FLedger.Open(TLedger::kFileName));
  TPointProtocol protocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) {
    FQueue.PrintStartOnRequest(link, point);
  });
  auto link = std::make_shared<TLink>();
  protocol.svsctMainClientRead(link, ResendableBatch(2, "00030"));
  ASSERT_EQ(link->Sent, "\x06" "1") << "a receipt before: the register's number is known";
  struct {
    const char* what;
    std::function<void()> fault;
    const char* firstReply;
    TRequestOutcome outcome;
    const char* resendReply;
  } cases[] = {
      {"closed, its answer lost",
       [&] { FRegister->OnCall("CloseCheck", [&](std::vector<TArg>&) { FRegister->SetSequence("ECRMode", {3, 2}); }); },
       "\x06" "2", TRequestOutcome::Printed, "\x06" "2"},
      {"not closed", [&] { FRegister->Fail("CheckSubTotal", 103); }, "\x06" "0", TRequestOutcome::Unknown,
       "\x06" "3"},
  };
  int point = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int closingsBefore = Closings();
    c.fault();
    link->Sent.clear();
    protocol.svsctMainClientRead(link, ResendableBatch(point, "00031"));
    EXPECT_EQ(link->Sent, c.firstReply);
    EXPECT_EQ(FState.FLedger.Request(FState.FLastDocs[point].LedgerId).Outcome, c.outcome);
    FRegister->OnCall("CloseCheck", [](std::vector<TArg>&) {});
    FRegister->Fail("CheckSubTotal", 0);
    // The resend: answered with the number, or printed now, without asking anyone.
    link->Sent.clear();
    protocol.svsctMainClientRead(link, ResendableBatch(point, "00031"));
    EXPECT_EQ(link->Sent, c.resendReply);
    EXPECT_EQ(Closings() - closingsBefore, 1) << "one receipt on the paper";
    EXPECT_TRUE(FOperator.Of("question").empty());
    ++point;
  }
}

// The server stopped in the middle of point 1's closing, and started again in the same folder.
// The resend after the restart is decided by the register's numbering, whatever the register has
// numbered since (the panel's cash-in, other receipts), and a restart keeps it to be decided.
TEST_F(PrintQueueTest, AResendAfterAStopIsDecidedByTheRegistersNumbering) {
  struct {
    const char* what;
    bool closedBeforeTheStop;
    // What happens after the restart and before the resend; the register's next number is given.
    std::function<void(TServerState&, TPointProtocol&, int32_t)> meanwhile;
    const char* reply;
    int closings;  // of the resends
  } cases[] = {
      {"closed, nothing since", true, [](TServerState&, TPointProtocol&, int32_t) {}, "\x06" "2", 0},
      {"not closed, nothing since", false, [](TServerState&, TPointProtocol&, int32_t) {}, "\x06" "2", 1},
      {"closed, the shift opened with a cash-in", true,
       [this](TServerState& state, TPointProtocol&, int32_t next) { PanelCashIn(state, next); }, "\x06" "2", 0},
      {"not closed, the shift opened with a cash-in", false,
       [this](TServerState& state, TPointProtocol&, int32_t next) { PanelCashIn(state, next); }, "\x06" "3", 1},
      {"not closed, another point's receipt since", false,
       [](TServerState&, TPointProtocol& protocol, int32_t) {
         protocol.svsctMainClientRead(std::make_shared<TLink>(), ResendableBatch(4, "00044"));
       },
       "\x06" "3", 1},
      {"closed, another point's receipt since", true,
       [](TServerState&, TPointProtocol& protocol, int32_t) {
         protocol.svsctMainClientRead(std::make_shared<TLink>(), ResendableBatch(4, "00044"));
       },
       "\x06" "2", 0},
      {"closed, its first resend dropped when the operator refused the state check", true,
       [this](TServerState& state, TPointProtocol& protocol, int32_t) {
         FRegister->Set("ECRMode", 8);  // a document open: the operator is asked to cancel it
         FOperator.Answer(TMsgResult::Cancel);
         auto link = std::make_shared<TLink>();
         protocol.svsctMainClientRead(link, ResendableBatch(1, "00041"));
         EXPECT_TRUE(state.FPrintQueue.empty()) << "dropped with the queue";
         EXPECT_EQ(link->Sent, "\x06") << "no 0: its earlier attempt may have closed";
         FRegister->Set("ECRMode", 2);
         const int closings = Closings();
         link->Sent.clear();
         protocol.svsctMainClientRead(link, ResendableBatch(1, "00041"));
         EXPECT_EQ(link->Sent, "\x06" "2") << "still decided by the numbering, never printed blindly";
         EXPECT_EQ(Closings(), closings);
       },
       "\x06" "2", 0},
      {"closed, its first resend queued when the server stopped again", true,
       [](TServerState& state, TPointProtocol& protocol, int32_t) {
         state.FPrinting = true;  // the resend only queues
         protocol.svsctMainClientRead(std::make_shared<TLink>(), ResendableBatch(1, "00041"));
       },
       "\x06" "2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRegister();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(QString(TLedger::kFileName) + suffix);
    {
      TServerState stopped;
      stopped.OpenLedger(TLedger::kFileName);
      TPrintQueue queue(stopped, FHolder);
      TPointProtocol protocol(stopped, [&](const std::shared_ptr<TPointLink>& link, int point) {
        queue.PrintStartOnRequest(link, point);
      });
      protocol.svsctMainClientRead(std::make_shared<TLink>(), ResendableBatch(2, "00040"));  // number 1
      // Point 1's document starts after a state check, and the server stops in its closing.
      stopped.FPrinting = true;
      protocol.svsctMainClientRead(std::make_shared<TLink>(), ResendableBatch(1, "00041"));
      stopped.MarkPrinting(stopped.FRequests.front(), FHolder.Get()->KnownLastDocNumber());
      if (c.closedBeforeTheStop) FHolder.Get()->CloseCheck("", 0, TCurrency(), TCurrency(), 0);
    }
    auto restart = [this](TServerState& state, TPrintQueue& queue) {
      state.OpenLedger(TLedger::kFileName);
      return TPointProtocol(state, [&queue](const std::shared_ptr<TPointLink>& link, int point) {
        queue.PrintStartOnRequest(link, point);
      });
    };
    {
      TServerState state;
      TPrintQueue queue(state, FHolder);
      TPointProtocol protocol = restart(state, queue);
      c.meanwhile(state, protocol, c.closedBeforeTheStop ? 3 : 2);
    }
    const int closingsBefore = Closings();
    // The last start-up: the register tells its numbers, nobody is asked.
    TServerState state;
    TPrintQueue queue(state, FHolder);
    TPointProtocol protocol = restart(state, queue);
    FOperator.Calls.clear();
    auto link = std::make_shared<TLink>();
    protocol.svsctMainClientRead(link, ResendableBatch(1, "00041"));
    EXPECT_EQ(link->Sent, c.reply);
    EXPECT_EQ(Closings() - closingsBefore, c.closings);
    EXPECT_TRUE(FOperator.Of("question").empty());
    // And the next resend is answered the same, printing nothing.
    link->Sent.clear();
    protocol.svsctMainClientRead(link, ResendableBatch(1, "00041"));
    EXPECT_EQ(link->Sent, c.reply);
    EXPECT_EQ(Closings() - closingsBefore, c.closings);
  }
}

// The server is upgraded over a ledger of the first schema in which point 2's receipt was cut in
// its closing with the register at 5: the register now says 6, so the resend is answered 6 and
// nothing prints again.
TEST_F(PrintQueueTest, AResendAfterAnUpgradeIsStillDecidedByTheRegistersNumbering) {
  test::WriteFirstSchemaFile(TLedger::kFileName);
  FRegister->Set("OpenDocumentNumber", 6);
  FState.OpenLedger(TLedger::kFileName);
  ASSERT_TRUE(FState.FLedger.IsOpen());
  TPointProtocol protocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) {
    FQueue.PrintStartOnRequest(link, point);
  });
  auto link = std::make_shared<TLink>();
  protocol.svsctMainClientRead(link, ResendableBatch(2, "00002"));
  EXPECT_EQ(link->Sent, "\x06" "6");
  EXPECT_EQ(Closings(), 0);
  EXPECT_TRUE(FOperator.Of("question").empty());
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
  auto link = std::make_shared<TLink>();
  QueueOn(link, 1, {Line(1, 2, "Raises", "1", "1.00"), Line(1, 4, "Cash")});
  Queue(2, {Line(2, 1, "Text only")});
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
  auto link = std::make_shared<TLink>();
  QueueOn(link, 1, {Line(1, 1, "Away")});
  Queue(2, {Line(2, 1, "Back")});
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
