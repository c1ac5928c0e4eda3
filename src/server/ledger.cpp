// The request ledger tillora.db: every print request's outcome and each point's last document id.
#include "server/ledger.h"

#include <atomic>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"

namespace tillora {
namespace {

constexpr int kBusyTimeoutMs = 200;
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";
const char* const kDayFormat = "yyyy-MM-dd";

constexpr TRequestOutcome kOutcomes[] = {TRequestOutcome::Queued, TRequestOutcome::Printing,
                                         TRequestOutcome::Printed, TRequestOutcome::Failed,
                                         TRequestOutcome::Dropped, TRequestOutcome::Unknown};

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS requests ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " accepted TEXT NOT NULL,"
    " point INTEGER NOT NULL,"
    " doc_id BLOB NOT NULL,"
    " lines INTEGER NOT NULL,"
    " total INTEGER NOT NULL,"
    " outcome TEXT NOT NULL,"
    " number INTEGER NOT NULL DEFAULT -1,"
    " reason TEXT NOT NULL DEFAULT '',"
    " finished TEXT)",
    "CREATE INDEX IF NOT EXISTS requests_accepted ON requests (accepted)",
    "CREATE INDEX IF NOT EXISTS requests_outcome ON requests (outcome)",
    "CREATE TABLE IF NOT EXISTS point_documents ("
    " point INTEGER PRIMARY KEY,"
    " doc_id BLOB NOT NULL,"
    " request INTEGER NOT NULL REFERENCES requests (id))",
};

const char* const kRowColumns = "SELECT id, accepted, point, doc_id, lines, total, outcome, number, reason FROM requests ";

TRequestOutcome OutcomeFromName(const QString& name) {
  for (TRequestOutcome outcome : kOutcomes)
    if (name == QLatin1String(OutcomeName(outcome))) return outcome;
  return TRequestOutcome::Unknown;
}

QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromBytes(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

QString Now() { return QDateTime::currentDateTime().toString(kTimeFormat); }

}  // namespace

const char* OutcomeName(TRequestOutcome outcome) {
  switch (outcome) {
    case TRequestOutcome::Queued: return "queued";
    case TRequestOutcome::Printing: return "printing";
    case TRequestOutcome::Printed: return "printed";
    case TRequestOutcome::Failed: return "failed";
    case TRequestOutcome::Dropped: return "dropped";
    case TRequestOutcome::Unknown: return "unknown";
  }
  return "unknown";
}

TLedger::TLedger() {
  static std::atomic<int> serial{0};
  FConnection = QStringLiteral("tillora-ledger-%1").arg(++serial);
}

TLedger::~TLedger() {
  if (!QSqlDatabase::contains(FConnection)) return;
  QSqlDatabase::database(FConnection, false).close();
  QSqlDatabase::removeDatabase(FConnection);
}

bool TLedger::Open(const QString& path) {
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", FConnection);
  if (!db.isValid()) {
    GoOff("the SQLite driver of Qt SQL is missing");
    return false;
  }
  db.setDatabaseName(path);
  // Another program that holds the file locked must not hold printing up for long.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!db.open()) {
    GoOff(db.lastError().text());
    return false;
  }
  FOpen = true;
  return CreateSchema();
}

bool TLedger::CreateSchema() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  QSqlQuery query(db);
  // WAL keeps a write to the ledger short and never leaves a half-written file after a crash.
  // NORMAL: every write survives the program's own crash; only the system's crash or a power cut
  // can take the last few, and printing never waits for the disk (FULL costs a flush per write,
  // some 12 ms per receipt measured here).
  query.prepare("PRAGMA journal_mode = WAL");
  if (!Exec(query)) return false;
  query.prepare("PRAGMA synchronous = NORMAL");
  if (!Exec(query)) return false;
  query.prepare("PRAGMA user_version");
  if (!Exec(query)) return false;
  if (!query.next()) {
    GoOff("the schema version cannot be read");
    return false;
  }
  const int version = query.value(0).toInt();
  if (version > kSchemaVersion) {
    GoOff(QStringLiteral("schema version %1 is newer than this program's %2").arg(version).arg(kSchemaVersion));
    return false;
  }
  if (!db.transaction()) {
    GoOff(db.lastError().text());
    return false;
  }
  for (const char* statement : kSchema) {
    query.prepare(statement);
    if (!Exec(query)) return false;
  }
  query.prepare(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
  if (!Exec(query)) return false;
  if (!db.commit()) {
    GoOff(db.lastError().text());
    return false;
  }
  return true;
}

