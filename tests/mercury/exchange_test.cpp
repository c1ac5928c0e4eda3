#include <gtest/gtest.h>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QTimerEvent>

#include "common/codepage.h"
#include "tests/mercury/mercury_fixture.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

// Answers of the status query and the fields the driver reads from them.
TEST_F(MercuryLink, AnswerParsing) {
  struct TCase {
    const char* name;
    std::string answer;
    int32_t stateWord, resultCode, printerStatus, docNumber;
  };
  const TCase cases[] = {
      {"full answer", AnswerFrame('J', 0x0101, 0, 0x4C, "123"), 0x0101, 0, 0x4C, 123},
      {"lower-case hex", "\x02J\0" "0a0b\0" "0000\0" "ec\0" "00\0" "77\0" "00\x03"s, 0x0A0B, 0, 0xEC, 77},
      {"lower-case result", "\x02J\0" "0001\0" "00ff\0" "4c\0" "00\0" "77\0" "00\x03"s, 1, 0xFF, 0x4C, 42},
      {"result not zero keeps the number", AnswerFrame('J', 0x0001, 0x1E, 0x4C, "555"), 1, 30, 0x4C, 42},
      {"no NUL within 20 to 25", AnswerFrame('J', 1, 0, 0x4C, "1234567"), 1, 0, 0x4C, -1},
      {"empty number", AnswerFrame('J', 1, 0, 0x4C, ""), 1, 0, 0x4C, -1},
      {"number not decimal", AnswerFrame('J', 1, 0, 0x4C, "12a"), 1, 0, 0x4C, -1},
      {"ten characters", "\x02J\0" "0101\0" "00\x03"s, 0x0101, 0xF004, 255, 42},
      {"state not hex", "\x02J\0" "01x1\0" "0000\0" "4C\0" "00\0" "9\0" "00\x03"s, 0xFFFF, 0, 0x4C, 9},
      {"result not hex", "\x02J\0" "0001\0" "00 0\0" "4C\0" "00\0" "9\0" "00\x03"s, 1, 0xF004, 0x4C, 42},
      {"printer not hex", "\x02J\0" "0001\0" "0000\0" "4-\0" "00\0" "9\0" "00\x03"s, 1, 0, 255, 9},
      {"five characters", "\x02J\0" "0\x03"s, 0xFFFF, 0xF004, 255, 42},
  };
  for (const TCase& c : cases) {
    Driver->DocNumber = 42;
    Register.OnRequest = [&](const std::string&) { Register.Send(c.answer); };
    Driver->GetState();
    EXPECT_EQ(Driver->StateWord, c.stateWord) << c.name;
    EXPECT_EQ(Driver->ResultCode, c.resultCode) << c.name;
    EXPECT_EQ(Driver->PrinterStatus, c.printerStatus) << c.name;
    EXPECT_EQ(Driver->DocNumber, c.docNumber) << c.name;
  }
}

// How the bytes of an answer may come: in pieces, after noise, behind acknowledge bytes.
TEST_F(MercuryLink, AnswerCollection) {
  const std::string answer = AnswerFrame('J', 0x0001, 0, 0x4C, "7");
  struct TCase {
    const char* name;
    std::vector<std::string> pieces;
  };
  const TCase cases[] = {
      {"one piece", {answer}},
      {"split over reads", {answer.substr(0, 3), answer.substr(3, 9), answer.substr(12, 1), answer.substr(13)}},
      {"stray letters first", {"abc", answer}},
      {"stray bytes in the same chunk", {"ab\x03" + answer}},
      {"two acknowledges and the frame's start", {"\x06\x06" + answer.substr(0, 5), answer.substr(5)}},
      {"an earlier frame that lost its end", {answer.substr(0, 11), answer}},
  };
  for (const TCase& c : cases) {
    Register.OnRequest = [&](const std::string&) {
      int at = 0;
      for (const std::string& piece : c.pieces) Register.SendLater(at += 20, piece);
    };
    Driver->ResultCode = 99;
    Driver->GetState();
    EXPECT_EQ(Driver->ResultCode, 0) << c.name;
    EXPECT_EQ(Driver->DocNumber, 7) << c.name;
    EXPECT_EQ(Driver->RxBuffer, "") << c.name;
  }
}

