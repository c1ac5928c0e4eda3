/*
 * Starts the server from small settings texts and checks what the operator is alerted to and what
 * reaches errors.log; the advice texts and the deletion of old journals are then tested directly,
 * without a server. Start writes tillora.ini and runs FormCreate, so alerts and log are read after
 * it returns. File names are relative to the current directory, which the temporary folder gives
 * each test that writes files. The retention tests with a fixed date move time by changing a
 * variable their clock captures by reference.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include "common/codepage.h"
#include "common/journal.h"
#include "server/journal_retention.h"
#include "server/setup_messages.h"
#include "tests/server/startup_fixture.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

// A missing errors.log yields an empty string, so a check that something was not logged also
// passes when nothing was logged at all. The bytes are converted from code page 1251 to match the
// UTF-8 literals below.
std::string ErrorsLog() {
  std::ifstream file("errors.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return Cp1251ToUtf8(text.str());
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

using StartupTest = test::TStartupFixture;

TEST_F(StartupTest, ValuesThatCannotBeReadAreReportedOnceWithWhatIsUsedInstead) {
  ASSERT_EQ(Start("[Local]\nPort=0\nKeepDays=two\n[FRCash]\nType=Shtrih\nPassword=-5\nBaud=fast\n"
                  "[Emulator]\nEnabled=1\n"),
            TStartResult::Running);
  const std::vector<std::string> alerts = FOperator.Of("alert");
  ASSERT_EQ(alerts.size(), 1u) << "one alert for all of them";
  // Baud is listed before Password although the settings text has them the other way round. For
  // the password both the rejected value and the one used instead are masked.
  EXPECT_EQ(alerts[0],
            "Tillora - Инициализация\r\nНе удается прочитать значения настроек:\r\n"
            "[Local] KeepDays=two: не целое число, используется 0\r\n"
            "[FRCash] Baud=fast: не целое число, используется 5\r\n"
            "[FRCash] Password=***: ожидается число от 0 до 2147483647, используется ***");
  const std::string log = ErrorsLog();
  EXPECT_EQ(Count(log, "Настройки: не удается прочитать значения: "), 1) << log;
  EXPECT_NE(log.find("[FRCash] Baud=fast: не целое число, используется 5; "), std::string::npos) << log;
  EXPECT_EQ(log.find("-5"), std::string::npos) << "the password stays out of the journal";
}

// A limit below zero is no limit of any kind: it is reported, and the default holds.
TEST_F(StartupTest, LimitsBelowZeroAreReportedAndTheDefaultsUsed) {
  ASSERT_EQ(Start("[Local]\nPort=0\nMaxConnections=-1\nIdleSeconds=-5\nMaxLines=-3\n[FRCash]\nType=MercuryVCL\n"
                  "Port=\nMaxWaitSeconds=-2\n"),
            TStartResult::Running);
  const std::vector<std::string> alerts = FOperator.Of("alert");
  ASSERT_FALSE(alerts.empty());
  // Only the last alert is examined; how many came before it is left open, since the empty
  // register port may raise one of its own.
  for (const char* problem : {"[Local] MaxConnections=-1: ожидается число от 0 до 2147483647, используется 64",
                              "[Local] IdleSeconds=-5: ожидается число от 0 до 2147483647, используется 600",
                              "[Local] MaxLines=-3: ожидается число от 0 до 2147483647, используется 5000",
                              "[FRCash] MaxWaitSeconds=-2: ожидается число от 0 до 2147483647, используется 300"})
    EXPECT_NE(alerts.back().find(problem), std::string::npos) << problem << "\n" << alerts.back();
}

TEST_F(StartupTest, SoundSettingsRaiseNoAlert) {
  ASSERT_EQ(Start("[Local]\nPort=0\nKeepDays=\n[FRCash]\nType=Shtrih\nPassword=30\n[Emulator]\nEnabled=1\n"),
            TStartResult::Running);
  EXPECT_TRUE(FOperator.Of("alert").empty()) << "an empty value asks for the default";
  EXPECT_EQ(ErrorsLog().find("Настройки"), std::string::npos);
}

TEST_F(StartupTest, AnUnknownKindNamesTheValueAndTheSixKinds) {
  // The empty string leaves the Type line out altogether, and further down it selects the "not
  // given" wording instead of the "unknown" one.
  for (const char* kind : {"Type=shtrih\n", ""}) {
    // Each round has its own operator and server, so one alert is expected per round, while
    // errors.log is shared and holds two entries at the end. The operator is declared first so
    // that it outlives the server.
    test::TScriptedOperator op;
    TServer server;
    std::ofstream("tillora.ini") << "[Local]\nPort=0\n[FRCash]\n" << kind;
    ASSERT_EQ(server.FormCreate("tillora.ini"), TStartResult::MustEnd);
    const std::vector<std::string> alerts = op.Of("alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].starts_with("Tillora - Инициализация \r\nДрайвер ФР не установлен. \r\n"
                                      "Работа с регистратором невозможна\r\n"));
    EXPECT_NE(alerts[0].find(*kind ? "[FRCash] Type=shtrih неизвестен" : "не указан тип регистратора [FRCash] Type"),
              std::string::npos)
        << alerts[0];
    EXPECT_NE(alerts[0].find("Shtrih, MStar, Felix02, Mercury, S500N, MercuryVCL"), std::string::npos);
    EXPECT_NE(alerts[0].find("[Emulator] Enabled=1"), std::string::npos);
    // The text after the alert's last line break is the advice, and it must equal the newest pane
    // line.
    EXPECT_EQ(op.Of("svr").back(), alerts[0].substr(alerts[0].rfind("\r\n") + 2)) << "the advice is on the pane";
  }
  EXPECT_EQ(Count(ErrorsLog(), "Допустимые типы"), 2) << "and in errors.log";
}

TEST(SetupMessages, ListenerAdviceNamesThePortAndTheReason) {
  struct TCase {
    int port;
    QAbstractSocket::SocketError error;
    const char* expected;
  };
  // 70000 carries the same error code as the last case, so it is the port number, above 65535,
  // that selects the range message.
  for (const TCase& c : {TCase{70000, QAbstractSocket::UnknownSocketError, "Порт 70000 вне диапазона 0-65535"},
                         TCase{80, QAbstractSocket::SocketAccessError, "Нет прав открыть порт 80 (why)"},
                         TCase{9514, QAbstractSocket::AddressInUseError, "Порт 9514 уже занят (why)"},
                         TCase{9514, QAbstractSocket::UnknownSocketError, "Порт 9514 не открывается (why)"}})
    EXPECT_TRUE(Cp1251ToUtf8(ListenerPortAdvice(c.port, c.error, "why")).starts_with(c.expected)) << c.expected;
}

// A daily journal as the server leaves it, last written `daysAgo` days before `now`.
void Journal(const std::string& name, const QDateTime& now, int daysAgo) {
  // A failed assertion in this helper leaves only the helper; the calling test goes on.
  const QString path = QString::fromStdString(DailyJournalPath(name, now.date().addDays(-daysAgo)));
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12:00 | line\r\n");
  file.flush();  // a write left for the close would stamp the file anew
  ASSERT_TRUE(file.setFileTime(now.addDays(-daysAgo), QFileDevice::FileModificationTime));
}

// Lists every file in Logs, not just journals, so notes.txt is part of the counts below.
QStringList Journals() { return QDir("Logs").entryList(QDir::Files, QDir::Name); }

TEST(JournalRetention, KeepsTheLastDaysAndDeletesTheRestAtStartAndAfterMidnight) {
  test::TTempCurrentDir dir;
  QDateTime now(QDate(2024, 3, 5), QTime(23, 59, 59, 900));
  for (int daysAgo : {0, 1, 2, 3}) {
    Journal("In", now, daysAgo);
    Journal("Out", now, daysAgo);
  }
  std::ofstream("Logs/notes.txt") << "kept";
  TJournalRetention retention([&] { return now; });
  // Four days of two journals plus the notes make 9 files. With today at 5 March and a limit of 2,
  // the pair of 2 March, three days old, goes and 7 stay.
  retention.Start(2);
  EXPECT_EQ(Journals().size(), 7) << "the journals of the last two days, today's and the notes stay";
  EXPECT_EQ(Count(ErrorsLog(), "Удалён журнал старше 2 дн. ([Local] KeepDays): Logs/"), 2) << ErrorsLog();
  // The timer is due a second after midnight; the clock moves on to the new day meanwhile.
  EXPECT_EQ(TJournalRetention::MsecsToNextSweep(now), 100 + 1000);
  // 23:59:59.900 becomes 00:00:00.900 on 6 March. The pair of 3 March is now three days old, so
  // the sweep leaves 5 files and the log counts 4 deletions.
  now = now.addSecs(1);
  retention.Sweep();
  EXPECT_EQ(Journals().size(), 5) << Journals().join(' ').toStdString();
  EXPECT_EQ(Count(ErrorsLog(), "Удалён журнал"), 4);
}

TEST(JournalRetention, ZeroKeepsEverything) {
  test::TTempCurrentDir dir;
  QDateTime now = QDateTime::currentDateTime();
  Journal("In", now, 400);
  TJournalRetention retention;
  retention.Start(0);
  EXPECT_EQ(Journals().size(), 1);
}

TEST(JournalRetention, TheMidnightTimerSweepsByItself) {
  test::TTempCurrentDir dir;
  QDateTime now(QDate(2024, 3, 5), QTime(23, 59, 59, 950));  // the sweep is due in 1.05 s
  Journal("In", now, 1);
  TJournalRetention retention([&] { return now; });
  // The journal is one day old, within the limit, so the start must leave it alone; otherwise the
  // wait below would prove nothing about the timer.
  retention.Start(1);
  ASSERT_EQ(Journals().size(), 1);
  // Moved after the start, so the delay was already set from the old time. At 00:00:01.950 on 6
  // March the journal is two days old, and the wait runs the event loop that lets the timer fire.
  now = now.addSecs(2);
  EXPECT_TRUE(QTest::qWaitFor([] { return Journals().isEmpty(); }, 5000));
}

}  // namespace
}  // namespace tillora
