// The server's shared state: the ten document buffers, the print queue and its requests.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/doc_line.h"
#include "server/ledger.h"

namespace tillora {

class TPointLink;

inline constexpr int kPointCount = 10;

// One queued print request: the document it asked for is the first `Lines` lines of its point's
// buffer as it stood then. When the point empties its buffer for a new document before the
// request's turn, the old lines are kept for it (once, shared by all its point's waiting
// requests), so that each receipt prints as it was sent and none prints twice.
struct TPrintRequest {
  int Point = 0;
  size_t Lines = 0;
  std::shared_ptr<const std::vector<TDocLine>> Kept;
  uint64_t Serial = 0;   // unique for the run
  int64_t LedgerId = 0;  // 0 without the ledger
  // A resend of a document whose closing may have gone through (the server stopped in its middle,
  // or the closing got no answer); the register's numbering decides before anything prints.
  // NumberBefore is the register's last document number from before that attempt (-1 when the
  // register could not report it).
  bool Recheck = false;
  int32_t NumberBefore = -1;
  uint64_t EarlierSerial = 0;     // that attempt's request, 0 when it was an earlier run's
  int64_t EarlierLedgerId = 0;
  // The connection the request came on, and the frames read on it up to the request (at least
  // one; 0 for a request that came on none): its number is sent there when its document ends,
  // unless the point has sent anything since.
  std::weak_ptr<TPointLink> Link;
  uint64_t LinkFrames = 0;
  // A receipt of the HTTP API: its client's key. It brings its own lines (Kept) and takes no part
  // in its point's protocol state; its end is told to the API, not to a connection.
  std::string ApiKey;
};

// The last document id a point sent (the batch's first point), and where its request stands.
struct TLastDocument {
  std::string DocId;
  uint64_t Serial = 0;    // 0 for a request of an earlier run
  int64_t LedgerId = 0;
  TRequestOutcome Outcome = TRequestOutcome::Dropped;
  int32_t Number = -1;  // Printed: its number; Printing/Unknown: the register's number before it
};

// What the request server knows between events: the document lines of each point, the pending
// print requests (one digit each, head first; each carries its own document's number back), and the ledger that
// keeps the requests' outcomes and the points' last document ids across restarts.
struct TServerState {
  std::array<std::vector<TDocLine>, kPointCount> FBuffers;
  std::string FPrintQueue;
  std::deque<TPrintRequest> FRequests;  // one per digit of FPrintQueue, in the same order
  bool FPrinting = false;
  std::array<TLastDocument, kPointCount> FLastDocs;
  TLedger FLedger;

  // Queues a request for the point's buffer as it stands; a batch's request also becomes the
  // last document of its first point. Returns the queued request.
  TPrintRequest& QueueRequest(int point, const std::string& docId = {}, int docPoint = -1);
  // Queues a receipt of the HTTP API with its own lines, under its key in the ledger; no point's
  // buffer or last document is touched. recheckOf: the attempt of the same key whose closing's
  // outcome is unknown, which the register's numbering decides before anything prints. Nothing
  // (and nothing queued) when the ledger cannot take it. canWait: see TLedger::AcceptApi.
  TPrintRequest* QueueApiRequest(const TApiRow& api, int point, std::vector<TDocLine> lines,
                                 const TLedgerRow& recheckOf, bool canWait);
  // Whether a command frame of the point finds its own document at the head of the queue (an
  // API receipt under the point's number is not the point's).
  bool HeadIsPointsOwn(int point) const;
  // Empties a point's buffer; the requests still waiting for its lines keep them.
  void EmptyBuffer(int point);
  // The document of the request at the head; nothing for a digit queued without a request.
  std::vector<TDocLine> HeadDocument() const;
  void RemoveHead();
  void ClearQueue();

  // A request's progress, into the ledger and into its point's last document.
  void MarkPrinting(const TPrintRequest& request, int32_t numberBefore);
  // True when the request was a resend that ended before its earlier attempt was decided: that
  // attempt may have closed, so its point must not be told 0.
  bool Finish(const TPrintRequest& request, TRequestOutcome outcome, int32_t number, const std::string& reason);
  // Opens the ledger and takes the points' last documents from it. What the previous run accepted
  // and never finished is reported once (server pane, errors.log, one alert): its points must
  // look at their receipts and send what is missing again.
  void OpenLedger(const QString& path);
  // Settles the API's uncertain receipts by the register's numbering where it tells (registerNow:
  // the register's last number, asked only when needed; empty: the register is away): a receipt
  // that closed is printed with its number, one that did not has failed and prints again under
  // its key. Those it cannot tell are reported once (server pane, errors.log, one alert).
  void SettleApiReceipts(const std::function<int32_t()>& registerNow);
  // What became of a recheck's earlier attempt, decided by the register's numbering or by the
  // operator, and final for its document id: it printed (number, or -1 when only the operator
  // knows), and the recheck is answered with that; or it did not, and the recheck prints it.
  void DecideRecheck(const TPrintRequest& recheck, bool printedBefore, int32_t number, const std::string& reason);
  // Whether the last document that started on the register was one of ours that never ended as
  // printed (it failed, its closing is unknown, or a stop cut it off); false without the ledger.
  bool OwnDocumentLeftOpen();

 private:
  void LoadLastDocuments();
  uint64_t FNextSerial = 0;
  uint64_t FDecidedSerial = 0;     // the recheck whose earlier attempt has been decided
};

// The total of a document's sales and returns; 0 when it lies beyond the money range.
TCurrency DocumentTotal(const std::vector<TDocLine>& lines);

}  // namespace tillora
