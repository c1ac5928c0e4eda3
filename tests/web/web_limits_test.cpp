// The web page against peers that do not play by the rules: raw loopback connections that send
// too much, too slowly, or guess the password.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QTcpSocket>
#include <QTest>

#include "common/codepage.h"
#include "server/server.h"
#include "tests/support/temp_dir.h"
#include "tests/web/web_socket_client.h"
#include "web/web_front_end.h"
#include "web/web_settings.h"

namespace tillora {
namespace {

using test::TWebSocketClient;

// Basic credentials are "user:password" in base64; the user before the colon is left empty.
const QByteArray kAuthorization = "Authorization: Basic " + QByteArray(":s3cret").toBase64() + "\r\n";

// The log is stored in code page 1251 and converted, so that tests can search it with UTF-8 text.
std::string ErrorLog() {
  std::ifstream log("errors.log");
  return Cp1251ToUtf8(std::string((std::istreambuf_iterator<char>(log)), {}));
}

// A raw connection; Answer() is everything the server sent until it closed or 5 s passed.
class TRawPeer {
 public:
  explicit TRawPeer(quint16 port, const QHostAddress& address = QHostAddress::LocalHost) {
    FSocket.connectToHost(address, port);
    FConnected = FSocket.waitForConnected(5000);
  }
  bool Connected() const { return FConnected; }
  void Write(const QByteArray& bytes) {
    // What flush() cannot send at once stays in the socket's buffer and goes out while Answer() or
    // Closed() runs events; the bodies over 1 MiB count on that.
    FSocket.write(bytes);
    FSocket.flush();
  }
  // One whole answer: its headers and the body they announce.
  QByteArray Answer() {
    static_cast<void>(QTest::qWaitFor([this] {
      FReceived += FSocket.readAll();
      const qsizetype end = FReceived.indexOf("\r\n\r\n");
      // Until the blank line has come, a closed connection is the one reason to stop early.
      if (end < 0) return FSocket.state() != QAbstractSocket::ConnectedState;
      // Two bytes past the end are kept so that the last header still has its line break, which
      // the search for the end of the length needs.
      const QByteArray head = FReceived.left(end + 2).toLower();
      const qsizetype at = head.indexOf("content-length: ");
      // "content-length: " is 16 characters long. For "content-length: 27\r\n" at position 0 the
      // break is at 18, so mid(16, 2) gives "27". Without the header the length is 0 and the
      // answer ends with its headers.
      const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong();
      return FReceived.size() >= end + 4 + length;
    }, 5000));
    // The bytes are kept, so a second call returns the same answer again; tests use that for their
    // failure messages.
    return FReceived;
  }
  bool Closed() {
    // Reading goes on during the wait, so unread data cannot hold up the notice that the server
    // has closed.
    return QTest::qWaitFor([this] {
      FReceived += FSocket.readAll();
      return FSocket.state() != QAbstractSocket::ConnectedState;
    }, 5000);
  }
  QTcpSocket& Socket() { return FSocket; }

 private:
  QTcpSocket FSocket;
  QByteArray FReceived;
  bool FConnected = false;
};

class WebLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream("tillora.ini") << "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n";
    ASSERT_EQ(FServer.FormCreate("tillora.ini"), TStartResult::Running);
  }
  void StartWeb(TWebSettings settings = {}, size_t sendQueueBytes = 0) {
    // Tests get a password unless they set FReadOnly, which leaves it empty and lets a peer open
    // /events without credentials.
    if (settings.Password.empty() && !FReadOnly) settings.Password = "s3cret";
    FWeb = std::make_unique<TWebFrontEnd>(FServer);
    // The queue limit is set before Start, so the first connection is already under it; 0 keeps
    // the default.
    if (sendQueueBytes) FWeb->Limits().SendQueueBytes = sendQueueBytes;
    std::string why;
    ASSERT_TRUE(FWeb->Start(settings, why)) << why;
  }
  // Needs StartWeb first, for the port. Lines passed as extra must bring their own line breaks,
  // since the closing header follows directly.
  QByteArray Get(const QByteArray& path, const QByteArray& extra = {}) const {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(FWeb->Port()) + "\r\n" + extra +
           "Connection: close\r\n\r\n";
  }

  test::TTempCurrentDir FDir;
  TServer FServer;
  std::unique_ptr<TWebFrontEnd> FWeb;
  bool FReadOnly = false;
};

