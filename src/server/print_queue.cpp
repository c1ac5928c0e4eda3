// The print queue and the print walk: PrintQueue, tmNextDoc and the document number's reply.
#include "server/print_queue.h"

#include <algorithm>
#include <deque>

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

// A receipt is a return when its last sale or return line is one; -1 without either.
int32_t ReceiptType(const std::vector<TDocLine>& lines) {
  int32_t type = -1;
  for (const TDocLine& line : lines) {
    if (static_cast<uint32_t>(line.Command) == kSaleLine) type = kSaleReceipt;
    if (static_cast<uint32_t>(line.Command) == kReturnLine) type = kReturnReceipt;
  }
  return type;
}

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
      AppException(PanelTimerSender("tmNextDoc"), e);
    }
  });
}

// A register operation that waits (a panel command, the register being set up again) must not get
// a document's walk in its middle: the request waits in the queue, and the end of that operation
// starts the next document.
bool TPrintQueue::RegisterFree() const { return !FState.FPrinting && FHolder.Get() && !FHolder.Get()->Busy(); }

void TPrintQueue::PrintStartOnRequest(const std::shared_ptr<TPointLink>&, int point) {
  if (!RegisterFree()) return;
  // This print start's request is its point's newest.
  const auto own = std::find_if(FState.FRequests.rbegin(), FState.FRequests.rend(),
                                [point](const TPrintRequest& queued) { return queued.Point == point; });
  if (own == FState.FRequests.rend()) return;
  ToOut(Ru("Инициализация печати") + InParens(static_cast<char>('0' + point)));
  // The head may be another point's document: this request then hears its number when its own
  // document ends, in a later walk.
  FStartedFor = own->Serial;
  PrintQueue();
  FStartedFor = 0;
}

void TPrintQueue::PrintStartApi(uint64_t serial, bool now) {
  if (now) return StartApi(serial);
  QMetaObject::invokeMethod(this, [this, serial] { StartApi(serial); }, Qt::QueuedConnection);
}

void TPrintQueue::StartApi(uint64_t serial) {
  try {
    if (!RegisterFree()) return;
    const auto own = std::find_if(FState.FRequests.begin(), FState.FRequests.end(),
                                  [serial](const TPrintRequest& queued) { return queued.Serial == serial; });
    if (own == FState.FRequests.end()) return;
    ToOut(Ru("Инициализация печати") + InParens(static_cast<char>('0' + own->Point)));
    PrintQueue();
  } catch (const std::exception& e) {
    AppException(MainWindowSender(), e);
  }
}

// A request's document has ended: its point is answered on the connection the request came on,
// with the number of its own document (0 unless that closed). A point that has sent anything else
// on it since hears the number by resending its document; so does one that has gone, whose number
// is journalled (with the alert only for the request whose print start runs this walk).
// A resend that ended before the register's numbering told whether its earlier attempt closed
// gets no number: 0 would have the desk sell the goods again, though that attempt may be a receipt.
// The desk's next resend is decided again.
void TPrintQueue::LeaveToTheResend(const TPrintRequest& request, const std::string& why) {
  WriteAdvancedLogFile(kInJournal, Ru("Номер документа") + InParens(static_cast<char>('0' + request.Point)) +
                                       Ru(" не передан: ") + why +
                                       Ru("; закрыт ли документ до сбоя, решит следующий повторный запрос"));
}

void TPrintQueue::AnswerPoint(const TPrintRequest& request, int32_t number, const std::string& why) {
  const std::string text = std::to_string(number);
  const char point = static_cast<char>('0' + request.Point);
  if (request.LinkFrames == 0) return;
  if (!why.empty()) WriteAdvancedLogFile(kInJournal, Ru("Номер документа") + InParens(point) + ": " + text + ", " + why);
  const std::shared_ptr<TPointLink> link = request.Link.lock();
  if (link && link->Connected()) {
    if (link->FramesRead() == request.LinkFrames) link->Send(text);
    return;
  }
  const std::string lost =
      Ru("Номер документа (") + text + Ru(") не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive");
  if (request.Serial == FStartedFor) pAlertMSG(lost);
  WriteAdvancedLogFile(kInJournal, lost);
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
  const std::deque<TPrintRequest> dropped = std::move(FState.FRequests);
  FState.ClearQueue();
  ++FQueueGeneration;
  StopRunningDocument(reason);
  // A pending start of the next document still fires, and finds the queue empty.
  for (const TPrintRequest& request : dropped)
    if (!FWalking || request.Serial != FWalkSerial) {
      const bool undecided = FState.Finish(request, TRequestOutcome::Dropped, -1, reason);
      ++FCounts.Dropped;
      if (TellApi(request)) continue;
      if (undecided)
        LeaveToTheResend(request, reason);
      else
        AnswerPoint(request, 0, {});
    }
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
      AppException(PanelButtonSender("tbFindNextDoc"), e);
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
  // The head request's document, copied: a batch for the same point or the operator's cancel may
  // replace the buffer mid-walk.
  const std::vector<TDocLine> lines = FState.HeadDocument();
  const int32_t type = ReceiptType(lines);
  if (!printer.CheckFRState(static_cast<uint8_t>(type < 0 ? kSaleReceipt : type), FState.OwnDocumentLeftOpen())) {
    const std::string text = Ru("Проблема с печатью. Отменено пользователем.");
    ToOut(text);
    EndRequest(head, TRequestOutcome::Dropped, -1, text);
    return CancelAll(text);
  }
  if (!printer.CheckAdvMode(kResultCheckDelay, kResultCheck)) return;
  const uint64_t generation = FQueueGeneration;
  if (head.Recheck && ClosedBeforeTheCrash(printer, head)) return EndOfWalk(generation);
  if (PrintDocument(printer, head, lines)) EndOfWalk(generation);
}

