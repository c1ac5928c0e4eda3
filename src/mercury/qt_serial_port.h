// The serial port over QSerialPort.
#pragma once

#include <QSerialPort>

#include "mercury/serial_port.h"

namespace tillora {

// The serial port over QSerialPort. Lives on the GUI thread and raises its events there.
class TQtSerialPort final : public TSerialPort {
 public:
  TQtSerialPort();

  void Open(const std::string& name, int baud) override;
  void Close() override;
  bool IsOpen() const override;
  void Write(std::string_view bytes) override;
  std::string Read(int count) override;

 private:
  void AnnounceWaitingBytes();
  void PortError(QSerialPort::SerialPortError error);
  std::string Describe(const QString& what) const;

  QSerialPort FPort;
  std::string FName;
  qint64 FBytesRead = 0;
  int FOpenings = 0;       // so that a close queued for a lost link spares a later opening
  bool FLinkLost = false;  // a hang-up was seen; the port closes at the next turn of the loop
};

}  // namespace tillora
