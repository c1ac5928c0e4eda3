// The register comes back by itself: a Mercury register on a pseudo-terminal that is away at
// start-up, or whose line goes away and comes back at the same link path, is set up again
// without a restart; a receipt sent while it is away is answered 0, never left without an answer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/e2e/processes.h"

namespace tillora {
namespace {

class RegisterReconnect : public ::testing::Test {
 protected:
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }
  std::string Settings() const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() + "\n";
  }
  // A receipt of one sale named `item` from point 1; the number it got, -1 when it got none.
  int SendReceipt(quint16 port, const std::string& item) {
    const QString path = FDir.filePath(QString::fromStdString(item) + ".txt");
    std::ofstream(path.toStdString()) << "point 1\nsale | " << item << " | 1 | 3.00\nclose | Наличные\n";
    TPointProcess point({"--port", QString::number(port), "--wait", "15", path});
    // The point tool ends with 0 only for a receipt that printed.
    const int exitCode = point.Finish();
    const int number = point.DocumentNumber().value_or(-1);
    EXPECT_EQ(exitCode, number > 0 ? 0 : 1) << point.Output().toStdString();
    return number;
  }
  std::unique_ptr<TSimProcess> StartRegister() { return std::make_unique<TSimProcess>(Link(), Tape()); }

  QTemporaryDir FDir;
};

TEST_F(RegisterReconnect, LostLineIsSetUpAgainWhenItIsBack) {
  auto sim = StartRegister();
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_GT(SendReceipt(port, "Before"), 0);

  sim.reset();  // the line goes, and its link with it
  ASSERT_TRUE(server.Printed("[svr] Нет связи с регистратором: " + Link() + ": the line was hung up\n"))
      << server.Output().toStdString();
  EXPECT_EQ(SendReceipt(port, "Away"), 0) << "answered 0 while the register is away";

  sim = StartRegister();
  ASSERT_TRUE(server.Printed("[svr] Регистратор на связи")) << server.Output().toStdString();
  EXPECT_GT(SendReceipt(port, "Back"), 0) << server.Output().toStdString();
  const std::string tape = ReadFile(Tape());
  EXPECT_NE(tape.find("Back"), std::string::npos) << tape;
  EXPECT_EQ(tape.find("Away"), std::string::npos) << tape;
  const QString shown = server.Output();
  EXPECT_EQ(shown.count("[svr] Нет связи с регистратором"), 1) << shown.toStdString();
  EXPECT_EQ(shown.count("[alert]"), 0) << "no alert per retry: " << shown.toStdString();
}

TEST_F(RegisterReconnect, RegisterAwayAtStartUpIsSetUpOnceItIsThere) {
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Printed("[alert] Tillora - Инициализация | Не удается установить соединение с регистратором."));
  ASSERT_TRUE(server.Printed("[svr] Нет связи с регистратором: " + Link() + ": No such file or directory"))
      << server.Output().toStdString();

  auto sim = StartRegister();
  ASSERT_TRUE(server.Printed("[svr] Регистратор на связи")) << server.Output().toStdString();
  EXPECT_GT(SendReceipt(port, "First"), 0) << server.Output().toStdString();
  EXPECT_NE(ReadFile(Tape()).find("First"), std::string::npos);
  EXPECT_EQ(server.Output().count("[alert]"), 1) << server.Output().toStdString();
}

// A receipt that comes before the retry timer has found the register back sets it up itself.
TEST_F(RegisterReconnect, ReceiptSentAsTheRegisterComesBackIsPrinted) {
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Printed("[svr] Нет связи с регистратором: "));
  auto sim = StartRegister();
  EXPECT_GT(SendReceipt(port, "Soon"), 0) << server.Output().toStdString();
}

// A register that acknowledges a sale for good: the operator's cancel ends the wait (the register
// gets 0x01), or MaxWaitSeconds does; the receipt ends as a failed line, its point is answered 0,
// and the next receipt prints.
TEST_F(RegisterReconnect, AnExchangeThatNeverEndsIsEndedByCancelOrMaxWait) {
  const struct {
    const char* name;
    const char* settings;
    bool operatorCancels;
    const char* alert;
  } cases[] = {
      {"the operator's cancel", "", true,
       "[alert] 61442:: Sale ::Команда отменена пользователем вследствие ошибки печатающего устройства."},
      {"MaxWaitSeconds", "MaxWaitSeconds=3\n", false,
       "[alert] 61441:: Sale ::Превышено время ожидания отклика от ФР. Вероятно, ФР выключен."},
  };
  for (const auto& c : cases) {
    TSimProcess sim(Link(), Tape(), 0, {"--fault", "flood,on=S,after=1,count=1"});
    TConsoleProcess server(Settings() + c.settings);
    const quint16 port = server.Port();
    ASSERT_NE(port, 0) << c.name;
    const QString path = FDir.filePath("stuck.txt");
    std::ofstream(path.toStdString()) << "point 1\nsale | Stuck | 1 | 3.00\nclose | Наличные\n";
    TPointProcess stuck({"--port", QString::number(port), "--wait", "15", path});
    ASSERT_TRUE(server.Printed("[ecr] Продажа: Stuck")) << c.name;
    QTest::qWait(2500);  // beyond the 2000 ms time-out: the acknowledges keep the exchange waiting
    if (c.operatorCancels) server.Type("cancel\n");
    EXPECT_EQ(stuck.Finish(), 1) << c.name;  // answered 0: not printed
    EXPECT_EQ(stuck.DocumentNumber(), 0) << c.name << stuck.Output().toStdString();
    EXPECT_TRUE(server.Printed(c.alert)) << c.name << server.Output().toStdString();
    // The document broken off at the time-out is still open on the register: the operator cancels it.
    if (!c.operatorCancels) {
      server.Type("cancel\n");
      QTest::qWait(500);
    }
    EXPECT_GT(SendReceipt(port, "After"), 0) << c.name << server.Output().toStdString();
    EXPECT_FALSE(server.Output().contains("[question]")) << c.name << server.Output().toStdString();
  }
}

}  // namespace
}  // namespace tillora
