// The document buffers, the print queue, its requests and their marks in the ledger.
#include "server/server_state.h"

#include <algorithm>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/journal.h"
#include "common/operator.h"
#include "server/server_texts.h"

namespace tillora {

// Queues what stands in the point's buffer as one request. FPrintQueue gets one character per
// request ('3' for point 3) and FRequests one entry, in the same order, so both must grow and
// shrink together. The lines are not copied here: only their number is noted, and they stay in
// FBuffers until EmptyBuffer hands them over.
TPrintRequest& TServerState::QueueRequest(int point, const std::string& docId, int docPoint) {
  FPrintQueue += static_cast<char>('0' + point);
  TPrintRequest request;
  request.Point = point;
  request.Lines = FBuffers[point].size();
  request.Serial = ++FNextSerial;
  const bool isBatch = docPoint >= 0 && docPoint < kPointCount;
  // With docPoint out of range this refers to entry 0 merely to have something to bind to; each
  // use below is guarded by isBatch.
  TLastDocument& last = FLastDocs[isBatch ? docPoint : 0];
  // A resend of a document whose outcome only the register can tell.
  if (isBatch && docId == last.DocId && last.Outcome == TRequestOutcome::Unknown) {
    request.Recheck = true;
    request.NumberBefore = last.Number;
    request.EarlierSerial = last.Serial;
    request.EarlierLedgerId = last.LedgerId;
  }
  request.LedgerId = FLedger.Accept(point, docId, isBatch ? docPoint : point, static_cast<int>(request.Lines),
                                    DocumentTotal(FBuffers[point]), request.EarlierLedgerId);
  // Must come after the recheck fields and Accept have taken what they need from the earlier
  // attempt, since this overwrites it.
  if (isBatch) last = {docId, request.Serial, request.LedgerId, TRequestOutcome::Queued, -1};
  FRequests.push_back(std::move(request));
  return FRequests.back();
}

// Queues a document that brings its own lines and never touches the point's buffer. For a recheck,
// recheckOf is the ledger row of the uncertain attempt; an Id of 0 means there is none. Returns
// null when the ledger gives no id.
TPrintRequest* TServerState::QueueApiRequest(const TApiRow& api, int point, std::vector<TDocLine> lines,
                                             const TLedgerRow& recheckOf, bool canWait) {
  TPrintRequest request;
  request.Point = point;
  request.Lines = lines.size();
  request.ApiKey = api.Key;
  if (recheckOf.Id != 0) {
    request.Recheck = true;
    request.NumberBefore = recheckOf.Number;
    request.EarlierLedgerId = recheckOf.Id;
  }
  request.LedgerId = FLedger.AcceptApi(api, point, static_cast<int>(lines.size()), DocumentTotal(lines), recheckOf.Id,
                                       canWait);
  // Nothing has been queued and no serial taken yet, so a refusal leaves the state as it was.
  if (request.LedgerId == 0) return nullptr;
  // The lines are moved only now because AcceptApi needed their count and total. Having Kept set
  // also makes EmptyBuffer pass this request by.
  request.Kept = std::make_shared<const std::vector<TDocLine>>(std::move(lines));
  request.Serial = ++FNextSerial;
  FPrintQueue += static_cast<char>('0' + point);
  FRequests.push_back(std::move(request));
  return &FRequests.back();
}

// True when the next request to print is this point's and carries no API key, as API requests also
// put a point's digit into FPrintQueue.
bool TServerState::HeadIsPointsOwn(int point) const {
  if (FPrintQueue.empty() || FPrintQueue.front() != '0' + point) return false;
  return FRequests.empty() || FRequests.front().ApiKey.empty();
}

// Empties the buffer without losing lines that queued requests still need. The first such request
// takes the whole buffer and the others share it, each reading its own first Lines: with requests
// queued at 3 and at 5 lines, both hold the same 5 and HeadDocument cuts the first to 3.
void TServerState::EmptyBuffer(int point) {
  std::shared_ptr<const std::vector<TDocLine>> kept;
  for (TPrintRequest& request : FRequests) {
    if (request.Point != point || request.Kept) continue;
    if (!kept) kept = std::make_shared<const std::vector<TDocLine>>(std::move(FBuffers[point]));
    request.Kept = kept;
  }
  FBuffers[point].clear();
}

std::vector<TDocLine> TServerState::HeadDocument() const {
  if (FRequests.empty()) return {};
  const TPrintRequest& head = FRequests.front();
  const std::vector<TDocLine>& lines = head.Kept ? *head.Kept : FBuffers[head.Point];
  // The buffer may have been cleared since the request was queued, so the noted count is capped by
  // what is there.
  return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(head.Lines, lines.size()))};
}