bool TLedger::Exec(QSqlQuery& query) {
  if (!FOpen) return false;
  if (query.exec()) return true;
  GoOff(query.lastError().text());
  return false;
}

void TLedger::GoOff(const QString& why) {
  // One report for the whole run: the server goes on exactly as it would without the ledger.
  const std::string text = Ru("Журнал запросов ") + kFileName + Ru(" недоступен, печать идёт без него: ") +
                           Utf8ToCp1251(why.toStdString());
  if (QSqlDatabase::contains(FConnection)) {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (db.isOpen()) db.rollback();
  }
  const bool wasReported = FReported;
  FOpen = false;
  FReported = true;
  if (wasReported) return;
  AddSvrEvent(text);
  WriteLogFile(text);
}

int64_t TLedger::Accept(int point, const std::string& docId, int docPoint, int lines, TCurrency total) {
  if (!FOpen) return 0;
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (!db.transaction()) {
    GoOff(db.lastError().text());
    return 0;
  }
  QSqlQuery query(db);
  query.prepare(
      "INSERT INTO requests (accepted, point, doc_id, lines, total, outcome) "
      "VALUES (:accepted, :point, :doc_id, :lines, :total, :outcome)");
  query.bindValue(":accepted", Now());
  query.bindValue(":point", point);
  query.bindValue(":doc_id", Bytes(docId));
  query.bindValue(":lines", lines);
  query.bindValue(":total", static_cast<qlonglong>(total.Raw()));
  query.bindValue(":outcome", OutcomeName(TRequestOutcome::Queued));
  if (!Exec(query)) return 0;
  const int64_t id = query.lastInsertId().toLongLong();
  if (!docId.empty()) {
    query.prepare(
        "INSERT INTO point_documents (point, doc_id, request) VALUES (:point, :doc_id, :request) "
        "ON CONFLICT (point) DO UPDATE SET doc_id = excluded.doc_id, request = excluded.request");
    query.bindValue(":point", docPoint);
    query.bindValue(":doc_id", Bytes(docId));
    query.bindValue(":request", static_cast<qlonglong>(id));
    if (!Exec(query)) return 0;
  }
  if (!db.commit()) {
    GoOff(db.lastError().text());
    return 0;
  }
  return id;
}

void TLedger::MarkPrinting(int64_t id, int32_t numberBefore) {
  if (!FOpen || id == 0) return;
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare("UPDATE requests SET outcome = :outcome, number = :number WHERE id = :id");
  query.bindValue(":outcome", OutcomeName(TRequestOutcome::Printing));
  query.bindValue(":number", numberBefore);
  query.bindValue(":id", static_cast<qlonglong>(id));
  Exec(query);
}

void TLedger::Finish(int64_t id, TRequestOutcome outcome, int32_t number, const std::string& reason) {
  if (!FOpen || id == 0) return;
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  // An unknown outcome keeps the number the register had before the document: it is what a
  // later check compares against.
  if (outcome == TRequestOutcome::Unknown) {
    query.prepare("UPDATE requests SET outcome = :outcome, reason = :reason, finished = :finished WHERE id = :id");
  } else {
    query.prepare(
        "UPDATE requests SET outcome = :outcome, number = :number, reason = :reason, finished = :finished "
        "WHERE id = :id");
    query.bindValue(":number", number);
  }
  query.bindValue(":outcome", OutcomeName(outcome));
  query.bindValue(":reason", QString::fromStdString(Cp1251ToUtf8(reason)));
  query.bindValue(":finished", Now());
  query.bindValue(":id", static_cast<qlonglong>(id));
  Exec(query);
}

