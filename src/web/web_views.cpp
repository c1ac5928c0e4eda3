// The server's state as the page's JSON: the status, open requests and today's receipts.
#include "web/web_views.h"

#include <chrono>

#include <QDate>

#include "common/codepage.h"
#include "common/currency.h"
#include "server/server.h"

namespace tillora {
namespace {

// The switch has no default, so a compiler that warns about enumerations can point at a new kind
// without a word here. The last return serves a value outside the enumeration.
const char* KindWord(TRequestKind kind) {
  switch (kind) {
    case TRequestKind::Alert: return "alert";
    case TRequestKind::Question: return "question";
    case TRequestKind::Error: return "error";
  }
  return "alert";
}

// The steady clock does not jump when the system time is set, so the age stays right. The result
// keeps its fractions of a second.
double SecondsSince(std::chrono::steady_clock::time_point then) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

}  // namespace

// fromStdString reads UTF-8, so code page 1251 bytes have to be converted first or Cyrillic text
// would come out garbled.
QString Screen(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

QJsonObject RequestJson(const TOperatorRequest& request) {
  QJsonArray choices;
  for (TMsgResult choice : request.Choices) choices.append(ResultWord(choice));
  return {{"id", request.Id},
          {"kind", KindWord(request.Kind)},
          {"text", Screen(request.Text)},
          {"caption", Screen(request.Caption)},
          {"choices", choices}};
}

// Without a ledger the answer is an empty array, so the page gets the same shape either way. The
// day is the computer's local one, so the list starts anew at midnight. The total goes out as text
// with four places, 25.5 as "25.5000", and number is null unless the receipt was printed.
QJsonArray ReceiptsJson(TLedger* ledger) {
  QJsonArray receipts;
  if (!ledger) return receipts;
  for (const TLedgerRow& row : ledger->RequestsOf(QDate::currentDate()))
    receipts.append(QJsonObject{{"time", row.Time.toString("HH:mm:ss")},
                                {"point", row.Point},
                                {"docId", Screen(row.DocId)},
                                {"lines", row.Lines},
                                {"total", QString::fromStdString(CurrToPlainText(row.Total))},
                                {"outcome", OutcomeName(row.Outcome)},
                                {"number", row.Outcome == TRequestOutcome::Printed ? QJsonValue(row.Number) : QJsonValue()},
                                {"reason", Screen(row.Reason)}});
  return receipts;
}

// Key and Client are taken as UTF-8, while Reason goes through Screen as code page 1251. The time
// carries its date because these rows may come from earlier days.
QJsonArray UncertainApiJson(TLedger* ledger) {
  QJsonArray receipts;
  if (!ledger) return receipts;
  for (const TApiRow& row : ledger->UncertainApiRequests())
    receipts.append(QJsonObject{{"id", QString::fromStdString(row.Key)},
                                {"client", QString::fromStdString(row.Client)},
                                {"point", row.Request.Point},
                                {"time", row.Accepted.toString("yyyy-MM-dd HH:mm:ss")},
                                {"reason", Screen(row.Request.Reason)}});
  return receipts;
}

QJsonObject StatusJson(TServer& server, const std::map<int, TOperatorRequest>& questions, bool readOnly) {
  const TRegisterStatus reg = server.RegisterStatus();
  const TPrintCounts& counts = server.PrintQueue().Counts();
  const TServerState& state = server.State();
  QJsonObject registerJson{{"kind", QString::fromStdString(reg.Kind)},
                           {"bound", reg.Bound},
                           {"online", reg.OnLine},
                           {"shift", reg.Shift ? QJsonValue(Screen(*reg.Shift)) : QJsonValue()}};
  registerJson.insert("lastError", Screen(reg.LastError));
  QJsonArray waiting;
  // The map is ordered by id, so the page gets the questions in ascending id, whatever order they
  // were added in.
  for (const auto& [id, request] : questions) waiting.append(RequestJson(request));
  // Suspended is derived here: a receipt is printing while at least one question is open. An
  // absent shift, or no good exchange with the register yet, goes out as null, which the page can
  // tell from an empty text or zero seconds.
  return {{"version", TILLORA_VERSION},
          {"register", registerJson},
          {"queue", QString::fromStdString(state.FPrintQueue)},
          {"printing", state.FPrinting},
          {"suspended", state.FPrinting && !questions.empty()},
          {"questions", waiting},
          {"readOnly", readOnly},
          {"counters",
           QJsonObject{{"printed", qint64(counts.Printed)},
                       {"failed", qint64(counts.Failed)},
                       {"dropped", qint64(counts.Dropped)},
                       {"secondsSinceLastExchange",
                        counts.LastLineOkAt ? QJsonValue(SecondsSince(*counts.LastLineOkAt)) : QJsonValue()}}}};
}

}  // namespace tillora
