// The server's state as the page's JSON: the status, open requests and today's receipts.
#pragma once

#include <map>
#include <string>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "common/operator.h"
#include "server/ledger.h"

namespace tillora {

class TServer;

// A code page 1251 text as the page shows it.
QString Screen(const std::string& cp1251);
QJsonObject RequestJson(const TOperatorRequest& request);
// readOnly: the page has no password, and so no actions.
QJsonObject StatusJson(TServer& server, const std::map<int, TOperatorRequest>& questions, bool readOnly);
QJsonArray ReceiptsJson(TLedger* ledger);
// The API's receipts whose outcome is still uncertain, whatever their day.
QJsonArray UncertainApiJson(TLedger* ledger);

}  // namespace tillora
