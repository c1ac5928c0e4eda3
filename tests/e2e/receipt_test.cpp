// A receipt from a point to paper: the real server, the real cash-desk tool, and either the
// emulated automation registers or mercury-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "server/frame_codec.h"
#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// Runs whole receipts through separate processes: a test starts a server on its settings, reads
// back the port, and sends a batch through the point tool or as raw frame bytes. Results are read
// from the point's exit code and document number, the server's printed lines and the files left
// behind. Tests on the Mercury link start the simulator before the server, so that the link is
// there when the server opens it. Where two processes could race, a test waits for a printed line
// before the next step.
const char* const kReceipt =
    "point 1\ntext | Магазин\nsale | Молоко | 2 | 10.00 | dept 1 | tax 1\nsale | Хлеб | 1 | 5.50 | dept 1 | tax 1\n"
    "close | Наличные | pay 0 | tax 1\ncut\n";

// Receipt files and the register's link and tape live here.
class ReceiptTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of its statement, so the file is complete before a
  // point process is given its path. Writing the same name again replaces the earlier receipt.
  QString Receipt(const std::string& name, const std::string& text) {
    QString path = FDir.filePath(QString::fromStdString(name));
    std::ofstream(path.toStdString()) << text;
    return path;
  }
  // Options in `more` come before the receipt path, which stays the last argument.
  static QStringList Point(quint16 port, const QString& receipt, QStringList more = {}) {
    return QStringList{"--port", QString::number(port)} + more + QStringList{receipt};
  }
  // The two Port keys differ: under [Local] it is the TCP port, left at 0 so that tests must ask
  // Port() for the real one; under [FRCash] it is the link path the simulator is given too.
  std::string MercurySettings() const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() + "\n";
  }
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }
  // Rereads the tape until the text stands there at least `times` times or 20 seconds pass, since
  // paper may lag behind a point's answer. It cannot prove absence; for that the tests count in
  // the file directly.
  bool TapeShows(const std::string& text, int times = 1) {
    return QTest::qWaitFor([&] { return Count(ReadFile(Tape()), text) >= times; }, 20000);
  }

  // Outlives the processes, which are locals of the test bodies, so the link and tape are not
  // removed under a running simulator.
  QTemporaryDir FDir;
};

TEST_F(ReceiptTest, EveryAutomationKindPrintsAReceiptAndAnswersWithTheNumber) {
  // Each kind with a call of its own set-up.
  // Felix02 reads the number while the receipt is still open; the emulated one answers the last
  // closed document's there, so it is given one.
  struct TKind {
    const char* kind;
    // Looked for in the trace, to show that the set-up went through the calls of this kind.
    const char* setUp;
    // Appended right after the Trace key, so it must hold whole lines of the [Emulator] section.
    const char* more;
  };
  const TKind kinds[] = {{"Shtrih", "call Connect()", ""},
                         {"MStar", "call Connect()", ""},
                         {"Felix02", "put DeviceEnabled = true", "Set.CheckNumber=17\n"},
                         {"Mercury", "call Open()", ""},
                         {"S500N", "call ServerConnect()", ""}};
  for (const auto& [kind, setUp, more] : kinds) {
    SCOPED_TRACE(kind);
    TConsoleProcess server(std::string("[Local]\nPort=0\n[FRCash]\nType=") + kind +
                           "\n[Emulator]\nEnabled=1\nTrace=%DIR%/trace.txt\n" + more);
    quint16 port = server.Port();
    ASSERT_NE(port, 0);
    TPointProcess point(Point(port, Receipt("receipt.txt", kReceipt)));
    EXPECT_EQ(point.Finish(), 0) << point.Output().toStdString();
    // A value is required but not a positive one, so a kind that answers -1 passes as well.
    EXPECT_TRUE(point.DocumentNumber().has_value()) << "-1 where the kind cannot report one";
    std::string trace = ReadFile(server.Folder().filePath("trace.txt"));
    EXPECT_NE(trace.find(setUp), std::string::npos) << trace;
    EXPECT_NE(trace.find("Молоко"), std::string::npos) << trace;
    server.Type("quit\n");
    EXPECT_EQ(server.ExitCode(), 0);
  }
}

TEST_F(ReceiptTest, AMercuryRegisterOnItsSerialLinkPrintsReceiptsWithGrowingNumbers) {
  TSimProcess sim(Link(), Tape());
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TPointProcess first(Point(port, Receipt("receipt.txt", kReceipt), {"--commands"}));
  EXPECT_EQ(first.Finish(), 0) << first.Output().toStdString() << server.Output().toStdString();
  TPointProcess second(Point(port, Receipt("receipt.txt", kReceipt)));
  EXPECT_EQ(second.Finish(), 0) << second.Output().toStdString();
  ASSERT_TRUE(first.DocumentNumber().has_value());
  // An empty second number compares unequal to any value, so a missing answer fails here too. The
  // assertion above guards the dereference of the first.
  EXPECT_EQ(second.DocumentNumber(), *first.DocumentNumber() + 1);
  EXPECT_TRUE(TapeShows("Кассир: Кассир1")) << "the cashier was registered at start-up";
  // Each receipt sells this item on one line, so two receipts make two occurrences.
  EXPECT_TRUE(TapeShows("Молоко", 2));
  EXPECT_TRUE(TapeShows("Хлеб", 2));
}

