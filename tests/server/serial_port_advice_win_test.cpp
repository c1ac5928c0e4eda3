// The register's port is a COM name here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"
#include "server/setup_messages.h"
#include "tests/server/startup_fixture.h"

namespace tillora {
namespace {

using StartupTest = test::TStartupFixture;

// COM199 is taken to be absent on the machine; the start still ends in Running, with one alert.
TEST_F(StartupTest, ARegisterPortThatCannotBeOpenedSaysWhyAndWhatToDo) {
  ASSERT_EQ(Start("[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nPort=COM199\n"), TStartResult::Running);
  const std::vector<std::string> alerts = FOperator.Of("alert");
  ASSERT_EQ(alerts.size(), 1u);
  // The match stops before the system's own reason, whose wording is not fixed here; the next
  // check picks up again at the closing bracket.
  EXPECT_TRUE(alerts[0].starts_with("Tillora - Инициализация\r\nНе удается установить соединение с регистратором.\r\n"
                                    "Порт регистратора COM199 не открывается (Serial port COM199 cannot be opened: "))
      << alerts[0];
  EXPECT_NE(alerts[0].find("). Такого порта нет"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[0].find("Диспетчер устройств"), std::string::npos);
}

TEST(SetupMessages, SerialPortAdviceNamesACOMPort) {
  EXPECT_NE(Cp1251ToUtf8(SerialPortAdvice("", "x")).find("укажите в [FRCash] Port COM-порт, например COM3"),
            std::string::npos);
  // Three spellings of one port: the COM name, the bare number, and the device path \\.\COM199
  // with its backslashes doubled for the literal. Each must get the same advice.
  for (const char* port : {"COM199", "199", "\\\\.\\COM199"})
    EXPECT_NE(Cp1251ToUtf8(SerialPortAdvice(port, "x")).find("Такого порта нет"), std::string::npos) << port;
}

}  // namespace
}  // namespace tillora