void TServerState::RemoveHead() {
  if (!FPrintQueue.empty()) FPrintQueue.erase(0, 1);
  if (!FRequests.empty()) FRequests.pop_front();
}

void TServerState::ClearQueue() {
  FPrintQueue.clear();
  FRequests.clear();
}

void TServerState::MarkPrinting(const TPrintRequest& request, int32_t numberBefore) {
  FLedger.MarkPrinting(request.LedgerId, numberBefore);
  // Matched by serial, not by point: if a newer document has taken the entry meanwhile, only the
  // ledger is updated.
  for (TLastDocument& last : FLastDocs)
    if (last.Serial == request.Serial) {
      last.Outcome = TRequestOutcome::Printing;
      last.Number = numberBefore;
    }
}

// Records the end of a request in the ledger and in FLastDocs. Returns true when it was a recheck
// that left its earlier attempt undecided. Example: serial 7 ended Unknown with number 41 and its
// resend is serial 9; if 9 is dropped undecided, the entry goes back to serial 7, Unknown, 41, and
// the next resend is a recheck again.
bool TServerState::Finish(const TPrintRequest& request, TRequestOutcome outcome, int32_t number,
                          const std::string& reason) {
  FLedger.Finish(request.LedgerId, outcome, number, reason);
  // A recheck that ended before its earlier attempt was decided (the queue emptied, the register
  // away) leaves that attempt the point's last document, still to be decided: a later resend
  // must not print it blindly.
  const bool undecided = request.Recheck && FDecidedSerial != request.Serial &&
                         (outcome == TRequestOutcome::Dropped || outcome == TRequestOutcome::Failed);
  // The decision holds for one request and is used up here.
  if (FDecidedSerial == request.Serial) FDecidedSerial = 0;
  // An API receipt's key goes back to the attempt still to be decided.
  if (undecided && !request.ApiKey.empty()) FLedger.Repoint(request.LedgerId, request.EarlierLedgerId);
  for (TLastDocument& last : FLastDocs) {
    if (last.Serial != request.Serial) continue;
    if (undecided) {
      last = {last.DocId, request.EarlierSerial, request.EarlierLedgerId, TRequestOutcome::Unknown,
              request.NumberBefore};
      continue;
    }
    last.Outcome = outcome;
    // An unknown outcome keeps the number from before the document, to compare against.
    if (outcome != TRequestOutcome::Unknown) last.Number = number;
  }
  return undecided;
}

// Settles the earlier attempt of a recheck. It has to run before Finish for the same request,
// which otherwise takes a dropped or failed recheck as undecided and restores the attempt closed
// here.
void TServerState::DecideRecheck(const TPrintRequest& recheck, bool printedBefore, int32_t number,
                                 const std::string& reason) {
  FDecidedSerial = recheck.Serial;
  if (printedBefore) return FLedger.Finish(recheck.EarlierLedgerId, TRequestOutcome::Printed, number, reason);
  FLedger.Finish(recheck.EarlierLedgerId, TRequestOutcome::Failed, -1, reason);
  // The document is this request's from now on, also for a resend after a restart.
  FLedger.Repoint(recheck.EarlierLedgerId, recheck.LedgerId);
}

