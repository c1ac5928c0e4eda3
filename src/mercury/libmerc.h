// TocMercury, our own driver of the Mercury register over a serial port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include "common/currency.h"
#include "mercury/serial_port.h"

class QEvent;
class QEventLoop;
class QTimerEvent;

namespace tillora {

// The baud rates of the settings' Baud index; brCustom means the port's custom rate, 9600.
enum class TBaudRate : uint8_t {
  brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400,
  br56000, br57600, br115200
};
int BaudRateValue(TBaudRate rate);

// A driver operation started while another one waits for the register (from an event handled
// during that wait). The running exchange is not touched.
class EMercuryBusy : public std::logic_error {
 public:
  explicit EMercuryBusy(const std::string& message) : std::logic_error(message) {}
};

// Our driver for a Mercury fiscal register on a serial port. Callers set the input fields, call
// an operation, then read ResultCode (0 = success) and the other result fields. Every command is
// synchronous: it sends one request and returns when the answer has come, the time-out has run
// out, or the operator has cancelled a printer alarm; meanwhile the program's other events run.
// Texts are code page 1251 except Text and OperatorName, which hold the register's code page 866.
class TocMercury : public QObject {
  Q_OBJECT

 public:
  // ResultCode values of the driver itself.
  static constexpr int32_t kWaiting = -1;
  static constexpr int32_t kPortNotOpened = 0xF000;
  static constexpr int32_t kNoAnswer = 0xF001;
  static constexpr int32_t kCancelledByOperator = 0xF002;
  static constexpr int32_t kIncompleteAnswer = 0xF003;
  static constexpr int32_t kUnreadableAnswer = 0xF004;
  // The fallbacks of fields that an answer did not deliver.
  static constexpr int32_t kNoStateWord = 0xFFFF;
  static constexpr int32_t kNoPrinterStatus = 255;
  static constexpr int32_t kNoDocNumber = -1;
  // Received bytes kept while a frame waits for its end; past this the bytes are garbage.
  static constexpr size_t kRxBufferLimit = 64 * 1024;

  explicit TocMercury(QObject* owner = nullptr);
  // With another port than the QSerialPort one.
  TocMercury(QObject* owner, std::unique_ptr<TSerialPort> port);
  ~TocMercury() override;

  // The link and the exchange.
  void Connect();  // EComPort when the port cannot be opened
  bool Connected() const;
  void SetBaudIndex(uint32_t index);
  void Exchange();  // sends Request (nothing when empty) and waits for the outcome
  static std::string CalcBcc(std::string_view body);
  void ComRxChar(int count);
  void ParseAnswer(const std::string& frame);
  void ExchangeTimeout(int timerId);
  int ExchangeTimer() const { return FExchangeTimer; }  // 0 when no time-out runs
  // True while an exchange waits for its outcome.
  bool Waiting() const { return FWaitLoop != nullptr && ResultCode == kWaiting; }
  // The operator's cancel of a waiting exchange: the register is told 0x01, as after Cancel on a
  // printer alarm, and the exchange ends with kCancelledByOperator. Nothing when none waits.
  void CancelExchange();

  // The commands. Each refuses with EMercuryBusy while another operation waits.
  void SetOperatorName(std::string_view text);
  void SetText(std::string_view text);
  void RegisterCashier();
  void GetState();
  void CancelDocument();
  void PrintTitle();
  void SaleItem();
  void ReturnItem();
  void CashInItem();
  void CloseDocument();
  void PrintDocumentLine(bool wide);
  void PrintDirectLine(bool wide);
  void PrintZReport();
  void PrintXReport();
  void PrintDepartmentReport();
  void FeedPaper();
  void CutPaper();
  void OpenCashDrawer();

  // The texts of the codes.
  std::string ResultText() const;
  uint16_t DecodeState();          // 0, 64 (fiscal memory full) or 255 (no valid state word)
  uint16_t DecodePrinterStatus();  // 0, 255, or a sum of 4, 8, 32, 64, 128

  int32_t Timeout = 2000;  // ms without a sign of the register before an exchange gives up
  // ms one exchange may be kept waiting by acknowledge bytes at most (a Retry starts it again);
  // negative: no end.
  int32_t MaxWait = 300000;
  // The link is gone (see TSerialPort::OnError); the argument is the system's text of the cause.
  std::function<void(const std::string& reason)> OnLinkLost;
  std::string PortName;
  TBaudRate BaudRate = TBaudRate::brCustom;
  std::string Request;
  uint8_t DocType = 0;
  std::string RequestBcc;
  std::string RxBuffer;
  std::string Password = "7351";
  uint16_t OperatorNumber = 1;
  std::string OperatorName;
  uint16_t TitleLines = 4;
  uint8_t FeedLines = 2;
  std::string Text;
  TCurrency Price;
  TCurrency Quantity;
  uint8_t Department = 0;
  TCurrency Payment;
  int32_t StateWord = 0;
  int32_t ResultCode = 0;
  int32_t PrinterStatus = 0;
  bool DocumentOpen = false;
  std::optional<bool> ShiftOpen;  // from the last state word; unknown before the first one
  std::string StateText;
  std::string PrinterText;
  int32_t DocNumber = 0;

 protected:
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One driver operation at a time: a second one started from an event handled during a wait
  // would rewrite the request or write raw bytes into the running exchange.
  class TBusyScope {
   public:
    explicit TBusyScope(TocMercury& driver);
    ~TBusyScope() { FDriver.FBusy = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

   private:
    TocMercury& FDriver;
  };
  class TWaitScope;

  void RunExchange();
  void WaitForOutcome();
  void EndWait();
  void RestartWaitDeadline();
  void StartTimeout();
  void StopTimeout();
  void PrinterAlarm(const std::string& chunk);
  void ReplyToAlarm(char reply);
  void TakeAnswerFrame();
  void DropOverlongBuffer();
  void LinkLost(const std::string& reason);
  void ReopenLostLink();
  void ReleaseHeldEnter();

  void BuildRequest(std::string_view body);
  void SendCommand(std::string_view body);
  std::string CommandHead(char letter) const;
  void SendDocument(std::string_view flags, unsigned count, std::string_view requisites);
  void QueryState();
  void AddItem(uint8_t docType, std::string_view department);
  void PrintReport(char type);
  void PassThrough(const std::vector<std::string>& groups);

  std::unique_ptr<TSerialPort> FPort;
  int FExchangeTimer = 0;
  QDeadlineTimer FWaitDeadline{QDeadlineTimer::Forever};  // the end of MaxWait for this exchange
  bool FBusy = false;                 // an operation runs (and may be waiting)
  bool FLinkLost = false;             // the other end hung up and the port closed itself
  QEventLoop* FWaitLoop = nullptr;    // the loop of the waiting exchange
  std::unique_ptr<QEvent> FHeldEnter; // the last Enter pressed during the wait
  QPointer<QObject> FHeldEnterReceiver;
};

}  // namespace tillora