TEST_F(MercuryLink, TimeOutWithoutAnswer) {
  Driver->Timeout = 150;
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  EXPECT_GE(clock.elapsed(), 145);
  EXPECT_EQ(Driver->ExchangeTimer(), 0);
}

// A frame begun and not ended: its fields are read, the result is 0xF003, and the late rest is
// parsed outside any exchange.
TEST_F(MercuryLink, IncompleteFrameThenItsLateRest) {
  Driver->Timeout = 150;
  const std::string answer = AnswerFrame('J', 0x0101, 0x000C, 0xEC, "5");
  Register.OnRequest = [&](const std::string&) { Register.Send(answer.substr(0, 15)); };
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kIncompleteAnswer);
  EXPECT_EQ(Driver->StateWord, 0x0101);
  EXPECT_TRUE(Driver->DocumentOpen);
  EXPECT_EQ(Driver->PrinterStatus, 255);  // fewer than 16 characters had come
  EXPECT_EQ(Driver->RxBuffer, answer.substr(0, 15));

  Register.Send(answer.substr(15));
  RunEventsFor(100);
  EXPECT_EQ(Driver->ResultCode, 0x0C);
  EXPECT_EQ(Driver->PrinterStatus, 0xEC);
  EXPECT_EQ(Driver->RxBuffer, "");
}

// A register at work sends 0x06 now and then; each one gives the exchange its full Timeout again.
TEST_F(MercuryLink, AcknowledgeBytesKeepTheExchangeAlive) {
  Driver->Timeout = 200;
  Register.OnRequest = [&](const std::string&) {
    for (int at = 100; at <= 600; at += 100) Register.SendLater(at, "\x06");
    Register.SendLater(700, AnswerFrame('J', 1, 0, 0x4C, "3"));
  };
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0);
  EXPECT_GE(clock.elapsed(), 690);

  Register.OnRequest = [&](const std::string&) {
    for (int at = 100; at <= 300; at += 100) Register.SendLater(at, "\x06");
  };
  clock.restart();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  EXPECT_GE(clock.elapsed(), 490);
}

// A time-out event of a timer already replaced by an acknowledge must not end the exchange.
TEST_F(MercuryLink, StaleTimeOutFinishesNothing) {
  Register.OnRequest = [&](const std::string&) {
    int first = Driver->ExchangeTimer();
    Register.Send("\x06");
    QTimer::singleShot(50, [&, first] {
      EXPECT_NE(Driver->ExchangeTimer(), first);
      QCoreApplication::postEvent(Driver.get(), new QTimerEvent(first));
    });
    Register.SendLater(150, AnswerFrame('J', 1, 0, 0x4C, "8"));
  };
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0);
  EXPECT_EQ(Driver->DocNumber, 8);
}

struct TAlarmCase {
  const char* name;
  std::string alarm;
  TMsgResult answer;
  const char* boxText;
  int32_t printerStatus;
};

