/*
 * Runs the journal reader on real files and checks what the command line makes of its options. The
 * reader tests write journals into a temporary folder, mostly with the program's own log
 * functions, let the reader print into a temporary stream and compare the text. The follower test
 * also needs Qt's event loop, which it runs by waiting through QTest. The command line tests need
 * no files: they pass argument lists to the parser and look at the action, the values and the
 * error text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <QDir>
#include <QTest>

#include "app/command_line.h"
#include "app/journal_reader.h"
#include "common/codepage.h"
#include "common/journal.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

// What a reader printed, read back from its file.
class TPrinted {
 public:
  // The C library deletes a tmpfile when it is closed, so the fclose deleter is the whole
  // clean-up.
  TPrinted() : FFile(std::tmpfile(), &std::fclose) {}
  FILE* File() const { return FFile.get(); }
  // May be called again and again while a reader still prints into the same stream: it flushes
  // what is buffered, reads from the start and leaves the position at the end, where the next
  // output belongs.
  std::string Text() const {
    std::fflush(FFile.get());
    std::rewind(FFile.get());
    std::string text;
    // Reading has to go on to EOF: C allows a write straight after a read only when that read met
    // the end of the file.
    for (int c; (c = std::fgetc(FFile.get())) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::unique_ptr<FILE, int (*)(FILE*)> FFile;
};

// The log functions take no folder and write relative to the current one, so each test gets a
// temporary current folder, and Folder() hands the same place to the reader.
class JournalReaderTest : public ::testing::Test {
 protected:
  QString Folder() const { return QString::fromStdString(FDir.Path()); }
  // No date asks for the current journal, the one the log functions have just written.
  TJournalRequest Today(const std::string& name, bool follow = false) { return {name, std::nullopt, follow}; }
  test::TTempCurrentDir FDir;
};

TEST_F(JournalReaderTest, PrintsTheJournalsAsUtf8LinesWithoutTheirNul) {
  WriteAdvancedLogFile("In", Ru("Запрос печати (1)"));
  WriteAdvancedLogFile("In", "two\r\nlines");
  // Ru gives code page 1251 bytes, while the expected text further down is UTF-8, so the test also
  // covers the reader's conversion.
  WriteLogFile(Ru("ошибка"));
  WriteAdvancedLogFile("Out", "out");
  CloseJournals();

  TPrinted in, errors;
  EXPECT_EQ(RunJournal(Today("In"), Folder(), in.File()), 0);
  const std::string text = in.Text();
  // The first five characters are the time, such as 09:00, and the second entry is expected to
  // carry the same. A line break inside an entry goes on under its text: 09:00 and the bar with
  // its blanks take eight characters, hence eight blanks before "lines".
  EXPECT_TRUE(text.ends_with(" | Запрос печати (1)\n" + text.substr(0, 5) + " | two\n        lines\n")) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(RunJournal(Today("errors"), Folder(), errors.File()), 0);
  EXPECT_TRUE(errors.Text().ends_with(" | ошибка\n")) << errors.Text();
}

TEST_F(JournalReaderTest, ADayIsFoundByItsDateAndAMissingJournalIsAnError) {
  QDir().mkpath("Logs");
  // The length is given because a string built from the bare literal would stop at the NUL. Eight
  // characters of time and bar, three of "old", \r\n and the NUL make 14.
  std::ofstream(DailyJournalPath("Out", QDate(2024, 3, 5)), std::ios::binary) << std::string("09:00 | old\r\n\0", 14);
  TPrinted old, none;
  EXPECT_EQ(RunJournal({"Out", QDate(2024, 3, 5), false}, Folder(), old.File()), 0);
  EXPECT_EQ(old.Text(), "09:00 | old\n");
  // A day without a journal gives exit code 1 and prints nothing into the output stream.
  EXPECT_EQ(RunJournal({"Out", QDate(2024, 3, 6), false}, Folder(), none.File()), 1);
  EXPECT_EQ(none.Text(), "");
}

// The Windows build's tests run under wine, whose change notifications differ from Windows' own.
#ifndef _WIN32
TEST_F(JournalReaderTest, FollowsLinesAsTheServerWritesThemAndALineOnlyWhenComplete) {
  // The follower prints into this stream, so the stream is declared first and destroyed last.
  TPrinted out;
  TJournalFollower follower(Folder(), Today("In", true), out.File());
  EXPECT_FALSE(follower.PrintNow()) << "no Logs folder yet";
  // Following starts before the Logs folder exists, so the follower has to notice the folder and
  // the file appearing, not only a file growing.
  follower.Follow();
  WriteAdvancedLogFile("In", "first");
  // qWaitFor runs the event loop while it waits, which lets the follower react; it returns as soon
  // as the condition holds, or false after 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.Text().ends_with(" | first\n"); }, 5000)) << out.Text();
  // Bytes without their line end yet (over the NUL, where the writer writes) wait for it.
  const std::string path = DailyJournalPath("In", QDate::currentDate());
  {
    // Opening for both reading and writing keeps the content; ios::out alone would empty the file.
    // One byte back from the end is the closing NUL, which "half" then overwrites.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(-1, std::ios::end);
    file << "half";
  }
  // Time for the follower to see the change and wrongly print it, with the event loop running.
  QTest::qWait(200);
  EXPECT_TRUE(out.Text().ends_with(" | first\n")) << out.Text();
  WriteAdvancedLogFile("In", "second");
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.Text().ends_with(" | second\n"); }, 5000)) << out.Text();
  // The log writer puts a new line over the file's last byte, normally the NUL. Here that byte is
  // the f of "half", so "hal" stays and runs into the line of "second".
  EXPECT_NE(out.Text().find(" | first\nhal"), std::string::npos) << "the bytes, then the next line behind them";
  // A journal made anew (removed by hand) is read from its start.
  CloseJournals();
  // The journals are closed before this, since on POSIX systems a file still open would go on
  // taking writes after its name is gone.
  QFile::remove(QString::fromStdString(path));
  WriteAdvancedLogFile("In", "third");
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.Text().ends_with(" | third\n"); }, 5000)) << out.Text();
}
#endif

TEST(JournalCommandLine, ReadsTheJournalOptions) {
  using TAction = TCommandLine::TAction;
  // One option has its value as the next argument and the other behind an equals sign; both
  // spellings must parse.
  const TCommandLine follow = ParseCommandLine({"--journal", "Out", "--date=2024-03-05", "--follow"});
  EXPECT_EQ(follow.Action, TAction::Journal);
  EXPECT_EQ(follow.JournalName, "Out");
  EXPECT_EQ(follow.JournalDate, QDate(2024, 3, 5));
  EXPECT_TRUE(follow.Follow);
  EXPECT_EQ(ParseCommandLine({"--journal=errors"}).Action, TAction::Journal);

  struct TCase {
    QStringList arguments;
    const char* error;
  };
  // Journal names are case-sensitive, so "in" is refused. Only the start of each message is
  // compared, so text may follow it.
  for (const TCase& c : {TCase{{"--journal", "in"}, "--journal takes In, Out or errors"},
                         TCase{{"--journal"}, "--journal takes In, Out or errors"},
                         TCase{{"--journal", "In", "--date", "05.03.2024"}, "--date takes a day as YYYY-MM-DD"},
                         TCase{{"--follow"}, "--date and --follow go with --journal"},
                         TCase{{"--journal", "errors", "--date", "2024-03-05"}, "errors.log has no date"}}) {
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Action, TAction::Usage) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(line.Error.starts_with(c.error)) << line.Error;
  }
}

// The settings file goes with installing only: --uninstall-service with --config is a usage error,
// like any pairing of these options with another mode.
TEST(ServiceCommandLine, InstallAndUninstallGoAloneOrWithTheSettingsFile) {
  using TAction = TCommandLine::TAction;
  const TCommandLine install = ParseCommandLine({"--install-service", "--config", "C:/Shop/tillora.ini"});
  EXPECT_EQ(install.Action, TAction::InstallService);
  EXPECT_EQ(install.Config, "C:/Shop/tillora.ini");
  EXPECT_EQ(ParseCommandLine({"--install-service"}).Action, TAction::InstallService);
  EXPECT_EQ(ParseCommandLine({"--uninstall-service"}).Action, TAction::UninstallService);
  for (const QStringList& arguments : {QStringList{"--install-service", "--service"}, QStringList{"--console", "--uninstall-service"},
                                       QStringList{"--install-service", "--uninstall-service"},
                                       QStringList{"--uninstall-service", "--config", "tillora.ini"}}) {
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(line.Action, TAction::Usage) << arguments.join(' ').toStdString();
  }
}

// The order of the two options is free, but --remove needs a ProgID to act on, and even --config
// is refused beside them.
TEST(SurrogateCommandLine, TheProgIdWithOrWithoutRemoveAndNothingElse) {
  using TAction = TCommandLine::TAction;
  for (const auto& [arguments, remove] : {std::pair{QStringList{"--surrogate", "AddIn.DrvFR"}, false},
                                          std::pair{QStringList{"--surrogate=AddIn.DrvFR", "--remove"}, true},
                                          std::pair{QStringList{"--remove", "--surrogate", "AddIn.DrvFR"}, true}}) {
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(line.Action, TAction::Surrogate) << arguments.join(' ').toStdString();
    EXPECT_EQ(line.SurrogateProgId, "AddIn.DrvFR");
    EXPECT_EQ(line.SurrogateRemove, remove);
  }
  for (const QStringList& arguments : {QStringList{"--surrogate"}, QStringList{"--surrogate", "--remove"}, QStringList{"--remove"},
                                       QStringList{"--surrogate", "AddIn.DrvFR", "--console"},
                                       QStringList{"--surrogate", "AddIn.DrvFR", "--config", "tillora.ini"}}) {
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(line.Action, TAction::Usage) << arguments.join(' ').toStdString();
  }
}

// Every refused pairing must give the same message, even where the other option has rules of its
// own.
TEST(PanelCommandLine, TrayStartsThePanelHiddenAndGoesWithTheSettingsFileAlone) {
  using TAction = TCommandLine::TAction;
  const TCommandLine tray = ParseCommandLine({"--tray", "--config", "C:/Shop/tillora.ini"});
  EXPECT_EQ(tray.Action, TAction::Panel);
  EXPECT_TRUE(tray.Tray);
  EXPECT_FALSE(ParseCommandLine({}).Tray) << "a start by hand shows the window";
  for (const QStringList& arguments : {QStringList{"--tray", "--console"}, QStringList{"--service", "--tray"},
                                       QStringList{"--tray", "--check-config"}, QStringList{"--tray", "--install-service"},
                                       QStringList{"--tray", "--journal", "In"}}) {
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(line.Action, TAction::Usage) << arguments.join(' ').toStdString();
    EXPECT_EQ(line.Error, "--tray is for the panel: it goes with --config alone");
  }
}

// An errors.log counts even when empty, so existence decides, not content. The services' folder is
// returned as given, without having to hold journals.
TEST(JournalFolder, TheCurrentFolderWhenItHoldsJournalsElseTheServices) {
  QTemporaryDir empty, logs, errors;
  QDir(logs.path()).mkdir("Logs");
  std::ofstream(QDir(errors.path()).filePath("errors.log").toStdString()) << "";
  EXPECT_EQ(JournalFolder(empty.path(), "/var/lib/tillora"), "/var/lib/tillora");
  EXPECT_EQ(JournalFolder(logs.path(), "/var/lib/tillora"), logs.path());
  EXPECT_EQ(JournalFolder(errors.path(), "/var/lib/tillora"), errors.path());
}

}  // namespace
}  // namespace tillora
