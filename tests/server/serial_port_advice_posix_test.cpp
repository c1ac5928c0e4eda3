// The register's port is a device file here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <QFile>

#include "common/codepage.h"
#include "server/setup_messages.h"
#include "tests/server/startup_fixture.h"

namespace tillora {
namespace {

using StartupTest = test::TStartupFixture;

// An absent device does not stop the start: the result is Running and the operator gets a single
// alert.
TEST_F(StartupTest, ARegisterPortThatCannotBeOpenedSaysWhyAndWhatToDo) {
  ASSERT_EQ(Start("[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nPort=/dev/ttyUSB-gone\n"), TStartResult::Running);
  const std::vector<std::string> alerts = FOperator.Of("alert");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].starts_with("Tillora - Инициализация\r\nНе удается установить соединение с регистратором.\r\n"
                                    "Порт регистратора /dev/ttyUSB-gone не открывается (Serial port /dev/ttyUSB-gone "
                                    "cannot be opened: No such file or directory). Такого устройства нет"))
      << alerts[0];
  EXPECT_NE(alerts[0].find("/dev/serial/by-id/"), std::string::npos);
}

TEST(SetupMessages, SerialPortAdviceFollowsWhatIsWrongWithTheDevice) {
  test::TTempCurrentDir dir;
  const std::string device = dir.Path() + "/ttyS-locked";
  // An ordinary empty file serves as the device. It exists and its owner may write to it, so
  // neither the missing-device nor the permission advice fits, and the port is reported as taken
  // by another program.
  std::ofstream(device) << "";
  EXPECT_NE(Cp1251ToUtf8(SerialPortAdvice("", "x")).find("Не указан порт регистратора"), std::string::npos);
  EXPECT_NE(Cp1251ToUtf8(SerialPortAdvice("/nowhere/ttyUSB0", "x")).find("Такого устройства нет"), std::string::npos);
  EXPECT_NE(Cp1251ToUtf8(SerialPortAdvice(device, "x")).find("занят другой программой"), std::string::npos);
  // With the write bit gone the same path must get the group advice instead, so this has to come
  // after the check above, which needs the file writable.
  QFile::setPermissions(QString::fromStdString(device), QFileDevice::ReadOwner);
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any device";
  EXPECT_NE(Cp1251ToUtf8(SerialPortAdvice(device, "x")).find("в группу dialout"), std::string::npos);
}

}  // namespace
}  // namespace tillora
