// Which answer belongs to which command: answers that come late or answer another command, and the
// printer alarms that come in the same read as an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <QElapsedTimer>

#include "common/codepage.h"
#include "tests/mercury/mercury_fixture.h"
#include "tests/mercury/request_bodies.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

const std::string kStateQuery = Framed("J7351\0"s);
const std::string kDrawer = Framed("87351\0" "0\0" "05\0" "02\0" "02\0"s);
const std::string kEscEsc = "\x1B\x1B";

// errors.log as UTF-8.
std::string ErrorsLog() {
  std::ifstream file("errors.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return Cp1251ToUtf8(text.str());
}

// The drawer command waits for an "8" answer; whatever else comes first is an earlier command's,
// late, and is dropped with a line in errors.log, whether it comes in a read of its own or in the
// same read as the answer.
TEST_F(MercuryLink, AnAnswerToAnotherCommandIsDroppedAndTheWaitGoesOn) {
  const std::string lateState = AnswerFrame('J', 0x0001, 0, 0x4C, "7");
  const std::string lateSale = AnswerFrame('S', 0x0101, 0x99, 0x4C);
  const std::string answer = AnswerFrame('8', 0x0001, 0, 0x4C);
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> dropped;
  } cases[] = {
      {"a late state answer in a read of its own", {lateState, answer}, {"<02>J<00>0001<00>0000<00>4C<00>00<00>7<00>"}},
      {"two late answers and the answer in one read", {lateSale + lateState + answer},
       {"<02>S<00>0101<00>0099<00>4C<00>00<00>", "<02>J<00>0001<00>0000<00>4C<00>00<00>7<00>"}},
      {"a late answer split over reads", {lateSale.substr(0, 6), lateSale.substr(6) + answer.substr(0, 3), answer.substr(3)},
       {"<02>S<00>0101<00>0099<00>4C<00>00<00>"}},
  };
  for (const auto& c : cases) {
    FreshDriver();
    Register.OnRequest = [&](const std::string&) {
      int at = 0;
      for (const std::string& read : c.reads) Register.SendLater(at += 20, read);
    };
    Driver->DocNumber = 42;
    Driver->OpenCashDrawer();
    EXPECT_EQ(Driver->ResultCode, 0) << c.name;
    EXPECT_EQ(Driver->DocNumber, 42) << c.name << ": a dropped answer changes nothing";
    EXPECT_EQ(Driver->StateWord, 0x0001) << c.name;
    EXPECT_TRUE(Driver->OutOfStep()) << c.name;
    const std::string journal = ErrorsLog();
    for (const std::string& frame : c.dropped)
      EXPECT_NE(journal.find("Ответ ФР не на команду 8 отброшен: " + frame), std::string::npos) << c.name << "\n" << journal;
  }
}

// A register answering each request in turn, one answer after another and 30 ms after its request
// at the soonest; the answer to the stalled request comes 1.5 time-outs late, and every later one
// after it. The answer of the stalled request carries result 0x99 and the number 1; the others 0 and
// the number 2.
class TLateRegister {
 public:
  TLateRegister(TPtyRegister& pty, int timeoutMs, size_t stalled)
      : FPty(pty), FTimeoutMs(timeoutMs), FStalled(stalled) {
    FPty.OnRequest = [this](const std::string& frame) { Answer(frame[1]); };
    FClock.start();
  }

 private:
  void Answer(char letter) {
    const bool stalled = FPty.Requests.size() == FStalled;
    const int result = stalled ? 0x99 : 0;
    std::string answer = AnswerFrame(letter, 0x0001, result, 0x4C, stalled ? "1" : "2");
    qint64 now = FClock.elapsed();
    FNextAt = std::max(now + (stalled ? FTimeoutMs * 3 / 2 : 30), FNextAt + 30);
    FPty.SendLater(static_cast<int>(FNextAt - now), answer);
  }

  TPtyRegister& FPty;
  int FTimeoutMs;
  size_t FStalled;
  QElapsedTimer FClock;
  qint64 FNextAt = 0;
};