TEST_F(MercuryLink, PrinterAlarmRetryAndCancel) {
  const TAlarmCase cases[] = {
      {"three bytes, retry", "\x05" "EC", TMsgResult::Retry, "Ответ ФР | 0xEC: Неопознанная ошибка", 255},
      {"four bytes, retry", "\x05" "EC\x03", TMsgResult::Retry,
       "Ответ ФР | 0xEC: Конец бумаги.\r\nПринтер занят или Offline.\r\n", 0xEC},
      {"four bytes, nothing to report", "\x05" "4C\x03", TMsgResult::Retry, "Ответ ФР | ", 0x4C},
      {"four bytes, cancel", "\x05" "20\x03", TMsgResult::Cancel,
       "Ответ ФР | 0x20: Технологический режим\r\nОбщая ошибка принтера.\r\nКонец бумаги.\r\nПринтер не готов.\r\n", 0x20},
  };
  for (const TAlarmCase& c : cases) {
    Operator.Calls.clear();
    Register.Forget();
    Operator.Answer(c.answer);
    Register.OnRequest = [&](const std::string&) {
      Register.Send(c.alarm);
      // After a retry the register goes on and answers.
      if (c.answer == TMsgResult::Retry) Register.SendLater(100, AnswerFrame('J', 1, 0, 0x4C, "4"));
    };
    Driver->GetState();
    RunEventsFor(20);  // the reply to a cancel is still on its way when the exchange ends
    ASSERT_EQ(Operator.Of("box").size(), 1u) << c.name;
    EXPECT_EQ(Operator.Of("box")[0], c.boxText) << c.name;
    std::string reply = c.answer == TMsgResult::Retry ? "\x04" : "\x01";
    EXPECT_EQ(Register.Received.substr(Register.Received.size() - 1), reply) << c.name;
    if (c.answer == TMsgResult::Retry) {
      EXPECT_EQ(Driver->ResultCode, 0) << c.name;
    } else {
      EXPECT_EQ(Driver->ResultCode, TocMercury::kCancelledByOperator) << c.name;
      EXPECT_EQ(Driver->PrinterStatus, c.printerStatus) << c.name;
    }
  }
}

// An operator whose box runs the event loop for a while, as a real modal box does.
class TModalOperator : public TScriptedOperator {
 public:
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                            TMsgIcon icon) override {
    TMsgResult answer = TScriptedOperator::ShowMessageBox(text, caption, buttons, icon);
    RunEventsFor(200);
    return answer;
  }
};

// The answer that comes while the alarm box is up is not left lying in the port.
TEST_F(MercuryLink, AnswerArrivingUnderTheAlarmBox) {
  TModalOperator modal;
  modal.Answer(TMsgResult::Retry);
  Register.OnRequest = [&](const std::string&) {
    Register.Send("\x05" "EC\x03");
    Register.SendLater(50, AnswerFrame('J', 1, 0, 0x4C, "6"));
  };
  Driver->Timeout = 5000;
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0);
  EXPECT_EQ(Driver->DocNumber, 6);
  EXPECT_LT(clock.elapsed(), 4000);
}

// A Retry while no exchange waits leaves a time-out running; the driver may be destroyed first.
TEST(MercuryLifetime, DestroyedWhileItsTimeOutRuns) {
  TTempCurrentDir dir;
  TScriptedOperator op;
  TPtyRegister reg;
  auto driver = std::make_unique<TocMercury>();
  driver->PortName = reg.SlavePath();
  driver->Timeout = 100;
  driver->Connect();
  op.Answer(TMsgResult::Retry);
  reg.Send("\x05" "4C\x03");
  for (int i = 0; i < 50 && op.Of("box").empty(); ++i) RunEventsFor(10);
  ASSERT_EQ(op.Of("box").size(), 1u);
  EXPECT_NE(driver->ExchangeTimer(), 0);
  driver.reset();
  RunEventsFor(250);
}

class TKeyRecorder : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) Keys.push_back(static_cast<QKeyEvent*>(e)->key());
    return QObject::event(e);
  }
  std::vector<int> Keys;
};

// Enter pressed during a wait reaches nobody until the exchange is over, then once.
TEST_F(MercuryLink, EnterIsHeldBackUntilTheAnswer) {
  TKeyRecorder window;
  std::vector<int> seenDuringWait;
  Register.OnRequest = [&](const std::string&) {
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier));
    QTimer::singleShot(50, [&] {
      seenDuringWait = window.Keys;
      Register.Send(AnswerFrame('J', 1, 0, 0x4C, "1"));
    });
  };
  Driver->GetState();
  EXPECT_EQ(seenDuringWait, std::vector<int>{Qt::Key_A});
  EXPECT_EQ(window.Keys, (std::vector<int>{Qt::Key_A, Qt::Key_Enter}));
  RunEventsFor(20);
  EXPECT_EQ(window.Keys.size(), 2u);
}

