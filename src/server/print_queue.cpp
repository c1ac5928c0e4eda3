// The print queue and the print walk: PrintQueue, tmNextDoc and the document number's reply.
#include "server/print_queue.h"

#include <algorithm>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/journal.h"
#include "common/number_format.h"
#include "common/operator.h"
#include "common/platform.h"
#include "device/sequipment.h"
#include "server/app_exception.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

const char* const kResultCheck = "CancelPreviousDocument";
constexpr uint16_t kResultCheckDelay = 100;
constexpr int32_t kSaleReceipt = 0;
constexpr int32_t kReturnReceipt = 1;

void ToOut(const std::string& text) { WriteAdvancedLogFile(kOutJournal, text); }

// The queue keeps points as digits.
std::string InParens(char point) { return tillora::InParens(point - '0'); }

std::string SaleOrReturnText(const char* what, char point, const TDocLine& line) {
  return what + InParens(point) + " " + line.LineText + " (" + Ru(" Отд: ") + std::to_string(line.Department) +
         Ru(" НГ: ") + std::to_string(line.TaxGroup) + Ru(" Кол: ") + FormatFloat(",0.000", line.Quantity) +
         Ru(" Цена: ") + FormatFloat(",0.00", line.Price) + ")";
}

}  // namespace

TPrintQueue::TPrintQueue(TServerState& state, TPrinterHolder& printer, QObject* parent)
    : QObject(parent), FState(state), FHolder(printer) {
  FNextDoc.setSingleShot(true);
  FNextDoc.setInterval(kNextDocumentDelay);
  connect(&FNextDoc, &QTimer::timeout, this, [this] {
    try {
      tmNextDocTimer();
    } catch (const std::exception& e) {
      AppException(SenderText("TTimer", "tmNextDoc", {"fProps", ""}), e);
    }
  });
}

// A register operation that waits (a panel command, the register being set up again) must not get
// a document's walk in its middle: the request waits in the queue, and the end of that operation
// starts the next document.
bool TPrintQueue::RegisterFree() const { return !FState.FPrinting && FHolder.Get() && !FHolder.Get()->Busy(); }

void TPrintQueue::PrintStartOnRequest(const std::shared_ptr<TPointLink>& link, int point) {
  if (!RegisterFree()) return;
  // This print start's request is its point's newest.
  const auto own = std::find_if(FState.FRequests.rbegin(), FState.FRequests.rend(),
                                [point](const TPrintRequest& queued) { return queued.Point == point; });
  if (own == FState.FRequests.rend()) return;
  const uint64_t request = own->Serial;
  ToOut(Ru("Инициализация печати") + InParens(static_cast<char>('0' + point)));
  PrintQueue();
  // Another point's document was at the head: this request waits for its turn as any queued one
  // does, and its point never gets another customer's number.
  if (FLastWalk.Serial != request) return;
  const std::string number = std::to_string(FLastWalk.Number);
  if (!FLastWalk.Why.empty())
    WriteAdvancedLogFile(kInJournal, Ru("Номер документа") + InParens(static_cast<char>('0' + point)) + ": " +
                                         number + ", " + FLastWalk.Why);
  if (link->Connected()) return link->Send(number);
  const std::string text = Ru("Номер документа (") + number +
                           Ru(") не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive");
  pAlertMSG(text);
  WriteAdvancedLogFile(kInJournal, text);
}

void TPrintQueue::tbFindNextDocClick() {
  // A walk inside the running one would check the register in the middle of its document and
  // take the head a second time.
  if (FWalking) {
    FNextAfterWalk = true;
    return AddEcrEvent(Ru("Печатается документ: следующий будет напечатан после него"));
  }
  if (FState.FPrintQueue.empty()) return AddEcrEvent(Ru("Нет больше данных для печати"));
  PrintQueue();
}

void TPrintQueue::tmNextDocTimer() {
  FNextDoc.stop();
  // A document that started meanwhile (a point's request within the 500 ms) is the one at the
  // head: printing it a second time inside its own walk would print it twice. Its walk starts
  // the timer again when it ends.
  if (!RegisterFree()) return;
  PrintQueue();
}

void TPrintQueue::StopRunningDocument(const std::string& reason) {
  if (FWalking && FStopReason.empty()) FStopReason = reason;
}