void TServerState::OpenLedger(const QString& path) {
  if (!FLedger.Open(path)) return;
  const std::vector<TLedgerRow> unfinished = FLedger.CloseEarlierRun(Ru("работа сервера прервана до печати"),
                                                                    Ru("работа сервера прервана во время печати"));
  // Runs after CloseEarlierRun so that the outcomes loaded are those it left, and before the early
  // return because resends must be recognised even when no request was unfinished.
  LoadLastDocuments();
  if (unfinished.empty()) return;
  std::string text = Ru("Tillora - Инициализация\r\nПредыдущая работа сервера прервана, запросы печати не завершены:");
  for (const TLedgerRow& row : unfinished) {
    text += Ru("\r\nточка") + InParens(row.Point) + Ru(", документ ") + (row.DocId.empty() ? "-" : row.DocId) +
            (row.Outcome == TRequestOutcome::Queued ? Ru(": не напечатан") : Ru(": печать прервана"));
  }
  text += Ru("\r\nТочкам нужно проверить эти чеки и отправить недостающие снова.");
  AddSvrEvent(text);
  WriteLogFile(text);
  pAlertMSG(text);
}

// Tries to decide each uncertain API receipt by the register's number. An empty registerNow means
// the register cannot be asked, so the ledger is not consulted for a verdict. Receipts still open
// are gathered into one alert instead of one each.
void TServerState::SettleApiReceipts(const std::function<int32_t()>& registerNow) {
  std::vector<TApiRow> open;
  for (const TApiRow& row : FLedger.UncertainApiRequests()) {
    const int64_t id = row.Request.Id;
    const TSettlement settled = registerNow ? FLedger.Settle(id, registerNow) : TSettlement{};
    const std::string receipt = Ru("Чек API ") + row.Key + InParens(row.Request.Point);
    if (settled.Verdict == TSettlement::Closed) {
      FLedger.Finish(id, TRequestOutcome::Printed, settled.Number, "");
      WriteAdvancedLogFile(kInJournal, receipt + Ru(" был закрыт до сбоя, номер ") + std::to_string(settled.Number));
    } else if (settled.Verdict == TSettlement::NotClosed) {
      FLedger.Finish(id, TRequestOutcome::Failed, -1, Ru("не закрыт регистратором до сбоя"));
      WriteAdvancedLogFile(kInJournal, receipt + Ru(" не был закрыт до сбоя"));
    } else {
      open.push_back(row);
    }
  }
  if (open.empty()) return;
  std::string text = Ru("Tillora - Инициализация\r\nЧеки API с неизвестным исходом: проверьте ленту; "
                        "тот же запрос с тем же id решит их:");
  for (const TApiRow& row : open)
    text += Ru("\r\nточка") + InParens(row.Request.Point) + ", API " + Utf8ToCp1251(row.Client) + ": " + row.Key;
  AddSvrEvent(text);
  WriteLogFile(text);
  pAlertMSG(text);
}

void TServerState::LoadLastDocuments() {
  for (const TLedger::TPointDocument& document : FLedger.LastDocuments()) {
    // The point comes from the ledger file and indexes FLastDocs, so one outside the range is
    // skipped.
    if (document.Point < 0 || document.Point >= kPointCount) continue;
    // Requests of an earlier run carry no serial of this one.
    FLastDocs[document.Point] = {document.DocId, 0, document.Request.Id, document.Request.Outcome,
                                 document.Request.Number};
  }
}

// False when the ledger knows no started document; otherwise any outcome but Printed counts,
// Failed and Unknown included.
bool TServerState::OwnDocumentLeftOpen() {
  const std::optional<TRequestOutcome> last = FLedger.LastStartedOutcome();
  return last && *last != TRequestOutcome::Printed;
}

// Adds quantity times price over sale and return lines and skips other commands: 2 at 10.00 and 1
// at 5.50 give 25.50.
TCurrency DocumentTotal(const std::vector<TDocLine>& lines) {
  TCurrency total;
  try {
    for (const TDocLine& line : lines) {
      const auto command = static_cast<uint32_t>(line.Command);
      if (command == kSaleLine || command == kReturnLine) total = CurrAdd(total, CurrMul(line.Quantity, line.Price));
    }
  } catch (const EConvertError&) {
    // A failed conversion gives zero for the whole document, not the sum reached so far.
    return TCurrency();
  }
  return total;
}

}  // namespace tillora
