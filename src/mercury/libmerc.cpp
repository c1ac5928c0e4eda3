// TocMercury's port, exchange and time-out: one request, its acknowledgements and its answer.
#include "mercury/libmerc.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimerEvent>
#include <QtGlobal>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"
#include "common/platform.h"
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

bool IsCommandFrame(const std::string& request) { return request.size() > 1 && request.front() == STX; }

// A frame for the journal: control bytes and bytes outside ASCII as <XX>.
std::string Shown(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      text += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "<%02X>", b);
    text += hex;
  }
  return text;
}

// Marks the driver as inside an exchange from before its request is written until its wait is
// over: an answer may come while the write still runs.
class TInExchange {
 public:
  explicit TInExchange(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TInExchange() { FFlag = false; }
  TInExchange(const TInExchange&) = delete;
  TInExchange& operator=(const TInExchange&) = delete;

 private:
  bool& FFlag;
};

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

// The wait of one exchange: its loop, told to the front-end (the panel holds the Enter key back
// meanwhile). Leaves nothing behind when an event handler's exception unwinds through the wait.
class TocMercury::TWaitScope {
 public:
  TWaitScope(TocMercury& driver, QEventLoop& loop) : FDriver(driver) {
    driver.FWaitLoop = &loop;
    RegisterWait(true);
  }
  // Still waiting here means the loop was left without an outcome: the application quits, or an
  // event handler's exception unwinds through the wait. Either way no answer came.
  ~TWaitScope() {
    RegisterWait(false);
    FDriver.FWaitLoop = nullptr;
    if (FDriver.ResultCode != kWaiting) return;
    FDriver.StopTimeout();
    FDriver.ResultCode = kNoAnswer;
    FDriver.FOutOfStep = true;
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

// A run of the program that ended in the middle of a printer pass-through left the register taking
// every byte as text to print, our requests included: that pass-through ends before anything else.
// A port that takes no write fails the first command instead, which tries the ending again: only an
// opening that fails fails Connect.
void TocMercury::Connect() {
  TBusyScope busy(*this);
  if (FPort->IsOpen()) FPort->Close();
  FLinkLost = false;
  FPort->Open(PortName, BaudRateValue(BaudRate));
  try {
    EndAnyPassThrough();
  } catch (const EComPort&) {
    FOutOfStep = true;
  }
}

// ESC ESC ends the raw bytes of a pass-through; a register that is not in one takes them as bytes
// outside a frame, which it ignores.
void TocMercury::EndAnyPassThrough() { FPort->Write(std::string(2, ESC)); }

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

// True when the request went out. A letter cannot tell an answer that came late from the next
// command's (title, sale, closing and cancel are all "S"), so after a time-out or a stray answer the
// link is out of step, and the next command waits until the register has answered a state query:
// everything before that answer belongs to earlier commands. A state query is its own such query.
// The ESC ESC first ends a pass-through the register may still be in. When the query gets no answer
// the command is not sent and the query's outcome is the command's.
bool TocMercury::RunExchange() {
  ReopenLostLink();
  if (FOutOfStep && IsCommandFrame(Request)) {
    EndAnyPassThrough();
    if (Request[1] != 'J' && !Resynchronise()) return false;
  }
  Transact();
  return true;
}

bool TocMercury::Resynchronise() {
  struct TKeptRequest {
    TocMercury& Driver;
    std::string Request, Bcc;
    ~TKeptRequest() {
      Driver.Request = std::move(Request);
      Driver.RequestBcc = std::move(Bcc);
    }
  } kept{*this, Request, RequestBcc};
  BuildRequest(CommandHead('J'));
  Transact();
  return !FOutOfStep;
}

// One request and the wait for its outcome. An empty request waits for the second answer of the
// command before it (the end of a pass-through answers with the letter of its opening).
void TocMercury::Transact() {
  TInExchange inExchange(FInExchange);
  ++FExchanges;
  if (!Request.empty()) FAwaitedLetter = IsCommandFrame(Request) ? Request[1] : 0;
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
  const bool waiting = Waiting();
  // Its answer may still come.
  if (waiting) FOutOfStep = true;
  // Acknowledges kept the register at it up to MaxWait: it is told to give the command up, as
  // after Cancel on an alarm, so that its answer does not meet the next request.
  if (waiting && !FWaitDeadline.isForever() && FWaitDeadline.hasExpired()) ReplyToAlarm(CANCEL);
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
  if (!chunk.empty()) TakeBytes(chunk);
}

// The bytes are taken in order. Inside a frame (from its STX to its ETX) each belongs to the frame.
// Outside one, 0x06 says the register is at work, 0x05 raises a printer alarm, STX begins a frame,
// and anything else is dropped. A register at work sends its alarm right behind acknowledge bytes,
// or right behind the answer it has just finished, in the same read: it is seen there too.
void TocMercury::TakeBytes(const std::string& chunk) {
  size_t at = 0;
  while (at < chunk.size()) {
    if (!RxBuffer.empty()) {
      at = TakeFrameBytes(chunk, at);
    } else if (chunk[at] == STX) {
      RxBuffer.assign(1, STX);
      ++at;
    } else if (chunk[at] == ACK) {
      if (FExchangeTimer != 0) StartTimeout();
      at = std::min(chunk.find_first_not_of(ACK, at), chunk.size());
    } else if (chunk[at] == ALARM) {
      // Its status digits that follow are no STX, ACK or alarm: they are dropped after it.
      PrinterAlarm(chunk.substr(at));
      ++at;
    } else {
      ++at;
    }
  }
  DropOverlongBuffer();
}

// The bytes of the frame begun in RxBuffer, up to its ETX; returns where the bytes after it begin.
// An STX before that ETX begins a new frame: the one begun earlier lost its end on the line (its
// exchange has timed out already), and gluing it to the new answer would spoil both.
size_t TocMercury::TakeFrameBytes(const std::string& chunk, size_t at) {
  const size_t end = chunk.find_first_of(std::string{STX, ETX}, at);
  if (end == std::string::npos) {
    RxBuffer.append(chunk, at, std::string::npos);
    return chunk.size();
  }
  if (chunk[end] == STX) {
    RxBuffer.assign(1, STX);
    return end + 1;
  }
  RxBuffer.append(chunk, at, end + 1 - at);
  std::string frame = std::move(RxBuffer);
  RxBuffer.clear();
  TakeFrame(frame);
  return end + 1;
}

// The waiting command takes only an answer that carries its letter; any other is an earlier
// command's, come late, and is dropped. An answer while no command waits is read as it always was.
void TocMercury::TakeFrame(const std::string& frame) {
  const bool waiting = Waiting();
  const char letter = frame.size() > 1 ? frame[1] : 0;
  if (waiting && FAwaitedLetter != 0 && letter != FAwaitedLetter) return DiscardFrame(frame);
  StopTimeout();
  if (!waiting) {
    FOutOfStep = true;
    FStateAnsweredAt = 0;
  } else if (letter == 'J') {
    FOutOfStep = false;
  }
  ParseAnswer(frame);
  if (waiting && letter == 'J' && ResultCode == 0) FStateAnsweredAt = FExchanges;
}

void TocMercury::DiscardFrame(const std::string& frame) {
  WriteErrorLog(Ru("Ответ ФР не на команду ") + FAwaitedLetter + Ru(" отброшен: ") + Shown(frame));
  FOutOfStep = true;
}

// A frame that begins and never ends (a line full of noise after an STX) would grow the buffer
// without bound; no answer is that long, so what has come is not one.
void TocMercury::DropOverlongBuffer() {
  if (RxBuffer.size() <= kRxBufferLimit) return;
  RxBuffer.clear();
  if (!Waiting()) return;
  StopTimeout();
  ResultCode = kUnreadableAnswer;
  FOutOfStep = true;
  EndWait();
}

void TocMercury::CancelExchange() {
  if (!Waiting()) return;
  StopTimeout();
  ReplyToAlarm(CANCEL);
  RxBuffer.clear();
  ResultCode = kCancelledByOperator;
  FOutOfStep = true;
  EndWait();
}

void TocMercury::PrinterAlarm(const std::string& chunk) {
  StopTimeout();
  PrinterStatus = kNoPrinterStatus;
  // The register sends the status digits and one byte more; without it the status stays unknown.
  if (chunk.size() > 3) ReadHex(chunk, 2, 2, PrinterStatus);
  std::string text;
  if (DecodePrinterStatus() > 0) text = "0x" + chunk.substr(1, 2) + ": " + PrinterText;
  const TAnswer answer = AskMessageBox(text, Ru("Ответ ФР"), TMsgButtons::RetryCancel, TMsgIcon::Warning);
  if (answer.Result == TMsgResult::Retry) {
    RestartWaitDeadline();
    StartTimeout();
    ReplyToAlarm(CONTINUE);
    return;
  }
  ReplyToAlarm(CANCEL);
  // An answer that came before the alarm is its command's outcome: the command was carried out.
  if (!Waiting()) return;
  ResultCode = answer.Given ? kCancelledByOperator : kAlarmUnanswered;
  FOutOfStep = true;
  EndWait();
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
  FOutOfStep = true;
  if (Waiting()) {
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