TEST_F(WebLimitsTest, RequestsPastTheLimitsAreRefusedBeforeTheyAreRead) {
  StartWeb();
  // The headers are left open on purpose: a case adds its length or encoding and the blank line.
  const QByteArray post = "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                          kAuthorization;
  // 1 MiB is 1048576 bytes, so 1048577 is one too many, and the chunk size 100001 is the same
  // number in hex. The announced body is never sent, so the refusal has to come from the header
  // alone. Two equal lengths are refused just like two that differ.
  struct TCase {
    const char* what;
    QByteArray request;
    const char* status;
  } cases[] = {
      {"an ordinary request", Get("/api/status", kAuthorization), "HTTP/1.1 200 "},
      {"headers of 17 KiB", Get("/api/status", "X-Padding: " + QByteArray(17 * 1024, 'a') + "\r\n"), "HTTP/1.1 431 "},
      {"a request line of 17 KiB", Get("/" + QByteArray(17 * 1024, 'a')), "HTTP/1.1 431 "},
      {"a body of 1 MiB and a byte announced", post + "Content-Length: 1048577\r\n\r\n", "HTTP/1.1 413 "},
      {"a chunked body past 1 MiB", post + "Transfer-Encoding: chunked\r\n\r\n100001\r\n" + QByteArray(0x100001, ' '),
       "HTTP/1.1 413 "},
      {"a duplicate Content-Length", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 400 "},
      {"two Content-Lengths that differ", post + "Content-Length: 2\r\nContent-Length: 20\r\n\r\n{}",
       "HTTP/1.1 400 "},
      {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const TCase& c : cases) {
    TRawPeer peer(FWeb->Port());
    ASSERT_TRUE(peer.Connected()) << c.what;
    peer.Write(c.request);
    EXPECT_TRUE(peer.Answer().startsWith(c.status)) << c.what << ": " << peer.Answer().left(200).toStdString();
  }
}

TEST_F(WebLimitsTest, EveryAnswerKeepsOutOfFramesAndCaches) {
  // Puts a line in the journal that /journal/In is asked for below.
  WriteAdvancedLogFile("In", "line");
  StartWeb();
  // The list mixes the page, data, a request without credentials and an unknown path, because
  // refusals need these headers as much as successes.
  for (const QByteArray& request : {Get("/"), Get("/api/status", kAuthorization), Get("/journal/In", kAuthorization),
                                    Get("/api/status"), Get("/nothing")}) {
    TRawPeer peer(FWeb->Port());
    peer.Write(request);
    const QByteArray answer = peer.Answer();
    for (const char* header : {"X-Frame-Options: DENY\r\n",
                               "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n",
                               "X-Content-Type-Options: nosniff\r\n", "Cache-Control: no-store\r\n"})
      EXPECT_TRUE(answer.contains(header)) << request.toStdString() << " lacks " << header;
  }
}

TEST_F(WebLimitsTest, AWebSocketMessagePastItsLimitClosesTheSocketWith1009) {
  StartWeb();
  TWebSocketClient socket;
  bool closed = false;
  QObject::connect(&socket, &TWebSocketClient::disconnected, [&] { closed = true; });
  socket.open(QUrl(QString("ws://127.0.0.1:%1/events").arg(FWeb->Port())));
  // 64 KiB is 65536, so this message is one character over; 'a' takes one byte in UTF-8. 1009 is
  // the WebSocket code for a message too big.
  socket.sendTextMessage(QString(64 * 1024 + 1, 'a'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000));
  EXPECT_EQ(socket.closeCode(), 1009);
}

// A page that does not read its socket is dropped once its queue is full, however much is pushed.
TEST_F(WebLimitsTest, AWebSocketThatDoesNotReadIsClosedOnceItsQueueIsFull) {
  FReadOnly = true;
  StartWeb({}, 64 * 1024);
  TRawPeer peer(FWeb->Port());
  // With room for one byte the peer practically stops reading, so the system's buffers fill and
  // the rest piles up in the server's queue.
  peer.Socket().setReadBufferSize(1);
  peer.Write("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(FWeb->Port()) +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
             "Sec-WebSocket-Version: 13\r\n\r\n");
  QTest::qWait(100);  // the upgrade is answered
  const std::string line(10 * 1024, 'x');
  constexpr int kLines = 3000;  // 30 MB: beyond the queue and both sockets' buffers
  for (int i = 0; i < kLines; ++i) {
    FWeb->AddSvrEvent(line);
    // Events run after every 100 lines, about 1 MB, so the server gets to send and to act on a
    // full queue.
    if (i % 100 == 0) QCoreApplication::processEvents();
  }
  // 0 means no limit: the peer now drains what is waiting and so comes to see the close.
  peer.Socket().setReadBufferSize(0);
  ASSERT_TRUE(peer.Closed());
  // 3000 lines of 10240 bytes are 30720000, so less than 15360000 may have arrived. More would
  // mean that the queue had gone on growing.
  EXPECT_LT(peer.Answer().size(), qsizetype(kLines) * qsizetype(line.size()) / 2);
}

TEST_F(WebLimitsTest, BeyondMaxConnectionsAPeerWaitsUntilOneGoes) {
  TWebSettings settings;
  settings.MaxConnections = 2;
  StartWeb(settings);
  // Held by pointer so that this connection alone can be ended in the middle of the test.
  auto first = std::make_unique<TRawPeer>(FWeb->Port());
  TRawPeer second(FWeb->Port());
  TRawPeer third(FWeb->Port());
  third.Write(Get("/"));
  // The third peer has sent a whole request, so silence after 300 ms means that it is waiting for
  // a place.
  QTest::qWait(300);
  EXPECT_TRUE(third.Socket().readAll().isEmpty()) << "a third connection was served";
  first.reset();
  EXPECT_TRUE(third.Answer().startsWith("HTTP/1.1 200 "));
}

TEST_F(WebLimitsTest, SlowAndIdleConnectionsAreClosed) {
  TWebSettings settings;
  settings.HeaderSeconds = 1;
  settings.IdleSeconds = 1;
  StartWeb(settings);
  // There is no "Connection: close" here, so the connection stays open after the answer and the
  // limits have to end it.
  const QByteArray keptAlive = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct TCase {
    const char* what;
    QByteArray sent;
  } cases[] = {{"nothing sent", ""}, {"half a header", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
               {"nothing after an answer", keptAlive}, {"half a header after an answer", keptAlive + "GET / HT"}};
  for (const TCase& c : cases) {
    TRawPeer peer(FWeb->Port());
    peer.Write(c.sent);
    // Both limits are 1 s and Closed() waits 5 s, which leaves room for a slow machine.
    EXPECT_TRUE(peer.Closed()) << c.what;
  }
}

// A few mistakes cost nothing; a peer that goes on guessing is made to wait, and errors.log hears
// of it once, with the count, however fast it guesses.
TEST_F(WebLimitsTest, APeerGuessingThePasswordIsSlowedAndReported) {
  StartWeb();
  // A guess uses a new connection, so the count has to belong to the peer's address. The first 12
  // characters are the version and the status, as in "HTTP/1.1 401".
  auto ask = [this](const QByteArray& password) {
    TRawPeer peer(FWeb->Port());
    peer.Write(Get("/api/status", "Authorization: Basic " + (":" + password).toBase64() + "\r\n"));
    return peer.Answer().left(12);
  };
  // The free guesses and one more are still answered 401; the slowing starts with the request
  // after them.
  for (int i = 0; i < TWebGuard::kFreeGuesses + 1; ++i) EXPECT_EQ(ask("guess"), "HTTP/1.1 401") << i;
  EXPECT_EQ(ask("s3cret"), "HTTP/1.1 429") << "the right password too waits its turn";
  EXPECT_EQ(ask("guess"), "HTTP/1.1 429");
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Web: wrong password from 127.0.0.1"), std::string::npos) << log;
  // Searching again from one past the first match must find nothing, which proves a single line.
  EXPECT_EQ(log.find("Web: wrong password", log.find("Web: wrong password") + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("guess"), std::string::npos) << "no password is written";
}

TEST_F(WebLimitsTest, ThePageWorksOnIPv6Loopback) {
  TWebSettings settings;
  settings.Bind = QHostAddress::LocalHostIPv6;
  StartWeb(settings);
  TRawPeer peer(FWeb->Port(), QHostAddress::LocalHostIPv6);
  ASSERT_TRUE(peer.Connected());
  // An IPv6 address stands in brackets before the port. Host and Origin are built from the same
  // text, so the command comes from the page's own origin.
  const QByteArray host = "[::1]:" + QByteArray::number(FWeb->Port());
  const QByteArray body = R"({"command":"cont"})";
  peer.Write("POST /api/command HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
             "\r\nContent-Type: application/json\r\n" + kAuthorization + "Content-Length: " +
             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_TRUE(peer.Answer().startsWith("HTTP/1.1 202 ")) << peer.Answer().toStdString();
}

}  // namespace
}  // namespace tillora