void TPrintQueue::DropQueue(const std::string& reason) {
  // Every request that will not be printed says so in "In", so that nothing accepted is lost
  // without a trace. The document being printed ends at its next step, and says how.
  for (char point : FState.FPrintQueue)
    WriteAdvancedLogFile(kInJournal, Ru("Запрос печати") + InParens(point) + Ru(" не выполнен: ") + reason);
  for (const TPrintRequest& request : FState.FRequests)
    if (!FWalking || request.Serial != FWalkSerial) {
      FState.Finish(request, TRequestOutcome::Dropped, -1, reason);
      ++FCounts.Dropped;
    }
  StopRunningDocument(reason);
  FState.ClearQueue();
  FNextDoc.stop();
  ++FQueueGeneration;
}

void TPrintQueue::CancelAll(const std::string& paneText) {
  AddEcrEvent(paneText);
  FState.FPrinting = false;
  DropQueue(paneText);
}

void TPrintQueue::PrintQueue() {
  TVariantPrint* printer = FHolder.Get();
  if (!printer) return;
  TPrinterHolder::TUse use = FHolder.Use();
  FWalking = true;
  FStopReason.clear();
  FClosingSent = false;
  TWalkGuard guard(*this);
  const uint64_t generation = FQueueGeneration;
  // An operation that raises (the register's port gone) ends its document like a failed line:
  // the point is answered 0 and the queue moves on, instead of printing stopping for good.
  try {
    FState.FPrinting = true;
    if (!FState.FPrintQueue.empty() && FEnsureRegister && !FEnsureRegister())
      return EndFailedWalk(generation, Ru("нет связи с регистратором"));
    Walk(*printer);
  } catch (const std::exception& e) {
    if (FOnRaised) FOnRaised(e);
    EndFailedWalk(generation, e.what());
  }
}

// Its request ends as failed, or as unknown when its closing had gone to the register (only the
// register can tell whether that closed).
void TPrintQueue::EndFailedWalk(uint64_t queueGeneration, const std::string& reason) {
  FState.FDocNumber = 0;
  if (!FState.FPrintQueue.empty() && !FState.FRequests.empty()) {
    const TPrintRequest head = FState.FRequests.front();
    ToOut(Ru("Документ не напечатан") + InParens(FState.FPrintQueue.front()) + ": " + reason);
    const bool closingSent = FClosingSent && head.Serial == FWalkSerial;
    EndRequest(head, closingSent ? TRequestOutcome::Unknown : TRequestOutcome::Failed, -1, reason);
  }
  EndOfWalk(queueGeneration);
}

TPrintQueue::TWalkGuard::~TWalkGuard() {
  FQueue.FWalking = false;
  FQueue.FWalkSerial = 0;
  FQueue.FStopReason.clear();
  if (!FQueue.FNextAfterWalk) return;
  FQueue.FNextAfterWalk = false;
  QMetaObject::invokeMethod(&FQueue, [queue = &FQueue] {
    try {
      queue->tbFindNextDocClick();
    } catch (const std::exception& e) {
      AppException(SenderText("TToolButton", "tbFindNextDoc", {"fProps", ""}), e);
    }
  }, Qt::QueuedConnection);
}

void TPrintQueue::Walk(TVariantPrint& printer) {
  FState.FPrinting = true;
  AddEcrEvent(Ru("Запрос на печать очереди (") + FState.FPrintQueue + ")");
  if (FState.FPrintQueue.empty() || FState.FRequests.empty()) {
    AddEcrEvent(Ru("Нет больше данных для печати"));
    ToOut(Ru("Печать документа: Нет больше данных для печати"));
    FState.FPrinting = false;
    return;
  }
  const TPrintRequest head = FState.FRequests.front();
  FWalkSerial = head.Serial;
  FLastWalk = {head.Serial, 0, {}};
  if (!printer.CheckFRState()) {
    const std::string text = Ru("Проблема с печатью. Отменено пользователем.");
    ToOut(text);
    EndRequest(head, TRequestOutcome::Dropped, -1, text);
    return CancelAll(text);
  }
  if (!printer.CheckAdvMode(kResultCheckDelay, kResultCheck)) {
    FLastWalk = {};
    return;
  }
  const uint64_t generation = FQueueGeneration;
  if (head.Recheck && ClosedBeforeTheCrash(printer, head)) return EndOfWalk(generation);
  if (PrintDocument(printer, head)) EndOfWalk(generation);
}

