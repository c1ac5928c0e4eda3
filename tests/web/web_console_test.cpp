// The console and the page at once (the console's input is a pipe here).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include "common/codepage.h"
#include "common/operator.h"
#include "console/console.h"
#include "tests/support/console_terminal.h"
#include "tests/web/web_test_fixture.h"

namespace tillora {
namespace {

using test::AnswerBody;
using test::Http;
using test::kPassword;
using test::MakeRequest;
using test::TWebSocketClient;
using test::WebTest;

// Both front ends serve the same FServer, so a question raised by the program is open on the
// console and on the page at once, and whichever answers first settles it.
class WebAndConsoleTest : public WebTest {
 protected:
  void SetUp() override {
    FConsole = std::make_unique<TConsole>(FServer, FTerminal.Input(), FTerminal.OutputFile());
    StartServer();
    StartWeb();
  }
  void TearDown() override {
    // The page goes first and the console after it, the reverse of SetUp.
    FWeb.reset();
    FConsole.reset();
  }
  void Type(const std::string& text) { FTerminal.Type(text); }
  std::string Output() { return FTerminal.Output(); }

  // Declared before FConsole, so the terminal outlives the console that was given its input and
  // output.
  test::TConsoleTerminal FTerminal;
  std::unique_ptr<TConsole> FConsole;
};

TEST_F(WebAndConsoleTest, ThePageAnswersFirstAndTheConsoleQuestionCloses) {
  AnswerSoon("retry");
  EXPECT_EQ(ShowMessageBox("Paper", "", TMsgButtons::RetryCancel, TMsgIcon::Warning), TMsgResult::Retry);
  EXPECT_NE(Output().find("[question] Paper [retry/cancel]\n[answered] retry\n"), std::string::npos) << Output();
}

TEST_F(WebAndConsoleTest, TheConsoleAnswersFirstAndThePageIsToldOverItsWebSocket) {
  QStringList messages;
  TWebSocketClient socket;
  OpenEvents(socket, messages);
  // Waiting for the snapshot first makes sure that the question arrives as a message of its own
  // and not as part of the snapshot.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
  EXPECT_TRUE(messages.front().contains(R"("type":"snapshot")"));
  // The timer fires while ShowMessageBox is waiting, so the typed line meets an open question.
  QTimer::singleShot(50, [this] { Type("yes\n"); });
  EXPECT_EQ(ShowMessageBox("Again?", "", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::Yes);
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.join("\n").contains(R"("type":"closed")"); }, 5000));
  const QString all = messages.join("\n");
  EXPECT_TRUE(all.contains(R"("choices":["yes","no"])")) << all.toStdString();
  EXPECT_TRUE(all.contains(R"("answer":"yes")")) << all.toStdString();
  // The socket has to go on carrying events after the question has closed.
  AddEcrEvent(Ru("Строка: Хлеб"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return messages.join("\n").contains(u"Строка: Хлеб"); }, 5000));
}

TEST_F(WebAndConsoleTest, AlertsAreListedOnThePageUntilOneOfThemDismissesThem) {
  QStringList messages;
  TWebSocketClient socket;
  OpenEvents(socket, messages);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
  pAlertMSG(Ru("Смена открыта."));
  EXPECT_NE(Output().find("[alert] Смена открыта.\n"), std::string::npos) << "the console confirms at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.join("\n").contains(R"("type":"closed")"); }, 5000));
  // Message 0 is the snapshot, so message 1 is the alert as it was offered to the page.
  const QJsonObject offered = QJsonDocument::fromJson(messages[1].toUtf8()).object();
  EXPECT_EQ(offered["kind"].toString(), "alert");
  EXPECT_EQ(offered["text"].toString(), u"Смена открыта.");
  const int id = offered["id"].toInt();
  // The console's confirmation closed the alert for the program, yet the page can still dismiss
  // it. A second answer to the same id comes too late and gets 409.
  EXPECT_EQ(Http("POST", Port(), "/api/answer", AnswerBody(id, "ok")).Status, 200);
  EXPECT_TRUE(QTest::qWaitFor([&] { return messages.join("\n").contains(R"("type":"dismissed")"); }, 5000));
  EXPECT_EQ(Http("POST", Port(), "/api/answer", AnswerBody(id, "ok")).Status, 409);
}

TEST_F(WebAndConsoleTest, AnOuterQuestionAnsweredOnThePageReturnsItsAnswerAfterTheInnerOne) {
  TMsgResult inner = TMsgResult::Ok;
  // This runs inside the wait of "Outer?", so the last open request is the outer one. The timer
  // set within it fires during "Inner?": the page cancels the outer question, then the console
  // says no to the inner. The outer call sits below the inner on the stack, so it can return its
  // cancel, as false, after the inner one is done.
  QTimer::singleShot(0, [&] {
    const int outer = OpenRequests().back().Id;
    QTimer::singleShot(0, [&, outer] {
      EXPECT_EQ(Http("POST", Port(), "/api/answer", AnswerBody(outer, "cancel")).Status, 200);
      Type("no\n");
    });
    inner = ShowMessageBox("Inner?", "", TMsgButtons::YesNo, TMsgIcon::Question);
  });
  EXPECT_FALSE(fnQuestMSG("Outer?"));
  EXPECT_EQ(inner, TMsgResult::No);
  EXPECT_NE(Output().find("[answered] cancel"), std::string::npos) << Output();
}

TEST_F(WebAndConsoleTest, WhenConsoleInputEndsTheQuestionWaitsForThePage) {
  QTimer::singleShot(0, [this] { FTerminal.EndInput(); });
  // The console's input has ended by now. Had that counted as an answer, the question would have
  // returned before the page's "ok" was sent.
  QTimer::singleShot(200, [this] {
    FManager.post(MakeRequest(Port(), "/api/answer", kPassword, {}), AnswerBody(OpenRequests().back().Id, "ok"));
  });
  EXPECT_TRUE(fnQuestMSG("Shut down?"));
}

}  // namespace
}  // namespace tillora