// The walk over the head request's document, line by line; false when the result check after a
// line refused and every request was dropped.
bool TPrintQueue::PrintDocument(TVariantPrint& printer, const TPrintRequest& head,
                                const std::vector<TDocLine>& lines) {
  TCurrency total;
  const char point = FState.FPrintQueue.front();
  // The state check has just read the register's last number (where the kind's check reads one):
  // it is what tells later whether this document closed.
  FState.MarkPrinting(head, printer.KnownLastDocNumber());
  DocumentTitle(printer, lines);
  // The number of this document, kept here: requests handled between its lines (another point's
  // batch, a new document) must not change what its own point is told.
  TDocumentEnd end;
  for (const TDocLine& line : lines) {
    if (!FStopReason.empty()) break;
    const auto command = static_cast<uint32_t>(line.Command);
    FClosingSent = FClosingSent || command == kCloseReceipt;
    const bool printed = PrintLine(printer, line, point, total);
    NoteLineResult(printed);
    if (!printed) {
      end.Why = command == kCloseReceipt ? Ru("закрытие чека не подтверждено регистратором")
                                         : Ru("строка документа не напечатана");
      end.RegisterCode = printer.LastErrorCode();
      break;
    }
    // The closing is what makes the register report the number of this document; until then the
    // point has no number of its own.
    if (command == kCloseReceipt) {
      end.Closed = true;
      end.Number = printer.FLastDocNumber();
    }
    ProcessMessages();
    if (!FStopReason.empty()) break;
    if (!printer.CheckAdvMode(kResultCheckDelay, kResultCheck)) {
      ToOut("Cancelled. FRState: " + printer.DriverText("ResultCodeDescription") + "/" +
            printer.DriverText("ECRModeDescription") + "/" + printer.DriverText("ECRAdvancedModeDescription"));
      const std::string text = Ru("Проблема с печатью. Отменено пользователем.");
      end.Why = text;
      EndDocument(printer, head, end);
      CancelAll(text);
      return false;
    }
    // After a sale or a return the register's last number is still the previous document's; the
    // closing's own number follows its line.
    if (command == kSaleLine || command == kReturnLine)
      ToOut(Ru("Запрос номера документа ФР =") + std::to_string(printer.FLastDocNumber()));
    if (command == kCloseReceipt) ToOut(Ru("Запрос номера документа ФР =") + std::to_string(end.Number));
    if ((command == kSaleLine || command == kReturnLine) && !AddToTotal(total, line)) {
      end.Why = Ru("сумма вне допустимого диапазона");
      break;
    }
  }
  if (!FStopReason.empty() && end.Why.empty()) {
    end.Why = FStopReason;
    // Nothing more of it reaches the register.
    ToOut(Ru("Печать документа") + InParens(point) + Ru(" прекращена: ") + end.Why);
  }
  EndDocument(printer, head, end);
  return true;
}

// Amounts beyond the money range end the document as a failed line does.
bool TPrintQueue::AddToTotal(TCurrency& total, const TDocLine& line) {
  try {
    total = CurrAdd(total, CurrMul(line.Quantity, line.Price));
    return true;
  } catch (const EConvertError& e) {
    AppException(MainWindowSender(), e);
    return false;
  }
}

// How the document's attempt ended: closed with its number (whatever failed after the closing);
// broken off after its closing was sent (only the register can tell whether it closed); or before
// (it never became a receipt).
void TPrintQueue::EndDocument(TVariantPrint& printer, const TPrintRequest& head, const TDocumentEnd& end) {
  if (end.Closed) return EndRequest(head, TRequestOutcome::Printed, end.Number, "");
  if (FClosingSent) return EndUnansweredClosing(printer, head, end.Why);
  if (end.Why.empty()) return EndRequest(head, TRequestOutcome::Printed, 0, "");
  // An API client is told the register's own code of the failure.
  if (end.RegisterCode != 0 && !head.ApiKey.empty()) FState.FLedger.SetApiRegisterCode(head.LedgerId, end.RegisterCode);
  EndRequest(head, TRequestOutcome::Failed, -1, end.Why);
}

