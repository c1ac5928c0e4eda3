// The serial port over the Win32 API.
#pragma once

#include <windows.h>

#include <string>

#include "mercury/serial_port.h"

class QWinEventNotifier;

namespace tillora {

// The serial port over the Win32 API. The port is opened for overlapped I/O: one read is always
// outstanding and its completion is signalled to the GUI thread's event loop, where the bytes are
// kept until the driver reads them. A write waits until the bytes are out, as on other platforms.
class TWinSerialPort final : public TSerialPort {
 public:
  TWinSerialPort();
  ~TWinSerialPort() override;
  TWinSerialPort(const TWinSerialPort&) = delete;
  TWinSerialPort& operator=(const TWinSerialPort&) = delete;

  void Open(const std::string& name, int baud) override;
  void Close() override;
  bool IsOpen() const override;
  void Write(std::string_view bytes) override;
  std::string Read(int count) override;

  // "COM3", "3" and "\\.\COM3" all name the device \\.\COM3.
  static std::string DevicePath(const std::string& name);

 private:
  void Configure(int baud);
  void StartRead();
  void ReadCompleted();
  void DrainWaitingBytes();
  void AnnounceWaitingBytes();
  void LoseLink(DWORD error);
  std::string Describe(const std::string& what) const;
  std::string Describe(const std::string& what, DWORD error) const;

  HANDLE FHandle = INVALID_HANDLE_VALUE;
  std::string FName;
  OVERLAPPED FReadOverlapped = {};
  OVERLAPPED FDrainOverlapped = {};
  OVERLAPPED FWriteOverlapped = {};
  QWinEventNotifier* FReadNotifier = nullptr;
  char FChunk[4096] = {};
  std::string FReceived;
  bool FReadPending = false;
  bool FLinkLost = false;
  bool FAnnouncing = false;
  int FOpenings = 0;  // so that a close queued for a lost link spares a later opening
};

}  // namespace tillora
