// The operator's web page as a front-end: its routes and the questions it can answer.
// The operator's web page as a front-end of the server: its routes, and questions, alerts and
// pane lines for the pages.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "common/event_pane.h"
#include "common/operator.h"
#include "server/ledger.h"
#include "web/api_front_end.h"
#include "web/web_access.h"
#include "web/web_clients.h"
#include "web/web_server.h"
#include "web/web_settings.h"
#include "web/web_start.h"

namespace tillora {

class TServer;

// The operator's web page, answered on the server's own thread: the page (static files compiled
// in), the status as JSON and as Prometheus metrics, the panel commands, the answers to questions
// and alerts, and a WebSocket (/events) that pushes pane lines, requests and status as they
// happen. Actions need the password, and without one the page only shows; with one, reading
// needs it too.
class TWebFrontEnd : public QObject, public TRemoteFrontEnd, private TWebHandler {
  Q_OBJECT
 public:
  static constexpr int kPaneLines = 200;  // lines a newly opened page gets of each pane
  static constexpr size_t kAlertsKept = 20;
  static constexpr int kStatusPushMs = 100;  // the least time between two status builds for the pages

  explicit TWebFrontEnd(TServer& server, QObject* parent = nullptr);
  ~TWebFrontEnd() override;

  // Listens on settings.Port (any free port when 0) at settings.Bind; false, with the reason,
  // when it cannot. Limits() may be narrowed before.
  bool Start(const TWebSettings& settings, std::string& why);
  quint16 Port() const { return FHttp ? FHttp->Port() : 0; }
  TWebLimits& Limits() { return FLimits; }

  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void Offer(const TOperatorRequest& request) override;
  void Closed(int id, TMsgResult answer) override;
  // A page without a password cannot answer: a question does not wait for it.
  int AnswerSeconds() const override { return FSettings.Password.empty() ? 0 : FSettings.AnswerSeconds; }

  // Where today's print requests are read from (the server's own ledger); without one the page
  // lists none.
  void SetLedger(TLedger* ledger) { FLedger = ledger; }
  // The receipt API under /api/v1/, there once Start() has succeeded.
  TApiFrontEnd* Api() { return FApi.get(); }

 private:
  struct TAlert {
    TOperatorRequest Request;
    QString Time;
    bool Open = true;
  };
  struct TRoute {
    const char* Method;
    std::string Path;
    TWebAccess Access;
    std::function<TWebResponse(const TWebRequest&)> Answer;
  };

  TWebResponse Request(const TWebRequest& request) override;
  void Message(uint64_t socket, const std::string& text) override;
  void Gone(uint64_t socket) override;

  void Route();
  // The receipts of the HTTP API, let in by the page's own access for now.
  TWebResponse Command(const TWebRequest& request);
  TWebResponse Answer(const TWebRequest& request);
  TWebResponse Journal(const std::string& name) const;
  TWebResponse Events(const TWebRequest& request);
  QJsonObject Status() const;
  QJsonObject Snapshot() const;
  void PushLine(const char* pane, const std::string& text);
  void PushStatusSoon();
  void PushStatus();
  void SendSnapshot(uint64_t socket);

  TServer& FServer;
  TWebSettings FSettings;
  TWebLimits FLimits;
  TWebGuard FGuard;
  std::unique_ptr<TWebServer> FHttp;
  std::unique_ptr<TWebClients> FClients;
  std::unique_ptr<TApiFrontEnd> FApi;
  std::vector<TRoute> FRoutes;
  TEventPane FSvrPane;
  TEventPane FEcrPane;
  std::map<int, TOperatorRequest> FQuestions;  // open questions, by id
  std::deque<TAlert> FAlerts;                  // the latest alerts, open or confirmed
  QTimer FStatusPush;
  QElapsedTimer FStatusBuilt;
  QJsonObject FPushedStatus;  // without the time since the last exchange
  TLedger* FLedger = nullptr;
};

}  // namespace tillora
