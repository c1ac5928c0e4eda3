// The receipts of the HTTP API: POST /api/v1/receipts, GET /api/v1/receipts/{id} and the day's list.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "server/api_requests.h"
#include "server/ledger.h"
#include "web/api_client.h"
#include "web/web_server.h"

namespace tillora {

class TServer;
class TIniFile;

// Section [Api] as far as receipts go: the point a receipt without one goes under, and how long a
// POST waits for the outcome when it does not say (?wait=).
struct TApiReceiptSettings {
  static constexpr int kMostWaitSeconds = 120;
  int Point = 0;
  int WaitSeconds = 30;
};
// A value that cannot be used keeps its default, with the reason in `why` (one per value).
TApiReceiptSettings ReadApiReceiptSettings(const TIniFile& settings, std::string& why);

// The handlers of the receipts routes, called once the client's right has been checked. A POST
// is checked whole against the point protocol's lines and rules, then queued beside the points'
// requests exactly once per key (see SubmitApiReceipt); its answer waits for the outcome up to
// ?wait= seconds, given later through the web server's Reply.
class TApiReceipts : public QObject {
  Q_OBJECT
 public:
  TApiReceipts(TServer& server, TWebServer& http);

  // POST /api/v1/receipts: the answer now, or nothing when it comes later through Reply.
  std::optional<TWebResponse> Post(const TWebRequest& request, const TApiClient& client);
  TWebResponse Get(const std::string& id);        // GET /api/v1/receipts/{id}
  TWebResponse List(const TWebRequest& request);  // GET /api/v1/receipts?date=

 private:
  struct TWaiter {
    uint64_t Token = 0;
    std::string Key;
    std::string Origin;  // a browser's page: the answer given later lets it read it too
    std::unique_ptr<QTimer> Timer;
  };

  // The answer to a submit that needs no more waiting.
  std::optional<TWebResponse> Submitted(const TApiSubmitted& submitted);
  // The answer waits up to `seconds` for the key's outcome; Forget: it is given now instead.
  void Wait(const TWebRequest& request, const std::string& key, int seconds);
  void Forget(uint64_t token);
  TWebResponse Answer(const TApiRow& row) const;
  void Ended(const std::string& key);
  void WaitTimedOut(uint64_t token);
  void Reply(const TWaiter& waiter, TWebResponse response);

  TServer& FServer;
  TWebServer& FHttp;
  TApiReceiptSettings FSettings;
  std::list<TWaiter> FWaiters;
};

// The receipt object of the API.
QJsonObject ApiReceiptJson(const TApiRow& row);

}  // namespace tillora
