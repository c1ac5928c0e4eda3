// The request ledger: where every print request stands, across restarts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QString>

#include "common/currency.h"

namespace tillora {

// Where a print request stands.
enum class TRequestOutcome {
  Queued,    // accepted, waiting for its turn
  Printing,  // its first register call has been made, its last has not returned
  Printed,   // closed on the register; Number is its fiscal document number
  Failed,    // ended before its closing was sent (a line failed, the operator cancelled); Reason
  Dropped,   // never started (the queue was emptied); Reason
  Unknown,   // the closing was sent and its outcome is not known (no answer, or the server
             // stopped in the middle of the document); only the register can tell
};

// The stable name of an outcome as the database keeps it ("queued", "printing", ...).
const char* OutcomeName(TRequestOutcome outcome);

// One print request as the ledger keeps it. Texts are code page 1251, like every text inside the
// program; DocId holds the bytes the point sent (empty for a print request by command frame).
struct TLedgerRow {
  int64_t Id = 0;
  QDateTime Time;  // local time of acceptance
  int Point = 0;
  std::string DocId;
  int Lines = 0;
  TCurrency Total;
  TRequestOutcome Outcome = TRequestOutcome::Queued;
  // Printed: the document's number. Printing and Unknown: the register's last document number
  // just before the document started (-1 when the register cannot report it).
  int32_t Number = -1;
  std::string Reason;
  QDateTime Finished;  // invalid until it ends
};

// A receipt that came through the HTTP API, under the key its client chose. Its print request is
// the latest attempt: a retry of a failed or dropped one, or a resend of an uncertain one, is a
// new request, and the key follows it.
struct TApiRow {
  std::string Key;     // A-Za-z0-9._-
  std::string Client;  // the token's name, UTF-8
  std::string BodyHash;  // of the body as it was understood: the same key with another is refused
  QDateTime Accepted;    // the first attempt's
  std::string Warnings;  // a JSON array, UTF-8
  std::optional<int> RegisterCode;
  TLedgerRow Request;
};

// What the register's numbering tells of a document whose closing may have gone through.
struct TSettlement {
  enum TVerdict { Closed, NotClosed, CannotTell };
  TVerdict Verdict = CannotTell;
  int32_t Number = -1;  // Closed: the document's number
};

// The ledger of print requests and each point's last document id, kept in an SQLite file so that
// both survive a restart (and a crash). It also keeps the register's numbering: the register's
// last document number as each document started, and the number of every document the register
// closed, the panel's included. The register numbers its documents one after another, so after a
// lost answer or a crash the one number that closed and belongs to no recorded document is the
// cut document's. It never stands in the way of printing: a database that cannot be opened or
// written is reported once (server pane and errors.log), and from then on every call does nothing
// and every query answers empty. An older file is migrated at Open by its user_version.
//
//   TLedger ledger;
//   ledger.Open("tillora.db");                 // false: the server goes on without it
//   TLedger::TCommitGroup group(ledger);        // the acceptance may wait for the start's commit
//   int64_t id = ledger.Accept(point, docId, docPoint, lines, total);
//   ledger.MarkPrinting(id, numberBefore);      // before the document's first register call
//   ledger.Finish(id, TRequestOutcome::Printed, number, "");
//   ledger.Settle(cutId, [&] { return registerNumberNow; });  // after a lost closing answer
//   for (const TLedgerRow& row : ledger.RequestsOf(QDate::currentDate())) ...
class TLedger {
 public:
  static constexpr const char* kFileName = "tillora.db";
  // 1: requests and point documents. 2: the register's numbering, and a resend's earlier request.
  // 3: the receipts of the HTTP API under their clients' keys.
  static constexpr int kSchemaVersion = 3;

  TLedger();
  ~TLedger();
  TLedger(const TLedger&) = delete;
  TLedger& operator=(const TLedger&) = delete;

  // While one lives, an acceptance, a write that carries no promise of its own, is not
  // committed at once: it goes to the file with the next write that must be there (a document's
  // start before its first register call, a request's end before its point is told), or when the
  // last group ends. A point's request is handled inside one, so that a request that starts at once
  // costs one commit less.
  class TCommitGroup {
   public:
    explicit TCommitGroup(TLedger& ledger) : FLedger(ledger) { ++FLedger.FGroups; }
    ~TCommitGroup();
    TCommitGroup(const TCommitGroup&) = delete;
    TCommitGroup& operator=(const TCommitGroup&) = delete;

   private:
    TLedger& FLedger;
  };

  // Commits at once what a commit group holds back: before an answer that tells a client its
  // request is kept.
  void CommitHeld() { CommitPending(); }

  // Opens or creates the database file; false (already reported) when it cannot be used.
  bool Open(const QString& path);
  bool IsOpen() const { return FOpen; }

