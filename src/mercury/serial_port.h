// The serial port the Mercury driver needs, and its error.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tillora {

// A failure of the serial port itself: it cannot be opened, or a write does not go out.
// SystemText is the system's own words for the cause ("No such file or directory"), when known.
class EComPort : public std::runtime_error {
 public:
  explicit EComPort(const std::string& message, std::string systemText = {})
      : std::runtime_error(message), FSystemText(std::move(systemText)) {}
  const std::string& SystemText() const { return FSystemText; }

 private:
  std::string FSystemText;
};

// What the Mercury driver needs of a serial port. The link is always 8 data bits, one stop bit,
// no parity and no flow control, with DTR and RTS held low. Events come on the GUI thread.
class TSerialPort {
 public:
  virtual ~TSerialPort() = default;

  // Opens the port; EComPort when it cannot. The port must be closed.
  virtual void Open(const std::string& name, int baud) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Returns when every byte is out; EComPort when the port is closed or the write fails.
  virtual void Write(std::string_view bytes) = 0;
  // At most count of the bytes already received; never waits.
  virtual std::string Read(int count) = 0;

  // Bytes have arrived; the argument is how many are waiting.
  std::function<void(int count)> OnRxChar;
  // The link is gone (the other end hung up, the device vanished): from now on the port counts as
  // closed, and it is opened again only by Open. Raised once per loss; the argument is the
  // system's text of the cause.
  std::function<void(const std::string& reason)> OnError;
};

// The platform's serial port: QSerialPort where Qt has it, the Win32 API on Windows.
std::unique_ptr<TSerialPort> MakeSerialPort();

}  // namespace tillora
