#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "common/codepage.h"
#include "gui/panel_program.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

using test::WhenOpen;

class PanelProgramTest : public ::testing::Test {
 protected:
  QString Settings(int port) {
    const QString path = FDir.filePath(QStringLiteral("tillora.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Local]\nPort=%1\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n").arg(port).toUtf8());
    return path;
  }
  static void Press(QDialog& dialog, Qt::Key key) { QTest::keyClick(dialog.windowHandle(), key); }

  test::TToneRecorder FTones;
  test::TTempCurrentDir FJournals;
  QTemporaryDir FDir;
};

TEST_F(PanelProgramTest, ABusyPortEndsTheProgramWithCodeOneAfterItsAlert) {
  QTcpServer occupant;
  ASSERT_TRUE(occupant.listen(QHostAddress::Any));
  TPanelProgram program;
  QString alert;
  WhenOpen<TfAlertMSG>([&](TfAlertMSG& d) {
    alert = d.Text->text();
    Press(d, Qt::Key_Return);
  });
  EXPECT_EQ(program.Run(Settings(occupant.serverPort())), 1);
  EXPECT_TRUE(alert.startsWith(QStringLiteral("Tillora - Инициализация\nНе удается открыть порт (listener)")));
}

// The panel spends its days hidden in the tray; an alert or a register's message box answered
// then closes the only visible window, which must not end the program. Only the confirmed close
// question does.
TEST_F(PanelProgramTest, RunsUntilTheCloseIsConfirmedEvenWhenAnAlertClosesWhileThePanelIsHidden) {
  TPanelProgram program;
  TfProps& fProps = program.Props();
  bool closedByOperator = false;
  QObject::connect(&fProps, &TfProps::Closed, [&] { closedByOperator = true; });
  bool refusedClose = false;

  QTimer::singleShot(0, [&] {
    fProps.HideToTray();
    WhenOpen<TfAlertMSG>([&](TfAlertMSG& d) { Press(d, Qt::Key_Return); });
    pAlertMSG(Ru("Ошибка ФР"));
    WhenOpen<QMessageBox>([&](QMessageBox& d) { d.button(QMessageBox::Yes)->click(); });
    ShowMessageBox(Ru("Аннулировать документ ?"), Ru("Предупреждение"), TMsgButtons::YesNo, TMsgIcon::Question);
  });
  QTimer::singleShot(200, [&] {
    fProps.ShowFromTray();
    WhenOpen<TfQuestMSG>([&](TfQuestMSG& d) { Press(d, Qt::Key_Escape); });
    refusedClose = !fProps.close();
    WhenOpen<TfQuestMSG>([&](TfQuestMSG& d) { Press(d, Qt::Key_Return); });
    fProps.close();
  });
  EXPECT_EQ(program.Run(Settings(0)), 0);
  EXPECT_TRUE(refusedClose);
  EXPECT_TRUE(closedByOperator) << "the program ended before the operator closed it";
  EXPECT_FALSE(fProps.Server().Listener().Active());
}

TEST_F(PanelProgramTest, AShutdownEndsWithoutTheQuestion) {
  TPanelProgram program;
  QTimer::singleShot(0, [&] { program.Shutdown(); });
  EXPECT_EQ(program.Run(Settings(0)), 0);
  EXPECT_FALSE(program.Props().Server().Listener().Active());
}

}  // namespace
}  // namespace tillora
