/*
 * Runs the built command-line programs as child processes and judges them from outside, by exit
 * code, stdout and stderr. Most tests write a settings file into the fixture's temporary folder,
 * pass it to RunTillora and search the returned text for an expected line. Tests that need a live
 * partner start it first and keep it alive during the check: a listening socket, a simulated
 * register or a running console copy. In these expectations code 0 is success, 1 is a problem with
 * settings or surroundings, and 2 is a wrong command line.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// The default -1 marks a run that did not end in time, and both texts stay empty then. A crash
// gives -2, so neither can be mistaken for the codes 0, 1 and 2 the tests expect.
struct TRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// One run of `binary` to its end, in `folder`, with no display of any kind: a program that made
// a widget application here would abort.
TRun RunTillora(const QStringList& arguments, const QString& folder, const QString& binary = TILLORA_BINARY,
         const QByteArray& input = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child inherits the rest of the environment. QT_QPA_PLATFORM has to go as well, since a
  // value such as offscreen would let a widget application start without a display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder);
  process.start(binary, arguments);
  process.write(input);
  // Closing the channel gives the child end of file after the input, so a program that reads stdin
  // does not wait for more.
  process.closeWriteChannel();
  TRun run;
  // A hung child is killed and then waited for, so the QProcess is not destroyed while it still
  // runs. The untouched TRun makes the caller's exit code check fail.
  if (!process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // QProcess::exitCode() means something only after a normal exit, hence the separate value for a
  // crash.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

class CommandLineTest : public ::testing::Test {
 protected:
  // Writes the text as the test's single settings file and returns its path. A second call
  // overwrites the first text, which lets one test check many settings in turn. The unnamed stream
  // is closed at the end of its statement, so the file is complete before a child opens it.
  QString Settings(const std::string& text) {
    const QString path = FDir.filePath("tillora.ini");
    std::ofstream(path.toStdString()) << text;
    return path;
  }
  TRun Check(const std::string& settings) { return RunTillora({"--check-config", "--config", Settings(settings)}, FDir.path()); }

  // GoogleTest builds a new fixture for each test, so files and journals of one test are not seen
  // by another; the folder is removed with the fixture.
  QTemporaryDir FDir;
};

TEST_F(CommandLineTest, VersionHelpAndWrongOptionsNeedNoDisplay) {
  TRun version = RunTillora({"--version"}, FDir.path());
  EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
  EXPECT_TRUE(version.out.startsWith("tillora " TILLORA_PROJECT_VERSION)) << version.out.toStdString();

  TRun help = RunTillora({"--help"}, FDir.path());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--config FILE", "--tray", "--console", "--check-config", "--ctl COMMAND", "--version"})
    EXPECT_TRUE(help.out.contains(option)) << option;

  // These cover an unknown option, a stray word and options that lack their value.
  for (const QStringList& wrong : {QStringList{"--frobnicate"}, QStringList{"--console", "--config"}, QStringList{"extra"},
                                   QStringList{"--ctl"}, QStringList{"--ctl-socket"}}) {
    TRun run = RunTillora(wrong, FDir.path());
    EXPECT_EQ(run.exitCode, 2) << wrong.join(' ').toStdString();
    // The message must name the culprit. That is the argument itself when it stands alone; the one
    // pair here, --console --config, fails because --config has no value.
    EXPECT_TRUE(run.err.contains(wrong.size() == 1 ? wrong[0] : "--config")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << "no help text flood";
  }
}

TEST_F(CommandLineTest, AGivenSettingsFileThatIsMissingIsAnError) {
  const QString missing = FDir.filePath("nowhere/tillora.ini");
  // Both modes must fail in the same way: a file named explicitly is not replaced by defaults,
  // unlike the missing default file in the next test.
  for (const char* mode : {"--console", "--check-config"}) {
    TRun run = RunTillora({mode, "--config", missing}, FDir.path());
    EXPECT_EQ(run.exitCode, 1) << mode;
    EXPECT_TRUE(run.err.contains(missing)) << run.err.toStdString();
  }
}

TEST_F(CommandLineTest, WithoutConfigAMissingDefaultFileLeavesTheServerUpServingNothing) {
  // The copy runs from the empty temporary folder, which is also its working folder, so a
  // tillora.ini lying near the real binary cannot be picked up. QFile::copy keeps the permissions,
  // so the copy can be executed.
  const QString copy = FDir.filePath("tillora");
  ASSERT_TRUE(QFile::copy(TILLORA_BINARY, copy));
  TRun run = RunTillora({"--console"}, FDir.path(), copy, "quit\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.contains("[alert] Tillora - Инициализация | Отсутствует файл настроек"));
  EXPECT_TRUE(run.err.contains("no settings file at " + FDir.filePath("tillora.ini"))) << run.err.toStdString();
}

TEST_F(CommandLineTest, CheckConfigListsWhatTheServerReadsAndHidesPasswords) {
  // Port=0 asks the system for a free port, so the check does not collide with another program.
  // KeepDays and Baud are left out on purpose, to see their defaults listed.
  TRun run = Check("[Local]\nPort=0\n[FRCash]\nType=Shtrih\nPassword=4711\n[Emulator]\nEnabled=1\nFail.Sale=103\n");
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
  for (const char* line : {"  [Local] Port = \"0\"\n", "  [Local] KeepDays = \"0\" (default)\n",
                           "  [FRCash] Type = \"Shtrih\"\n", "  [FRCash] Baud = \"5\" (default)\n",
                           "  [FRCash] Password = ***\n", "  [Emulator] Enabled = \"1\"\n", "  [Emulator] Fail.Sale = \"103\"\n",
                           "No problems found.\n"})
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(line))) << line << run.out.toStdString();
  // The masked line alone would not prove that the password is absent from the rest of the output.
  EXPECT_FALSE(run.out.contains("4711"));
  EXPECT_FALSE(QFile::exists(FDir.filePath("Logs"))) << "a sound check leaves no journals behind";
}

// A complete setup without problems, to which cases append the one they test. It has six lines,
// and the line numbers expected below depend on that.
const std::string kEmulated = "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n";

// As Windows' Notepad saves "Unicode": little-endian with its byte order mark.
std::string Utf16(const std::string& ascii) {
  std::string out("\xFF\xFE", 2);
  // A zero high byte follows each character, so P becomes 50 00. This holds for ASCII text only.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST_F(CommandLineTest, CheckConfigNamesEveryProblemAndFails) {
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  struct TCase {
    std::string settings;
    std::string expected;
  };
  for (const TCase& c : {
           TCase{"[Local]\nPort=0\n[FRCash]\nType=Nonesuch\n",
                 "Type=Nonesuch неизвестен. Допустимые типы (буквы как написано): Shtrih, MStar, Felix02, Mercury, S500N, MercuryVCL"},
           TCase{"[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nPort=/dev/ttyUSB-none\n",
                 "Порт регистратора /dev/ttyUSB-none не открывается"},
           TCase{"[Local]\nPort=" + std::to_string(taken.serverPort()) + "\n", "уже занят"},
           TCase{"[Local]\nPort=0\nBind=0.0.0.0.0\n", "[Local] Bind=0.0.0.0.0 не адрес IPv4"},
           TCase{"[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n[FRCash]\nBaud=x\n",
                 "[FRCash] Baud = \"5\" (default: \"x\" cannot be read: не целое число)"},
           TCase{"[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n[Web]\nPort=18080\nBind=0.0.0.0\n",
                 "Web page off: [Web] Bind=0.0.0.0 opens the page to the network: it needs a [Web] Password"},
           TCase{kEmulated + "[Web]\nPort=" + std::to_string(taken.serverPort()) + "\n",
                 "Web page: 127.0.0.1 port " + std::to_string(taken.serverPort()) + " cannot be opened: "},
           TCase{kEmulated + "[Local]\nKeepDay=3\n", "Settings: [Local] KeepDay: unknown key; did you mean KeepDays?"},
           TCase{kEmulated + "[Emulator]\nEnabled=0\n", "Settings: [Emulator] Enabled is written twice (lines 6 and 8): "
                                                          "the first one, line 6, counts"},
           TCase{kEmulated + "[Local]\nKeepDays=3 ; a week\n", "Settings: [Local] KeepDays: \"; a week\" is read as part of the value"},
           TCase{"[Local]\nPort=0\n[FRCahs]\nType=MercuryVCL\n", "Settings: [FRCahs]: unknown section; did you mean [FRCash]?"},
           TCase{Utf16(kEmulated), "Settings: The file is saved as UTF-16"},
           TCase{"[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nPort=COM3\n",
                 "Здесь порт указывается путём к устройству: укажите в [FRCash] Port /dev/ttyS0"},
       }) {
    TRun run = Check(c.settings);
    EXPECT_EQ(run.exitCode, 1) << c.settings;
    EXPECT_TRUE(run.out.contains(QString::fromStdString(c.expected))) << c.expected << "\n" << run.out.toStdString();
    // The verdict has to be the last line, after all the details.
    EXPECT_TRUE(run.out.endsWith("Problems found: see the lines above.\n"));
  }
}

// The register is asked what every document asks it first, so a wrong password shows in the check
// and not at the first receipt.
TEST_F(CommandLineTest, CheckConfigTalksToTheRegisterWithItsPassword) {
  const QString link = FDir.filePath("ttyMercury");
  // The simulator expects password 1111 and serves both checks below, so the two runs differ only
  // in the password sent.
  TSimProcess sim(link, FDir.filePath("tape.txt"), 0, {"--password", "1111"});
  // Ends right after the equals sign, so that each check appends its own password.
  const std::string settings = "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nPort=" + link.toStdString() + "\nPassword=";
  TRun right = Check(settings + "1111\n");
  EXPECT_EQ(right.exitCode, 0) << right.out.toStdString();
  EXPECT_TRUE(right.out.contains("Register MercuryVCL on " + link + ": answered, ready for a document; shift: закрыта; "
                                 "last document 0.")) << right.out.toStdString();
  TRun wrong = Check(settings + "7351\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.out.contains("Неверный пароль на связь")) << wrong.out.toStdString();
  EXPECT_TRUE(wrong.out.contains("Register MercuryVCL on " + link + ": not ready for a document")) << wrong.out.toStdString();
}

// An edit is checked while the shop runs: the running copy keeps its port and its register.
TEST_F(CommandLineTest, CheckConfigBesideARunningServiceChecksTheRest) {
  TConsoleProcess service("[Local]\nPort=0\n" + kEmulated.substr(std::string("[Local]\nPort=0\n").size()));
  // The settings ask for port 0, so the number actually opened has to be taken from the running
  // copy.
  const quint16 port = service.Port();
  ASSERT_NE(port, 0);
  // Names the port the service already holds, together with a misspelt key and an unreadable Baud,
  // to show that the remaining settings are still examined and the exit code is still 1.
  TRun run = Check("[Local]\nPort=" + std::to_string(port) + "\nKeepDay=1\n[FRCash]\nType=Shtrih\nBaud=x\n[Emulator]\nEnabled=1\n");
  EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
  for (const QString& line : {"Listener: the port is held by Tillora, process " + QString::number(service.Pid()) +
                                  ": not opened; the register's port is skipped, the running Tillora holds it.",
                              QString("Settings: [Local] KeepDay: unknown key; did you mean KeepDays?"),
                              QString("  [FRCash] Type = \"Shtrih\"")})
    EXPECT_TRUE(run.out.contains(line)) << line.toStdString() << "\n" << run.out.toStdString();
  // A port held by Tillora itself must not be reported in the words used for a port taken by a
  // stranger.
  EXPECT_FALSE(run.out.contains("уже занят")) << run.out.toStdString();
}

TEST_F(CommandLineTest, ThePanelWithoutADisplayNamesTheTerminalModes) {
  // No mode option is given, which selects the panel; RunTillora has removed the display
  // variables.
  TRun run = RunTillora({"--config", Settings(kEmulated)}, FDir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains("there is no display")) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("tillora --console") && run.err.contains("tillora --service")) << run.err.toStdString();
}

// Under a service manager nothing is read: a line on stdin is no command, and only SIGTERM ends it.
TEST_F(CommandLineTest, TheServiceReadsNoInputAndEndsCleanlyOnTerm) {
  // RunTillora does not fit here: it closes stdin and waits for the end, while this test needs an
  // open stdin and a process that keeps running.
  QProcess service;
  service.setWorkingDirectory(FDir.path());
  service.start(TILLORA_BINARY, {"--service", "--config", Settings("[Local]\nPort=0\n[FRCash]\nType=Shtrih\n"
                                                                       "[Emulator]\nEnabled=1\n")});
  ASSERT_TRUE(service.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.readAllStandardError().contains("listening on port"); }, 10000));
  service.write("quit\n");
  // Success here is the timeout: after a full second the service must still be running.
  EXPECT_FALSE(service.waitForFinished(1000)) << "the typed quit was read";
  service.terminate();
  ASSERT_TRUE(service.waitForFinished(5000));
  // A process killed by an unhandled SIGTERM would count as CrashExit, so this shows that the
  // signal was handled.
  EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.exitCode(), 0);
}

TEST_F(CommandLineTest, ThePointToolNamesTheWrongValueAndExitsWithTwo) {
  const QString receipt = FDir.filePath("receipt.txt");
  std::ofstream(receipt.toStdString()) << "point 1\ntext | x\n";
  struct TCase {
    QStringList arguments;
    const char* named;
  };
  // Values are named together with their option, as in --port 95x4. The last two cases bracket the
  // allowed number of receipt files, none and two.
  for (const TCase& c : {TCase{{"--frobnicate", receipt}, "Unknown option 'frobnicate'"},
                         TCase{{"--port", "95x4", receipt}, "--port 95x4"},
                         TCase{{"--wait", "-1", receipt}, "--wait -1"},
                         TCase{{"--batch", "--commands", receipt}, "--batch and --commands"},
                         TCase{{}, "no receipt file"},
                         TCase{{receipt, receipt}, "one receipt file only"}}) {
    TRun run = RunTillora(c.arguments, FDir.path(), TILLORA_POINT_BINARY);
    EXPECT_EQ(run.exitCode, 2) << c.named;
    EXPECT_TRUE(run.err.contains(c.named)) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Options:")) << "not the whole help";
  }
  EXPECT_EQ(RunTillora({"--help"}, FDir.path(), TILLORA_POINT_BINARY).exitCode, 0);
}

}  // namespace
}  // namespace tillora
