/*
 * Runs the console against a scripted terminal: tests type into its input and compare the UTF-8
 * text it prints. Messages reach the console through the global operator calls, which it serves
 * while it lives. A question waits for a typed line and runs the event loop meanwhile, so timers
 * and further questions can come up inside it. Commands are handled by the loop too, so tests must
 * let it run before they look at the effect.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "common/codepage.h"
#include "console/console.h"
#include "server/server.h"
#include "tests/support/console_terminal.h"

namespace tillora {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { FConsole = std::make_unique<TConsole>(FServer, FTerminal.Input(), FTerminal.OutputFile()); }
  void TearDown() override { FConsole.reset(); }
  void Type(const std::string& text) { FTerminal.Type(text); }
  void EndInput() { FTerminal.EndInput(); }
  std::string Output() { return FTerminal.Output(); }

  // The console is built on the server and the terminal, so it is declared after them and goes
  // first.
  TServer FServer;
  test::TConsoleTerminal FTerminal;
  std::unique_ptr<TConsole> FConsole;
};

TEST_F(ConsoleTest, WritesEveryKindOfMessageOnOneUtf8Line) {
  AddSvrEvent(Ru("Новый документ (3)"));
  AddEcrEvent("Cut");
  pAlertMSG(Ru("Tillora - Инициализация\r\nОтсутствует файл настроек"));
  Operator().ShowException("boom");
  // A box with a lone Ok button returns at once, without any input, and prints as an alert.
  EXPECT_EQ(ShowMessageBox("Info", "Caption", TMsgButtons::Ok, TMsgIcon::Information), TMsgResult::Ok);
  EXPECT_EQ(Output(),
            "[svr] Новый документ (3)\n[ecr] Cut\n[alert] Tillora - Инициализация | Отсутствует файл настроек\n"
            "[error] boom\n[alert] Info\n");
}

TEST_F(ConsoleTest, ControlBytesFromAPointReachTheTerminalAsBlanks) {
  // The literal is split because the b would extend the \x07 escape. After c, the 0x0B gives one
  // blank and the line break gives " | ", hence two blanks before the bar.
  AddSvrEvent(std::string("a\x1b]0;owned\x07" "b\0c\x0b\r\nd", 18));
  EXPECT_EQ(Output(), std::string("[svr] a ]0;owned b c  | d\n"));
}

TEST_F(ConsoleTest, AQuestionTakesTheNextLineThatNamesAChoice) {
  // Lines may be typed ahead of the question. "maybe" names no choice, so the question is printed
  // again and "ok" answers it.
  Type("maybe\nok\n");
  EXPECT_TRUE(fnQuestMSG(Ru("Всё равно выйти ?")));
  EXPECT_EQ(Output(), "[question] Всё равно выйти ? [ok/cancel]\n[question] Всё равно выйти ? [ok/cancel]\n");
  Type("retry\n");
  EXPECT_EQ(ShowMessageBox("Paper", "", TMsgButtons::RetryCancel, TMsgIcon::Warning), TMsgResult::Retry);
  Type("  no \n");
  EXPECT_EQ(ShowMessageBox("Again?", "", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::No);
}

TEST_F(ConsoleTest, AtTheEndOfInputQuestionsAreAnsweredAsEscape) {
  EndInput();
  EXPECT_FALSE(fnQuestMSG("Quit?"));
  // A yes/no box has no Cancel, so the end of input counts as No.
  EXPECT_EQ(ShowMessageBox("Again?", "", TMsgButtons::YesNo, TMsgIcon::Question), TMsgResult::No);
  EXPECT_EQ(ShowMessageBox("Paper", "", TMsgButtons::RetryCancel, TMsgIcon::Warning), TMsgResult::Cancel);
}

TEST_F(ConsoleTest, CommandsWaitWhileAQuestionIsOpen) {
  QSignalSpy quit(FConsole.get(), &TConsole::QuitRequested);
  Type("ok\nquit\n");
  EXPECT_TRUE(fnQuestMSG("Sure?"));
  EXPECT_EQ(quit.count(), 0) << "the command behind the answer runs after the question has returned";
  EXPECT_TRUE(QTest::qWaitFor([&] { return quit.count() == 1; }, 5000));
}

// A question asked from an event handled while another waits (a state check inside a nested walk).
TEST_F(ConsoleTest, EachQuestionInsideAnotherWaitsForItsOwnAnswer) {
  TMsgResult inner = TMsgResult::Ok;
  // The timer fires while the outer question waits. "yes" goes to the inner question, and "ok" is
  // typed after that one has returned, so it reaches the outer one, which is printed again in
  // between.
  QTimer::singleShot(0, [&] {
    Type("yes\n");
    inner = ShowMessageBox("Inner?", "", TMsgButtons::YesNo, TMsgIcon::Question);
    Type("ok\n");
  });
  EXPECT_TRUE(fnQuestMSG("Outer?"));
  EXPECT_EQ(inner, TMsgResult::Yes);
  EXPECT_EQ(Output(), "[question] Outer? [ok/cancel]\n[question] Inner? [yes/no]\n[question] Outer? [ok/cancel]\n");
}

TEST_F(ConsoleTest, PaneLinesFollowTheLinesSetting) {
  Type("lines 2\n");
  // Lets the loop take in the new limit before lines are added; with 2 in force, "a" is dropped.
  QTest::qWait(50);
  for (const char* line : {"a", "b", "c"}) AddSvrEvent(line);
  EXPECT_EQ(FConsole->SvrPane().Lines(), (std::deque<std::string>{"b", "c"}));
  Type("clear\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return FConsole->SvrPane().Lines().empty(); }, 5000));
}

}  // namespace
}  // namespace tillora