void TPrintQueue::EndRequest(const TPrintRequest& request, TRequestOutcome outcome, int32_t number,
                             const std::string& why) {
  const bool undecided = FState.Finish(request, outcome, number, why);
  ++(outcome == TRequestOutcome::Printed   ? FCounts.Printed
     : outcome == TRequestOutcome::Dropped ? FCounts.Dropped
                                           : FCounts.Failed);
  if (TellApi(request)) return;
  if (undecided) return LeaveToTheResend(request, why);
  AnswerPoint(request, outcome == TRequestOutcome::Printed ? number : 0, why);
}

// A receipt of the HTTP API has no connection to answer: its client reads the outcome from the
// ledger, told here that there is one.
bool TPrintQueue::TellApi(const TPrintRequest& request) {
  if (request.ApiKey.empty()) return false;
  emit ApiRequestEnded(request.ApiKey);
  return true;
}

void TPrintQueue::NoteLineResult(bool ok) {
  FCounts.LastLineOk = ok;
  if (ok) FCounts.LastLineOkAt = std::chrono::steady_clock::now();
}

// A closing that got no answer, or a wrong one, may still have closed: the register's numbering
// tells before the point is answered (asking the register is fine here, off the normal path).
// Closed: the point gets the document's number. Otherwise its outcome stays unknown, and a resend
// is decided the same way.
void TPrintQueue::EndUnansweredClosing(TVariantPrint& printer, const TPrintRequest& head, const std::string& why) {
  const TSettlement settled = FState.FLedger.Settle(head.LedgerId, [&] { return printer.QueryLastDocNumber(); });
  if (settled.Verdict != TSettlement::Closed) return EndRequest(head, TRequestOutcome::Unknown, -1, why);
  ToOut(Ru("Документ") + InParens(static_cast<char>('0' + head.Point)) + Ru(" закрыт регистратором, номер ") +
        std::to_string(settled.Number) + Ru(" (ответ на закрытие не получен)"));
  EndRequest(head, TRequestOutcome::Printed, settled.Number, "");
}

// A resent document whose earlier attempt may have closed on the register. The register's
// numbering decides: the point gets the number of the attempt that closed and nothing prints
// again, or the document prints now. Only when the numbering cannot tell does the operator, who
// can look at the paper, decide; either way the answer is final for this document.
bool TPrintQueue::ClosedBeforeTheCrash(TVariantPrint& printer, const TPrintRequest& head) {
  const char point = static_cast<char>('0' + head.Point);
  const TSettlement settled =
      FState.FLedger.Settle(head.EarlierLedgerId, [&] { return printer.QueryLastDocNumber(); });
  if (settled.Verdict == TSettlement::Closed) {
    ToOut(Ru("Документ") + InParens(point) + Ru(" был закрыт до сбоя, номер ") + std::to_string(settled.Number) +
          Ru(": повторно не печатается"));
    FState.DecideRecheck(head, true, settled.Number, "");
    EndRequest(head, TRequestOutcome::Printed, settled.Number, "");
    return true;
  }
  if (settled.Verdict == TSettlement::NotClosed) {
    ToOut(Ru("Документ") + InParens(point) + Ru(" не был закрыт до сбоя: печатается"));
    FState.DecideRecheck(head, false, -1, Ru("не закрыт регистратором, напечатан повторно"));
    return false;
  }
  if (fnQuestMSG(Ru("Документ точки") + InParens(point) +
                 Ru(" мог быть напечатан до сбоя.\r\nПроверьте ленту. Напечатать его ещё раз?\r\n"
                    "Отмена: он напечатан, повторно не печатать."))) {
    FState.DecideRecheck(head, false, -1, Ru("напечатан повторно по решению оператора"));
    return false;
  }
  // The register gives no number for it: the point is told -1, as for a register that never
  // numbers its receipts, and never 0, which would have it sell the same goods again.
  const std::string why = Ru("напечатан до сбоя по решению оператора");
  ToOut(Ru("Документ") + InParens(point) + " " + why + Ru(": повторно не печатается"));
  FState.DecideRecheck(head, true, -1, why);
  EndRequest(head, TRequestOutcome::Printed, -1, "");
  return true;
}

// A sale or return receipt opens with the title of the kinds that print one.
void TPrintQueue::DocumentTitle(TVariantPrint& printer, const std::vector<TDocLine>& lines) {
  const int32_t type = ReceiptType(lines);
  if (type >= 0) printer.DocumentTitle(static_cast<uint8_t>(type));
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
