// TocMercury's port, exchange and time-out: one request, its acknowledgements and its answer.
#include "mercury/libmerc.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimerEvent>
#include <QtGlobal>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"
#include "mercury/mercury_frame.h"

namespace tillora {

using namespace mercury;

namespace {

// The Baud index of the settings (6 is 9600).
constexpr std::array<TBaudRate, 13> kBaudTable = {
    TBaudRate::br110,   TBaudRate::br300,   TBaudRate::br600,   TBaudRate::br1200,
    TBaudRate::br2400,  TBaudRate::br4800,  TBaudRate::br9600,  TBaudRate::br14400,
    TBaudRate::br19200, TBaudRate::br38400, TBaudRate::br56000, TBaudRate::br57600,
    TBaudRate::br115200,
};

bool IsEnterKeyPress(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

int BaudRateValue(TBaudRate rate) {
  switch (rate) {
    case TBaudRate::br110: return 110;
    case TBaudRate::br300: return 300;
    case TBaudRate::br600: return 600;
    case TBaudRate::br1200: return 1200;
    case TBaudRate::br2400: return 2400;
    case TBaudRate::br4800: return 4800;
    case TBaudRate::br9600: return 9600;
    case TBaudRate::br14400: return 14400;
    case TBaudRate::br19200: return 19200;
    case TBaudRate::br38400: return 38400;
    case TBaudRate::br56000: return 56000;
    case TBaudRate::br57600: return 57600;
    case TBaudRate::br115200: return 115200;
    case TBaudRate::brCustom: break;
  }
  return 9600;
}

TocMercury::TBusyScope::TBusyScope(TocMercury& driver) : FDriver(driver) {
  if (driver.FBusy)
    throw EMercuryBusy("Mercury driver: an operation was started while another one waits for the register");
  driver.FBusy = true;
}

// The wait of one exchange: its loop, and the Enter key held back from the rest of the program.
// Leaves nothing behind when an event handler's exception unwinds through the wait.
class TocMercury::TWaitScope {
 public:
  TWaitScope(TocMercury& driver, QEventLoop& loop) : FDriver(driver) {
    driver.FHeldEnter.reset();
    driver.FWaitLoop = &loop;
    QCoreApplication::instance()->installEventFilter(&driver);
  }
  // Still waiting here means the loop was left without an outcome: the application quits, or an
  // event handler's exception unwinds through the wait. Either way no answer came.
  ~TWaitScope() {
    QCoreApplication::instance()->removeEventFilter(&FDriver);
    FDriver.FWaitLoop = nullptr;
    if (FDriver.ResultCode != kWaiting) return;
    FDriver.StopTimeout();
    FDriver.ResultCode = kNoAnswer;
  }
  TWaitScope(const TWaitScope&) = delete;
  TWaitScope& operator=(const TWaitScope&) = delete;

 private:
  TocMercury& FDriver;
};

TocMercury::TocMercury(QObject* owner) : TocMercury(owner, MakeSerialPort()) {}

TocMercury::TocMercury(QObject* owner, std::unique_ptr<TSerialPort> port)
    : QObject(owner), OperatorName(Cp1251ToCp866(Ru("Кассир1"))), FPort(std::move(port)) {
  FPort->OnRxChar = [this](int count) { ComRxChar(count); };
  FPort->OnError = [this](const std::string& reason) { LinkLost(reason); };
}

TocMercury::~TocMercury() {
  // The waiting exchange would return into a destroyed driver.
  if (FBusy) qFatal("TocMercury destroyed by an event handled during its own exchange");
  FPort->OnRxChar = nullptr;
  FPort->OnError = nullptr;
  if (FPort->IsOpen()) FPort->Close();
}

void TocMercury::Connect() {
  TBusyScope busy(*this);
  if (FPort->IsOpen()) FPort->Close();
  FLinkLost = false;
  FPort->Open(PortName, BaudRateValue(BaudRate));
}

bool TocMercury::Connected() const { return FPort->IsOpen(); }

void TocMercury::SetBaudIndex(uint32_t index) {
  if (index < kBaudTable.size()) BaudRate = kBaudTable[index];
}

std::string TocMercury::CalcBcc(std::string_view body) {
  uint16_t sum = 0;
  for (char c : body) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(sum));
  return digits;
}

void TocMercury::Exchange() {
  TBusyScope busy(*this);
  RunExchange();
}

void TocMercury::RunExchange() {
  ReopenLostLink();
  ResultCode = kWaiting;
  RestartWaitDeadline();
  StartTimeout();
  if (!Request.empty()) {
    try {
      FPort->Write(Request);
    } catch (...) {
      StopTimeout();
      throw;
    }
  }
  WaitForOutcome();
  ReleaseHeldEnter();
}

// Blocks in the event loop until ResultCode leaves kWaiting: the answer, the time-out, a cancelled
// alarm or a lost link quit the loop. The loop also ends when the application quits; the exchange
// then ends as a time-out, never as a success. The answer may have come during the write already.
void TocMercury::WaitForOutcome() {
  QEventLoop loop;
  TWaitScope wait(*this, loop);
  if (ResultCode == kWaiting) loop.exec();
}

void TocMercury::EndWait() {
  if (FWaitLoop) FWaitLoop->quit();
}

void TocMercury::ReleaseHeldEnter() {
  std::unique_ptr<QEvent> held = std::move(FHeldEnter);
  if (held && FHeldEnterReceiver) QCoreApplication::sendEvent(FHeldEnterReceiver, held.get());
}

bool TocMercury::eventFilter(QObject* watched, QEvent* event) {
  if (!FWaitLoop || !IsEnterKeyPress(event)) return false;
  FHeldEnter.reset(event->clone());
  FHeldEnterReceiver = watched;
  return true;
}

void TocMercury::RestartWaitDeadline() {
  FWaitDeadline = MaxWait < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(MaxWait, Qt::PreciseTimer);
}

// The new timer is started before the old one stops, so that the two never share an id and an
// event of the old one is recognised as stale. A register that only ever acknowledges would keep
// the exchange waiting for good: the time-out never reaches past the exchange's MaxWait.
void TocMercury::StartTimeout() {
  const qint64 left = std::max<qint64>(FWaitDeadline.remainingTime(), 0);
  const qint64 ms = FWaitDeadline.isForever() ? Timeout : std::min<qint64>(Timeout, left);
  int next = startTimer(static_cast<int>(std::max<qint64>(ms, 0)), Qt::PreciseTimer);
  StopTimeout();
  FExchangeTimer = next;
}

void TocMercury::StopTimeout() {
  if (FExchangeTimer != 0) killTimer(FExchangeTimer);
  FExchangeTimer = 0;
}

void TocMercury::timerEvent(QTimerEvent* event) { ExchangeTimeout(event->timerId()); }

// A timer that is no longer the running one (stopped by an acknowledge byte or an answer while its
// event was already on its way) finishes nothing.
void TocMercury::ExchangeTimeout(int timerId) {
  if (timerId == 0 || timerId != FExchangeTimer) return;
  StopTimeout();
  // Acknowledges kept the register at it up to MaxWait: it is told to give the command up, as
  // after Cancel on an alarm, so that its answer does not meet the next request.
  if (ResultCode == kWaiting && !FWaitDeadline.isForever() && FWaitDeadline.hasExpired()) ReplyToAlarm(CANCEL);
  bool frameBegun = !RxBuffer.empty() && RxBuffer.front() == STX &&
                    RxBuffer.find(ETX) == std::string::npos;
  if (frameBegun) {
    ParseAnswer(RxBuffer);
    ResultCode = kIncompleteAnswer;
  } else {
    ResultCode = kNoAnswer;
  }
  EndWait();
}

void TocMercury::ComRxChar(int count) {
  if (count <= 0) return;
  std::string chunk = FPort->Read(count);
  if (chunk.empty()) return;
  // A register that raises an alarm while it works sends it in the same read right behind its
  // acknowledge bytes: they come off first, so that the alarm is seen.
  if (chunk.front() == ACK) {
    if (FExchangeTimer != 0) StartTimeout();
    chunk.erase(0, chunk.find_first_not_of(ACK));
  }
  if (!chunk.empty() && chunk.front() == ALARM) PrinterAlarm(chunk);
  RxBuffer += chunk;
  TakeAnswerFrame();
  DropOverlongBuffer();
}

// A frame that begins and never ends (a line full of noise after an STX) would grow the buffer
// without bound; no answer is that long, so what has come is not one.
void TocMercury::DropOverlongBuffer() {
  if (RxBuffer.size() <= kRxBufferLimit) return;
  RxBuffer.clear();
  if (ResultCode != kWaiting) return;
  StopTimeout();
  ResultCode = kUnreadableAnswer;
  EndWait();
}

void TocMercury::CancelExchange() {
  if (!Waiting()) return;
  StopTimeout();
  ReplyToAlarm(CANCEL);
  RxBuffer.clear();
  ResultCode = kCancelledByOperator;
  EndWait();
}

void TocMercury::PrinterAlarm(const std::string& chunk) {
  StopTimeout();
  PrinterStatus = kNoPrinterStatus;
  // The register sends the status digits and one byte more; without it the status stays unknown.
  if (chunk.size() > 3) ReadHex(chunk, 2, 2, PrinterStatus);
  std::string text;
  if (DecodePrinterStatus() > 0) text = "0x" + chunk.substr(1, 2) + ": " + PrinterText;
  TMsgResult answer = ShowMessageBox(text, Ru("Ответ ФР"), TMsgButtons::RetryCancel, TMsgIcon::Warning);
  if (answer == TMsgResult::Retry) {
    RestartWaitDeadline();
    StartTimeout();
    ReplyToAlarm(CONTINUE);
  } else {
    ReplyToAlarm(CANCEL);
    ResultCode = kCancelledByOperator;
    EndWait();
  }
  RxBuffer.clear();
}

// The reply runs inside the port's receive event; a failed write must not escape into the event
// loop. A lost link ends the exchange by itself.
void TocMercury::ReplyToAlarm(char reply) {
  try {
    FPort->Write(std::string(1, reply));
  } catch (const EComPort& error) {
    WriteErrorLog(error.what());
  }
}

// Bytes before an STX are dropped; a frame runs from its STX to the first ETX after it. An STX
// that comes before that ETX begins a new frame: the one begun earlier lost its end on the line
// (its exchange has timed out already), and gluing it to the new answer would spoil both.
void TocMercury::TakeAnswerFrame() {
  size_t start = RxBuffer.find(STX);
  if (start == std::string::npos) {
    RxBuffer.clear();
    return;
  }
  RxBuffer.erase(0, start);
  size_t end = RxBuffer.find(ETX);
  if (end == std::string::npos) return;
  StopTimeout();
  RxBuffer.erase(0, RxBuffer.rfind(STX, end));
  end = RxBuffer.find(ETX);
  std::string frame = RxBuffer.substr(0, end + 1);
  RxBuffer.clear();
  ParseAnswer(frame);
}

void TocMercury::ParseAnswer(const std::string& frame) {
  if (frame.size() < 8) {
    StateWord = kNoStateWord;
  } else {
    if (!ReadHex(frame, 4, 4, StateWord)) StateWord = kNoStateWord;
    DecodeState();
  }
  if (frame.size() < 12 || !ReadHex(frame, 9, 4, ResultCode)) ResultCode = kUnreadableAnswer;
  if (frame.size() < 16 || !ReadHex(frame, 14, 2, PrinterStatus)) PrinterStatus = kNoPrinterStatus;
  if (frame.size() > 1 && frame[1] == 'J' && ResultCode == 0) {
    // The document number starts at position 20 and ends with a NUL within six bytes.
    std::string_view tail = std::string_view(frame).substr(std::min<size_t>(19, frame.size()), 6);
    size_t nul = tail.find(NUL);
    if (nul == std::string_view::npos || !ReadDecimal(tail.substr(0, nul), DocNumber))
      DocNumber = kNoDocNumber;
  }
  EndWait();
}

// The other end hung up: the port has closed itself. A waiting exchange ends as if the register
// had not answered, which is what the operator has to look into.
void TocMercury::LinkLost(const std::string& reason) {
  WriteErrorLog("Serial port " + PortName + " failed: " + reason);
  FLinkLost = true;
  if (FWaitLoop) {
    StopTimeout();
    ResultCode = kNoAnswer;
    EndWait();
  }
  if (OnLinkLost) OnLinkLost(reason);
}

// Nothing else would ever open the port again (the adapter connects once, at start-up): a
// register that is back, on a cable plugged in again, is opened at the next command. While it is
// not back, the opening's EComPort reaches the caller as a closed port's write would.
void TocMercury::ReopenLostLink() {
  if (!FLinkLost || FPort->IsOpen()) return;
  FPort->Open(PortName, BaudRateValue(BaudRate));
  FLinkLost = false;
}

}  // namespace tillora
