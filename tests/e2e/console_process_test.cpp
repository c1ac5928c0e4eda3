/*
 * Drives a running console server from outside, as a client on its TCP port and as an operator
 * typing commands or sending a signal. A test starts TConsoleProcess with its settings, takes the
 * port the server really opened, sends frames through Exchange and compares the reply bytes with
 * the printed log lines. Startup failures are told apart by whether the server ends with code 1 or
 * goes on serving.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "server/frame_codec.h"
#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// An emulated register, so that printing runs.
const std::string kEmulated = "[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n";

// Sends one frame over a fresh connection and returns what has arrived after the first wait. A
// failed connection returns a text that equals none of the expected replies, so the caller's
// comparison fails.
QByteArray Exchange(quint16 port, const std::string& frame) {
  QTcpSocket point;
  point.connectToHost(QHostAddress::LocalHost, port);
  if (!point.waitForConnected(5000)) return "no connection";
  point.write(QByteArray::fromStdString(frame));
  point.waitForReadyRead(5000);
  return point.readAll();
}

TEST(ConsoleProcessTest, AcceptsAReceiptAndQuitsOnCommand) {
  TConsoleProcess server("[Local]\r\nPort=0\r\n" + kEmulated);
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(Exchange(port, BuildBatchFrame({{"1", "2", "1", "Milk", "1000", "8990", "1", "0", "0"},
                                           {"1", "4", "0", "Cash", "0", "0", "1", "0", "0"}},
                                          "00001"))
                  .front(),
            '\x06');
  EXPECT_TRUE(server.Printed("[svr] Команда #2 (1) :: Milk Отд: 1"));
  EXPECT_TRUE(server.Printed("[svr] PrintRequest from 1"));
  // Bytes without frame marks get the answer 0F and a log line, and the server still takes the
  // quit command afterwards.
  EXPECT_EQ(Exchange(port, "garbage"), QByteArray("\x0F"));
  EXPECT_TRUE(server.Printed("[svr] Bad data: no stx/etx/soh/eot"));
  server.Type("quit\n");
  EXPECT_EQ(server.ExitCode(), 0);
  // Journals belong in Logs, not beside the settings.
  EXPECT_EQ(server.Folder().entryList({"In*.log"}, QDir::Files).size(), 0);
  EXPECT_EQ(QDir(server.Folder().filePath("Logs")).entryList({"In*.log"}, QDir::Files).size(), 1)
      << "the Logs folder is made when it is missing";
}

TEST(ConsoleProcessTest, NumbersFollowTheRegionalSettingsUntilTheFirstCommandFrame) {
  // The Russian locale writes a decimal comma, which makes the change to a point visible.
  TConsoleProcess server("[Local]\nPort=0\n" + kEmulated, "ru_RU.UTF-8");
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  // The log shows 1500 as 1,500 and 2550 as 25,50: quantity is sent in thousandths and price in
  // hundredths.
  std::vector<std::vector<std::string>> sale = {{"1", "2", "1", "Milk", "1500", "2550", "1", "0", "0"}};
  EXPECT_EQ(Exchange(port, BuildBatchFrame(sale, "00001")).front(), '\x06');
  EXPECT_TRUE(server.Printed("[svr] Команда #2 (1) :: Milk Отд: 1 НГ: 1,00 Кол: 1,500 Цена: 25,50"));
  // This command frame causes the switch. The same sale is sent before and after it, so the two
  // expected lines differ only in their separators and the first cannot pass for the second.
  EXPECT_EQ(Exchange(port, BuildCommandFrame({"2", "0", "0", "0", "0", "", "0", "0", "0", "0"})), QByteArray("\x06"));
  EXPECT_EQ(Exchange(port, BuildBatchFrame(sale, "00002")).front(), '\x06');
  EXPECT_TRUE(server.Printed("[svr] Команда #2 (1) :: Milk Отд: 1 НГ: 1.00 Кол: 1.500 Цена: 25.50"));
  QStringList journals = QDir(server.Folder().filePath("Logs")).entryList({"In*.log"}, QDir::Files);
  ASSERT_EQ(journals.size(), 1);
  // The name is In, then two, two and four digits parted by points, whatever the locale.
  EXPECT_TRUE(QRegularExpression("^In\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d\\.log$").match(journals[0]).hasMatch())
      << journals[0].toStdString();
}

TEST(ConsoleProcessTest, SigtermShutsDownCleanly) {
  TConsoleProcess server("[Local]\nPort=0\n" + kEmulated);
  // Waiting for the port first makes sure that the signal reaches a server that is already up.
  ASSERT_NE(server.Port(), 0);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.ExitCode(), 0);
}

TEST(ConsoleProcessTest, ATakenPortEndsTheProgramWithAnError) {
  QTcpServer other;
  // The socket lives until the end of the test, so the port stays occupied while the server
  // starts.
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  TConsoleProcess server("[Local]\nPort=" + std::to_string(other.serverPort()) + "\n");
  EXPECT_TRUE(server.Printed("[alert] Tillora - Инициализация | Не удается открыть порт (listener) | "
                             "Вероятно, модуль уже выполняется."));
  EXPECT_EQ(server.ExitCode(), 1);
}

TEST(ConsoleProcessTest, ARegisterKindWithoutADriverEndsTheProgram) {
  // No Type, a wrong letter case and an unknown name all end alike: the names are case-sensitive,
  // so shtrih is not Shtrih.
  for (const char* kind : {"", "Type=shtrih\n", "Type=Nonesuch\n"}) {
    TConsoleProcess server(std::string("[Local]\nPort=0\n[FRCash]\n") + kind);
    EXPECT_TRUE(server.Printed("[alert] Tillora - Инициализация  | Драйвер ФР не установлен.  | "
                               "Работа с регистратором невозможна"))
        << kind;
    EXPECT_EQ(server.ExitCode(), 1) << kind;
  }
}

TEST(ConsoleProcessTest, ARegisterThatCannotBeReachedOnlyWarns) {
  // The kind is known here and only its device is absent, so the server warns and stays up, where
  // an unknown kind ends it.
  TConsoleProcess server("[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nPort=/nonexistent/ttyS9\n");
  EXPECT_TRUE(server.Printed("[error] "));
  EXPECT_TRUE(server.Printed("[alert] Tillora - Инициализация | Не удается установить соединение с регистратором."));
  quint16 port = server.Port();
  ASSERT_NE(port, 0) << "the server goes on";
  // Without a register the command is still answered, with FF instead of the 06 of success.
  EXPECT_EQ(Exchange(port, BuildCommandFrame({"1", "0", "254", "0", "0", "", "0", "0", "0", "0"})), QByteArray("\xFF"));
  server.Type("quit\n");
  EXPECT_EQ(server.ExitCode(), 0);
}

}  // namespace
}  // namespace tillora