std::vector<TLedgerRow> TLedger::Rows(QSqlQuery& query) {
  std::vector<TLedgerRow> rows;
  if (!Exec(query)) return rows;
  while (query.next()) {
    TLedgerRow row;
    row.Id = query.value(0).toLongLong();
    row.Time = QDateTime::fromString(query.value(1).toString(), kTimeFormat);
    row.Point = query.value(2).toInt();
    row.DocId = FromBytes(query.value(3).toByteArray());
    row.Lines = query.value(4).toInt();
    row.Total = TCurrency::FromRaw(query.value(5).toLongLong());
    row.Outcome = OutcomeFromName(query.value(6).toString());
    row.Number = query.value(7).toInt();
    row.Reason = Utf8ToCp1251(query.value(8).toString().toStdString());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TLedgerRow> TLedger::RequestsOf(const QDate& day) {
  if (!FOpen) return {};
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare(QString(kRowColumns) + "WHERE accepted >= :from AND accepted < :to ORDER BY id");
  query.bindValue(":from", day.toString(kDayFormat));
  query.bindValue(":to", day.addDays(1).toString(kDayFormat));
  return Rows(query);
}

std::vector<TLedgerRow> TLedger::Unfinished() {
  if (!FOpen) return {};
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare(QString(kRowColumns) + "WHERE outcome IN (:queued, :printing) ORDER BY id");
  query.bindValue(":queued", OutcomeName(TRequestOutcome::Queued));
  query.bindValue(":printing", OutcomeName(TRequestOutcome::Printing));
  return Rows(query);
}

bool TLedger::StartedAfter(int64_t id) {
  if (!FOpen) return true;
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare("SELECT 1 FROM requests WHERE id > :id AND outcome NOT IN (:queued, :dropped) LIMIT 1");
  query.bindValue(":id", static_cast<qlonglong>(id));
  query.bindValue(":queued", OutcomeName(TRequestOutcome::Queued));
  query.bindValue(":dropped", OutcomeName(TRequestOutcome::Dropped));
  if (!Exec(query)) return true;
  return query.next();
}

std::vector<TLedgerRow> TLedger::CloseEarlierRun(const std::string& droppedWhy, const std::string& cutWhy) {
  std::vector<TLedgerRow> unfinished = Unfinished();
  for (const TLedgerRow& row : unfinished) {
    if (row.Outcome == TRequestOutcome::Queued)
      Finish(row.Id, TRequestOutcome::Dropped, -1, droppedWhy);
    else
      Finish(row.Id, TRequestOutcome::Unknown, -1, cutWhy);
  }
  return unfinished;
}

TLedgerRow TLedger::Request(int64_t id) {
  if (!FOpen) return {};
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare(QString(kRowColumns) + "WHERE id = :id");
  query.bindValue(":id", static_cast<qlonglong>(id));
  std::vector<TLedgerRow> rows = Rows(query);
  return rows.empty() ? TLedgerRow{} : rows.front();
}

std::vector<TLedger::TPointDocument> TLedger::LastDocuments() {
  std::vector<TPointDocument> documents;
  if (!FOpen) return documents;
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare("SELECT point, doc_id, request FROM point_documents ORDER BY point");
  if (!Exec(query)) return documents;
  std::vector<int64_t> requests;
  while (query.next()) {
    documents.push_back({query.value(0).toInt(), FromBytes(query.value(1).toByteArray()), {}});
    requests.push_back(query.value(2).toLongLong());
  }
  for (size_t i = 0; i < documents.size(); ++i) documents[i].Request = Request(requests[i]);
  return documents;
}

}  // namespace tillora
