#include <gtest/gtest.h>

#include <functional>

#include <fstream>
#include <iterator>
#include <optional>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "common/codepage.h"
#include "server/ledger.h"
#include "tests/server/ledger_files.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LedgerTest : public ::testing::Test {
 protected:
  QString Path() const { return QString::fromStdString(FDir.Path()) + "/" + TLedger::kFileName; }

  test::TTempCurrentDir FDir;
  test::TScriptedOperator FOperator;
};

TEST_F(LedgerTest, ARequestsLifeSurvivesAReopenOfTheFile) {
  int64_t printed = 0, failed = 0, queued = 0, cut = 0;
  {
    TLedger ledger;
    ASSERT_TRUE(ledger.Open(Path()));
    // A document id is whatever five bytes the point sent, NUL and high bytes included.
    const std::string oddId("\x00\xff" "ab\x1f", 5);
    printed = ledger.Accept(1, oddId, 1, 3, TCurrency::FromUnits(25));
    failed = ledger.Accept(2, "00002", 2, 2, TCurrency::FromUnits(5));
    queued = ledger.Accept(3, "", 3, 1, TCurrency());
    cut = ledger.Accept(4, "00004", 4, 4, TCurrency::FromUnits(7));
    ledger.MarkPrinting(printed, 41);
    ledger.Finish(printed, TRequestOutcome::Printed, 42, "");
    ledger.MarkPrinting(failed, 42);
    ledger.Finish(failed, TRequestOutcome::Failed, -1, Ru("строка не напечатана"));
    ledger.MarkPrinting(cut, 42);
  }
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  std::vector<TLedgerRow> today = ledger.RequestsOf(QDate::currentDate());
  ASSERT_EQ(today.size(), 4u);
  EXPECT_EQ(today[0].Id, printed);
  EXPECT_EQ(today[0].DocId, std::string("\x00\xff" "ab\x1f", 5));
  EXPECT_EQ(today[0].Lines, 3);
  EXPECT_EQ(today[0].Total, TCurrency::FromUnits(25));
  EXPECT_EQ(today[0].Outcome, TRequestOutcome::Printed);
  EXPECT_EQ(today[0].Number, 42);
  EXPECT_LE(std::abs(today[0].Time.secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_EQ(today[1].Outcome, TRequestOutcome::Failed);
  EXPECT_EQ(Cp1251ToUtf8(today[1].Reason), "строка не напечатана");
  EXPECT_TRUE(ledger.RequestsOf(QDate::currentDate().addDays(-1)).empty());

  std::vector<TLedgerRow> unfinished = ledger.Unfinished();
  ASSERT_EQ(unfinished.size(), 2u);
  EXPECT_EQ(unfinished[0].Id, queued);
  EXPECT_EQ(unfinished[0].Outcome, TRequestOutcome::Queued);
  EXPECT_EQ(unfinished[1].Id, cut);
  EXPECT_EQ(unfinished[1].Outcome, TRequestOutcome::Printing);
  EXPECT_EQ(unfinished[1].Number, 42) << "the register's number before the document";

  ledger.Finish(cut, TRequestOutcome::Unknown, 99, "");
  EXPECT_EQ(ledger.Request(cut).Number, 42) << "an unknown outcome keeps the number to compare against";
  EXPECT_TRUE(FOperator.Calls.empty());
}

// A request's outcome as another program reads it from the file now; empty when it has none.
std::string OutcomeOnTheFile(const QString& path, int64_t id) {
  std::string outcome;
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-reader");
  {
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(QStringLiteral("SELECT outcome FROM requests WHERE id = %1").arg(id)) && query.next())
        outcome = query.value(0).toString().toStdString();
      query.finish();
      db.close();
    }
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-reader");
  return outcome;
}

// Inside a commit group a document's start and a request's end reach the file at once, each with
// the acceptances before it; an acceptance that no start followed reaches it when the group ends.
TEST_F(LedgerTest, AStartAndAnEndAreOnTheFileAtOnceInsideACommitGroup) {
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  int64_t started = 0, waiting = 0;
  {
    TLedger::TCommitGroup group(ledger);
    started = ledger.Accept(1, "00001", 1, 2, TCurrency());
    ledger.MarkPrinting(started, 7);
    EXPECT_EQ(OutcomeOnTheFile(Path(), started), "printing");
    waiting = ledger.Accept(2, "00002", 2, 2, TCurrency());
    EXPECT_EQ(ledger.Unfinished().size(), 2u) << "the ledger reads what it has not committed yet";
  }
  EXPECT_EQ(OutcomeOnTheFile(Path(), waiting), "queued");
  {
    TLedger::TCommitGroup outer(ledger);
    TLedger::TCommitGroup inner(ledger);
    ledger.Finish(started, TRequestOutcome::Printed, 8, "");
    EXPECT_EQ(OutcomeOnTheFile(Path(), started), "printed");
  }
  EXPECT_TRUE(FOperator.Of("svr").empty());
}

// An API receipt whose client is told nothing before its start may wait for the start's commit;
// one whose client may be told it queued is on the file at once, and an answer given while a
// group holds an acceptance back commits it first.
TEST_F(LedgerTest, AnApiAcceptanceWaitsInACommitGroupOnlyWhenItMayAndIsCommittedWhenAsked) {
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  TApiRow api;
  api.BodyHash = "h";
  api.Warnings = "[]";
  TLedger::TCommitGroup group(ledger);
  api.Key = "told-queued";
  const int64_t told = ledger.AcceptApi(api, 0, 2, TCurrency());
  EXPECT_EQ(OutcomeOnTheFile(Path(), told), "queued");
  api.Key = "waits";
  const int64_t waits = ledger.AcceptApi(api, 0, 2, TCurrency(), 0, true);
  EXPECT_EQ(OutcomeOnTheFile(Path(), waits), "") << "held for the start's commit";
  ASSERT_TRUE(ledger.ApiRequest("waits")) << "the ledger reads what it has not committed yet";
  ledger.CommitHeld();
  EXPECT_EQ(OutcomeOnTheFile(Path(), waits), "queued");
  ledger.MarkPrinting(waits, 3);
  EXPECT_EQ(OutcomeOnTheFile(Path(), waits), "printing");
}

// The last started request's outcome, kept in memory, says what the file says after each write.
TEST_F(LedgerTest, TheLastStartedOutcomeFollowsEveryWrite) {
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  const auto expectAsTheFile = [&](const char* step) {
    SCOPED_TRACE(step);
    const TLedgerRow last = ledger.LastStarted();
    const std::optional<TRequestOutcome> kept = ledger.LastStartedOutcome();
    ASSERT_EQ(kept.has_value(), last.Id != 0);
    if (kept) {
      EXPECT_EQ(*kept, last.Outcome);
    }
  };
  expectAsTheFile("an empty file");
  const int64_t first = ledger.Accept(1, "00001", 1, 1, TCurrency());
  expectAsTheFile("accepted only");
  ledger.MarkPrinting(first, 3);
  expectAsTheFile("started");
  ledger.Finish(first, TRequestOutcome::Unknown, -1, "cut");
  expectAsTheFile("unknown");
  // A resend decided by the numbering ends as printed without a start of its own.
  const int64_t resend = ledger.Accept(1, "00001", 1, 1, TCurrency(), first);
  ledger.Finish(resend, TRequestOutcome::Printed, 4, "");
  ledger.Finish(first, TRequestOutcome::Printed, 4, "");
  expectAsTheFile("a resend printed before the crash");
  const int64_t dropped = ledger.Accept(2, "00002", 2, 1, TCurrency());
  ledger.Finish(dropped, TRequestOutcome::Dropped, -1, "emptied");
  expectAsTheFile("a later one dropped");
  ledger.Finish(resend, TRequestOutcome::Dropped, -1, "emptied");
  expectAsTheFile("the last started one no longer started");
  const int64_t failed = ledger.Accept(3, "00003", 3, 1, TCurrency());
  ledger.Finish(failed, TRequestOutcome::Failed, -1, "no register");
  expectAsTheFile("failed before its start");
}

TEST_F(LedgerTest, EachPointKeepsItsOwnLastDocumentId) {
  {
    TLedger ledger;
    ASSERT_TRUE(ledger.Open(Path()));
    ledger.Accept(1, "00001", 1, 1, TCurrency());
    int64_t second = ledger.Accept(1, "00007", 1, 1, TCurrency());
    ledger.Finish(second, TRequestOutcome::Printed, 8, "");
    ledger.Accept(2, "00001", 2, 1, TCurrency());
    ledger.Accept(2, "", 2, 1, TCurrency());  // a command frame's request carries no id
  }
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  std::vector<TLedger::TPointDocument> documents = ledger.LastDocuments();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].Point, 1);
  EXPECT_EQ(documents[0].DocId, "00007");
  EXPECT_EQ(documents[0].Request.Outcome, TRequestOutcome::Printed);
  EXPECT_EQ(documents[0].Request.Number, 8);
  EXPECT_EQ(documents[1].Point, 2);
  EXPECT_EQ(documents[1].DocId, "00001");
  EXPECT_EQ(documents[1].Request.Outcome, TRequestOutcome::Queued);
}

