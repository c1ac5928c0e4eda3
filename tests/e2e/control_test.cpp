// `tillora --ctl` against a running server: an admin in a shell sees and answers the register's
// question, and gives the panel's commands, over the control socket beside the journals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "common/codepage.h"
#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// One cash sale, 2 at 10.00, in the text form that Point() writes to disk for tillora-point.
const char* const kReceipt = "point 1\nsale | Молоко | 2 | 10.00 | dept 1 | tax 1\nclose | Наличные | pay 0 | tax 1\n";
const char* const kPaperOut = "0x6C: Конец бумаги.";

// The exit code stays -1 when the run did not finish in time, so it matches neither the 0 nor the
// 1 the tests expect.
struct TCtl {
  int exitCode = -1;
  QString out;
  QString err;
};

class ControlTest : public ::testing::Test {
 protected:
  // `more` lands after the [FRCash] keys, so it must open with a section header of its own or its
  // keys would be read as the register's. The tests read the port actually taken from
  // server.Port().
  std::string Settings(const std::string& more = "") const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() + "\n" + more;
  }
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }
  QStringList Point(quint16 port) {
    const QString path = FDir.filePath("receipt.txt");
    // The temporary stream is destroyed at the end of this statement, so the receipt is flushed
    // and closed before a process is given its path.
    std::ofstream(path.toStdString()) << kReceipt;
    return {"--port", QString::number(port), "--wait", "15", path};
  }

  // One `tillora --ctl ...` in the server's working folder, as the admin runs it there.
  static TCtl Ctl(const QDir& folder, const QStringList& words) {
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(TILLORA_BINARY, QStringList{"--ctl"} + words);
    TCtl run;
    // This blocks the test's event loop, which does no harm to the exchange because the server is
    // a process of its own.
    if (!process.waitForFinished(20000)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // errors.log as UTF-8.
  static std::string ErrorsLog(const QDir& folder) { return Cp1251ToUtf8(ReadFile(folder.filePath("errors.log"))); }

  // Each test has its own folder for the link, the tape and the receipt. The processes are locals
  // of the test body, so they are stopped before the folder is removed.
  QTemporaryDir FDir;
};

// The service's case: nobody types at the server, the question waits for --ctl, which shows it
// and answers it; the answer is journalled with where it came from.
TEST_F(ControlTest, AQuestionNobodyCanAnswerAtTheServerIsSeenAndAnsweredThroughTheSocket) {
  // With this fault the first attempt stops on the paper-out question and a retry goes through,
  // which the point's exit code 0 below relies on.
  TSimProcess sim(Link(), Tape(), 0, {"--fault", "alarm,on=S,after=1,count=1"});
  // The question has to outlive five --ctl runs, the last of which answers it. At up to 20 s each
  // that is 100 s, well within 300.
  TConsoleProcess server(Settings("[Control]\nAnswerSeconds=300\n"));
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  server.EndInput();

  // Only the service's user and group may connect.
  const QFileInfo socket(server.Folder().filePath("tillora.ctl"));
  // A missing file reports no permissions at all, so without this check the next one would pass
  // with no socket there.
  ASSERT_TRUE(socket.exists());
  // One bit for others is enough to fail: mode 0660 passes, 0666 does not.
  EXPECT_FALSE(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));

  // The point is only started here and waited for after the answer, since its receipt is held up
  // by the question. Waiting for the server's line ensures that the question is open before status
  // asks for it.
  TPointProcess point(Point(port));
  ASSERT_TRUE(server.Printed(QStringLiteral("[svr] Вопрос ждёт ответа через tillora --ctl (300 с): ") + kPaperOut))
      << server.Output().toStdString();

  const TCtl status = Ctl(server.Folder(), {"status"});
  EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral("Регистратор: MercuryVCL, на связи"))) << status.out.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral(" [retry/cancel]: ") + kPaperOut)) << status.out.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral("Очередь: 1 (идёт печать)"))) << status.out.toStdString();

  // "yes" and "maybe" are not among the offered retry/cancel, and even "retry" is refused with 999
  // after it. A refusal must leave the question open, or the plain retry below would find nothing
  // to answer.
  for (const QStringList& wrong : {QStringList{"answer", "yes"}, QStringList{"answer", "maybe"},
                                   QStringList{"answer", "retry", "999"}}) {
    const TCtl refused = Ctl(server.Folder(), wrong);
    EXPECT_EQ(refused.exitCode, 1) << wrong.join(' ').toStdString();
    EXPECT_FALSE(refused.err.isEmpty());
  }
  const TCtl answer = Ctl(server.Folder(), {"answer", "retry"});
  EXPECT_EQ(answer.exitCode, 0) << answer.err.toStdString();
  EXPECT_TRUE(answer.out.startsWith(QStringLiteral("Ответ retry принят: ") + kPaperOut)) << answer.out.toStdString();

  EXPECT_EQ(point.Finish(), 0) << point.Output().toStdString() << server.Output().toStdString();
  // The number is parsed from output that Finish() collects, so this has to come after it. No
  // number counts as 0 and fails.
  EXPECT_GT(point.DocumentNumber().value_or(0), 0);
  const QString taken = QStringLiteral("Ответ retry через tillora --ctl: ") + kPaperOut;
  EXPECT_TRUE(server.Output().contains("[svr] " + taken)) << server.Output().toStdString();
  // errors.log names who answered: the socket's user.
  const std::string who = "Управление uid " + std::to_string(getuid());
  EXPECT_NE(ErrorsLog(server.Folder()).find(who), std::string::npos) << ErrorsLog(server.Folder());
  EXPECT_NE(ErrorsLog(server.Folder()).find(": ответ retry: " + std::string(kPaperOut)), std::string::npos)
      << ErrorsLog(server.Folder());
  EXPECT_TRUE(Ctl(server.Folder(), {"status"}).out.contains(QStringLiteral("Вопросов нет")));
}

