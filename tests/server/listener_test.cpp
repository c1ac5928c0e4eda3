#include <gtest/gtest.h>

#include <algorithm>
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
  bool SawServerEvent(const std::string& text, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] {
      for (const std::string& line : FOperator.Of("svr"))
        if (line == text) return true;
      return false;
    }, timeoutMs);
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
}

// A Bind meant to narrow who may connect must never widen it: one that is no IPv4 address ends
// the start-up, naming the value, and nothing listens.
TEST_F(ListenerTest, ABindThatIsNoAddressEndsTheProgram) {
  for (const char* bind : {"localhost.example", "::1", "127.0.0.300", "192.168.1.0/24"}) {
    FOperator.Calls.clear();
    TServer server;
    std::ofstream("tillora.ini") << kSettings << "[Local]\nBind=" << bind << "\n";
    EXPECT_EQ(server.FormCreate("tillora.ini"), TStartResult::MustEnd) << bind;
    EXPECT_FALSE(server.Listener().Active()) << bind;
    const std::string advice = std::string("[Local] Bind=") + bind + " не адрес IPv4: укажите адрес IPv4 этой машины";
    EXPECT_NE(Slurp("errors.log").find(advice), std::string::npos) << bind;
    ASSERT_FALSE(FOperator.Of("alert").empty()) << bind;
    EXPECT_NE(FOperator.Of("alert")[0].find(advice), std::string::npos) << bind;
  }
}

// A point's keep-alive: true when it was answered, false when the server closed the connection.
QByteArray KeepAlive() {
  return QByteArray::fromStdString(BuildCommandFrame({"3", "0", "254", "0", "0", "", "0", "0", "0", "0"}));
}

bool Served(QTcpSocket& point) {
  point.write(KeepAlive());
  QByteArray got;
  const bool settled = QTest::qWaitFor([&] {
    got += point.readAll();
    return !got.isEmpty() || point.state() == QAbstractSocket::UnconnectedState;
  }, 5000);
  return settled && got == QByteArray("\xFF");
}

std::unique_ptr<QTcpSocket> ConnectFrom(const char* from, quint16 port) {
  auto socket = std::make_unique<QTcpSocket>();
  socket->bind(QHostAddress(from));
  socket->connectToHost(QHostAddress::LocalHost, port);
  EXPECT_TRUE(socket->waitForConnected(5000)) << from;
  return socket;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string InJournal() { return Slurp(DailyJournalPath("In", QDate::currentDate()).c_str()); }

// One host's connections beyond MaxConnectionsPerHost are closed at once; another host is served
// beside them, and a place its own host frees is taken again.
TEST_F(ListenerTest, OneHostHasAtMostMaxConnectionsPerHost) {
  const struct {
    const char* setting;
    int opened;
    int served;
  } cases[] = {
      {"MaxConnectionsPerHost=2\n", 4, 2},
      {"", 18, 16},
      {"MaxConnectionsPerHost=0\n", 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    TServer server;
    std::ofstream("tillora.ini") << kSettings << "[Local]\nMaxConnections=0\n" << c.setting;
    ASSERT_EQ(server.FormCreate("tillora.ini"), TStartResult::Running);
    const quint16 port = server.Listener().Port();
    std::vector<std::unique_ptr<QTcpSocket>> points;
    int served = 0;
    for (int i = 0; i < c.opened; ++i) {
      points.push_back(ConnectFrom("127.0.0.1", port));
      served += Served(*points.back());
    }
    EXPECT_EQ(served, c.served);
    EXPECT_TRUE(Served(*ConnectFrom("127.0.0.2", port))) << "another host";
    if (c.served == c.opened) continue;
    EXPECT_TRUE(SawServerEvent("Соединение отклонено: 127.0.0.1: с адреса открыто соединений " +
                               std::to_string(c.served) + " (MaxConnectionsPerHost)"));
    points.front()->disconnectFromHost();
    ASSERT_TRUE(SawServerEvent("Disconnected:127.0.0.1"));
    EXPECT_TRUE(Served(*ConnectFrom("127.0.0.1", port))) << "a freed place is taken again";
    FOperator.Calls.clear();
  }
}

// A host outside AllowedHosts that keeps connecting is told once at once, then once per quiet
// time with the count of the refusals in it; each host on its own; a host quiet for a whole
// quiet time is told at once again.
TEST_F(ListenerTest, RefusalsOfAHostAreJournalledOncePerMinuteWithACount) {
  // Long enough for the refusals below to fall within one quiet time on a slow host: wine notices
  // each refused connection about a second late.
  FServer.Listener().RefusalNotes().SetQuietMs(6000);
  ASSERT_EQ(Start(std::string(kSettings) + "[Local]\nAllowedHosts=10.0.0.0/8\n"), TStartResult::Running);
  const quint16 port = FServer.Listener().Port();
  const std::string refused = "Соединение отклонено: 127.0.0.1: адрес не входит в AllowedHosts";
  // All at once, so that a slow host sees them refused within one quiet time as well.
  std::vector<std::unique_ptr<QTcpSocket>> points;
  for (int i = 0; i < 6; ++i) points.push_back(ConnectFrom("127.0.0.1", port));
  for (auto& point : points) point->write(KeepAlive());
  // The server refuses each at once; wine may tell a client of the close only seconds later, so
  // what counts is that no answer came.
  (void)QTest::qWaitFor([&] {
    return std::all_of(points.begin(), points.end(),
                       [](const auto& point) { return point->state() == QAbstractSocket::UnconnectedState; });
  }, 3000);
  for (auto& point : points) EXPECT_TRUE(point->readAll().isEmpty()) << "none served";
  EXPECT_FALSE(Served(*ConnectFrom("127.0.0.2", port)));
  EXPECT_EQ(CountOf(InJournal(), refused), 1);
  EXPECT_EQ(CountOf(InJournal(), "Соединение отклонено: 127.0.0.2: адрес не входит в AllowedHosts"), 1);
  EXPECT_TRUE(SawServerEvent(refused + " (и ещё 5 раз за минуту)", 10000));
  EXPECT_EQ(CountOf(InJournal(), refused + " (и ещё 5 раз за минуту)"), 1);
  QTest::qWait(6500);  // a quiet time without refusals ends the count
  EXPECT_EQ(CountOf(InJournal(), refused), 2) << InJournal();
  EXPECT_FALSE(Served(*ConnectFrom("127.0.0.1", port)));
  EXPECT_EQ(CountOf(InJournal(), refused), 3) << "told at once again";
  const std::vector<std::string> pane = FOperator.Of("svr");
  EXPECT_EQ(std::count(pane.begin(), pane.end(), refused), 2) << "the pane is spared the same way";
}

}  // namespace
}  // namespace tillora