TEST_F(LedgerTest, TheFileIsInWalModeWithASchemaVersion) {
  {
    TLedger ledger;
    ASSERT_TRUE(ledger.Open(Path()));
  }
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-probe");
  {
    db.setDatabaseName(Path());
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("PRAGMA journal_mode") && query.next());
    EXPECT_EQ(query.value(0).toString(), "wal");
    ASSERT_TRUE(query.exec("PRAGMA user_version") && query.next());
    EXPECT_EQ(query.value(0).toInt(), TLedger::kSchemaVersion);
    // A file from a newer program is left alone.
    ASSERT_TRUE(query.exec("PRAGMA user_version = 99"));
    db.close();
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-probe");
  const QByteArray before = FileBytes(Path());
  {
    TLedger ledger;
    EXPECT_FALSE(ledger.Open(Path()));
  }
  EXPECT_EQ(FOperator.Of("svr").size(), 1u);
  EXPECT_NE(FOperator.Of("svr")[0].find("schema version 99 is newer than this program's"), std::string::npos);
  EXPECT_EQ(FileBytes(Path()), before) << "a newer program's file is left as it was";
}

// What the server goes on with when the database cannot be used: the ledger goes off with one
// report on the pane and in errors.log, and every later call does nothing.
void ExpectOffWithOneReport(TLedger& ledger, test::TScriptedOperator& op) {
  EXPECT_FALSE(ledger.IsOpen());
  EXPECT_EQ(ledger.Accept(1, "00001", 1, 1, TCurrency()), 0);
  ledger.MarkPrinting(1, 0);
  ledger.Finish(1, TRequestOutcome::Printed, 1, "");
  EXPECT_TRUE(ledger.RequestsOf(QDate::currentDate()).empty());
  EXPECT_TRUE(ledger.Unfinished().empty());
  std::vector<std::string> svr = op.Of("svr");
  ASSERT_EQ(svr.size(), 1u);
  EXPECT_TRUE(svr[0].starts_with("Журнал запросов tillora.db недоступен, печать идёт без него: ")) << svr[0];
  QFile errors("errors.log");
  ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
  EXPECT_EQ(errors.readAll().count(Utf8ToCp1251("недоступен").c_str()), 1);
}

