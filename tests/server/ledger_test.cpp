#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "common/codepage.h"
#include "server/ledger.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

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
  TLedger ledger;
  EXPECT_FALSE(ledger.Open(Path()));
  EXPECT_EQ(FOperator.Of("svr").size(), 1u);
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

}  // namespace
}  // namespace tillora
