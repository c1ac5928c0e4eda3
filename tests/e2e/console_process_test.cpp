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

#include "frame_codec.h"

namespace tillora {
namespace {

// One `tillora --console` process in a fresh working folder.
class TConsoleProcess {
 public:
  explicit TConsoleProcess(const std::string& settings, const QString& lang = "C.UTF-8") {
    if (!settings.empty()) std::ofstream(FDir.filePath("tillora.ini").toStdString()) << settings;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LANG", lang);
    environment.remove("LC_ALL");
    FProcess.setProcessEnvironment(environment);
    FProcess.setWorkingDirectory(FDir.path());
    FProcess.start(TILLORA_BINARY, {"--console", "--config", FDir.filePath("tillora.ini")});
    EXPECT_TRUE(FProcess.waitForStarted(5000));
  }
  ~TConsoleProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  // The port the server reports once it listens; 0 when its start-up line says it does not.
  quint16 Port() {
    QRegularExpression listening("listening on port (\\d+)");
    quint16 port = 0;
    (void)QTest::qWaitFor([&] {
      FStderr += FProcess.readAllStandardError();
      auto match = listening.match(QString::fromUtf8(FStderr));
      if (match.hasMatch()) port = static_cast<quint16>(match.captured(1).toUInt());
      return port != 0 || FStderr.contains('\n') || FProcess.state() == QProcess::NotRunning;
    }, 10000);
    return port;
  }
  bool Printed(const QString& text) {
    return QTest::qWaitFor([&] {
      FStdout += FProcess.readAllStandardOutput();
      return QString::fromUtf8(FStdout).contains(text);
    }, 10000);
  }
  void Type(const QByteArray& line) { FProcess.write(line); }
  // The exit code once the process has ended, -1 when it does not end.
  int ExitCode() {
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(10000)) return -1;
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -2;
  }
  void Signal(int number) { ::kill(static_cast<pid_t>(FProcess.processId()), number); }
  QDir Folder() const { return QDir(FDir.path()); }

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
  QByteArray FStdout;
  QByteArray FStderr;
};

// An emulated register, so that printing runs.
const std::string kEmulated = "[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n";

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
  EXPECT_EQ(Exchange(port, "garbage"), QByteArray("\x0F"));
  EXPECT_TRUE(server.Printed("[svr] Bad data: no stx/etx/soh/eot"));
  server.Type("quit\n");
  EXPECT_EQ(server.ExitCode(), 0);
  EXPECT_EQ(server.Folder().entryList({"In*.log"}, QDir::Files).size(), 0);
  EXPECT_EQ(QDir(server.Folder().filePath("Logs")).entryList({"In*.log"}, QDir::Files).size(), 1)
      << "the Logs folder is made when it is missing";
}

TEST(ConsoleProcessTest, NumbersFollowTheRegionalSettingsUntilTheFirstCommandFrame) {
  TConsoleProcess server("[Local]\nPort=0\n" + kEmulated, "ru_RU.UTF-8");
  quint16 port = server.Port();
  ASSERT_NE(port, 0);
  std::vector<std::vector<std::string>> sale = {{"1", "2", "1", "Milk", "1500", "2550", "1", "0", "0"}};
  EXPECT_EQ(Exchange(port, BuildBatchFrame(sale, "00001")).front(), '\x06');
  EXPECT_TRUE(server.Printed("[svr] Команда #2 (1) :: Milk Отд: 1 НГ: 1,00 Кол: 1,500 Цена: 25,50"));
  EXPECT_EQ(Exchange(port, BuildCommandFrame({"2", "0", "0", "0", "0", "", "0", "0", "0", "0"})), QByteArray("\x06"));
  EXPECT_EQ(Exchange(port, BuildBatchFrame(sale, "00002")).front(), '\x06');
  EXPECT_TRUE(server.Printed("[svr] Команда #2 (1) :: Milk Отд: 1 НГ: 1.00 Кол: 1.500 Цена: 25.50"));
  QStringList journals = QDir(server.Folder().filePath("Logs")).entryList({"In*.log"}, QDir::Files);
  ASSERT_EQ(journals.size(), 1);
  EXPECT_TRUE(QRegularExpression("^In\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d\\.log$").match(journals[0]).hasMatch())
      << journals[0].toStdString();
}

TEST(ConsoleProcessTest, SigtermShutsDownCleanly) {
  TConsoleProcess server("[Local]\nPort=0\n" + kEmulated);
  ASSERT_NE(server.Port(), 0);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.ExitCode(), 0);
}

TEST(ConsoleProcessTest, ATakenPortEndsTheProgramWithAnError) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  TConsoleProcess server("[Local]\nPort=" + std::to_string(other.serverPort()) + "\n");
  EXPECT_TRUE(server.Printed("[alert] Tillora - Инициализация | Не удается открыть порт (listener) | "
                             "Вероятно, модуль уже выполняется."));
  EXPECT_EQ(server.ExitCode(), 1);
}

TEST(ConsoleProcessTest, WithoutSettingsItStaysUpAndServesNothing) {
  TConsoleProcess server("");
  EXPECT_TRUE(server.Printed("[alert] Tillora - Инициализация | Отсутствует файл настроек"));
  EXPECT_EQ(server.Port(), 0);
  server.Type("quit\n");
  EXPECT_EQ(server.ExitCode(), 0);
}

}  // namespace
}  // namespace tillora