TEST_F(LedgerTest, AFileThatCannotBeOpenedLeavesTheLedgerOff) {
  ASSERT_TRUE(QDir().mkdir(Path()));  // a folder where the file should be
  TLedger ledger;
  EXPECT_FALSE(ledger.Open(Path()));
  ExpectOffWithOneReport(ledger, FOperator);
}

TEST_F(LedgerTest, AWriteThatFailsTurnsTheLedgerOffOnce) {
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  ASSERT_GT(ledger.Accept(1, "00001", 1, 1, TCurrency()), 0);
  // Another program holds the file locked for writing: our writes are refused at once.
  QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-locker");
  {
    other.setDatabaseName(Path());
    ASSERT_TRUE(other.open());
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
    EXPECT_EQ(ledger.Accept(2, "00002", 2, 1, TCurrency()), 0);
    ExpectOffWithOneReport(ledger, FOperator);
    ASSERT_TRUE(lock.exec("ROLLBACK"));
    other.close();
  }
  other = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-locker");
}

// The register numbers its documents one after another; the ledger keeps its number as each
// document started and the number of each document closed. A document whose closing got no answer
// closed exactly when one number of its range belongs to no recorded document.
TEST_F(LedgerTest, TheRegistersNumberingTellsWhetherACutDocumentClosed) {
  struct TCase {
    const char* what;
    // After the cut document D started at 10: later events, written into the ledger.
    std::function<void(TLedger&)> after;
    int32_t registerNow;
    TSettlement::TVerdict verdict;
    int32_t number;
  };
  auto printed = [](int32_t before, int32_t number) {
    return [=](TLedger& ledger) {
      const int64_t id = ledger.Accept(2, "00002", 2, 1, TCurrency());
      ledger.MarkPrinting(id, before);
      ledger.Finish(id, TRequestOutcome::Printed, number, "");
    };
  };
  auto panel = [](int32_t after, int32_t upTo) {
    return [=](TLedger& ledger) { ledger.RecordRegisterDocuments("tbOpenDay", after, upTo); };
  };
  auto both = [](std::function<void(TLedger&)> a, std::function<void(TLedger&)> b) {
    return [=](TLedger& ledger) {
      a(ledger);
      b(ledger);
    };
  };
  const TCase cases[] = {
      {"nothing since, the number moved by one", [](TLedger&) {}, 11, TSettlement::Closed, 11},
      {"nothing since, the number stayed", [](TLedger&) {}, 10, TSettlement::NotClosed, -1},
      {"another receipt since, after D's number", printed(11, 12), 15, TSettlement::Closed, 11},
      {"another receipt since, D took no number", printed(10, 11), 15, TSettlement::NotClosed, -1},
      {"the panel's cash-in since, D closed before it", panel(11, 12), 15, TSettlement::Closed, 11},
      {"the panel's cash-in since, D did not close", panel(10, 11), 15, TSettlement::NotClosed, -1},
      {"the panel's cash-in, then a receipt that started unknown", both(panel(11, 12), printed(-1, 13)), 20,
       TSettlement::Closed, 11},
      {"a later receipt whose start was not known bounds the range", printed(-1, 12), 20, TSettlement::Closed, 11},
      {"an earlier document settled since bounds nothing", printed(-1, 9), 10, TSettlement::NotClosed, -1},
      {"the document just before, settled since, bounds nothing", printed(-1, 10), 11, TSettlement::Closed, 11},
      {"two numbers nobody recorded", [](TLedger&) {}, 12, TSettlement::CannotTell, -1},
      {"the register cannot be asked", [](TLedger&) {}, -1, TSettlement::CannotTell, -1},
      {"a register that counts again from 1", [](TLedger&) {}, 1, TSettlement::CannotTell, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(Path());
    TLedger ledger;
    ASSERT_TRUE(ledger.Open(Path()));
    ledger.Finish(ledger.Accept(1, "00001", 1, 1, TCurrency()), TRequestOutcome::Printed, 10, "");
    const int64_t cut = ledger.Accept(1, "00003", 1, 1, TCurrency());
    ledger.MarkPrinting(cut, 10);
    ledger.Finish(cut, TRequestOutcome::Unknown, -1, "");
    c.after(ledger);
    int asked = 0;
    const TSettlement settled = ledger.Settle(cut, [&] {
      ++asked;
      return c.registerNow;
    });
    EXPECT_EQ(settled.Verdict, c.verdict);
    EXPECT_EQ(settled.Number, c.number);
    EXPECT_LE(asked, 1);
  }
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  const int64_t unknownStart = ledger.Accept(1, "00004", 1, 1, TCurrency());
  ledger.MarkPrinting(unknownStart, -1);
  EXPECT_EQ(ledger.Settle(unknownStart, [] { return 11; }).Verdict, TSettlement::CannotTell);
  EXPECT_EQ(ledger.Settle(ledger.Accept(1, "00005", 1, 1, TCurrency()), [] { return 11; }).Verdict,
            TSettlement::CannotTell)
      << "a request that never started";
}

// Whether another program can bring the file's write-ahead log back to empty at once: it cannot
// while any connection still reads it.
bool NoReaderOnTheFile(const QString& path) {
  bool free = false;
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-checkpoint");
  {
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
    if (db.open()) {
      QSqlQuery query(db);
      // The first column is 1 when a reader kept the checkpoint from finishing.
      free = query.exec("PRAGMA wal_checkpoint(TRUNCATE)") && query.next() && query.value(0).toInt() == 0;
      query.finish();
      db.close();
    }
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-checkpoint");
  return free;
}

// The ledger keeps its statements prepared from one call to the next; none of them may keep the
// file open for reading after its call, nor while the register is asked in the middle of a
// settlement (that runs the message loop).
TEST_F(LedgerTest, NoStatementKeepsTheFileOpenBetweenCallsOrWhileTheRegisterIsAsked) {
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int64_t printed = ledger.Accept(1, "00001", 1, 1, TCurrency());
    ledger.MarkPrinting(printed, 10 + 2 * round);
    ledger.Finish(printed, TRequestOutcome::Printed, 11 + 2 * round, "");
    const int64_t cut = ledger.Accept(2, "00002", 2, 1, TCurrency());
    ledger.MarkPrinting(cut, 11 + 2 * round);
    ledger.Finish(cut, TRequestOutcome::Unknown, -1, "");
    EXPECT_TRUE(NoReaderOnTheFile(Path())) << "after the writes";
    EXPECT_EQ(ledger.LastStarted().Id, cut);
    EXPECT_EQ(ledger.Request(printed).Number, 11 + 2 * round);
    EXPECT_EQ(ledger.LastDocuments().size(), 2u);
    EXPECT_EQ(ledger.RequestsOf(QDate::currentDate()).size(), 2u * round + 2);
    EXPECT_TRUE(ledger.Unfinished().empty());
    EXPECT_TRUE(NoReaderOnTheFile(Path())) << "after the reads";
    bool freeWhileAsked = false;
    const TSettlement settled = ledger.Settle(cut, [&] {
      freeWhileAsked = NoReaderOnTheFile(Path());
      return 12 + 2 * round;
    });
    EXPECT_TRUE(freeWhileAsked);
    EXPECT_EQ(settled.Verdict, TSettlement::Closed);
    EXPECT_EQ(settled.Number, 12 + 2 * round);
    EXPECT_TRUE(NoReaderOnTheFile(Path())) << "after the settlement";
    ledger.Finish(cut, TRequestOutcome::Printed, settled.Number, "");
  }
  EXPECT_TRUE(FOperator.Of("svr").empty());
}

// A resend of a document still to be decided does not take the point's last document from it:
// after a restart the resend is decided again.
TEST_F(LedgerTest, AResendStillToBeDecidedLeavesThePointsLastDocumentAlone) {
  {
    TLedger ledger;
    ASSERT_TRUE(ledger.Open(Path()));
    const int64_t cut = ledger.Accept(1, "00009", 1, 1, TCurrency());
    ledger.MarkPrinting(cut, 4);
    ledger.Finish(cut, TRequestOutcome::Unknown, -1, "");
    ledger.Accept(1, "00009", 1, 1, TCurrency(), cut);
  }
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  ledger.CloseEarlierRun("dropped", "cut");
  std::vector<TLedger::TPointDocument> documents = ledger.LastDocuments();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].Request.Outcome, TRequestOutcome::Unknown);
  EXPECT_EQ(documents[0].Request.Number, 4);
  const int64_t resend = ledger.Accept(1, "00009", 1, 1, TCurrency(), documents[0].Request.Id);
  ledger.Repoint(documents[0].Request.Id, resend);
  EXPECT_EQ(ledger.LastDocuments()[0].Request.Id, resend) << "decided: the document is the resend's";
}

