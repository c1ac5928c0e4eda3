#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "common/codepage.h"
#include "common/journal.h"
#include "server/frame_codec.h"
#include "server/server.h"
#include "tests/server/socket_no_delay.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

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

std::string Slurp(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return Cp1251ToUtf8(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

TEST_F(ListenerTest, PointSocketsSendWithoutDelay) {
  ASSERT_EQ(Start(kSettings), TStartResult::Running);
  auto point = Connect();
  ASSERT_TRUE(SawServerEvent("Connected:127.0.0.1"));
  EXPECT_TRUE(test::ServerEndHasNoDelay(*point));
}

// Points from outside AllowedHosts are disconnected at once and journalled; no list lets anyone
// in; an entry that is no address is reported and lets nobody in.
TEST_F(ListenerTest, AllowedHostsDecideWhoIsServed) {
  const struct {
    const char* hosts;
    bool served;
  } cases[] = {
      {"", true},
      {"127.0.0.1", true},
      {"10.0.0.0/8, 127.0.0.0/8", true},
      {"10.0.0.0/8;192.168.1.7", false},
      {"no-such-address", false},
  };
  for (const auto& c : cases) {
    FOperator.Calls.clear();
    TServer server;
    std::ofstream("tillora.ini") << kSettings << "[Local]\nAllowedHosts=" << c.hosts << "\n";
    ASSERT_EQ(server.FormCreate("tillora.ini"), TStartResult::Running) << c.hosts;
    QTcpSocket point;
    point.connectToHost(QHostAddress::LocalHost, server.Listener().Port());
    ASSERT_TRUE(point.waitForConnected(5000)) << c.hosts;
    point.write(QByteArray::fromStdString(BuildCommandFrame({"3", "0", "254", "0", "0", "", "0", "0", "0", "0"})));
    if (c.served) {
      EXPECT_EQ(Replies(point, 1), QByteArray("\xFF")) << c.hosts;
      continue;
    }
    EXPECT_TRUE(SawServerEvent("Соединение отклонено: 127.0.0.1: адрес не входит в AllowedHosts")) << c.hosts;
    // The server has closed its end by now; wine does not always pass the close on to the event
    // loop, so the client's end waits for it.
    EXPECT_TRUE(point.state() == QAbstractSocket::UnconnectedState || point.waitForDisconnected(5000)) << c.hosts;
    EXPECT_TRUE(point.readAll().isEmpty()) << c.hosts;
  }
  EXPECT_NE(Slurp("errors.log").find("Local/AllowedHosts: не адрес IPv4: \"no-such-address\""), std::string::npos);
  EXPECT_NE(Slurp(DailyJournalPath("In", QDate::currentDate()).c_str()).find("адрес не входит в AllowedHosts"),
            std::string::npos);
}

TEST_F(ListenerTest, BindChoosesTheAddressToListenOn) {
  ASSERT_EQ(Start(std::string(kSettings) + "[Local]\nBind=127.0.0.1\n"), TStartResult::Running);
  EXPECT_EQ(FServer.Listener().Address(), QHostAddress(QHostAddress::LocalHost));
  TServer other;
  std::ofstream("other.ini") << kSettings << "[Local]\nBind=localhost.example\n";
  ASSERT_EQ(other.FormCreate("other.ini"), TStartResult::Running);
  EXPECT_EQ(other.Listener().Address(), QHostAddress(QHostAddress::AnyIPv4));
  EXPECT_NE(Slurp("errors.log").find("Local/Bind: не адрес IPv4: \"localhost.example\""), std::string::npos);
}

}  // namespace
}  // namespace tillora