// The receipt the README and the demo send, as shipped.
TEST_F(ReceiptTest, TheSampleReceiptPrintsOnTheMercuryRegister) {
  TSimProcess sim(Link(), Tape());
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TPointProcess point(Point(port, SAMPLE_RECEIPT));
  EXPECT_EQ(point.Finish(), 0) << point.Output().toStdString() << server.Output().toStdString();
  EXPECT_TRUE(point.DocumentNumber().has_value());
  EXPECT_TRUE(TapeShows("Хлеб бородинский")) << ReadFile(Tape());
  EXPECT_TRUE(TapeShows("Яблоки, кг"));
  EXPECT_TRUE(TapeShows("Спасибо за покупку!"));
}

TEST_F(ReceiptTest, PointsThatAskWhileADocumentPrintsAreQueuedAndPrintedInTurn) {
  TSimProcess sim(Link(), Tape(), 300);
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TPointProcess first(Point(port, Receipt("one.txt", kReceipt), {"--keepalive"}));
  // The first document must already be printing, or the second point would not be made to queue.
  ASSERT_TRUE(server.Printed("[ecr] Продажа: Молоко"));
  TPointProcess second(Point(port, Receipt("two.txt", "point 2\nsale | Чай | 1 | 3.00\nclose | Наличные\n"), {"--wait", "2"}));
  // Point 2 must be in the queue before point 3 starts; otherwise the two processes would race and
  // the order checked on the tape would be chance.
  ASSERT_TRUE(server.Printed("[svr] PrintRequest from 2"));
  TPointProcess third(Point(port, Receipt("three.txt", "point 3\nsale | Сок | 1 | 4.00\nclose | Наличные\n"), {"--wait", "2"}));
  EXPECT_EQ(second.Finish(), 1) << "a request while another prints is answered 0x06 only";
  EXPECT_TRUE(second.Output().contains("reply to the batch: 0x06 accepted"));
  EXPECT_TRUE(second.Output().contains("no document number"));
  EXPECT_EQ(third.Finish(), 1);
  EXPECT_EQ(first.Finish(), 0) << first.Output().toStdString();
  EXPECT_TRUE(first.Output().contains("reply: 0xFF alive")) << "keep-alives are answered while the point's document prints";
  // Both points have ended by now, so these documents come from the server's queue with nobody
  // waiting for them.
  EXPECT_TRUE(TapeShows("Чай")) << server.Output().toStdString();
  EXPECT_TRUE(TapeShows("Сок"));
  std::string tape = ReadFile(Tape());
  // A missing text gives npos, the largest position, which would pass as the right-hand side. The
  // waits above make sure that the later items are there before positions are compared.
  EXPECT_LT(tape.find("Молоко"), tape.find("Чай"));
  EXPECT_LT(tape.find("Чай"), tape.find("Сок"));
}

TEST_F(ReceiptTest, AFailingLineStopsItsDocumentAndTheNextDocumentStillPrints) {
  TConsoleProcess server("[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\nFail.PrintString=107\n");
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TPointProcess failing(Point(port, Receipt("one.txt", kReceipt)));
  EXPECT_EQ(failing.Finish(), 1) << "number 0: not printed";
  // 0 differs from an empty value: the point did get an answer, and it said not printed.
  EXPECT_EQ(failing.DocumentNumber(), 0) << "stopped at its text line, before any sale";
  EXPECT_TRUE(server.Printed("[alert] 107"));
  // This receipt has no text line, so it does not run into the PrintString failure that is still
  // configured.
  TPointProcess next(Point(port, Receipt("two.txt", "point 2\nsale | Чай | 1 | 3.00\nclose | Наличные\n")));
  EXPECT_EQ(next.Finish(), 0);
  EXPECT_GT(next.DocumentNumber().value_or(0), 0);
}

