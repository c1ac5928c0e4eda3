#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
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
  // The real program started with `settings` as the user starts it, not yet waited for.
  static void StartPanel(QProcess& process, const QString& settings) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(TILLORA_BINARY, {"--config", settings});
  }
  // Its exit code; the message loop runs meanwhile, so that a panel of this test can answer it.
  // -1 when it does not end.
  static int ExitCode(QProcess& process) {
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 15000)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  }
  static int SecondStart(const QString& settings) {
    QProcess second;
    StartPanel(second, settings);
    const int code = ExitCode(second);
    EXPECT_TRUE(second.readAllStandardError().contains("runs already: its window was brought forward"));
    return code;
  }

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
  EXPECT_EQ(program.Run(Settings(occupant.serverPort()), TStartWindow::Shown), 1);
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
  EXPECT_EQ(program.Run(Settings(0), TStartWindow::Shown), 0);
  EXPECT_TRUE(refusedClose);
  EXPECT_TRUE(closedByOperator) << "the program ended before the operator closed it";
  EXPECT_FALSE(fProps.Server().Listener().Active());
}

TEST_F(PanelProgramTest, AShutdownEndsWithoutTheQuestion) {
  TPanelProgram program;
  QTimer::singleShot(0, [&] { program.Shutdown(); });
  EXPECT_EQ(program.Run(Settings(0), TStartWindow::Shown), 0);
  EXPECT_FALSE(program.Props().Server().Listener().Active());
}

// The panel started by hand while it sits in the tray: the first one's window comes forward and
// the second start ends at once, rather than with the taken port's alert.
TEST_F(PanelProgramTest, ASecondStartBringsTheFirstPanelForwardAndEndsWithZero) {
  TPanelProgram program;
  TfProps& fProps = program.Props();
  const QString settings = Settings(0);
  ASSERT_FALSE(program.BringFirstForward(settings)) << "nothing runs yet";
  int second = -1;
  QTimer::singleShot(0, [&] {
    fProps.HideToTray();
    second = SecondStart(settings);
    EXPECT_TRUE(fProps.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&fProps, 2000)) << "brought to the front";
    EXPECT_TRUE(fProps.Server().Listener().Active());
    program.Shutdown();
  });
  EXPECT_EQ(program.Run(settings, TStartWindow::InTray), 0);
  EXPECT_EQ(second, 0);
}

// Two starts at once (a double click): one panel runs, the other brings it forward and ends.
TEST_F(PanelProgramTest, OfTwoStartsAtOnceOneRunsAndTheOtherEndsWithZero) {
  const QString settings = Settings(0);
  QProcess first, second;
  StartPanel(first, settings);
  StartPanel(second, settings);
  QProcess* ended = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QProcess* process : {&first, &second})
      if (process->state() == QProcess::NotRunning) ended = process;
    return ended != nullptr;
  }, 15000)) << "both run: each has a panel of the same settings";
  EXPECT_EQ(ExitCode(*ended), 0);
  QProcess& running = ended == &first ? second : first;
  EXPECT_EQ(running.state(), QProcess::Running);
#ifdef Q_OS_WIN
  // terminate() would close its window there, and the close asks first.
  running.kill();
  running.waitForFinished();
#else
  running.terminate();
  EXPECT_EQ(ExitCode(running), 0) << "a clean end, its socket gone with it";
#endif
}

// A panel killed (a crash, the task manager) leaves its socket file behind on Linux; the next
// start finds nobody there and becomes the panel that later starts bring forward.
TEST_F(PanelProgramTest, TheSocketOfAKilledPanelIsNoObstacle) {
  const QString settings = Settings(0);
  const QString name = TPanelInstance::ServerName(settings);
  QProcess killed;
  StartPanel(killed, settings);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(100);
  }, 10000)) << "the first panel never opened its socket";
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished());
#ifndef Q_OS_WIN
  ASSERT_TRUE(QFile::exists(QDir(QDir::tempPath()).filePath(name))) << "the socket file stays";
#endif

  TPanelProgram program;
  EXPECT_FALSE(program.BringFirstForward(settings));
  EXPECT_EQ(SecondStart(settings), 0);
  EXPECT_TRUE(program.Props().isVisible());
}

}  // namespace
}  // namespace tillora
