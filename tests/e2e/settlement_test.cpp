// The server killed in the middle of a receipt's closing on a Mercury register and started again
// in the same folder, as a service manager restarts it: the point's resend is answered with the
// number of the receipt that closed, also after the morning's shift opening has had the register
// number a cash-in, and nothing prints twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// The closing is the third document command (title, sale, closing): the register closes it at
// once and answers 1.5 s later, while the server waits for it.
const char* const kLateClosing = "delay,ms=1500,on=S,after=2,count=1";
const char* const kReceipt = "point 1\nid 00041\nsale | Чай | 1 | 3.00\nclose | Наличные\n";

class SettlementAfterAStop : public ::testing::Test {
 protected:
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }
  std::string Settings() const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() + "\n";
  }
  QStringList Point(quint16 port) const {
    const QString path = FDir.filePath("receipt.txt");
    std::ofstream(path.toStdString()) << kReceipt;
    return {"--port", QString::number(port), "--wait", "15", path};
  }
  QTemporaryDir FDir;
};

TEST_F(SettlementAfterAStop, TheResendAfterTheMorningsCashInGetsItsOwnReceiptsNumber) {
  TSimProcess sim(Link(), Tape(), 0, {"--fault", kLateClosing});
  TConsoleProcess stopped(Settings());
  const quint16 port = stopped.Port();
  ASSERT_NE(port, 0);
  TPointProcess first(Point(port));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(Tape()).find("документ 1 закрыт") != std::string::npos; }, 10000))
      << ReadFile(Tape());
  stopped.Signal(SIGKILL);
  EXPECT_EQ(stopped.ExitCode(), -2);
  first.Finish();
  DropTheLateAnswer(Link());

  TConsoleProcess restarted(stopped.Folder());
  const quint16 again = restarted.Port();
  ASSERT_NE(again, 0);
  // The morning: the shift opens with a deposit, which the register numbers 2.
  restarted.Type("amount 100\nopen\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(Tape()).find("документ 2 закрыт") != std::string::npos; }, 10000))
      << ReadFile(Tape()) << restarted.Output().toStdString();
  TPointProcess resend(Point(again));
  EXPECT_EQ(resend.Finish(), 0) << resend.Output().toStdString() << restarted.Output().toStdString();
  EXPECT_EQ(resend.DocumentNumber(), 1) << "its own receipt's number, not the cash-in's";
  const std::string tape = ReadFile(Tape());
  EXPECT_EQ(Count(tape, "Чай"), 1) << tape;
  EXPECT_EQ(tape.find("документ 3"), std::string::npos) << tape;
  EXPECT_FALSE(restarted.Output().contains("[question]")) << restarted.Output().toStdString();
}

// On the normal path a receipt asks the register's state twice: before it (the state check, which
// also gives the number the ledger keeps) and after its closing (its number). Nothing more.
TEST_F(SettlementAfterAStop, AReceiptAsksTheRegisterNothingForTheLedger) {
  QProcess sim;
  sim.start(MERCURY_SIM_BINARY, {"--link", Link(), "--tape", Tape(), "--verbose"});
  ASSERT_TRUE(sim.waitForReadyRead(5000));
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  QByteArray trace;
  // A request may follow the ESC ESC that ends a pass-through (the set-up sends one first).
  auto requests = [&](const char* letter) {
    trace += sim.readAllStandardError();
    const std::string all = trace.toStdString();
    return Count(all, std::string(">> <02>") + letter) + Count(all, std::string(">> <1B><1B><02>") + letter);
  };
  // The register is set up: its cashier registered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests("1") == 1; }, 5000)) << trace.toStdString();
  const int statesBefore = requests("J");
  TPointProcess point(Point(port));
  EXPECT_EQ(point.Finish(), 0) << point.Output().toStdString() << server.Output().toStdString();
  EXPECT_EQ(point.DocumentNumber(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return requests("8") == 1; }, 5000)) << trace.toStdString();
  EXPECT_EQ(requests("J") - statesBefore, 2) << trace.toStdString();
  sim.terminate();
  sim.waitForFinished(5000);
}

}  // namespace
}  // namespace tillora
