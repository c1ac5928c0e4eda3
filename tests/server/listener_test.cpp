#include <gtest/gtest.h>

#include <fstream>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "codepage.h"
#include "frame_codec.h"
#include "scripted_operator.h"
#include "server.h"
#include "temp_dir.h"

namespace tillora {
namespace {

using namespace std::chrono_literals;

// An emulated register, so that printing runs and every point gets its answer.
const char* const kSettings = "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n";

class ListenerTest : public ::testing::Test {
 protected:
  TStartResult Start(const std::string& settings) {
    std::ofstream("tillora.ini") << settings;
    return FServer.FormCreate("tillora.ini");
  }
  std::unique_ptr<QTcpSocket> Connect() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, FServer.Listener().Port());
    EXPECT_TRUE(socket->waitForConnected(5000));
    return socket;
  }
  // Waits for `count` reply bytes.
  static QByteArray Replies(QTcpSocket& socket, int count) {
    QByteArray got;
    bool complete = QTest::qWaitFor([&] {
      got += socket.readAll();
      return got.size() >= count;
    }, 5000);
    EXPECT_TRUE(complete) << "replies so far: " << got.toHex().toStdString();
    return got;
  }
  bool SawServerEvent(const std::string& text) {
    return QTest::qWaitFor([&] {
      for (const std::string& line : FOperator.Of("svr"))
        if (line == text) return true;
      return false;
    }, 5000);
  }

  test::TTempCurrentDir FDir;
  test::TScriptedOperator FOperator;
  TServer FServer;
};

TEST_F(ListenerTest, ServesPointsOverLoopback) {
  ASSERT_EQ(Start(kSettings), TStartResult::Running);
  auto point = Connect();
  EXPECT_TRUE(SawServerEvent("Connected:127.0.0.1"));
  point->write(QByteArray::fromStdString(BuildBatchFrame({{"1", "1", "0", "Hello", "0", "0", "0", "0", "0"}}, "00001")));
  EXPECT_EQ(Replies(*point, 2), QByteArray("\x06" "0")) << "accepted, printed, and the document number";
  EXPECT_TRUE(FServer.State().FPrintQueue.empty());
  point->disconnectFromHost();
  EXPECT_TRUE(SawServerEvent("Disconnected:127.0.0.1"));
}

TEST_F(ListenerTest, EachReadIsOneFrame) {
  ASSERT_EQ(Start(kSettings), TStartResult::Running);
  auto point = Connect();
  std::string frame = BuildCommandFrame({"1", "0", "0", "0", "0", "", "0", "0", "0", "0"});
  point->write(QByteArray::fromStdString(frame + frame));
  EXPECT_EQ(Replies(*point, 1), QByteArray("\x0F")) << "two frames in one read are no frame";
  point->write(QByteArray::fromStdString(frame.substr(0, 10)));
  EXPECT_EQ(Replies(*point, 1), QByteArray("\x0F"));
  point->write(QByteArray::fromStdString(frame));
  EXPECT_EQ(Replies(*point, 1), QByteArray("\x06"));
}

TEST_F(ListenerTest, APointThatLeavesMidRequestDoesNotDisturbTheOthers) {
  ASSERT_EQ(Start(kSettings), TStartResult::Running);
  {
    auto gone = Connect();
    gone->write(QByteArray::fromStdString(BuildBatchFrame({{"2", "1", "0", "Bye", "0", "0", "0", "0", "0"}}, "00002")));
    gone->flush();
    gone->abort();
  }
  auto silent = Connect();
  auto point = Connect();
  point->write(QByteArray::fromStdString(BuildCommandFrame({"3", "0", "254", "0", "0", "", "0", "0", "0", "0"})));
  EXPECT_EQ(Replies(*point, 1), QByteArray("\xFF"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !FOperator.Of("alert").empty(); }, 5000))
      << "a request whose point left is still printed";
  EXPECT_EQ(FOperator.Of("alert")[0],
            "Номер документа (0) не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive");
}

TEST_F(ListenerTest, ATakenPortEndsTheProgram) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  const std::string port = std::to_string(other.serverPort());
  EXPECT_EQ(Start("[Local]\nPort=" + port + "\n"), TStartResult::MustEnd);
  const std::string advice = "Порт " + port + " уже занят (The bound address is already in use): вероятно, Tillora уже "
                             "запущена (systemctl status tillora). Остановите другую копию или укажите в [Local] Port "
                             "другой порт.";
  EXPECT_EQ(FOperator.Calls, (std::vector<std::string>{
                                 "svr: " + advice,
                                 "alert: Tillora - Инициализация\r\nНе удается открыть порт (listener)\r\n"
                                 "Вероятно, модуль уже выполняется.\r\n" + advice}));
}

TEST_F(ListenerTest, WithoutSettingsNothingListens) {
  EXPECT_EQ(FServer.FormCreate("missing.ini"), TStartResult::NoSettings);
  EXPECT_FALSE(FServer.Listener().Active());
  EXPECT_EQ(FOperator.Calls, std::vector<std::string>{"alert: Tillora - Инициализация\r\nОтсутствует файл настроек"});
}

}  // namespace
}  // namespace tillora
