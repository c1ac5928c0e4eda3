// The register comes back by itself: a Mercury register on a pseudo-terminal that is away at
// start-up, or whose line goes away and comes back at the same link path, is set up again
// without a restart; a receipt sent while it is away is answered 0, never left without an answer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QFileInfo>
#include <QTemporaryDir>

#include "processes.h"

namespace tillora {
namespace {

class RegisterReconnect : public ::testing::Test {
 protected:
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }
  std::string Settings() const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() + "\n";
  }
  // A receipt of one sale named `item` from point 1; the number it got, -1 when it got none.
  int SendReceipt(quint16 port, const std::string& item) {
    const QString path = FDir.filePath(QString::fromStdString(item) + ".txt");
    std::ofstream(path.toStdString()) << "point 1\nsale | " << item << " | 1 | 3.00\nclose | Наличные\n";
    TPointProcess point({"--port", QString::number(port), "--wait", "15", path});
    EXPECT_EQ(point.Finish(), 0) << point.Output().toStdString();
    return point.DocumentNumber().value_or(-1);
  }
  std::unique_ptr<TSimProcess> StartRegister() { return std::make_unique<TSimProcess>(Link(), Tape()); }

  QTemporaryDir FDir;
};

TEST_F(RegisterReconnect, LostLineIsSetUpAgainWhenItIsBack) {
  auto sim = StartRegister();
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_GT(SendReceipt(port, "Before"), 0);

  sim.reset();  // the line goes, and its link with it
  ASSERT_TRUE(server.Printed("[svr] Нет связи с регистратором: " + Link() + ": ")) << server.Output().toStdString();
  EXPECT_EQ(SendReceipt(port, "Away"), 0) << "answered 0 while the register is away";

  sim = StartRegister();
  ASSERT_TRUE(server.Printed("[svr] Регистратор на связи")) << server.Output().toStdString();
  EXPECT_GT(SendReceipt(port, "Back"), 0) << server.Output().toStdString();
  const std::string tape = ReadFile(Tape());
  EXPECT_NE(tape.find("Back"), std::string::npos) << tape;
  EXPECT_EQ(tape.find("Away"), std::string::npos) << tape;
  const QString shown = server.Output();
  EXPECT_EQ(shown.count("[svr] Нет связи с регистратором"), 1) << shown.toStdString();
  EXPECT_EQ(shown.count("[alert]"), 0) << "no alert per retry: " << shown.toStdString();
}

TEST_F(RegisterReconnect, RegisterAwayAtStartUpIsSetUpOnceItIsThere) {
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Printed("[alert] Tillora - Инициализация | Не удается установить соединение с регистратором."));
  ASSERT_TRUE(server.Printed("[svr] Нет связи с регистратором: " + Link() + ": No such file or directory"))
      << server.Output().toStdString();

  auto sim = StartRegister();
  ASSERT_TRUE(server.Printed("[svr] Регистратор на связи")) << server.Output().toStdString();
  EXPECT_GT(SendReceipt(port, "First"), 0) << server.Output().toStdString();
  EXPECT_NE(ReadFile(Tape()).find("First"), std::string::npos);
  EXPECT_EQ(server.Output().count("[alert]"), 1) << server.Output().toStdString();
}

// A receipt that comes before the retry timer has found the register back sets it up itself.
TEST_F(RegisterReconnect, ReceiptSentAsTheRegisterComesBackIsPrinted) {
  TConsoleProcess server(Settings());
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Printed("[svr] Нет связи с регистратором: "));
  auto sim = StartRegister();
  EXPECT_GT(SendReceipt(port, "Soon"), 0) << server.Output().toStdString();
}

}  // namespace
}  // namespace tillora
