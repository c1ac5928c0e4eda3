// The print queue and the print walk.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "common/currency.h"
#include "server/point_protocol.h"
#include "server/printer_holder.h"
#include "server/server_state.h"

namespace tillora {

// What became of the documents since start-up, and the register's last answer to a printed line.
struct TPrintCounts {
  uint64_t Printed = 0;  // closed on the register
  uint64_t Failed = 0;   // ended before their closing, or with its outcome unknown
  uint64_t Dropped = 0;  // emptied from the queue unprinted (cancel, a state the operator refused)
  std::optional<bool> LastLineOk;
  std::optional<std::chrono::steady_clock::time_point> LastLineOkAt;
};

// Prints the queued documents one after another on the one register: the print start on a
// point's request, PrintQueue (the walk over the head point's buffer), and the 500 ms timer that
// starts the next document.
class TPrintQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNextDocumentDelay = 500;

  TPrintQueue(TServerState& state, TPrinterHolder& printer, QObject* parent = nullptr);

  // Runs right after a print request for `point` has been queued on `link`.
  void PrintStartOnRequest(const std::shared_ptr<TPointLink>& link, int point);
  // Starts printing for the receipt of the HTTP API just queued: `now` when its client's answer
  // waits for the outcome anyway, else once the caller has returned (an answer that only tells it
  // queued does not wait inside the walk); while a document prints, it waits its turn.
  void PrintStartApi(uint64_t serial, bool now);
  // Prints the head document (nothing once the adapter is gone).
  void PrintQueue();
  // The operator's "print the next document"; while a document prints, it waits until that one
  // has ended.
  void tbFindNextDocClick();
  // Empties the queue, journalling each request as not printed for the reason given. The
  // document being printed keeps its head place no more and ends at its next step.
  void DropQueue(const std::string& reason);
  bool Walking() const { return FWalking; }
  // The operator's cancel: the document being printed sends nothing more to the register.
  void StopRunningDocument(const std::string& reason);

  QTimer& tmNextDoc() { return FNextDoc; }
  const TPrintCounts& Counts() const { return FCounts; }

  // Asked before a document: true when the register is on line (set up again if need be).
  void SetEnsureRegister(std::function<bool()> ensure) { FEnsureRegister = std::move(ensure); }
  // Told of a register operation that raised; its document has ended as a failed line.
  void SetOnRaised(std::function<void(const std::exception&)> onRaised) { FOnRaised = std::move(onRaised); }

 signals:
  // A receipt of the HTTP API has ended (printed, failed, dropped or uncertain: the ledger says).
  void ApiRequestEnded(const std::string& key);

 private:
  bool RegisterFree() const;
  void StartApi(uint64_t serial);
  // What a document's walk came to: whether its closing went through, with the number the register
  // gave it, and why it ended early.
  struct TDocumentEnd {
    bool Closed = false;
    int32_t Number = 0;
    std::string Why;
    int32_t RegisterCode = 0;  // a failed line's own code from the register, 0 when it gave none
  };

  // Ends a walk, also one left by an exception: a walk the operator asked for meanwhile starts
  // once this one has returned.
  class TWalkGuard {
   public:
    explicit TWalkGuard(TPrintQueue& queue) : FQueue(queue) {}
    ~TWalkGuard();
    TWalkGuard(const TWalkGuard&) = delete;
    TWalkGuard& operator=(const TWalkGuard&) = delete;

   private:
    TPrintQueue& FQueue;
  };

  void tmNextDocTimer();
  void Walk(TVariantPrint& printer);
  bool PrintDocument(TVariantPrint& printer, const TPrintRequest& head, const std::vector<TDocLine>& lines);
  static bool AddToTotal(TCurrency& total, const TDocLine& line);
  void EndDocument(TVariantPrint& printer, const TPrintRequest& head, const TDocumentEnd& end);
  void EndUnansweredClosing(TVariantPrint& printer, const TPrintRequest& head, const std::string& why);
  bool ClosedBeforeTheCrash(TVariantPrint& printer, const TPrintRequest& head);
  void DocumentTitle(TVariantPrint& printer, const std::vector<TDocLine>& lines);
  bool PrintLine(TVariantPrint& printer, const TDocLine& line, char point, TCurrency total);
  void CancelAll(const std::string& paneText);
  void EndOfWalk(uint64_t queueGeneration);
  void EndFailedWalk(uint64_t queueGeneration, const std::string& reason);
  void EndRequest(const TPrintRequest& request, TRequestOutcome outcome, int32_t number, const std::string& why);
  void AnswerPoint(const TPrintRequest& request, int32_t number, const std::string& why);
  bool TellApi(const TPrintRequest& request);
  void LeaveToTheResend(const TPrintRequest& request, const std::string& why);
  void NoteLineResult(bool ok);

  TServerState& FState;
  TPrinterHolder& FHolder;
  QTimer FNextDoc;
  uint64_t FQueueGeneration = 0;  // grows whenever the whole queue is emptied
  std::function<bool()> FEnsureRegister;
  std::function<void(const std::exception&)> FOnRaised;
  bool FWalking = false;          // a walk is running: nothing may start another inside it
  bool FNextAfterWalk = false;    // the operator's "print the next document" waits for it
  uint64_t FWalkSerial = 0;       // the request being walked
  std::string FStopReason;        // set: the walked document stops at its next step
  bool FClosingSent = false;      // the walked document's closing has gone to the register
  uint64_t FStartedFor = 0;       // the request whose print start runs the walk
  TPrintCounts FCounts;
};

}  // namespace tillora
