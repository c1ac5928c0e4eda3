// A ledger file as the first schema made it, for the tests of its migration.
#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace tillora::test {

// The schema as the first ledger files were created, exactly.
inline const char* const kFirstSchema[] = {
    "CREATE TABLE IF NOT EXISTS requests ( id INTEGER PRIMARY KEY AUTOINCREMENT, accepted TEXT NOT NULL, point "
    "INTEGER NOT NULL, doc_id BLOB NOT NULL, lines INTEGER NOT NULL, total INTEGER NOT NULL, outcome TEXT NOT NULL, "
    "number INTEGER NOT NULL DEFAULT -1, reason TEXT NOT NULL DEFAULT '', finished TEXT)",
    "CREATE INDEX IF NOT EXISTS requests_accepted ON requests (accepted)",
    "CREATE INDEX IF NOT EXISTS requests_outcome ON requests (outcome)",
    "CREATE TABLE IF NOT EXISTS point_documents ( point INTEGER PRIMARY KEY, doc_id BLOB NOT NULL, request INTEGER "
    "NOT NULL REFERENCES requests (id))",
    "PRAGMA user_version = 1",
};

// A file of the first schema: point 1's receipt printed as 5, point 2's cut with the register at
// 5 as it started, point 3's still queued; plus what `extra` adds.
inline void WriteFirstSchemaFile(const QString& path, const char* extra = nullptr) {
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-first");
  {
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("PRAGMA journal_mode = WAL"));
    for (const char* statement : kFirstSchema) ASSERT_TRUE(query.exec(statement)) << statement;
    const char* const rows[] = {
        "INSERT INTO requests (accepted, point, doc_id, lines, total, outcome, number, finished) VALUES "
        "('2026-12-20 10:00:00', 1, X'3030303031', 3, 30000, 'printed', 5, '2026-12-20 10:00:01')",
        "INSERT INTO requests (accepted, point, doc_id, lines, total, outcome, number, reason, finished) VALUES "
        "('2026-12-20 10:01:00', 2, X'3030303032', 3, 30000, 'unknown', 5, 'cut', '2026-12-20 10:05:00')",
        "INSERT INTO requests (accepted, point, doc_id, lines, total, outcome) VALUES "
        "('2026-12-20 10:02:00', 3, X'3030303033', 3, 30000, 'queued')",
        "INSERT INTO point_documents VALUES (1, X'3030303031', 1), (2, X'3030303032', 2), (3, X'3030303033', 3)",
    };
    for (const char* row : rows) ASSERT_TRUE(query.exec(row)) << row;
    if (extra) {
      ASSERT_TRUE(query.exec(extra)) << extra;
    }
    db.close();
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-first");
}

// What the second schema added to the first, exactly as it made its files.
inline const char* const kSecondSchemaSteps[] = {
    "ALTER TABLE requests ADD COLUMN recheck_of INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE register_numbers ( seq INTEGER PRIMARY KEY AUTOINCREMENT, request INTEGER NOT NULL DEFAULT 0, what "
    "TEXT NOT NULL DEFAULT '', number INTEGER NOT NULL, mark INTEGER NOT NULL)",
    "CREATE INDEX register_numbers_request ON register_numbers (request)",
    "CREATE INDEX register_numbers_number ON register_numbers (mark, number)",
    "INSERT INTO register_numbers (request, number, mark) SELECT id, number, CASE outcome WHEN 'printed' THEN 0 ELSE 1 "
    "END FROM requests WHERE (outcome IN ('printing', 'unknown') AND number >= 0) OR (outcome = 'printed' AND number > "
    "0) ORDER BY id",
    "PRAGMA user_version = 2",
};

// The first schema's file as the second schema upgraded it: the same rows, and the register's
// numbering taken from them (5 printed, 5 as point 2's document started).
inline void WriteSecondSchemaFile(const QString& path) {
  WriteFirstSchemaFile(path);
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ledger-test-second");
  {
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const char* statement : kSecondSchemaSteps) ASSERT_TRUE(query.exec(statement)) << statement;
    db.close();
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("ledger-test-second");
}

}  // namespace tillora::test
