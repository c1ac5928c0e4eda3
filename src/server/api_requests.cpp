// Receipts of the HTTP API: the key's lookup in the ledger, and the attempt queued beside the points'.
#include "server/api_requests.h"

#include <optional>

#include "common/codepage.h"
#include "common/journal.h"
#include "server/point_protocol.h"
#include "server/print_queue.h"
#include "server/server_state.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

// "In" names the client where a point's lines name the point.
void JournalAttempt(const TApiReceipt& receipt, bool recheck) {
  WriteAdvancedLogFile(kInJournal, Ru("API ") + Utf8ToCp1251(receipt.Client) + Ru(": чек ") + receipt.Key +
                                       (recheck ? Ru(" (повторный запрос, исход закрытия неизвестен)") : ""));
  for (const TDocLine& line : receipt.Lines) WriteAdvancedLogFile(kInJournal, LineLogText(line));
  WriteAdvancedLogFile(kInJournal, Ru("Запрос печати") + InParens(receipt.Point));
}

// Queues one attempt and hands it to the print queue. A recheckOf with a zero Id means a plain
// attempt; otherwise it is the row whose closing is uncertain. False means there is no request,
// and nothing is journaled or started.
bool Attempt(TServerState& state, TPrintQueue& queue, const TApiReceipt& receipt, const TLedgerRow& recheckOf,
             TApiAnswer answer) {
  TApiRow api;
  api.Key = receipt.Key;
  api.Client = receipt.Client;
  api.BodyHash = receipt.BodyHash;
  api.Warnings = receipt.Warnings;
  const bool waits = answer == TApiAnswer::Outcome;
  // Declared at function scope so that, for an answer that waits, the group spans both the
  // queueing and PrintStartApi; ending it sooner would leave the start outside it.
  std::optional<TLedger::TCommitGroup> group;
  if (waits) group.emplace(state.FLedger);
  const TPrintRequest* request = state.QueueApiRequest(api, receipt.Point, receipt.Lines, recheckOf, waits);
  if (!request) return false;
  JournalAttempt(receipt, recheckOf.Id != 0);
  queue.PrintStartApi(request->Serial, waits);
  return true;
}

}  // namespace

TApiSubmitted SubmitApiReceipt(TServerState& state, TPrintQueue& queue, const TApiReceipt& receipt,
                               TApiAnswer answer) {
  TLedger& ledger = state.FLedger;
  if (!ledger.IsOpen()) return {};
  const std::optional<TApiRow> known = ledger.ApiRequest(receipt.Key);
  // The hash is compared before the outcome, so a key reused for another body is refused even when
  // its earlier attempt failed.
  if (known && known->BodyHash != receipt.BodyHash) return {TApiSubmitted::Conflict, *known};
  TLedgerRow recheckOf;
  if (known) {
    switch (known->Request.Outcome) {
      case TRequestOutcome::Queued:
      case TRequestOutcome::Printing:
      case TRequestOutcome::Printed:
        return {TApiSubmitted::Known, *known};
      case TRequestOutcome::Unknown:
        recheckOf = known->Request;
        break;
      // recheckOf stays empty here, so the key gets a plain new attempt.
      case TRequestOutcome::Failed:
      case TRequestOutcome::Dropped:
        break;
    }
  }
  if (!Attempt(state, queue, receipt, recheckOf, answer)) return {};
  if (answer == TApiAnswer::Outcome) return {TApiSubmitted::Queued, {}, recheckOf.Id != 0};
  // The row in known predates the attempt, and a new key had none, so the ledger is read again.
  const std::optional<TApiRow> now = ledger.ApiRequest(receipt.Key);
  if (!now) return {};
  return {TApiSubmitted::Queued, *now, recheckOf.Id != 0};
}

}  // namespace tillora