// The walk over the head request's document, line by line; false when the result check after a
// line refused and every request was dropped.
bool TPrintQueue::PrintDocument(TVariantPrint& printer, const TPrintRequest& head) {
  TCurrency total;
  const char point = FState.FPrintQueue.front();
  // The head request's document, copied: a batch for the same point or the operator's cancel may
  // replace the buffer mid-walk.
  const std::vector<TDocLine> lines = FState.HeadDocument();
  FState.FDocNumber = 0;
  FState.MarkPrinting(head, printer.QueryLastDocNumber());
  TitleForMercuryKinds(printer, lines);
  bool closed = false;
  std::string why;
  for (const TDocLine& line : lines) {
    if (!FStopReason.empty()) break;
    const auto command = static_cast<uint32_t>(line.Command);
    FClosingSent = FClosingSent || command == kCloseReceipt;
    const bool printed = PrintLine(printer, line, point, total);
    NoteLineResult(printed);
    if (!printed) {
      why = command == kCloseReceipt ? Ru("закрытие чека не подтверждено регистратором")
                                     : Ru("строка документа не напечатана");
      break;
    }
    // The closing is what makes the register report the number of this document; until then the
    // point has no number of its own.
    if (command == kCloseReceipt) {
      closed = true;
      FState.FDocNumber = printer.FLastDocNumber();
    }
    if (command == kSaleLine || command == kReturnLine || command == kCloseReceipt)
      ToOut(Ru("Запрос номера документа ФР =") + std::to_string(FState.FDocNumber));
    ProcessMessages();
    if (!FStopReason.empty()) break;
    if (!printer.CheckAdvMode(kResultCheckDelay, kResultCheck)) {
      ToOut("Cancelled. FRState: " + printer.DriverText("ResultCodeDescription") + "/" +
            printer.DriverText("ECRModeDescription") + "/" + printer.DriverText("ECRAdvancedModeDescription"));
      const std::string text = Ru("Проблема с печатью. Отменено пользователем.");
      EndDocument(head, FClosingSent, closed, text);
      CancelAll(text);
      return false;
    }
    if ((command == kSaleLine || command == kReturnLine) && !AddToTotal(total, line)) {
      why = Ru("сумма вне допустимого диапазона");
      break;
    }
  }
  if (!FStopReason.empty() && why.empty()) {
    why = FStopReason;
    // Nothing more of it reaches the register.
    ToOut(Ru("Печать документа") + InParens(point) + Ru(" прекращена: ") + why);
  }
  EndDocument(head, FClosingSent, closed, why);
  return true;
}

// Amounts beyond the money range end the document as a failed line does.
bool TPrintQueue::AddToTotal(TCurrency& total, const TDocLine& line) {
  try {
    total = CurrAdd(total, CurrMul(line.Quantity, line.Price));
    return true;
  } catch (const EConvertError& e) {
    AppException(SenderText("TfProps", "fProps", {""}), e);
    return false;
  }
}

// How the document's attempt ended: closed with its number; broken off after its closing was
// sent (only the register can tell whether it closed); or before (it never became a receipt).
void TPrintQueue::EndDocument(const TPrintRequest& head, bool closingSent, bool closed, const std::string& why) {
  if (closed) return EndRequest(head, TRequestOutcome::Printed, FState.FDocNumber, "");
  if (closingSent) return EndRequest(head, TRequestOutcome::Unknown, -1, why);
  if (why.empty()) return EndRequest(head, TRequestOutcome::Printed, 0, "");
  EndRequest(head, TRequestOutcome::Failed, -1, why);
}

void TPrintQueue::EndRequest(const TPrintRequest& request, TRequestOutcome outcome, int32_t number,
                             const std::string& why) {
  FState.Finish(request, outcome, number, why);
  FLastWalk = {request.Serial, outcome == TRequestOutcome::Printed ? number : 0, why};
  ++(outcome == TRequestOutcome::Printed   ? FCounts.Printed
     : outcome == TRequestOutcome::Dropped ? FCounts.Dropped
                                           : FCounts.Failed);
}

void TPrintQueue::NoteLineResult(bool ok) {
  FCounts.LastLineOk = ok;
  if (ok) FCounts.LastLineOkAt = std::chrono::steady_clock::now();
}

