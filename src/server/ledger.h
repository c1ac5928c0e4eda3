// The request ledger: where every print request stands, across restarts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QString>

#include "common/currency.h"

class QSqlQuery;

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
};

// The ledger of print requests and each point's last document id, kept in an SQLite file so that
// both survive a restart (and a crash). It never stands in the way of printing: a database that
// cannot be opened or written is reported once (server pane and errors.log), and from then on
// every call does nothing and every query answers empty.
//
//   TLedger ledger;
//   ledger.Open("tillora.db");                 // false: the server goes on without it
//   int64_t id = ledger.Accept(point, docId, docPoint, lines, total);
//   ledger.MarkPrinting(id, numberBefore);      // before the document's first register call
//   ledger.Finish(id, TRequestOutcome::Printed, number, "");
//   for (const TLedgerRow& row : ledger.RequestsOf(QDate::currentDate())) ...
class TLedger {
 public:
  static constexpr const char* kFileName = "tillora.db";
  static constexpr int kSchemaVersion = 1;

  TLedger();
  ~TLedger();
  TLedger(const TLedger&) = delete;
  TLedger& operator=(const TLedger&) = delete;

  // Opens or creates the database file; false (already reported) when it cannot be used.
  bool Open(const QString& path);
  bool IsOpen() const { return FOpen; }

  // A print request accepted from a point; its id, 0 when the ledger is off. A request that
  // carries a document id also becomes the last document of docPoint (a batch's first point).
  int64_t Accept(int point, const std::string& docId, int docPoint, int lines, TCurrency total);
  // The document starts on the register; numberBefore is the register's last document number.
  void MarkPrinting(int64_t id, int32_t numberBefore);
  // The request's end: Printed with its number, Failed or Dropped with a reason, or Unknown.
  void Finish(int64_t id, TRequestOutcome outcome, int32_t number, const std::string& reason);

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
  // Whether a request accepted after this one has started printing (true when it cannot tell).
  bool StartedAfter(int64_t id);
  // Turns what an earlier run left unfinished into its end: queued ones were dropped, and those
  // cut off while printing have an unknown outcome. Returns them as they were.
  std::vector<TLedgerRow> CloseEarlierRun(const std::string& droppedWhy, const std::string& cutWhy);
  // One request by its id; Id stays 0 when there is none.
  TLedgerRow Request(int64_t id);

 private:
  bool CreateSchema();
  bool Exec(QSqlQuery& query);
  std::vector<TLedgerRow> Rows(QSqlQuery& query);
  // Reports the failure once and turns the ledger off.
  void GoOff(const QString& why);

  QString FConnection;
  bool FOpen = false;
  bool FReported = false;
};

}  // namespace tillora
