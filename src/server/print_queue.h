#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

#include "currency.h"
#include "point_protocol.h"
#include "printer_holder.h"
#include "server_state.h"

namespace tillora {

// What became of the documents since start-up, and the register's last answer to a printed line.
struct TPrintCounts {
  uint64_t Printed = 0;  // every line of the document went through
  uint64_t Failed = 0;   // the walk stopped at a line the register refused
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
  // Prints the head document (nothing once the adapter is gone).
  void PrintQueue();
  // The operator's "print the next document".
  void tbFindNextDocClick();
  // Empties the queue, journalling each request as not printed for the reason given; the
  // document being printed keeps its head place no more.
  void DropQueue(const std::string& reason);

  QTimer& tmNextDoc() { return FNextDoc; }
  const TPrintCounts& Counts() const { return FCounts; }

 private:
  void tmNextDocTimer();
  void Walk(TVariantPrint& printer);
  void TitleForMercuryKinds(TVariantPrint& printer, const std::vector<TDocLine>& lines);
  bool PrintLine(TVariantPrint& printer, const TDocLine& line, char point, TCurrency total);
  void CancelAll(const std::string& paneText);
  void EndOfWalk(uint64_t queueGeneration, bool allLinesPrinted);
  void NoteLineResult(bool ok);

  TServerState& FState;
  TPrinterHolder& FHolder;
  QTimer FNextDoc;
  uint64_t FQueueGeneration = 0;  // grows whenever the whole queue is emptied
  TPrintCounts FCounts;
};

}  // namespace tillora