// A second operation from an event handled during the wait is refused; the running one goes on.
TEST_F(MercuryLink, SecondOperationDuringAWaitIsRefused) {
  std::vector<std::string> refusals;
  auto tryAnother = [&](auto operation) {
    try {
      operation();
    } catch (const EMercuryBusy& e) {
      refusals.push_back(e.what());
    }
  };
  Register.OnRequest = [&](const std::string&) {
    QTimer::singleShot(20, [&] {
      tryAnother([&] { Driver->FeedPaper(); });
      tryAnother([&] { Driver->Exchange(); });
      tryAnother([&] { Driver->Connect(); });
      Register.Send(AnswerFrame('J', 1, 0, 0x4C, "2"));
    });
  };
  Driver->GetState();
  EXPECT_EQ(refusals.size(), 3u);
  EXPECT_EQ(Driver->ResultCode, 0);
  EXPECT_EQ(Register.Requests.size(), 1u);
  EXPECT_EQ(Register.Received, Register.Requests[0]);
  EXPECT_TRUE(Driver->Connected());
  // The refusal leaves the driver usable.
  AnswerEverything();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0);
}

// The application quitting ends the wait, and the exchange is no success.
TEST_F(MercuryLink, QuitDuringAWaitIsATimeOut) {
  Register.OnRequest = [&](const std::string&) { QTimer::singleShot(20, [] { QCoreApplication::exit(0); }); };
  Driver->Timeout = 5000;
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  EXPECT_LT(clock.elapsed(), 4000);
  EXPECT_EQ(Driver->ExchangeTimer(), 0);
  // While the quit is pending every further wait ends at once, still without success.
  Register.OnRequest = [&](const std::string& frame) { Register.Send(AnswerFrame(frame[1], 1, 0, 0x4C)); };
  Driver->GetState();
  EXPECT_NE(Driver->ResultCode, TocMercury::kWaiting);
  // Let the application's own loop take the quit, as it would after the exchange.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

long CpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1000000L +
         usage.ru_stime.tv_usec;
}

// Counts the read notifications of all sockets and ports of the program.
class TNotificationCounter : public QObject {
 public:
  TNotificationCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~TNotificationCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::SockAct) ++Count;
    return false;
  }
  int Count = 0;
};

// The next command after a hang-up opens the port again, and fails while the line is gone. The
// line is named by a path that stays gone: the hung-up pty's own number may already be another's.
void ExpectTheGoneLineRefused(TocMercury& driver, const std::string& folder) {
  driver.PortName = folder + "/gone";
  EXPECT_THROW(driver.GetState(), EComPort);
}

// The register end hangs up during a wait: QSerialPort would report a read error on every turn
// of the loop. The port closes, the exchange ends, and the loop is quiet afterwards.
TEST_F(MercuryLink, HangUpDuringAWait) {
  Driver->Timeout = 5000;
  TNotificationCounter notifications;
  Register.OnRequest = [&](const std::string&) { QTimer::singleShot(30, [&] { Register.HangUp(); }); };
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  EXPECT_LT(clock.elapsed(), 4000);
  RunEventsFor(0);
  EXPECT_FALSE(Driver->Connected());
  int beforeClose = notifications.Count;

  long cpuBefore = CpuMicroseconds();
  RunEventsFor(300);
  long cpuUsed = CpuMicroseconds() - cpuBefore;
  std::cout << "hang-up: " << beforeClose << " read notifications before the port closed, "
            << notifications.Count - beforeClose << " after; " << cpuUsed / 1000
            << " ms of CPU in the next 300 ms\n";
  EXPECT_LE(beforeClose, 20);
  EXPECT_EQ(notifications.Count, beforeClose);
  EXPECT_LT(cpuUsed, 150000);
  ExpectTheGoneLineRefused(*Driver, Dir.Path());
}

TEST_F(MercuryLink, HangUpWhileIdleClosesThePort) {
  Register.HangUp();
  for (int i = 0; i < 100 && Driver->Connected(); ++i) RunEventsFor(5);
  EXPECT_FALSE(Driver->Connected());
  ExpectTheGoneLineRefused(*Driver, Dir.Path());
}