  // A print request accepted from a point; its id, 0 when the ledger is off. A request that
  // carries a document id also becomes the last document of docPoint (a batch's first point),
  // unless it resends the document of request `recheckOf` whose outcome is still to be decided:
  // that one stays the point's last document until the resend is decided (Repoint).
  int64_t Accept(int point, const std::string& docId, int docPoint, int lines, TCurrency total,
                 int64_t recheckOf = 0);
  // A receipt of the HTTP API: its print request, and the key under which its client knows it
  // (a first attempt, or a new one of the same key, which follows it); its id, 0 when the ledger
  // is off. Nothing becomes a point's last document. `canWait`: its client is told nothing before
  // the attempt's start or end, so a commit group may hold it back as it does a point's.
  int64_t AcceptApi(const TApiRow& api, int point, int lines, TCurrency total, int64_t recheckOf = 0,
                    bool canWait = false);
  // The API receipt of that key, with its latest attempt; nothing when there is none.
  std::optional<TApiRow> ApiRequest(const std::string& key);
  // The API receipts first accepted on one local day, oldest first.
  std::vector<TApiRow> ApiRequestsOf(const QDate& day);
  // The register's own code of the failure of an API receipt's attempt `request`.
  void SetApiRegisterCode(int64_t request, int code);
  // The API receipts whose latest attempt's outcome is unknown, oldest first.
  std::vector<TApiRow> UncertainApiRequests();
  // The document starts on the register; numberBefore is the register's last document number
  // (-1 when it is not known).
  void MarkPrinting(int64_t id, int32_t numberBefore);
  // The request's end: Printed with its number, Failed or Dropped with a reason, or Unknown.
  void Finish(int64_t id, TRequestOutcome outcome, int32_t number, const std::string& reason);
  // The point whose last document was request `from`, or the API receipt whose latest attempt it
  // was, has it in request `to` from now on.
  void Repoint(int64_t from, int64_t to);
  // Documents the register numbered outside the print queue (the panel's cash-in, a report that
  // takes a number): every number after `after` up to `upTo`, under the button's name.
  void RecordRegisterDocuments(const std::string& what, int32_t after, int32_t upTo);
  // Whether request `id`, whose closing went to the register and got no answer, closed. Its
  // numbers run from the register's number as it started up to the first number the ledger
  // recorded after that, or else registerNow() (asked only then; -1 when the register cannot
  // tell). One number in that range that no recorded document has is the document's; none means
  // it did not close; anything else cannot be told.
  TSettlement Settle(int64_t id, const std::function<int32_t()>& registerNow);

  // The requests accepted on one local day, oldest first.
  std::vector<TLedgerRow> RequestsOf(const QDate& day);
  // The requests that are still queued or printing, oldest first.
  std::vector<TLedgerRow> Unfinished();
  // Each point's last document id and the request it came with.
  struct TPointDocument {
    int Point = 0;
    std::string DocId;
    TLedgerRow Request;
  };
  std::vector<TPointDocument> LastDocuments();
  // The request that started printing last; Id stays 0 when there is none.
  TLedgerRow LastStarted();
  // That request's outcome, nothing when there is none (or the ledger is off). Read from the file
  // once, then kept as the ledger writes: it is asked before every document.
  std::optional<TRequestOutcome> LastStartedOutcome();
  // Turns what an earlier run left unfinished into its end: queued ones were dropped, and those
  // cut off while printing have an unknown outcome. Returns them as they were.
  std::vector<TLedgerRow> CloseEarlierRun(const std::string& droppedWhy, const std::string& cutWhy);
  // One request by its id; Id stays 0 when there is none.
  TLedgerRow Request(int64_t id);

 private:
  // The statements the ledger runs, each prepared once per open file (see ledger.cpp).
  enum TStatement {
    InsertRequest,
    SetPointDocument,
    MarkRequestPrinting,
    AddRegisterNumber,
    FinishRequest,
    FinishUnknownRequest,
    RepointDocument,
    StartMark,
    LaterNumber,
    TakenNumbers,
    RequestsOfDay,
    UnfinishedRequests,
    LastStartedRequest,
    RequestById,
    PointDocuments,
    Begin,
    Commit,
    InsertApiRequest,
    RepointApiRequest,
    ApiRequestByKey,
    ApiRequestsOfDay,
    UncertainApi,
    SetRegisterCode,
    StatementCount
  };

  bool CreateSchema();
  bool Migrate(int from);
  // The statement, prepared on first use and kept; values bound to it are replaced by each use.
  // A query that reads leaves its rows with finish(), so that nothing stays open on the file.
  QSqlQuery& Prepared(TStatement statement);
  bool Exec(QSqlQuery& query);
  // Runs the writes in the open transaction, or in a new one; commits it unless `canWait` and a
  // commit group lives. False (the ledger gone off) when any of them failed.
  bool InTransaction(const std::function<bool()>& writes, bool canWait = false);
  bool CommitPending();
  // Keeps the last started request's outcome as a write gives it to request `id`.
  void NoteOutcome(int64_t id, TRequestOutcome outcome);
  bool AddNumber(int64_t request, const std::string& what, int32_t number, bool mark);
  // A new request's row, queued; its id, 0 when the write failed.
  int64_t Insert(int point, const std::string& docId, int lines, TCurrency total, int64_t recheckOf);
  std::vector<TLedgerRow> Rows(QSqlQuery& query);
  std::vector<TApiRow> ApiRows(QSqlQuery& query);
  // The local time as the ledger writes it; the text is made once a second.
  const QString& Now();
  // Reports the failure once and turns the ledger off.
  void GoOff(const QString& why);

  QString FConnection;
  bool FOpen = false;
  bool FReported = false;
  // Kept for the connection's life and dropped before it closes: a query must not outlive it.
  std::array<std::optional<QSqlQuery>, StatementCount> FStatements;
  int64_t FNowSecond = -1;
  QString FNowText;
  int FGroups = 0;              // commit groups alive
  bool FInTransaction = false;  // a transaction is open, holding writes not committed yet
  // The last started request (id 0: none) once read; nothing until then.
  struct TStarted {
    int64_t Id = 0;
    TRequestOutcome Outcome = TRequestOutcome::Queued;
  };
  std::optional<TStarted> FLastStarted;
};

}  // namespace tillora
