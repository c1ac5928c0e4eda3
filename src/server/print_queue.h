#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

#include "currency.h"
#include "point_protocol.h"
#include "printer_holder.h"
#include "server_state.h"

namespace tillora {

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

  // Asked before a document: true when the register is on line (set up again if need be).
  void SetEnsureRegister(std::function<bool()> ensure) { FEnsureRegister = std::move(ensure); }
  // Told of a register operation that raised; its document has ended as a failed line.
  void SetOnRaised(std::function<void(const std::exception&)> onRaised) { FOnRaised = std::move(onRaised); }

 private:
  bool RegisterFree() const;
  void tmNextDocTimer();
  void Walk(TVariantPrint& printer);
  void TitleForMercuryKinds(TVariantPrint& printer, const std::vector<TDocLine>& lines);
  bool PrintLine(TVariantPrint& printer, const TDocLine& line, char point, TCurrency total);
  void CancelAll(const std::string& paneText);
  void EndOfWalk(uint64_t queueGeneration);
  void EndFailedWalk(uint64_t queueGeneration, const std::string& reason);

  TServerState& FState;
  TPrinterHolder& FHolder;
  QTimer FNextDoc;
  uint64_t FQueueGeneration = 0;  // grows whenever the whole queue is emptied
  std::function<bool()> FEnsureRegister;
  std::function<void(const std::exception&)> FOnRaised;
};

}  // namespace tillora
