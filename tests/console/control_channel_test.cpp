/*
 * Tests the control socket on two levels: command lines given straight to Handle(), and whole
 * exchanges over a real local connection. The server side runs in the test's own thread, so a
 * client has to keep the event loop turning to get its answer. A reply on the wire starts with a
 * line of 0 for done or 1 for refused, then the text. The socket file lies in the current folder,
 * which the tests make fresh.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTest>

#include "common/codepage.h"
#include "console/control_channel.h"
#include "server/server.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

class ControlChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(FChannel.Start(Path(), why)) << why;
  }
  static QString Path() { return QDir::current().absoluteFilePath(kControlSocketName); }

  // One exchange over a real connection, as the client makes it: all the server sends until it
  // closes the connection.
  static QByteArray Exchange(const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(Path());
    EXPECT_TRUE(socket.waitForConnected(1000));
    socket.write(request);
    QByteArray answer;
    // Waiting this way runs the event loop, which the channel needs to read the request and reply;
    // a blocking read would hold up both ends.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      answer += socket.readAll();
      return socket.state() == QLocalSocket::UnconnectedState;
    }, 5000));
    // Takes whatever arrived between the last read and the disconnect.
    return answer + socket.readAll();
  }

  // The folder is declared first, so it outlives the channel whose socket file lies in it.
  test::TTempCurrentDir FDir;
  TServer FServer;
  TControlChannel FChannel{FServer, 0};
};

TEST_F(ControlChannelTest, EachLineGetsItsAnswer) {
  struct TCase {
    const char* line;
    bool ok;
    const char* shown;
  };
  // The order matters, as the cases share one channel: the amount set by "5,5" is still 5.50 in
  // the cashier's reply, and the refused 5.555 in between has not changed it.
  const TCase cases[] = {
      {"status", true, "Регистратор: не задан, драйвер не подключен\nОчередь: пусто\n"},
      {"answer ok", false, "Вопросов нет"},
      {"answer perhaps", false, "Ответ — одно из слов вопроса"},
      {"amount 5,5", true, "Кассир: «», сумма: 5.50"},
      {"amount 5.555", false, "не больше двух знаков"},
      {"cashier  Петрова ", true, "Кассир: «Петрова», сумма: 5.50"},
      {"frob", false, "Неизвестная команда «frob»; команды: status, answer ОТВЕТ [НОМЕР], open"},
      {"x", true, "Команда «x» (Чтение счетчиков (X)) передана"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    const TControlReply reply = FChannel.Handle(Ru(c.line), "uid 7");
    EXPECT_EQ(reply.Done, c.ok);
    // The expected text is a part of the reply, so longer replies pass as well.
    EXPECT_NE(Cp1251ToUtf8(reply.Text).find(c.shown), std::string::npos) << Cp1251ToUtf8(reply.Text);
  }
}

TEST_F(ControlChannelTest, ARealConnectionGetsOneAnswerAndAnOverlongLineIsRefused) {
  EXPECT_TRUE(Exchange("status\n").startsWith(QByteArray("0\n") + "Регистратор: "));
  // The unknown first command decides the reply; the valid "status" behind it gets none.
  EXPECT_TRUE(Exchange("frob\nstatus\n").startsWith("1\n")) << "one line per connection";
  // The request has no line break, so the refusal has to come from its length and not from a
  // finished line.
  const QByteArray overlong = Exchange(QByteArray(kMaxControlLine + 10, 'x'));
  EXPECT_EQ(overlong, QByteArray("1\n") + "Слишком длинный запрос\n");
}

TEST_F(ControlChannelTest, OnlyTheOwnerAndTheGroupMayConnect) {
  const QFile::Permissions permissions = QFile(Path()).permissions();
  EXPECT_TRUE(permissions & QFile::WriteOwner);
  EXPECT_FALSE(permissions & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
}

// A second server in the same folder leaves the first one's socket alone; a socket file that
// nobody answers on (a server that was killed) is taken over.
TEST_F(ControlChannelTest, ASocketARunningServerAnswersOnIsNotTakenOver) {
  // The fixture's channel already listens on this path, so the second Start finds a live server
  // there.
  TControlChannel second(FServer, 0);
  std::string why;
  EXPECT_FALSE(second.Start(Path(), why));
  EXPECT_NE(why.find("another server answers"), std::string::npos) << why;
  // The failed start must not have removed or replaced the first one's socket file.
  EXPECT_TRUE(Exchange("status\n").startsWith("0\n"));
}

TEST(ControlChannelStaleTest, ASocketFileNobodyAnswersOnIsReplaced) {
  test::TTempCurrentDir dir;
  const QString path = QDir::current().absoluteFilePath(kControlSocketName);
  // Leaves an empty plain file at the socket's path; the temporary closes it at the end of the
  // statement. No connection to it can succeed, which stands for a socket left by a killed server.
  QFile(path).open(QIODevice::WriteOnly);
  TServer server;
  TControlChannel channel(server, 0);
  std::string why;
  EXPECT_TRUE(channel.Start(path, why)) << why;
}

}  // namespace
}  // namespace tillora