// A register that hung up and is back at the same path (a cable plugged in again) is opened at the
// next command; while it is away, that command fails as one on a closed port does.
TEST_F(MercuryLink, ARegisterBackAfterAHangUpIsOpenedAtTheNextCommand) {
  const std::string link = Dir.Path() + "/ttyMercury";
  ASSERT_EQ(symlink(Register.SlavePath().c_str(), link.c_str()), 0);
  Driver->PortName = link;
  Driver->Connect();
  // The link goes with the line, as a device node does with its adapter; the old pty's number may
  // soon belong to another program.
  Register.HangUp();
  ASSERT_EQ(unlink(link.c_str()), 0);
  for (int i = 0; i < 100 && Driver->Connected(); ++i) RunEventsFor(5);
  ASSERT_FALSE(Driver->Connected());
  EXPECT_THROW(Driver->GetState(), EComPort);

  TPtyRegister back;
  ASSERT_EQ(symlink(back.SlavePath().c_str(), link.c_str()), 0);
  back.OnRequest = [&](const std::string& frame) { back.Send(AnswerFrame(frame[1], 1, 0, 0x4C, "5")); };
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0);
  EXPECT_EQ(Driver->DocNumber, 5);
  EXPECT_TRUE(Driver->Connected());
}

// 8 data bits, one stop bit, no parity, no flow control at the chosen rate; a new Connect opens
// the port again with the current settings.
TEST_F(MercuryLink, PortSettingsAndReconnect) {
  termios settings{};
  ASSERT_EQ(tcgetattr(Register.SlaveFd(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);

  Driver->SetBaudIndex(8);
  Driver->Connect();
  ASSERT_TRUE(Driver->Connected());
  ASSERT_EQ(tcgetattr(Register.SlaveFd(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B19200);
  AnswerEverything();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0);
}

TEST(MercuryConnect, PortThatCannotOpen) {
  TocMercury driver;
  driver.PortName = "/nonexistent/ttyMercury";
  driver.ResultCode = 12;
  EXPECT_THROW(driver.Connect(), EComPort);
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.ResultCode, 12);
}

TEST(MercuryConstruction, Defaults) {
  TocMercury driver;
  EXPECT_EQ(driver.Timeout, 2000);
  EXPECT_EQ(driver.Password, "7351");
  EXPECT_EQ(driver.OperatorName, Cp1251ToCp866(Ru("Кассир1")));
  EXPECT_EQ(driver.OperatorNumber, 1);
  EXPECT_EQ(driver.TitleLines, 4);
  EXPECT_EQ(driver.FeedLines, 2);
  EXPECT_EQ(driver.ResultCode, 0);
  EXPECT_EQ(driver.BaudRate, TBaudRate::brCustom);
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.ExchangeTimer(), 0);
}

// A port whose writes fail: the error reaches the caller and no time-out is left behind.
class TFailingPort : public TSerialPort {
 public:
  void Open(const std::string&, int) override { FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  void Write(std::string_view) override { throw EComPort("write failed"); }
  std::string Read(int) override { return {}; }

 private:
  bool FOpen = false;
};

TEST(MercuryWriteFailure, ReachesTheCaller) {
  TocMercury driver(nullptr, std::make_unique<TFailingPort>());
  driver.Connect();
  EXPECT_THROW(driver.GetState(), EComPort);
  EXPECT_EQ(driver.ExchangeTimer(), 0);
  EXPECT_THROW(driver.FeedPaper(), EComPort);
}

// A register at work that raises an alarm sends it in the same read right behind its
// acknowledge bytes; the alarm is seen and answered as one on its own is.
TEST_F(MercuryLink, AlarmRightBehindAcknowledgeBytes) {
  const struct {
    const char* name;
    TMsgResult answer;
    const char* reply;
    int32_t result;
  } cases[] = {
      {"retry", TMsgResult::Retry, "\x04", 0},
      {"cancel", TMsgResult::Cancel, "\x01", TocMercury::kCancelledByOperator},
  };
  for (const auto& c : cases) {
    Operator.Calls.clear();
    Register.Forget();
    Operator.Answer(c.answer);
    Register.OnRequest = [&](const std::string&) {
      Register.Send("\x06\x06\x05" "EC\x03");
      if (c.answer == TMsgResult::Retry) Register.SendLater(100, AnswerFrame('J', 1, 0, 0x4C, "4"));
    };
    QElapsedTimer clock;
    clock.start();
    Driver->GetState();
    RunEventsFor(20);
    ASSERT_EQ(Operator.Of("box").size(), 1u) << c.name;
    EXPECT_EQ(Operator.Of("box")[0], "Ответ ФР | 0xEC: Конец бумаги.\r\nПринтер занят или Offline.\r\n") << c.name;
    EXPECT_EQ(Register.Received.substr(Register.Received.size() - 1), c.reply) << c.name;
    EXPECT_EQ(Driver->ResultCode, c.result) << c.name;
    EXPECT_LT(clock.elapsed(), Driver->Timeout) << c.name << ": ended before any time-out";
  }
}

// A frame that begins and never ends: past 64 KiB the bytes are dropped and the exchange ends as
// an answer that cannot be read, long before its time-out.
TEST_F(MercuryLink, OverlongAnswerEndsTheExchange) {
  Driver->Timeout = 5000;
  Register.OnRequest = [&](const std::string&) {
    // In pieces the line takes without a reader's help.
    Register.Send("\x02");
    for (int at = 1; at <= 80; ++at) Register.SendLater(at * 5, std::string(1024, 'x'));
  };
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kUnreadableAnswer);
  EXPECT_LT(clock.elapsed(), 4000);
  EXPECT_LE(Driver->RxBuffer.size(), TocMercury::kRxBufferLimit);
  RunEventsFor(200);
  EXPECT_LE(Driver->RxBuffer.size(), TocMercury::kRxBufferLimit);

  AnswerEverything();
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, 0) << "the next answer is read as usual";
}

