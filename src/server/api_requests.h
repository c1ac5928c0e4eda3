// Receipts of the HTTP API: how a client's key becomes a print request, exactly once.
#pragma once

#include <string>
#include <vector>

#include "server/doc_line.h"
#include "server/ledger.h"

namespace tillora {

class TPrintQueue;
struct TServerState;

// A receipt as the API understood it: its lines are the protocol's records, already checked.
struct TApiReceipt {
  std::string Key;
  std::string Client;    // the token's name, UTF-8
  std::string BodyHash;  // of the understood body: point and lines
  std::string Warnings;  // a JSON array, UTF-8
  int Point = 0;
  std::vector<TDocLine> Lines;
};

struct TApiSubmitted {
  enum TVerdict {
    Queued,    // a first attempt, a retry of a failed or dropped one, or an uncertain one's recheck
    Known,     // queued, printing or printed already: nothing more prints
    Conflict,  // the key is another body's
    NoLedger,  // without the ledger nothing can be promised once
  };
  TVerdict Verdict = NoLedger;
  // The key's receipt as it stands now (not for NoLedger, nor for an attempt queued for an answer
  // that waits for its outcome: that one may have ended already, and the answer reads it then).
  TApiRow Row;
  bool Recheck = false;  // Queued: the key's earlier attempt had an unknown outcome
};

// What the client's answer tells. An answer that tells the receipt queued (or still printing, when
// its wait runs out) promises that it is kept: its acceptance is committed before it is given, and
// its attempt starts printing once the answer has gone. An answer that waits for the outcome makes
// no promise before it: the attempt starts printing at once, and its acceptance is committed with
// its start (one commit less), as a point's request is; an answer given in the meantime (its wait
// ran out in the middle of the walk, or another client asked) commits it first (CommitHeld).
enum class TApiAnswer { Queued, Outcome };

// The same key with the same body is the same receipt: it prints once, whenever and however often
// it comes. An attempt that failed or was dropped before its closing prints again under it; one
// whose closing's outcome is unknown is queued as a recheck, which the register's numbering (or
// the operator, where the kind cannot tell) decides before anything prints.
TApiSubmitted SubmitApiReceipt(TServerState& state, TPrintQueue& queue, const TApiReceipt& receipt,
                               TApiAnswer answer);

}  // namespace tillora
