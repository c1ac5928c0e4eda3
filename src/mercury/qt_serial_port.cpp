// The serial port over QSerialPort.
#include "mercury/qt_serial_port.h"

#include <poll.h>

#include <algorithm>
#include <climits>

#include <QDeadlineTimer>

namespace tillora {
namespace {

// The write time-out the register link has always had: 100 ms a byte and one second more.
int WriteTimeoutMs(size_t bytes) {
  return static_cast<int>(std::min<size_t>(bytes * 100 + 1000, INT_MAX));
}

// The read that meets a hung-up line ends without an error of its own, and QSerialPort then reports
// whatever an earlier call left in errno ("File exists"): a hang-up is named as what it is.
std::string LostLinkReason(QSerialPort& port) {
  pollfd line{static_cast<int>(port.handle()), POLLIN, 0};
  if (::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP)) return "the line was hung up";
  return port.errorString().toStdString();
}

}  // namespace

std::unique_ptr<TSerialPort> MakeSerialPort() { return std::make_unique<TQtSerialPort>(); }

TQtSerialPort::TQtSerialPort() {
  QObject::connect(&FPort, &QSerialPort::readyRead, &FPort, [this] { AnnounceWaitingBytes(); });
  QObject::connect(&FPort, &QSerialPort::errorOccurred, &FPort,
                   [this](QSerialPort::SerialPortError error) { PortError(error); });
}

void TQtSerialPort::Open(const std::string& name, int baud) {
  Close();
  ++FOpenings;
  FName = name;
  FPort.setPortName(QString::fromStdString(name));
  FPort.setBaudRate(baud);
  FPort.setDataBits(QSerialPort::Data8);
  FPort.setParity(QSerialPort::NoParity);
  FPort.setStopBits(QSerialPort::OneStop);
  FPort.setFlowControl(QSerialPort::NoFlowControl);
  if (!FPort.open(QIODevice::ReadWrite))
    throw EComPort(Describe("cannot be opened: " + FPort.errorString()), FPort.errorString().toStdString());
  // A pseudo-terminal has no modem lines and refuses both; the link works without them.
  FPort.setDataTerminalReady(false);
  FPort.setRequestToSend(false);
  FPort.clearError();
}

void TQtSerialPort::Close() {
  FLinkLost = false;
  if (FPort.isOpen()) FPort.close();
}

bool TQtSerialPort::IsOpen() const { return FPort.isOpen() && !FLinkLost; }

void TQtSerialPort::Write(std::string_view bytes) {
  if (!IsOpen()) throw EComPort(Describe("is not open"));
  if (bytes.empty()) return;
  if (FPort.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    throw EComPort(Describe("refused a write"));
  QDeadlineTimer deadline(WriteTimeoutMs(bytes.size()), Qt::PreciseTimer);
  while (IsOpen() && FPort.bytesToWrite() > 0)
    if (!FPort.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) break;
  if (!IsOpen() || FPort.bytesToWrite() > 0) throw EComPort(Describe("did not take the write"));
}

std::string TQtSerialPort::Read(int count) {
  if (!IsOpen()) return {};
  QByteArray chunk = FPort.read(std::max(count, 0));
  FBytesRead += chunk.size();
  return chunk.toStdString();
}

// QSerialPort raises no readyRead while a handler of the previous one still runs, so bytes that
// arrive meanwhile (under the modal box of a printer alarm) would wait unseen until more come.
// They are announced here as soon as the handler returns.
void TQtSerialPort::AnnounceWaitingBytes() {
  while (IsOpen() && OnRxChar) {
    qint64 waiting = FPort.bytesAvailable();
    if (waiting <= 0) return;
    qint64 readBefore = FBytesRead;
    OnRxChar(static_cast<int>(std::min<qint64>(waiting, INT_MAX)));
    if (FBytesRead == readBefore) return;
  }
}

// After a hang-up every read fails and QSerialPort repeats the error as fast as the event loop
// turns; only these two errors mean the link is gone. The others (modem lines a pty lacks, a slow
// write) are answered where they happen. The port is closed from the event loop, not from inside
// QSerialPort's own read notification, and the repeats until then are ignored.
void TQtSerialPort::PortError(QSerialPort::SerialPortError error) {
  if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
  if (FLinkLost) return;
  FLinkLost = true;
  std::string reason = LostLinkReason(FPort);
  QMetaObject::invokeMethod(
      &FPort, [this, opening = FOpenings] { if (opening == FOpenings) Close(); },
      Qt::QueuedConnection);
  if (OnError) OnError(reason);
}

std::string TQtSerialPort::Describe(const QString& what) const {
  // The name as it was given: QSerialPort drops the "/dev/" of a device path.
  return "Serial port " + FName + " " + what.toStdString();
}

}  // namespace tillora