// A register that acknowledges for good: the operator's cancel ends the wait and tells the
// register 0x01; without a cancel, MaxWait ends it as a time-out.
TEST_F(MercuryLink, EndlessAcknowledgesEndByCancelOrMaxWait) {
  Driver->Timeout = 200;
  QTimer acknowledges;
  QObject::connect(&acknowledges, &QTimer::timeout, [&] { Register.Send("\x06"); });
  Register.OnRequest = [&](const std::string&) { acknowledges.start(50); };

  QTimer::singleShot(400, [&] { Driver->CancelExchange(); });
  QElapsedTimer clock;
  clock.start();
  Driver->GetState();
  acknowledges.stop();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kCancelledByOperator);
  EXPECT_GE(clock.elapsed(), 390);
  EXPECT_LT(clock.elapsed(), 2000);
  RunEventsFor(20);
  EXPECT_EQ(Register.Received.back(), '\x01');
  EXPECT_EQ(Driver->ResultText(), Ru("Команда отменена пользователем вследствие ошибки печатающего устройства."));

  Driver->MaxWait = 700;
  clock.restart();
  Driver->GetState();
  acknowledges.stop();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  EXPECT_GE(clock.elapsed(), 690);
  EXPECT_LT(clock.elapsed(), 1500);
  RunEventsFor(20);
  EXPECT_EQ(Register.Received.back(), '\x01') << "the register is told to give the command up";

  Register.OnRequest = [&](const std::string&) {};
  Driver->GetState();
  EXPECT_EQ(Driver->ResultCode, TocMercury::kNoAnswer);
  RunEventsFor(20);
  EXPECT_EQ(Register.Received.back(), '\x03') << "a register that is silent is told nothing";
  Driver->CancelExchange();  // no exchange waits: nothing is sent
  RunEventsFor(20);
  EXPECT_EQ(Register.Received.back(), '\x03');
}

}  // namespace
}  // namespace tillora::test
