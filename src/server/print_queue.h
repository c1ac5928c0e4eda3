#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QTimer>

#include "currency.h"
#include "point_protocol.h"
#include "server_state.h"

namespace tillora {

class TVariantPrint;

// Prints the queued documents one after another on the one register: the print start on a
// point's request, PrintQueue (the walk over the head point's buffer), and the 500 ms timer that
// starts the next document.
class TPrintQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNextDocumentDelay = 500;

  explicit TPrintQueue(TServerState& state, QObject* parent = nullptr);

  void SetPrinter(TVariantPrint* printer) { FPrinter = printer; }

  // Runs right after a print request for `point` has been queued on `link`.
  void PrintStartOnRequest(const std::shared_ptr<TPointLink>& link, int point);
  void PrintQueue();
  // The operator's "print the next document".
  void tbFindNextDocClick();
  // Empties the queue (the operator's cancel): the document being printed keeps its head place
  // no more.
  void DropQueue();

  QTimer& tmNextDoc() { return FNextDoc; }

 private:
  void tmNextDocTimer();
  void TitleForMercuryKinds(const std::vector<TDocLine>& lines);
  bool PrintLine(const TDocLine& line, char point, TCurrency total);
  void CancelAll(const std::string& paneText);
  void EndOfWalk(uint64_t queueGeneration);

  TServerState& FState;
  TVariantPrint* FPrinter = nullptr;
  QTimer FNextDoc;
  uint64_t FQueueGeneration = 0;  // grows whenever the whole queue is emptied
};

}  // namespace tillora
