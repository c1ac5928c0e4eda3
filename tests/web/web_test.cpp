/*
 * Drives the server's web page from outside, with real HTTP requests and a real WebSocket, and
 * compares the answers with the server's state, its ledger and its log files. A test starts the
 * server first and then the page, with settings that decide whether the page may act or only show.
 * Commands are accepted before they have run, so their effects are polled for in loops that keep
 * events going. Questions work the other way round: ShowMessageBox blocks the test, so whatever
 * answers or inspects it is put on a timer beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"
#include "server/ledger.h"
#include "server/server.h"
#include "tests/web/web_test_fixture.h"
#include "web/web_front_end.h"
#include "web/web_settings.h"

namespace tillora {
namespace {

using test::AnswerBody;
using test::ErrorLog;
using test::Http;
using test::TReply;
using test::TWebSocketClient;
using test::WebTest;

TEST_F(WebTest, WithoutAPasswordTheNetworkBindDoesNotStartAndSaysWhy) {
  // The port must not be 0 here, since the settings reader accepts a network bind without a
  // password when it is.
  StartServer("[Web]\nPort=18999\nBind=0.0.0.0\n");
  EXPECT_EQ(StartWebFrontEnd(FServer), nullptr);
  EXPECT_NE(ErrorLog().find("Web page off: [Web] Bind=0.0.0.0 opens the page to the network: it needs a [Web] Password"),
            std::string::npos)
      << ErrorLog();
}

TEST_F(WebTest, StatusAndMetricsDescribeTheServer) {
  StartServer();
  StartWeb();
  TReply status = Http("GET", Port(), "/api/status");
  ASSERT_EQ(status.Status, 200);
  QJsonObject json = status.Json();
  EXPECT_EQ(json["register"].toObject()["kind"].toString(), "Shtrih");
  EXPECT_TRUE(json["register"].toObject()["online"].toBool());
  EXPECT_EQ(json["queue"].toString(), "");
  EXPECT_FALSE(json["printing"].toBool());
  EXPECT_TRUE(json["questions"].toArray().isEmpty());
  EXPECT_EQ(json["counters"].toObject()["printed"].toInt(), 0);
  EXPECT_FALSE(json["version"].toString().isEmpty());

  TReply metrics = Http("GET", Port(), "/metrics");
  ASSERT_EQ(metrics.Status, 200);
  // The line end belongs to each sample so that the whole value is compared: without it, a queue
  // length of 0 could not be told from one that merely begins with 0.
  for (const char* line : {"tillora_receipts_printed_total 0\n", "tillora_receipts_failed_total 0\n",
                           "tillora_receipts_dropped_total 0\n", "tillora_queue_length 0\n",
                           "tillora_register_online 1\n", "# TYPE tillora_queue_length gauge\n"})
    EXPECT_TRUE(metrics.Body.contains(line)) << line << metrics.Body.toStdString();
  TReply page = Http("GET", Port(), "/");
  EXPECT_EQ(page.Status, 200);
  EXPECT_TRUE(page.Body.contains("page.js"));
  EXPECT_EQ(Http("GET", Port(), "/page.js").Status, 200);
}

TEST_F(WebTest, TodaysReceiptsComeFromTheLedger) {
  StartServer();
  StartWeb();
  EXPECT_EQ(Http("GET", Port(), "/api/receipts").Json()["receipts"].toArray().size(), 0) << "no ledger, no receipts";
  {
    // The writer lives in its own block, so it is gone before the reader opens the same file.
    TLedger writer;
    ASSERT_TRUE(writer.Open(TLedger::kFileName));
    // Raw currency counts ten-thousandths: 255000 is 25.5, which the page must give as the string
    // 25.5000.
    const int64_t printed = writer.Accept(3, "A17", 3, 4, TCurrency::FromRaw(255000));
    writer.Finish(printed, TRequestOutcome::Printed, 42, "");
    const int64_t failed = writer.Accept(5, "B2", 5, 2, TCurrency::FromRaw(10000));
    // The -1 stands in the place of a receipt number for a request that failed; the page must turn
    // it into null, not show it as a number.
    writer.Finish(failed, TRequestOutcome::Failed, -1, Ru("нет бумаги"));
  }
  TLedger reader;
  ASSERT_TRUE(reader.Open(TLedger::kFileName));
  // The ledger is attached to the page that is already running, the same one that has just
  // answered with an empty list.
  FWeb->SetLedger(&reader);
  QJsonArray receipts = Http("GET", Port(), "/api/receipts").Json()["receipts"].toArray();
  ASSERT_EQ(receipts.size(), 2);
  EXPECT_EQ(receipts[0].toObject()["point"].toInt(), 3);
  EXPECT_EQ(receipts[0].toObject()["docId"].toString(), "A17");
  EXPECT_EQ(receipts[0].toObject()["total"].toString(), "25.5000");
  EXPECT_EQ(receipts[0].toObject()["outcome"].toString(), "printed");
  EXPECT_EQ(receipts[0].toObject()["number"].toInt(), 42);
  EXPECT_EQ(receipts[1].toObject()["outcome"].toString(), "failed");
  EXPECT_EQ(receipts[1].toObject()["reason"].toString(), u"нет бумаги");
  EXPECT_TRUE(receipts[1].toObject()["number"].isNull());
}

TEST_F(WebTest, TodaysJournalIsDownloadedAsUtf8) {
  StartServer();
  StartWeb();
  WriteAdvancedLogFile("In", Ru("Запрос печати (1)"));
  TReply journal = Http("GET", Port(), "/journal/In");
  ASSERT_EQ(journal.Status, 200);
  // Only the end of the journal is compared, so whatever precedes the text in its line is left
  // open. The literal is UTF-8, which makes this a check of the encoding too.
  EXPECT_TRUE(journal.Body.endsWith("Запрос печати (1)\r\n")) << journal.Body.toStdString();
}

// Each row starts a page with its own bind and password and sends it one request. Rows with a
// foreign Origin, a foreign Host or a form's content type expect 401, even where the right
// password is sent. The passwords s3cre and s3cret! are a beginning and an extension of the right
// one, so a comparison of a common prefix would fail here.
TEST_F(WebTest, PasswordsGuardActionsAlwaysAndReadingBeyondLoopback) {
  StartServer();
  struct TCase {
    const char* what;
    QHostAddress bind;
    QByteArray verb;
    QString path;
    QByteArray password;  // null: none sent
    QByteArray origin;
    int status;
    // Left empty, the request keeps the Host header that Qt makes from the address.
    QByteArray host = {};
    QByteArray type = "application/json";
    // A row that sets no password here gets a read-only page: reading needs none, and an action is
    // refused with 403 even if the request carries one.
    std::string set = "s3cret";  // the page's password
  } cases[] = {
      {"loopback read, no password", QHostAddress::LocalHost, "GET", "/api/status", QByteArray(), {}, 401},
      {"loopback read, password", QHostAddress::LocalHost, "GET", "/api/status", "s3cret", {}, 200},
      {"loopback journal, no password", QHostAddress::LocalHost, "GET", "/journal/In", QByteArray(), {}, 401},
      {"loopback metrics, no password", QHostAddress::LocalHost, "GET", "/metrics", QByteArray(), {}, 401},
      {"read-only page: read", QHostAddress::LocalHost, "GET", "/api/status", QByteArray(), {}, 200, {},
       "application/json", ""},
      {"read-only page: action", QHostAddress::LocalHost, "POST", "/api/command", QByteArray(), {}, 403, {},
       "application/json", ""},
      {"read-only page: action with a password", QHostAddress::LocalHost, "POST", "/api/command", "s3cret", {}, 403,
       {}, "application/json", ""},
      {"loopback action, no password", QHostAddress::LocalHost, "POST", "/api/command", QByteArray(), {}, 401},
      {"loopback action, wrong password", QHostAddress::LocalHost, "POST", "/api/command", "s3cre", {}, 401},
      {"loopback action, longer password", QHostAddress::LocalHost, "POST", "/api/command", "s3cret!", {}, 401},
      {"loopback action, password", QHostAddress::LocalHost, "POST", "/api/command", "s3cret", {}, 202},
      {"another site's page", QHostAddress::LocalHost, "POST", "/api/command", "s3cret", "http://shop.example", 401},
      {"a site's name pointed at loopback", QHostAddress::LocalHost, "GET", "/api/status", QByteArray(),
       "http://rebound.example:8080", 401, "rebound.example:8080"},
      {"localhost by name", QHostAddress::LocalHost, "GET", "/api/status", "s3cret", {}, 200, "localhost:8080"},
      {"an action as a form", QHostAddress::LocalHost, "POST", "/api/command", "s3cret", {}, 401, {}, "text/plain"},
      {"network read, no password", QHostAddress::Any, "GET", "/api/status", QByteArray(), {}, 401},
      {"network metrics, no password", QHostAddress::Any, "GET", "/metrics", QByteArray(), {}, 401},
      {"network journal, no password", QHostAddress::Any, "GET", "/journal/In", QByteArray(), {}, 401},
      {"network read, password", QHostAddress::Any, "GET", "/api/status", "s3cret", {}, 200},
      {"network answer, wrong password", QHostAddress::Any, "POST", "/api/answer", "guess", {}, 401},
  };
  for (const TCase& c : cases) {
    TWebSettings settings;
    settings.Bind = c.bind;
    settings.Password = c.set;
    // The server stays the same for all rows while the page is replaced; the previous page is
    // destroyed before the new one starts. The port has to be asked for again after this, as each
    // page finds its own.
    StartWeb(settings);
    TReply reply = Http(c.verb, Port(), c.path, R"({"command":"cont"})", c.password, c.origin, c.host, c.type);
    EXPECT_EQ(reply.Status, c.status) << c.what;
    // "password needed" only where there is one to give.
    EXPECT_EQ(reply.Body.contains("password needed"), c.status == 401 && !c.set.empty() && c.host.isEmpty() &&
                                                          c.origin.isEmpty() && c.type == "application/json")
        << c.what << ": " << reply.Body.toStdString();
    // This covers all 401 answers, so the GET with a foreign Host still gets the Basic challenge
    // although its body does not ask for a password.
    if (c.status == 401) {
      // Tools reading the status may be asked for the password; the page's own calls are not.
      EXPECT_EQ(reply.Authenticate.startsWith("Basic"), c.verb == "GET") << c.what;
    }
  }
}

// The socket is accepted without a password and asks for it in its first message, on loopback as
// well. What comes second tells the outcome: a snapshot for the right password, the close for a
// wrong one.
TEST_F(WebTest, ThePagesWebSocketWaitsForThePasswordOnLoopbackAndBeyond) {
  StartServer();
  struct TCase {
    QHostAddress bind;
    const char* password;
    const char* then;  // what the socket gets after its password
  } cases[] = {{QHostAddress::Any, "guess", "closed"},
               {QHostAddress::Any, "s3cret", R"("type":"snapshot")"},
               {QHostAddress::LocalHost, "guess", "closed"},
               {QHostAddress::LocalHost, "s3cret", R"("type":"snapshot")"}};
  for (const TCase& c : cases) {
    TWebSettings settings = WithPassword();
    settings.Bind = c.bind;
    StartWeb(settings);
    // Declared before the socket, so the list outlives the handlers that write to it. The client
    // emits its signals on this thread, hence no lock.
    QStringList messages;
    TWebSocketClient socket;
    QObject::connect(&socket, &TWebSocketClient::textMessageReceived, [&](const QString& text) { messages << text; });
    // The close is put into the same list as the messages, which keeps the order: a text sent
    // before closing would become the second entry and fail the row.
    QObject::connect(&socket, &TWebSocketClient::disconnected, [&] { messages << "closed"; });
    socket.open(QUrl(QString("ws://127.0.0.1:%1/events").arg(Port())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
    EXPECT_EQ(messages.front(), R"({"type":"login"})") << "nothing of the server before the password";
    socket.sendTextMessage(QString(R"({"password":"%1"})").arg(c.password));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() > 1; }, 5000));
    EXPECT_TRUE(messages[1].contains(c.then)) << c.password << ": " << messages[1].toStdString();
  }
}

// A page hears every pane line in order, and the status only once a burst is over and only when
// it changed: a busy point would otherwise have a status built and sent with each of its lines.
TEST_F(WebTest, ThePageHearsEveryLineAndTheStatusOnlyWhenItChanged) {
  StartServer();
  StartWeb();
  QStringList messages;
  TWebSocketClient socket;
  // OpenEvents answers the login request itself and keeps it out of the list, so the snapshot is
  // the first entry.
  OpenEvents(socket, messages);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
  ASSERT_TRUE(messages.takeFirst().contains(R"("type":"snapshot")"));
  const auto type = [](const QString& message) {
    return QJsonDocument::fromJson(message.toUtf8()).object().value("type").toString();
  };
  const auto statuses = [&] {
    return std::count_if(messages.begin(), messages.end(), [&](const QString& m) { return type(m) == "status"; });
  };

  // The lines are added without returning to the event loop, so they make one burst.
  for (int i = 0; i < 20; ++i) AddSvrEvent("line " + std::to_string(i));
  // The first status after the snapshot goes out even though nothing changed since.
  ASSERT_TRUE(QTest::qWaitFor([&] { return statuses() == 1; }, 5000));
  // Twenty lines and one status; a status sent with each line would give more.
  ASSERT_EQ(messages.size(), 21);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(messages[i], QString(R"({"text":"line %1","type":"svr"})").arg(i));
  EXPECT_EQ(type(messages.back()), "status");

  messages.clear();
  AddEcrEvent("unchanged");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
  // That something is not sent can only be seen by waiting: three push intervals leave ample time
  // for a second status to show up.
  QTest::qWait(3 * TWebFrontEnd::kStatusPushMs);
  EXPECT_EQ(messages.join('\n').toStdString(), R"({"text":"unchanged","type":"ecr"})")
      << "the same status is not sent again";

  messages.clear();
  // The state is changed directly, so the pane line that follows is needed to start a burst, at
  // whose end the changed status goes out.
  FServer.State().FPrintQueue = "1";
  AddSvrEvent("changed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return statuses() == 1; }, 5000));
  // The wait ends as soon as a status is there, and it follows the pane line, so it is the last
  // message.
  EXPECT_EQ(QJsonDocument::fromJson(messages.back().toUtf8())["status"]["queue"].toString(), "1");
  // The made-up queue entry is removed before the fixture takes the server down.
  FServer.State().FPrintQueue.clear();
}

TEST_F(WebTest, APanelCommandFromThePageRunsOnTheRegister) {
  // StartServer appends this text after its [Emulator] section, so the key is read as an emulator
  // setting.
  StartServer("Trace=trace.txt\n");
  StartWeb();
  // The 202 says only that the command was taken; whether it reached the register is seen in the
  // trace at the end of the test.
  EXPECT_EQ(Http("POST", Port(), "/api/command", R"({"command":"x"})").Status, 202);
  EXPECT_EQ(Http("POST", Port(), "/api/command", R"({"command":"sing"})").Status, 400);
  // The panel's own checks: amounts of the amount box, a cashier name of the name box.
  for (const char* refused : {R"({"command":"open","amount":"12,5x"})", R"({"command":"open","amount":"-100"})",
                              R"({"command":"open","amount":"1.23456"})", R"({"command":"z","amount":"100000000"})",
                              R"({"command":"open","amount":150})", R"({"command":"cashier"})"})
    EXPECT_EQ(Http("POST", Port(), "/api/command", refused).Status, 400) << refused;
  // A cashier name of 41 characters is too long and must be refused before anything reaches the
  // register.
  const QByteArray longName = "{\"command\":\"open\",\"cashier\":\"" + QByteArray(41, 'a') + "\"}";
  EXPECT_EQ(Http("POST", Port(), "/api/command", longName).Status, 400);
  // The file is opened anew on each try, so a try sees what the emulator has written since the
  // last one. The command x must end up as this driver call.
  EXPECT_TRUE(QTest::qWaitFor([] {
    std::ifstream trace("trace.txt");
    std::string text((std::istreambuf_iterator<char>(trace)), {});
    return text.find("call PrintReportWithoutCleaning") != std::string::npos;
  }, 5000));
}

TEST_F(WebTest, TheStatusNamesTheRegistersLastError) {
  // Makes the emulator refuse this one method with code 103. The command is still answered with
  // 202, because the failure comes only when the register is called.
  StartServer("Fail.PrintReportWithoutCleaning=103\n");
  StartWeb();
  EXPECT_EQ(Http("POST", Port(), "/api/command", R"({"command":"x"})").Status, 202);
  // The error must name both the code and the driver method that failed, so that the page shows
  // which call went wrong.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const QString error = Http("GET", Port(), "/api/status").Json()["register"].toObject()["lastError"].toString();
    return error.startsWith("103") && error.contains("PrintReportWithoutCleaning");
  }, 5000)) << Http("GET", Port(), "/api/status").Body.toStdString();
}

TEST_F(WebTest, TheStatusShowsTheShiftOnceTheRegisterHasToldIt) {
  StartServer("Set.ECRMode=2\n");
  StartWeb();
  // The emulator is in mode 2 from the start, but the page must give null, not a guess, until the
  // register has been asked.
  EXPECT_TRUE(Http("GET", Port(), "/api/status").Json()["register"].toObject()["shift"].isNull());
  // This command makes the server talk to the register, after which the status can tell the shift.
  EXPECT_EQ(Http("POST", Port(), "/api/command", R"({"command":"cont"})").Status, 202);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return Http("GET", Port(), "/api/status").Json()["register"].toObject()["shift"].toString() == "открыта";
  }, 5000)) << Http("GET", Port(), "/api/status").Body.toStdString();
}

TEST_F(WebTest, AQuestionNobodyCanAnswerHereWaitsForThePageAndTakesItsAnswer) {
  StartServer();
  StartWeb();
  // Armed before the box opens, as ShowMessageBox does not return until there is an answer. The
  // timer fires in the loop that runs meanwhile and finds the open request there.
  AnswerSoon("retry");
  EXPECT_EQ(ShowMessageBox(Ru("Нет бумаги"), Ru("Ответ ФР"), TMsgButtons::RetryCancel, TMsgIcon::Warning),
            TMsgResult::Retry);
  EXPECT_TRUE(OpenRequests().empty());
  // The 300 seconds are the default of AnswerSeconds, which WithPassword leaves alone.
  EXPECT_NE(ErrorLog().find("Вопрос ждёт ответа на веб-странице (300 с): Нет бумаги"), std::string::npos) << ErrorLog();
}

TEST_F(WebTest, AnUnansweredQuestionTakesTheEscapeAnswerWhenItsTimeRunsOut) {
  StartServer();
  TWebSettings settings = WithPassword();
  settings.AnswerSeconds = 1;
  StartWeb(settings);
  // Fires while the box below is waiting, well within its one second, and looks at the question
  // through the status as a page would.
  QTimer::singleShot(100, [this] {
    QJsonObject status = Http("GET", Port(), "/api/status").Json();
    ASSERT_EQ(status["questions"].toArray().size(), 1);
    EXPECT_EQ(status["questions"][0]["text"].toString(), "Again?");
    EXPECT_EQ(status["questions"][0]["choices"].toArray(), QJsonArray({"yes", "no"}));
  });
  // For a yes-or-no question the escape answer is No, so running out of time never counts as
  // consent.
  EXPECT_EQ(ShowMessageBox("Again?", "", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::No);
  // The question is already settled, so a late yes gets a conflict and cannot change the result.
  TReply late = Http("POST", Port(), "/api/answer", AnswerBody(1, "yes"));
  EXPECT_EQ(late.Status, 409);
  EXPECT_NE(ErrorLog().find("Нет ответа с веб-страницы за 1 с: ответ no"), std::string::npos) << ErrorLog();
}

TEST_F(WebTest, WithoutThePageAQuestionNobodyCanAnswerIsEscapedAtOnce) {
  StartServer();
  // No page was started here, so there is nobody to wait for and the box returns Cancel.
  EXPECT_EQ(ShowMessageBox("Paper", "", TMsgButtons::RetryCancel, TMsgIcon::Warning), TMsgResult::Cancel);
}

TEST_F(WebTest, AReadOnlyPageCannotAnswerSoAQuestionNobodyCanAnswerIsEscapedAtOnce) {
  StartServer();
  // Default settings carry no password, unlike those of WithPassword, and such a page refuses
  // actions, an answer included.
  StartWeb(TWebSettings{});
  EXPECT_EQ(ShowMessageBox("Paper", "", TMsgButtons::RetryCancel, TMsgIcon::Warning), TMsgResult::Cancel);
  // Cancel would also come once the waiting time ran out; the missing log entry shows that no
  // waiting began.
  EXPECT_EQ(ErrorLog().find("Вопрос ждёт ответа на веб-странице"), std::string::npos) << ErrorLog();
}

// The console and the page at once: whichever answers first wins and the other closes.

}  // namespace
}  // namespace tillora