TEST_F(ReceiptTest, APointThatLeavesBeforeItsNumberHasItJournalled) {
  TSimProcess sim(Link(), Tape(), 200);
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  {
    QTcpSocket point;
    point.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(point.waitForConnected(5000));
    point.write(QByteArray::fromStdString(
        BuildBatchFrame({{"1", "2", "1", "Tea", "1000", "300", "1", "0", "0"}, {"1", "4", "0", "Cash", "0", "0", "1", "0", "0"}},
                        "00777")));
    // The acknowledge shows that the server has taken the batch; the socket then closes at the end
    // of the block, before the number comes.
    ASSERT_TRUE(point.waitForReadyRead(5000));
    EXPECT_EQ(point.read(1), QByteArray("\x06"));
  }
  EXPECT_TRUE(server.Printed("не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive"));
  QStringList journals = QDir(server.Folder().filePath("Logs")).entryList({"In*.log"}, QDir::Files);
  // Must stop the test on failure, since the first entry is used next.
  ASSERT_EQ(journals.size(), 1);
  // Spelled as bytes because a UTF-8 literal would not match the journal's encoding.
  EXPECT_NE(ReadFile(server.Folder().filePath("Logs/" + journals[0])).find("\xED\xE5 \xEC\xEE\xE6\xE5\xF2"), std::string::npos)
      << "the In journal keeps the number (CP1251 text)";
}

TEST_F(ReceiptTest, ANewBatchForThePointBeingPrintedWaitsItsTurnWithoutDisturbingTheWalk) {
  TSimProcess sim(Link(), Tape(), 300);
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TPointProcess first(Point(port, Receipt("one.txt", kReceipt), {"--keepalive"}));
  ASSERT_TRUE(server.Printed("[ecr] Продажа: Молоко"));
  TPointProcess replacing(
      Point(port, Receipt("two.txt", "point 1\nsale | Кефир | 1 | 7.00\nclose | Наличные\n"), {"--wait", "1"}));
  EXPECT_EQ(replacing.Finish(), 1);
  EXPECT_TRUE(replacing.Output().contains("0x06 accepted"));
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_TRUE(TapeShows("Кефир"));
  std::string tape = ReadFile(Tape());
  // This item follows the milk in the first receipt, so it was still to come when the new batch
  // for the same point arrived.
  EXPECT_NE(tape.find("Хлеб"), std::string::npos) << "the walk finished the document it started";
  EXPECT_LT(tape.find("Хлеб"), tape.find("Кефир"));
}

TEST_F(ReceiptTest, TheOperatorsCancelWhileADocumentPrintsEmptiesTheQueueAndTheServerGoesOn) {
  TSimProcess sim(Link(), Tape(), 300);
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TPointProcess first(Point(port, Receipt("one.txt", kReceipt), {"--wait", "10"}));
  ASSERT_TRUE(server.Printed("[ecr] Продажа: Молоко"));
  TPointProcess queued(Point(port, Receipt("two.txt", "point 2\nsale | Чай | 1 | 3.00\nclose | Наличные\n"), {"--wait", "1"}));
  // The request must be queued before the cancel; arriving later, it would be a new request and
  // print.
  ASSERT_TRUE(server.Printed("[svr] PrintRequest from 2"));
  server.Type("cancel\n");
  EXPECT_EQ(first.Finish(), 1) << "answered 0: not printed";
  EXPECT_EQ(first.DocumentNumber(), 0) << "its document never closed";
  // Waited for only so that it ends; its result is not part of the check.
  queued.Finish();
  EXPECT_TRUE(TapeShows("--- документ аннулирован ---")) << ReadFile(Tape());
  EXPECT_EQ(Count(ReadFile(Tape()), "Хлеб"), 0) << "nothing of the cancelled document after the cancel\n"
                                               << ReadFile(Tape());
  EXPECT_EQ(Count(ReadFile(Tape()), "закрыт ---"), 0);
  TPointProcess after(Point(port, Receipt("three.txt", "point 3\nsale | Сок | 1 | 4.00\nclose | Наличные\n")));
  EXPECT_EQ(after.Finish(), 0) << after.Output().toStdString() << server.Output().toStdString();
  EXPECT_TRUE(TapeShows("Сок"));
  // Checked after a later receipt has printed: a request left in the queue would have had its
  // chance by then.
  EXPECT_EQ(Count(ReadFile(Tape()), "Чай"), 0) << "the cancelled queue's request is not printed\n"
                                              << server.Output().toStdString() << ReadFile(Tape());
  server.Type("quit\n");
  EXPECT_EQ(server.ExitCode(), 0);
}

// Bytes from the server on a raw point connection, until `count` have come or the time is up.
QByteArray Receive(QTcpSocket& point, int count) {
  // The acknowledge and the number may arrive in separate reads, so bytes are gathered over short
  // waits of 50 ms. On time-out the result is shorter than `count`, and the caller's comparison
  // shows what did come.
  QByteArray bytes;
  (void)QTest::qWaitFor([&] {
    point.waitForReadyRead(50);
    bytes += point.readAll();
    return bytes.size() >= count;
  }, 15000);
  return bytes;
}