// A resent document whose earlier attempt may have closed on the register. When the register
// reports its last document number and nothing else has printed since that attempt, a number that
// moved means it closed: the point gets that number and nothing prints again. Otherwise the
// operator, who can look at the paper, decides.
bool TPrintQueue::ClosedBeforeTheCrash(TVariantPrint& printer, const TPrintRequest& head) {
  const char point = static_cast<char>('0' + head.Point);
  const int32_t now = FState.NumberComparable(head) ? printer.QueryLastDocNumber() : -1;
  if (now >= 0 && now != head.NumberBefore) {
    ToOut(Ru("Документ") + InParens(point) + Ru(" был закрыт до сбоя, номер ") + std::to_string(now) +
          Ru(": повторно не печатается"));
    FState.FDocNumber = now;
    EndRequest(head, TRequestOutcome::Printed, now, "");
    return true;
  }
  if (now >= 0) return false;
  if (fnQuestMSG(Ru("Документ точки") + InParens(point) +
                 Ru(" мог быть напечатан до сбоя.\r\nПроверьте ленту. Напечатать его ещё раз?")))
    return false;
  const std::string why = Ru("не напечатан повторно по решению оператора");
  ToOut(Ru("Документ") + InParens(point) + " " + why);
  EndRequest(head, TRequestOutcome::Dropped, -1, why);
  return true;
}

void TPrintQueue::TitleForMercuryKinds(TVariantPrint& printer, const std::vector<TDocLine>& lines) {
  const std::string& kind = printer.FKind();
  if (kind != "Mercury" && kind != "MercuryVCL") return;
  int32_t type = -1;
  for (const TDocLine& line : lines) {
    if (static_cast<uint32_t>(line.Command) == kSaleLine) type = kSaleReceipt;
    if (static_cast<uint32_t>(line.Command) == kReturnLine) type = kReturnReceipt;
  }
  if (type < 0) return;
  if (kind == "Mercury")
    printer.MercuryTitle("", type);
  else
    printer.MStarTitle("", type);
}

// The pane line, the "Out" line, then the register call; false when the call failed.
bool TPrintQueue::PrintLine(TVariantPrint& printer, const TDocLine& line, char point, TCurrency total) {
  const std::string& text = line.LineText;
  switch (static_cast<uint32_t>(line.Command)) {
    case kTextLine:
      AddEcrEvent(Ru("Строка: ") + text);
      ToOut("str:" + InParens(point) + " " + text);
      return line.Wide == 0 ? printer.PrintString(text) : printer.PrintWideString(text);
    case kSaleLine:
      AddEcrEvent(Ru("Продажа: ") + text);
      ToOut(SaleOrReturnText("Sale:", point, line));
      return printer.Sale(text, line.Department, line.Quantity, line.Price, line.TaxGroup);
    case kReturnLine:
      AddEcrEvent(Ru("Возврат: ") + text);
      ToOut(SaleOrReturnText("Ret:", point, line));
      return printer.ReturnSale(text, line.Department, line.Quantity, line.Price, line.TaxGroup);
    case kCloseReceipt:
      AddEcrEvent(Ru("Закрыть чек: ") + text + "(" + FormatFloat(",0.00", total) + ")");
      ToOut("Rcpt:" + InParens(point) + " " + text + " (" + Ru(" НГ: ") + std::to_string(line.TaxGroup) + Ru(" Сум: ") +
            FormatFloat(",0.00", total) + ")");
      return printer.CloseCheck(text, line.PayType, total, total, line.TaxGroup);
    case kCutPaper:
      AddEcrEvent(Ru("Отрезка "));
      ToOut("Cut:" + InParens(point));
      return printer.Cut();
    case kOpenDrawer:
      AddEcrEvent(Ru("Ящик "));
      ToOut("MBox:" + InParens(point));
      return printer.OpenDrawer();
    case kCustomerPhone:
      AddSvrEvent(Ru("Тел. покупателя"));
      ToOut("MBox:" + InParens(point));
      return printer.CustomerTel(text);
    case kCustomerEmail:
      AddSvrEvent(Ru("E-mail покупателя"));
      ToOut("MBox:" + InParens(point));
      return printer.CustomerEml(text);
    default:
      return true;
  }
}

void TPrintQueue::EndOfWalk(uint64_t queueGeneration) {
  // When the queue was emptied meanwhile, this document's request went with it: the head now
  // belongs to a request that came later.
  if (queueGeneration == FQueueGeneration) FState.RemoveHead();
  FState.FPrinting = false;
  if (!FState.FPrintQueue.empty()) FNextDoc.start();
}

}  // namespace tillora