// After a time-out the next command is sent only once the register has answered a state query, so
// the late answer cannot be taken for it; a state query is its own. ESC ESC goes first, in case the
// command that timed out was a pass-through's.
TEST_F(MercuryLink, AfterATimeOutTheNextCommandWaitsForAStateQueryAnswer) {
  const struct {
    const char* name;
    std::function<void(TocMercury&)> next;
    std::string wire;  // after the drawer request that timed out
  } cases[] = {
      {"the drawer again", [](TocMercury& d) { d.OpenCashDrawer(); }, kEscEsc + kStateQuery + kDrawer},
      {"a state query", [](TocMercury& d) { d.GetState(); }, kEscEsc + kStateQuery},
  };
  for (const auto& c : cases) {
    FreshDriver();
    TLateRegister late(Register, Driver->Timeout, 1);
    Driver->OpenCashDrawer();
    EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer) << c.name;
    c.next(*Driver);
    EXPECT_EQ(Driver->ResultCode, 0) << c.name << ": the late answer (0x99) was taken";
    EXPECT_EQ(Register.Received, kDrawer + c.wire) << c.name;
    RunEventsFor(100);
    Register.OnRequest = nullptr;
  }
}

// The state query before the command gets no answer either: the command is not sent, and its outcome
// is the query's. The next command tries again.
TEST_F(MercuryLink, ACommandIsNotSentWhileTheRegisterAnswersNoStateQuery) {
  Driver->Timeout = 150;
  Driver->OpenCashDrawer();
  ASSERT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  Driver->OpenCashDrawer();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  Driver->FeedPaper();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  EXPECT_EQ(Register.Received, kDrawer + kEscEsc + kStateQuery + kEscEsc + kStateQuery) << "nothing else was sent";

  AnswerEverything();
  Register.Forget();
  Driver->OpenCashDrawer();
  EXPECT_EQ(Driver->ResultCode, 0);
  EXPECT_EQ(Register.Received, kEscEsc + kStateQuery + kDrawer);
  EXPECT_FALSE(Driver->OutOfStep());
  Register.Forget();
  Driver->OpenCashDrawer();
  EXPECT_EQ(Register.Received, kDrawer) << "back in step: the command alone";
}

// A register that finishes an answer and raises a printer alarm in the same read waits for our
// 0x04 or 0x01 like after an alarm of its own; so does one whose alarm follows stray bytes. The
// answer that came is its command's outcome whatever the operator answers.
TEST_F(MercuryLink, AnAlarmAnywhereOutsideAFrameIsAskedAndAnswered) {
  const std::string answer = AnswerFrame('J', 0x0001, 0, 0x4C, "4");
  const std::string alarm = "\x05" "6C\x03";
  const struct {
    const char* name;
    std::string read;
    TMsgResult reply;
    int32_t result;
  } cases[] = {
      {"right behind the answer, retry", answer + alarm, TMsgResult::Retry, 0},
      {"right behind the answer, cancel", answer + alarm, TMsgResult::Cancel, 0},
      {"behind acknowledges behind the answer", answer + "\x06" + alarm, TMsgResult::Retry, 0},
      {"behind stray bytes, cancel", "ab" + alarm, TMsgResult::Cancel, TocMercury::kCancelledByOperator},
  };
  for (const auto& c : cases) {
    Operator.Calls.clear();
    Operator.Answer(c.reply);
    FreshDriver();
    Register.OnRequest = [&](const std::string&) { Register.Send(c.read); };
    Driver->DocNumber = 0;
    Driver->GetState();
    RunEventsFor(20);
    ASSERT_EQ(Operator.Of("box").size(), 1u) << c.name;
    EXPECT_EQ(Operator.Of("box")[0], "Ответ ФР | 0x6C: Конец бумаги.\r\n") << c.name;
    EXPECT_EQ(Register.Received, kStateQuery + (c.reply == TMsgResult::Retry ? "\x04" : "\x01")) << c.name;
    EXPECT_EQ(Driver->ResultCode, c.result) << c.name;
    EXPECT_EQ(Driver->PrinterStatus, 0x6C) << c.name;
    EXPECT_EQ(Driver->DocNumber, c.result == 0 ? 4 : 0) << c.name;
  }
}

}  // namespace
}  // namespace tillora::test