// A question nobody answered says so: the register's result is no "cancelled by the user".
TEST_F(ControlTest, AQuestionThatWaitedOutItsTimeIsJournalledAsUnanswered) {
  TSimProcess sim(Link(), Tape(), 0, {"--fault", "alarm,on=S,after=1,count=1"});
  TConsoleProcess server(Settings("[Control]\nAnswerSeconds=1\n"));
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  server.EndInput();
  TPointProcess point(Point(port));
  // On timeout the server answers cancel itself, so the point ends with 1 without any --ctl run.
  EXPECT_EQ(point.Finish(), 1) << point.Output().toStdString() << server.Output().toStdString();
  const std::string errors = ErrorsLog(server.Folder());
  EXPECT_NE(errors.find("Нет ответа через tillora --ctl за 1 с: ответ cancel"), std::string::npos) << errors;
  EXPECT_NE(errors.find("61445:: Sale ::Нет ответа на ошибку печатающего устройства за время ожидания: команда "
                        "отменена."),
            std::string::npos)
      << errors;
  // The finds above prove that the log was written and read, so this absence is not that of an
  // empty file.
  EXPECT_EQ(errors.find("отменена пользователем"), std::string::npos) << errors;
}

// The panel's commands through the socket: the cashier typed there is the one on the tape.
TEST_F(ControlTest, ThePanelsCommandsRunAndTheirValuesAreChecked) {
  TSimProcess sim(Link(), Tape());
  TConsoleProcess server(Settings("[Control]\nAnswerSeconds=300\n"));
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);

  // `shown` is looked for in stdout when the expected exit code is 0, otherwise in stderr.
  struct TCase {
    QStringList words;
    int exitCode;
    const char* shown;
  };
  // The rows share one server and their order matters. The cashier row still shows 0.00, so the
  // refused amounts changed nothing; "150,5" then becomes 150.50 beside the kept name, and "open"
  // uses both. The 41 letters are one over the limit.
  const TCase cases[] = {
      {{"amount", "-100"}, 1, "Сумма — число от 0 до 99999999.99"},
      {{"amount", "1.23456"}, 1, "не больше двух знаков"},
      {{"cashier", QString(41, 'x')}, 1, "Имя кассира длиннее 40 знаков"},
      {{"format", "c:"}, 1, "Неизвестная команда «format»"},
      {{"cashier", "Иванова", "И.И."}, 0, "Кассир: «Иванова И.И.», сумма: 0.00"},
      {{"amount", "150,5"}, 0, "Кассир: «Иванова И.И.», сумма: 150.50"},
      {{"open"}, 0, "Команда «open» (Открытие смены) передана"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.words.join(' ').toStdString());
    const TCtl run = Ctl(server.Folder(), c.words);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE((c.exitCode == 0 ? run.out : run.err).contains(QString::fromUtf8(c.shown)))
        << run.out.toStdString() << run.err.toStdString();
  }
  // The opening's cash-in is on the tape once the command has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(Tape()).find("150.50") != std::string::npos; }, 10000))
      << ReadFile(Tape()) << server.Output().toStdString();
  // The reply to "open" only says the command was passed on, so the receipt is sent once the
  // cash-in is seen on the tape.
  TPointProcess point(Point(port));
  EXPECT_EQ(point.Finish(), 0) << point.Output().toStdString() << server.Output().toStdString();
  const std::string tape = ReadFile(Tape());
  EXPECT_GT(Count(tape, "Кассир: Иванова И.И."), 1) << "the cash-in and the receipt after it\n" << tape;
  // The command, not the boxes, is journalled with who gave it.
  const std::string errors = ErrorsLog(server.Folder());
  EXPECT_NE(errors.find("Управление uid " + std::to_string(getuid())), std::string::npos) << errors;
  EXPECT_NE(errors.find(": open (Открытие смены)"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("cashier ("), std::string::npos) << errors;
}

TEST_F(ControlTest, WithoutAServerItSaysSoAndExitsWithOne) {
  QProcess process;
  process.setWorkingDirectory(FDir.path());
  // The socket option goes before --ctl, which the Ctl() helper puts first. Nothing has created a
  // socket at this path.
  process.start(TILLORA_BINARY, {"--ctl-socket", FDir.filePath("tillora.ctl"), "--ctl", "status"});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(process.readAllStandardError().contains("no server answers on"));
}

}  // namespace
}  // namespace tillora