int UserVersion(const QString& path) {
  int version = -1;
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-version");
  {
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec("PRAGMA user_version") && query.next()) version = query.value(0).toInt();
      db.close();
    }
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-version");
  return version;
}

// The first schema's file is brought up to date at start-up and keeps all it knew: the cut
// document is still decided by the register's numbering, never printed again for want of it.
TEST_F(LedgerTest, AFileOfTheFirstSchemaIsMigratedAndKeepsWhatItKnew) {
  test::WriteFirstSchemaFile(Path());
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  EXPECT_EQ(UserVersion(Path()), TLedger::kSchemaVersion);
  std::vector<TLedger::TPointDocument> documents = ledger.LastDocuments();
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents[0].Request.Outcome, TRequestOutcome::Printed);
  EXPECT_EQ(documents[0].Request.Number, 5);
  EXPECT_EQ(documents[1].Request.Outcome, TRequestOutcome::Unknown);
  EXPECT_EQ(documents[1].Request.Number, 5);
  const int64_t cut = documents[1].Request.Id;
  EXPECT_EQ(ledger.Settle(cut, [] { return 6; }).Number, 6) << "closed as 6 before the upgrade";
  EXPECT_EQ(ledger.Settle(cut, [] { return 5; }).Verdict, TSettlement::NotClosed);
  // The morning after: the shift opened with a cash-in, which took 7.
  ledger.RecordRegisterDocuments("tbOpenDay", 6, 7);
  const TSettlement settled = ledger.Settle(cut, [] { return -1; });
  EXPECT_EQ(settled.Verdict, TSettlement::Closed);
  EXPECT_EQ(settled.Number, 6);
  EXPECT_EQ(ledger.Unfinished().size(), 1u) << "point 3's request is still queued";
  std::ifstream errors("errors.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_NE(Cp1251ToUtf8(log).find("Журнал запросов tillora.db обновлён: версия 1 -> 3"), std::string::npos);
  EXPECT_TRUE(FOperator.Of("svr").empty());
}