// The fault skips two S requests, the title and the Tea sale, and hits the third, the closing.
// With count=1 it is then spent.
TEST_F(ReceiptTest, AClosingWhoseAnswerWasLostIsAnsweredWithItsNumberWhenItsPointResends) {
  // The register closes the receipt, but the second half of its answer is lost on the line.
  TSimProcess sim(Link(), Tape(), 0, {"--fault", "drop,on=S,after=2,count=1"});
  TConsoleProcess server(MercurySettings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  // Kept so that the resend carries the very same point, document number and rows.
  const QByteArray batch = QByteArray::fromStdString(BuildBatchFrame(
      {{"1", "2", "1", "Tea", "1000", "300", "1", "0", "0"}, {"1", "4", "0", "Cash", "0", "0", "1", "0", "0"}}, "00777"));
  QTcpSocket point;
  point.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(point.waitForConnected(5000));
  point.write(batch);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x060" would
  // be one character, not 0x06 and then '0'.
  EXPECT_EQ(Receive(point, 2), QByteArray("\x06" "0")) << "no number of its own yet" << server.Output().toStdString();
  point.write(batch);  // the point resends, as after its own time-out
  EXPECT_EQ(Receive(point, 2), QByteArray("\x06" "1")) << server.Output().toStdString();
  EXPECT_EQ(Count(ReadFile(Tape()), "--- документ 1 закрыт ---"), 1);
  EXPECT_EQ(Count(ReadFile(Tape()), "Tea"), 1) << "printed once\n" << ReadFile(Tape());
  EXPECT_TRUE(server.Printed("[ecr] Запрос на печать очереди (1)"));
}

TEST_F(ReceiptTest, AReceiptCutOffByACrashIsReportedAtTheNextStartAndTheRegisterDecidesItsResend) {
  TSimProcess sim(Link(), Tape(), 400);
  auto crashing = std::make_unique<TConsoleProcess>(MercurySettings());
  quint16 port = crashing->Port();
  ASSERT_NE(port, 0);
  // 00321 is the point's own document number, by which the next start names the interrupted
  // receipt; the register's number is a separate one.
  const QByteArray batch = QByteArray::fromStdString(BuildBatchFrame(
      {{"1", "2", "1", "Tea", "1000", "300", "1", "0", "0"}, {"1", "2", "1", "Jam", "1000", "500", "1", "0", "0"},
       {"1", "4", "0", "Cash", "0", "0", "1", "0", "0"}},
      "00321"));
  QTcpSocket point;
  point.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(point.waitForConnected(5000));
  point.write(batch);
  // Killing the server before this line could leave no open receipt on the register, and the
  // questions below would not come.
  ASSERT_TRUE(crashing->Printed("[ecr] Продажа: Tea"));
  const QDir folder = crashing->Folder();
  crashing->Signal(SIGKILL);  // in the middle of the receipt
  // The first server must be gone before another one takes over its folder and the register's
  // link.
  ASSERT_EQ(crashing->ExitCode(), -2);
  point.abort();

  // Started on the same folder, not on fresh settings, so that it finds what the killed server
  // left there.
  TConsoleProcess server(folder);
  // Asked again because the settings fix no port, so the new server may listen on another one.
  port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Printed("[alert] Tillora - Инициализация | Предыдущая работа сервера прервана")) << server.Output().toStdString();
  EXPECT_TRUE(server.Output().contains("точка (1), документ 00321: печать прервана")) << server.Output().toStdString();
  EXPECT_NE(ReadFile(folder.filePath("errors.log")).find("00321"), std::string::npos);

  QTcpSocket resending;
  resending.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(resending.waitForConnected(5000));
  resending.write(batch);
  // The register still has the cut receipt open: the operator cancels it and does not have its
  // header printed again; its number has not moved, so the receipt prints once more, whole.
  ASSERT_TRUE(server.Printed("[question] Печать нового документа невозможна.")) << server.Output().toStdString();
  // Each answer is typed after its question has appeared, as the two questions take different
  // answers.
  server.Type("ok\n");
  ASSERT_TRUE(server.Printed("[question] Напечатать документ заново ?")) << server.Output().toStdString();
  server.Type("cancel\n");
  // The cancelled receipt used up no number, so the whole one closes as document 1.
  EXPECT_EQ(Receive(resending, 2), QByteArray("\x06" "1")) << server.Output().toStdString();
  const std::string tape = ReadFile(Tape());
  EXPECT_EQ(Count(tape, "--- документ аннулирован ---"), 1) << tape;
  EXPECT_EQ(Count(tape, "--- документ 1 закрыт ---"), 1) << tape;
  // Jam comes after the point of the crash, so one occurrence means one full printing. Tea is not
  // counted, as the cut receipt may show it too.
  EXPECT_EQ(Count(tape, "Jam"), 1) << tape;
}

}  // namespace
}  // namespace tillora
