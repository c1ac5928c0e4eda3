// The request ledger tillora.db: every print request's outcome and each point's last document id.
#include "server/ledger.h"

#include <atomic>
#include <ctime>
#include <iterator>
#include <utility>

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

// Each version's statements, run in order from the file's version up to kSchemaVersion, all in one
// transaction. Version 1 is the first schema as it was created.
const char* const kSchemaVersion1[] = {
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

// The register's numbering, in the order the ledger learnt it: mark 1, the register's last
// number as request `request` started; mark 0, the number of a document the register closed
// (`request` 0 for the panel's, named by `what`). A version 1 file kept the number from before
// a document that never finished, and the number of each printed one: they become the first
// rows, in the order of their requests.
const char* const kSchemaVersion2[] = {
    "ALTER TABLE requests ADD COLUMN recheck_of INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE register_numbers ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " request INTEGER NOT NULL DEFAULT 0,"
    " what TEXT NOT NULL DEFAULT '',"
    " number INTEGER NOT NULL,"
    " mark INTEGER NOT NULL)",
    "CREATE INDEX register_numbers_request ON register_numbers (request)",
    "CREATE INDEX register_numbers_number ON register_numbers (mark, number)",
    "INSERT INTO register_numbers (request, number, mark)"
    " SELECT id, number, CASE outcome WHEN 'printed' THEN 0 ELSE 1 END FROM requests"
    " WHERE (outcome IN ('printing', 'unknown') AND number >= 0) OR (outcome = 'printed' AND number > 0)"
    " ORDER BY id",
};

// The receipts of the HTTP API: one row per client key, pointing at its latest attempt in
// requests (a retry is a new request the key follows). register_code: the register's own code
// of a failure, where it gave one.
const char* const kSchemaVersion3[] = {
    "CREATE TABLE api_requests ("
    " key TEXT PRIMARY KEY,"
    " request INTEGER NOT NULL REFERENCES requests (id),"
    " client TEXT NOT NULL,"
    " body_hash TEXT NOT NULL,"
    " accepted TEXT NOT NULL,"
    " warnings TEXT NOT NULL DEFAULT '[]',"
    " register_code INTEGER)",
    "CREATE INDEX api_requests_request ON api_requests (request)",
    "CREATE INDEX api_requests_accepted ON api_requests (accepted)",
};

struct TSchemaStep {
  const char* const* Statements;
  size_t Count;
};
const TSchemaStep kSchemaSteps[] = {
    {kSchemaVersion1, std::size(kSchemaVersion1)},
    {kSchemaVersion2, std::size(kSchemaVersion2)},
    {kSchemaVersion3, std::size(kSchemaVersion3)},
};
static_assert(std::size(kSchemaSteps) == TLedger::kSchemaVersion);

// A range of numbers the panel took that is wider than this is no numbering we can trust (a
// register that started again from 1, a number misread).
constexpr int32_t kMostPanelDocuments = 100;

#define TILLORA_ROW_COLUMNS \
  "SELECT id, accepted, point, doc_id, lines, total, outcome, number, reason, finished FROM requests "
// An API receipt's columns, then its latest attempt's as above.
#define TILLORA_API_COLUMNS                                                                                   \
  "SELECT a.key, a.client, a.body_hash, a.accepted, a.warnings, a.register_code, r.id, r.accepted, r.point, " \
  "r.doc_id, r.lines, r.total, r.outcome, r.number, r.reason, r.finished "                                   \
  "FROM api_requests a JOIN requests r ON r.id = a.request "

// The text of each statement, in the order of TLedger::TStatement.
const char* const kStatementTexts[] = {
    // InsertRequest
    "INSERT INTO requests (accepted, point, doc_id, lines, total, outcome, recheck_of) "
    "VALUES (:accepted, :point, :doc_id, :lines, :total, :outcome, :recheck_of)",
    // SetPointDocument
    "INSERT INTO point_documents (point, doc_id, request) VALUES (:point, :doc_id, :request) "
    "ON CONFLICT (point) DO UPDATE SET doc_id = excluded.doc_id, request = excluded.request",
    // MarkRequestPrinting
    "UPDATE requests SET outcome = :outcome, number = :number WHERE id = :id",
    // AddRegisterNumber
    "INSERT INTO register_numbers (request, what, number, mark) VALUES (:request, :what, :number, :mark)",
    // FinishRequest
    "UPDATE requests SET outcome = :outcome, number = :number, reason = :reason, finished = :finished WHERE id = :id",
    // FinishUnknownRequest: an unknown outcome keeps the number the register had before the
    // document, which is what a later check compares against.
    "UPDATE requests SET outcome = :outcome, reason = :reason, finished = :finished WHERE id = :id",
    // RepointDocument
    "UPDATE point_documents SET request = :to WHERE request = :from",
    // StartMark
    "SELECT seq, number FROM register_numbers WHERE request = :id AND mark = 1 ORDER BY seq DESC LIMIT 1",
    // LaterNumber
    "SELECT number FROM register_numbers WHERE seq > :seq "
    "AND ((mark = 1 AND number >= :before) OR (mark = 0 AND number > :before)) ORDER BY seq LIMIT 1",
    // TakenNumbers
    "SELECT DISTINCT number FROM register_numbers WHERE mark = 0 AND number > :before AND number <= :upTo "
    "AND request != :id ORDER BY number",
    // RequestsOfDay
    TILLORA_ROW_COLUMNS "WHERE accepted >= :from AND accepted < :to ORDER BY id",
    // UnfinishedRequests
    TILLORA_ROW_COLUMNS "WHERE outcome IN (:queued, :printing) ORDER BY id",
    // LastStartedRequest
    TILLORA_ROW_COLUMNS "WHERE outcome NOT IN (:queued, :dropped) ORDER BY id DESC LIMIT 1",
    // RequestById
    TILLORA_ROW_COLUMNS "WHERE id = :id",
    // PointDocuments
    "SELECT point, doc_id, request FROM point_documents ORDER BY point",
    // Begin
    "BEGIN",
    // Commit
    "COMMIT",
    // InsertApiRequest: a new attempt of a known key keeps its first acceptance and its body.
    "INSERT INTO api_requests (key, request, client, body_hash, accepted, warnings) "
    "VALUES (:key, :request, :client, :body_hash, :accepted, :warnings) "
    "ON CONFLICT (key) DO UPDATE SET request = excluded.request, register_code = NULL",
    // RepointApiRequest
    "UPDATE api_requests SET request = :to WHERE request = :from",
    // ApiRequestByKey
    TILLORA_API_COLUMNS "WHERE a.key = :key",
    // ApiRequestsOfDay
    TILLORA_API_COLUMNS "WHERE a.accepted >= :from AND a.accepted < :to ORDER BY a.accepted, r.id",
    // UncertainApi
    TILLORA_API_COLUMNS "WHERE r.outcome = :unknown ORDER BY a.accepted, r.id",
    // SetRegisterCode
    "UPDATE api_requests SET register_code = :code WHERE request = :request",
};

#undef TILLORA_ROW_COLUMNS
#undef TILLORA_API_COLUMNS

TRequestOutcome OutcomeFromName(const QString& name) {
  for (TRequestOutcome outcome : kOutcomes)
    if (name == QLatin1String(OutcomeName(outcome))) return outcome;
  return TRequestOutcome::Unknown;
}

QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromBytes(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

// The numbers after `before` up to `upTo` that the taken numbers the query yields (ascending,
// each once) leave free; two at most, since more cannot be told apart anyway.
std::vector<int32_t> FreeNumbers(QSqlQuery& taken, int32_t before, int32_t upTo) {
  std::vector<int32_t> free;
  int64_t next = int64_t{before} + 1;
  while (free.size() < 2 && taken.next()) {
    const int64_t number = taken.value(0).toLongLong();
    for (; next < number && free.size() < 2; ++next) free.push_back(static_cast<int32_t>(next));
    next = number + 1;
  }
  for (; next <= upTo && free.size() < 2; ++next) free.push_back(static_cast<int32_t>(next));
  return free;
}

// A time as the ledger writes it. Making a local time asks the C library for the time zone, which
// reads /etc/localtime's state each time, and a row's times and those of the rows read next to it
// mostly share their second: the last two texts' times are kept.
QDateTime TimeOf(const QVariant& value) {
  thread_local std::array<std::pair<QString, QDateTime>, 2> kept;
  const QString text = value.toString();
  for (const auto& [known, time] : kept)
    if (known == text) return time;
  kept[1] = std::move(kept[0]);
  kept[0] = {text, QDateTime::fromString(text, kTimeFormat)};
  return kept[0].second;
}

// A request's columns from `first` on, in the order of TILLORA_ROW_COLUMNS.
TLedgerRow RowAt(const QSqlQuery& query, int first) {
  TLedgerRow row;
  row.Id = query.value(first).toLongLong();
  row.Time = TimeOf(query.value(first + 1));
  row.Point = query.value(first + 2).toInt();
  row.DocId = FromBytes(query.value(first + 3).toByteArray());
  row.Lines = query.value(first + 4).toInt();
  row.Total = TCurrency::FromRaw(query.value(first + 5).toLongLong());
  row.Outcome = OutcomeFromName(query.value(first + 6).toString());
  row.Number = query.value(first + 7).toInt();
  row.Reason = Utf8ToCp1251(query.value(first + 8).toString().toStdString());
  if (!query.value(first + 9).isNull())
    row.Finished = TimeOf(query.value(first + 9));
  return row;
}

void BindDay(QSqlQuery& query, const QDate& day) {
  query.bindValue(":from", day.toString(kDayFormat));
  query.bindValue(":to", day.addDays(1).toString(kDayFormat));
}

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
  for (std::optional<QSqlQuery>& statement : FStatements) statement.reset();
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
  query.prepare("PRAGMA user_version");
  if (!Exec(query)) return false;
  if (!query.next()) {
    GoOff("the schema version cannot be read");
    return false;
  }
  const int version = query.value(0).toInt();
  query.finish();
  // A newer program's file is left exactly as it is, its journal mode included.
  if (version > kSchemaVersion) {
    GoOff(QStringLiteral("schema version %1 is newer than this program's %2").arg(version).arg(kSchemaVersion));
    return false;
  }
  // WAL keeps a write to the ledger short and never leaves a half-written file after a crash.
  // NORMAL: every write survives the program's own crash; only the system's crash or a power cut
  // can take the last few, and printing never waits for the disk (FULL costs a flush per write,
  // some 12 ms per receipt measured here).
  query.prepare("PRAGMA journal_mode = WAL");
  if (!Exec(query)) return false;
  query.prepare("PRAGMA synchronous = NORMAL");
  if (!Exec(query)) return false;
  query.finish();
  if (version == kSchemaVersion) return true;
  if (!Migrate(version)) return false;
  if (version > 0)
    WriteLogFile(Ru("Журнал запросов ") + kFileName + Ru(" обновлён: версия ") + std::to_string(version) + " -> " +
                 std::to_string(kSchemaVersion));
  return true;
}

// From the file's version to this program's in one transaction: a failure anywhere leaves the
// file as it was.
bool TLedger::Migrate(int from) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (!db.transaction()) {
    GoOff(db.lastError().text());
    return false;
  }
  QSqlQuery query(db);
  for (int version = from + 1; version <= kSchemaVersion; ++version) {
    const TSchemaStep& step = kSchemaSteps[version - 1];
    for (size_t i = 0; i < step.Count; ++i) {
      query.prepare(step.Statements[i]);
      if (!Exec(query)) return false;
    }
  }
  query.prepare(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
  if (!Exec(query)) return false;
  if (!db.commit()) {
    GoOff(db.lastError().text());
    return false;
  }
  return true;
}

QSqlQuery& TLedger::Prepared(TStatement statement) {
  static_assert(std::size(kStatementTexts) == StatementCount);
  std::optional<QSqlQuery>& kept = FStatements[statement];
  if (kept) return *kept;
  kept.emplace(QSqlDatabase::database(FConnection, false));
  // A statement that cannot be prepared turns the ledger off: Exec then runs nothing.
  if (FOpen && !kept->prepare(kStatementTexts[statement])) GoOff(kept->lastError().text());
  return *kept;
}

const QString& TLedger::Now() {
  const int64_t second = std::time(nullptr);
  if (second != FNowSecond) {
    FNowSecond = second;
    FNowText = QDateTime::fromSecsSinceEpoch(second).toString(kTimeFormat);
  }
  return FNowText;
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
  FInTransaction = false;
  FReported = true;
  if (wasReported) return;
  AddSvrEvent(text);
  WriteLogFile(text);
}

bool TLedger::InTransaction(const std::function<bool()>& writes, bool canWait) {
  if (!FOpen) return false;
  if (!FInTransaction) {
    if (!Exec(Prepared(Begin))) return false;
    FInTransaction = true;
  }
  if (!writes()) return false;
  return (canWait && FGroups > 0) || CommitPending();
}

bool TLedger::CommitPending() {
  if (!FInTransaction) return FOpen;
  FInTransaction = false;
  return Exec(Prepared(Commit));
}

TLedger::TCommitGroup::~TCommitGroup() {
  if (--FLedger.FGroups != 0) return;
  try {
    FLedger.CommitPending();
  } catch (const std::exception&) {
    // A commit that failed has turned the ledger off; what raised is its report, which a
    // destructor cannot pass on.
  }
}

void TLedger::NoteOutcome(int64_t id, TRequestOutcome outcome) {
  if (!FLastStarted) return;
  const bool started = outcome != TRequestOutcome::Queued && outcome != TRequestOutcome::Dropped;
  if (started && id >= FLastStarted->Id) FLastStarted = TStarted{id, outcome};
  // The last started one is no longer started: the one before it is read when asked.
  if (!started && id == FLastStarted->Id) FLastStarted.reset();
}

bool TLedger::AddNumber(int64_t request, const std::string& what, int32_t number, bool mark) {
  QSqlQuery& query = Prepared(AddRegisterNumber);
  query.bindValue(":request", static_cast<qlonglong>(request));
  query.bindValue(":what", QString::fromStdString(Cp1251ToUtf8(what)));
  query.bindValue(":number", number);
  query.bindValue(":mark", mark ? 1 : 0);
  return Exec(query);
}

int64_t TLedger::Insert(int point, const std::string& docId, int lines, TCurrency total, int64_t recheckOf) {
  QSqlQuery& query = Prepared(InsertRequest);
  query.bindValue(":accepted", Now());
  query.bindValue(":point", point);
  query.bindValue(":doc_id", Bytes(docId));
  query.bindValue(":lines", lines);
  query.bindValue(":total", static_cast<qlonglong>(total.Raw()));
  query.bindValue(":outcome", OutcomeName(TRequestOutcome::Queued));
  query.bindValue(":recheck_of", static_cast<qlonglong>(recheckOf));
  if (!Exec(query)) return 0;
  return query.lastInsertId().toLongLong();
}

int64_t TLedger::Accept(int point, const std::string& docId, int docPoint, int lines, TCurrency total,
                        int64_t recheckOf) {
  int64_t id = 0;
  const bool done = InTransaction([&] {
    id = Insert(point, docId, lines, total, recheckOf);
    if (id == 0) return false;
    if (docId.empty() || recheckOf != 0) return true;
    QSqlQuery& document = Prepared(SetPointDocument);
    document.bindValue(":point", docPoint);
    document.bindValue(":doc_id", Bytes(docId));
    document.bindValue(":request", static_cast<qlonglong>(id));
    return Exec(document);
  }, true);
  return done ? id : 0;
}

void TLedger::MarkPrinting(int64_t id, int32_t numberBefore) {
  if (id == 0) return;
  // Committed before the document's first register call: a crash in its middle finds it started.
  const bool done = InTransaction([&] {
    QSqlQuery& query = Prepared(MarkRequestPrinting);
    query.bindValue(":outcome", OutcomeName(TRequestOutcome::Printing));
    query.bindValue(":number", numberBefore);
    query.bindValue(":id", static_cast<qlonglong>(id));
    return Exec(query) && AddNumber(id, "", numberBefore, true);
  });
  if (done) NoteOutcome(id, TRequestOutcome::Printing);
}

void TLedger::Finish(int64_t id, TRequestOutcome outcome, int32_t number, const std::string& reason) {
  if (id == 0) return;
  // Committed before the point is told.
  const bool done = InTransaction([&] {
    // An unknown outcome keeps the number the register had before the document.
    const bool unknown = outcome == TRequestOutcome::Unknown;
    QSqlQuery& query = Prepared(unknown ? FinishUnknownRequest : FinishRequest);
    if (!unknown) query.bindValue(":number", number);
    query.bindValue(":outcome", OutcomeName(outcome));
    query.bindValue(":reason", QString::fromStdString(Cp1251ToUtf8(reason)));
    query.bindValue(":finished", Now());
    query.bindValue(":id", static_cast<qlonglong>(id));
    if (!Exec(query)) return false;
    // 0 and -1 are no register numbers: a document without a closing, a kind that gives none.
    return outcome != TRequestOutcome::Printed || number <= 0 || AddNumber(id, "", number, false);
  });
  if (done) NoteOutcome(id, outcome);
}

void TLedger::Repoint(int64_t from, int64_t to) {
  if (!FOpen || from == 0 || to == 0) return;
  InTransaction([&] {
    for (TStatement statement : {RepointDocument, RepointApiRequest}) {
      QSqlQuery& query = Prepared(statement);
      query.bindValue(":to", static_cast<qlonglong>(to));
      query.bindValue(":from", static_cast<qlonglong>(from));
      if (!Exec(query)) return false;
    }
    return true;
  });
}

void TLedger::RecordRegisterDocuments(const std::string& what, int32_t after, int32_t upTo) {
  if (after < 0 || upTo <= after || upTo - after > kMostPanelDocuments) return;
  InTransaction([&] {
    for (int32_t number = after + 1; number <= upTo; ++number)
      if (!AddNumber(0, what, number, false)) return false;
    return true;
  });
}

TSettlement TLedger::Settle(int64_t id, const std::function<int32_t()>& registerNow) {
  if (!FOpen || id == 0) return {};
  QSqlQuery& mark = Prepared(StartMark);
  mark.bindValue(":id", static_cast<qlonglong>(id));
  if (!Exec(mark)) return {};
  const bool started = mark.next();
  const qlonglong markSeq = started ? mark.value(0).toLongLong() : 0;
  const int32_t before = started ? mark.value(1).toInt() : -1;
  mark.finish();
  if (before < 0) return {};
  // The first number learnt after the document started: the next document's start, or a closed
  // document's own number (the panel's, or one whose start was not known). The register's numbers
  // only grow: a closed number up to the start, learnt later, is an earlier document's, settled
  // since; a start at the same number is the next document's, which says this one did not close.
  QSqlQuery& later = Prepared(LaterNumber);
  later.bindValue(":seq", markSeq);
  later.bindValue(":before", before);
  if (!Exec(later)) return {};
  const bool learnt = later.next();
  const int32_t laterNumber = learnt ? later.value(0).toInt() : -1;
  // Asking the register runs the message loop: nothing of ours stays open on the file meanwhile.
  later.finish();
  const int32_t upTo = learnt ? laterNumber : registerNow();
  if (!FOpen) return {};
  if (upTo < before) return {};
  QSqlQuery& taken = Prepared(TakenNumbers);
  taken.bindValue(":before", before);
  taken.bindValue(":upTo", upTo);
  taken.bindValue(":id", static_cast<qlonglong>(id));
  if (!Exec(taken)) return {};
  const std::vector<int32_t> gaps = FreeNumbers(taken, before, upTo);
  taken.finish();
  if (gaps.empty()) return {TSettlement::NotClosed, -1};
  if (gaps.size() == 1) return {TSettlement::Closed, gaps.front()};
  return {};
}

std::vector<TLedgerRow> TLedger::Rows(QSqlQuery& query) {
  std::vector<TLedgerRow> rows;
  if (!Exec(query)) return rows;
  while (query.next()) rows.push_back(RowAt(query, 0));
  query.finish();
  return rows;
}

std::vector<TApiRow> TLedger::ApiRows(QSqlQuery& query) {
  std::vector<TApiRow> rows;
  if (!Exec(query)) return rows;
  while (query.next()) {
    TApiRow row;
    row.Key = query.value(0).toString().toStdString();
    row.Client = query.value(1).toString().toStdString();
    row.BodyHash = query.value(2).toString().toStdString();
    row.Accepted = TimeOf(query.value(3));
    row.Warnings = query.value(4).toString().toStdString();
    if (!query.value(5).isNull()) row.RegisterCode = query.value(5).toInt();
    row.Request = RowAt(query, 6);
    rows.push_back(std::move(row));
  }
  query.finish();
  return rows;
}

int64_t TLedger::AcceptApi(const TApiRow& api, int point, int lines, TCurrency total, int64_t recheckOf,
                           bool canWait) {
  int64_t id = 0;
  const bool done = InTransaction([&] {
    id = Insert(point, {}, lines, total, recheckOf);
    if (id == 0) return false;
    QSqlQuery& key = Prepared(InsertApiRequest);
    key.bindValue(":key", QString::fromStdString(api.Key));
    key.bindValue(":request", static_cast<qlonglong>(id));
    key.bindValue(":client", QString::fromStdString(api.Client));
    key.bindValue(":body_hash", QString::fromStdString(api.BodyHash));
    key.bindValue(":accepted", Now());
    key.bindValue(":warnings", QString::fromStdString(api.Warnings));
    return Exec(key);
  }, canWait);
  return done ? id : 0;
}

std::optional<TApiRow> TLedger::ApiRequest(const std::string& key) {
  if (!FOpen) return {};
  QSqlQuery& query = Prepared(ApiRequestByKey);
  query.bindValue(":key", QString::fromStdString(key));
  std::vector<TApiRow> rows = ApiRows(query);
  if (rows.empty()) return {};
  return std::move(rows.front());
}

std::vector<TApiRow> TLedger::ApiRequestsOf(const QDate& day) {
  if (!FOpen) return {};
  QSqlQuery& query = Prepared(ApiRequestsOfDay);
  BindDay(query, day);
  return ApiRows(query);
}

void TLedger::SetApiRegisterCode(int64_t request, int code) {
  if (!FOpen || request == 0) return;
  QSqlQuery& query = Prepared(SetRegisterCode);
  query.bindValue(":code", code);
  query.bindValue(":request", static_cast<qlonglong>(request));
  Exec(query);
}

std::vector<TApiRow> TLedger::UncertainApiRequests() {
  if (!FOpen) return {};
  QSqlQuery& query = Prepared(UncertainApi);
  query.bindValue(":unknown", OutcomeName(TRequestOutcome::Unknown));
  return ApiRows(query);
}

std::vector<TLedgerRow> TLedger::RequestsOf(const QDate& day) {
  if (!FOpen) return {};
  QSqlQuery& query = Prepared(RequestsOfDay);
  BindDay(query, day);
  return Rows(query);
}

std::vector<TLedgerRow> TLedger::Unfinished() {
  if (!FOpen) return {};
  QSqlQuery& query = Prepared(UnfinishedRequests);
  query.bindValue(":queued", OutcomeName(TRequestOutcome::Queued));
  query.bindValue(":printing", OutcomeName(TRequestOutcome::Printing));
  return Rows(query);
}

TLedgerRow TLedger::LastStarted() {
  if (!FOpen) return {};
  QSqlQuery& query = Prepared(LastStartedRequest);
  query.bindValue(":queued", OutcomeName(TRequestOutcome::Queued));
  query.bindValue(":dropped", OutcomeName(TRequestOutcome::Dropped));
  std::vector<TLedgerRow> rows = Rows(query);
  return rows.empty() ? TLedgerRow{} : rows.front();
}

std::optional<TRequestOutcome> TLedger::LastStartedOutcome() {
  if (!FOpen) return {};
  if (!FLastStarted) {
    const TLedgerRow last = LastStarted();
    if (!FOpen) return {};
    FLastStarted = TStarted{last.Id, last.Outcome};
  }
  if (FLastStarted->Id == 0) return {};
  return FLastStarted->Outcome;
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
  QSqlQuery& query = Prepared(RequestById);
  query.bindValue(":id", static_cast<qlonglong>(id));
  std::vector<TLedgerRow> rows = Rows(query);
  return rows.empty() ? TLedgerRow{} : rows.front();
}

std::vector<TLedger::TPointDocument> TLedger::LastDocuments() {
  std::vector<TPointDocument> documents;
  if (!FOpen) return documents;
  QSqlQuery& query = Prepared(PointDocuments);
  if (!Exec(query)) return documents;
  std::vector<int64_t> requests;
  while (query.next()) {
    documents.push_back({query.value(0).toInt(), FromBytes(query.value(1).toByteArray()), {}});
    requests.push_back(query.value(2).toLongLong());
  }
  query.finish();
  for (size_t i = 0; i < documents.size(); ++i) documents[i].Request = Request(requests[i]);
  return documents;
}

}  // namespace tillora