// The migration is one transaction: when a step of it fails, the file keeps its old schema and
// content, and the ledger goes off with one report.
// The receipts of the HTTP API come with version 3: a version 2 file keeps what it knew, and takes
// them under their keys.
TEST_F(LedgerTest, AFileOfTheSecondSchemaIsMigratedAndTakesApiReceipts) {
  test::WriteSecondSchemaFile(Path());
  TLedger ledger;
  ASSERT_TRUE(ledger.Open(Path()));
  EXPECT_EQ(UserVersion(Path()), 3);
  const std::vector<TLedger::TPointDocument> documents = ledger.LastDocuments();
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents[0].Request.Number, 5);
  EXPECT_EQ(ledger.Settle(documents[1].Request.Id, [] { return 6; }).Number, 6) << "the numbering is still there";
  EXPECT_EQ(ledger.RequestsOf(QDate(2026, 12, 20)).size(), 3u);

  TApiRow api;
  api.Key = "web-1";
  api.Client = "kassa-web";
  api.BodyHash = "h1";
  api.Warnings = "[]";
  const int64_t first = ledger.AcceptApi(api, 4, 2, TCurrency::FromRaw(255000));
  ASSERT_NE(first, 0);
  ledger.Finish(first, TRequestOutcome::Dropped, -1, "cancel");
  // A new attempt under the same key: the key follows it, and keeps its first acceptance.
  const int64_t second = ledger.AcceptApi(api, 4, 2, TCurrency::FromRaw(255000));
  ledger.Finish(second, TRequestOutcome::Printed, 7, "");
  const std::optional<TApiRow> row = ledger.ApiRequest("web-1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Client, "kassa-web");
  EXPECT_EQ(row->BodyHash, "h1");
  EXPECT_EQ(row->Request.Id, second);
  EXPECT_EQ(row->Request.Outcome, TRequestOutcome::Printed);
  EXPECT_EQ(row->Request.Number, 7);
  EXPECT_EQ(row->Request.Point, 4);
  EXPECT_TRUE(row->Request.Finished.isValid());
  EXPECT_FALSE(ledger.ApiRequest("web-2"));
  EXPECT_EQ(ledger.ApiRequestsOf(QDate::currentDate()).size(), 1u);
  EXPECT_TRUE(ledger.LastDocuments()[0].DocId == documents[0].DocId) << "no point's last document changed";
  std::ifstream errors("errors.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_NE(Cp1251ToUtf8(log).find("Журнал запросов tillora.db обновлён: версия 2 -> 3"), std::string::npos);
}

TEST_F(LedgerTest, AMigrationThatFailsLeavesTheFileAsItWas) {
  test::WriteFirstSchemaFile(Path(), "CREATE TABLE register_numbers (x INTEGER)");
  {
    TLedger ledger;
    EXPECT_FALSE(ledger.Open(Path()));
  }
  EXPECT_EQ(FOperator.Of("svr").size(), 1u);
  EXPECT_EQ(UserVersion(Path()), 1);
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-after");
  {
    db.setDatabaseName(Path());
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    EXPECT_FALSE(query.exec("SELECT recheck_of FROM requests")) << "no column of the new schema";
    ASSERT_TRUE(query.exec("SELECT COUNT(*) FROM requests") && query.next());
    EXPECT_EQ(query.value(0).toInt(), 3);
    db.close();
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-after");
}

}  // namespace
}  // namespace tillora
