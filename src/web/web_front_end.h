// The operator's web page, served on the one event loop.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QHttpServer>
#include <QJsonObject>
#include <QObject>
#include <QWebSocket>

#include "common/event_pane.h"
#include "common/operator.h"
#include "server/ledger.h"
#include "web/web_settings.h"
#include "web/web_start.h"

namespace tillora {

class TServer;

// The operator's web page, served by the server itself on the one event loop: the page (static
// files compiled in), the status as JSON and as Prometheus metrics, the panel commands, the
// answers to questions and alerts, and a WebSocket (/events) that pushes pane lines, requests and
// status as they happen. Actions need the password when one is set; reading needs it when the page listens
// beyond loopback.
class TWebFrontEnd : public QObject, public TRemoteFrontEnd {
  Q_OBJECT
 public:
  static constexpr int kPaneLines = 200;  // lines a newly opened page gets of each pane
  static constexpr size_t kAlertsKept = 20;

  explicit TWebFrontEnd(TServer& server, QObject* parent = nullptr);
  ~TWebFrontEnd() override;

  // Listens on settings.Port (any free port when 0) at settings.Bind; false, with the reason,
  // when it cannot.
  bool Start(const TWebSettings& settings, std::string& why);
  quint16 Port() const { return FPort; }

  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void Offer(const TOperatorRequest& request) override;
  void Closed(int id, TMsgResult answer) override;
  int AnswerSeconds() const override { return FSettings.AnswerSeconds; }

  QJsonObject Status() const;
  QByteArray Metrics() const;

  // Where today's print requests are read from (the server's own ledger); without one the page
  // lists none.
  void SetLedger(TLedger* ledger) { FLedger = ledger; }

 private:
  struct TClient {
    std::unique_ptr<QWebSocket> Socket;
    bool Reading = false;  // may receive the status and events
  };
  struct TAlert {
    TOperatorRequest Request;
    QString Time;
    bool Open = true;
  };
  enum class TAccess { Read, Act };

  void Route();
  bool Allowed(const QHttpServerRequest& request, TAccess access) const;
  bool PasswordMatches(const QByteArray& given) const;
  QHttpServerResponse Refused(TAccess access) const;
  QHttpServerResponse Command(const QHttpServerRequest& request);
  QHttpServerResponse Answer(const QHttpServerRequest& request);
  QHttpServerResponse Journal(const QString& name) const;
  QJsonArray TodaysReceipts() const;
  QJsonObject Snapshot() const;

  void AcceptWebSocket();
  void ClientMessage(QWebSocket* socket, const QString& message);
  void RemoveClient(QWebSocket* socket);
  void Push(const QJsonObject& message);
  void PushStatusSoon();

  TServer& FServer;
  TWebSettings FSettings;
  QHttpServer FHttp;
  quint16 FPort = 0;
  std::vector<TClient> FClients;
  TEventPane FSvrPane;
  TEventPane FEcrPane;
  std::map<int, TOperatorRequest> FQuestions;  // open questions, by id
  std::deque<TAlert> FAlerts;                  // the latest alerts, open or confirmed
  bool FStatusPushPending = false;
  TLedger* FLedger = nullptr;
};

}  // namespace tillora
