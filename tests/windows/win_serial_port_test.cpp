#include <gtest/gtest.h>

#include "mercury/win_serial_port.h"

namespace tillora {
namespace {

TEST(WinSerialPortTest, APortIsNamedByItsNameItsNumberOrItsDevicePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM3", "\\\\.\\COM3"},
      {"3", "\\\\.\\COM3"},
      {"12", "\\\\.\\COM12"},
      {"com12", "\\\\.\\com12"},
      {"\\\\.\\COM7", "\\\\.\\COM7"},
  };
  for (const auto& [setting, device] : cases) EXPECT_EQ(TWinSerialPort::DevicePath(setting), device) << setting;
}

// The driver reports a port that is not there with the system's reason, and the port stays closed.
TEST(WinSerialPortTest, AMissingPortIsRefusedWithTheSystemsReasonAndStaysClosed) {
  TWinSerialPort port;
  try {
    port.Open("COM250", 9600);
    FAIL() << "COM250 opened";
  } catch (const EComPort& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Serial port COM250 cannot be opened: ")) << e.what();
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THROW(port.Write("x"), EComPort);
  EXPECT_EQ(port.Read(10), "");
}

}  // namespace
}  // namespace tillora
