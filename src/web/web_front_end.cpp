// The operator's web page as a front-end: the routes, questions offered to the pages, answers taken.
// The operator's web page as a front-end of the server: its routes, and questions, alerts and
// pane lines for the pages.
#include "web/web_front_end.h"

#include <algorithm>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "common/codepage.h"
#include "common/journal.h"
#include "server/server.h"
#include "server/server_texts.h"
#include "web/api_problem.h"
#include "web/web_commands.h"
#include "web/web_metrics.h"
#include "web/web_views.h"

namespace tillora {
namespace {

constexpr int kPolicyViolated = 1008;  // the WebSocket close code for a refused password
constexpr int kPointsWithoutLimit = 64;  // connections the points are given room for when [Local] sets no limit

TWebResponse Json(const QJsonObject& object, int status = 200) {
  return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), {}};
}

TWebResponse Problem(const QString& text, int status) { return Json({{"error", text}}, status); }

TWebResponse Resource(const QString& name, const char* mimeType) {
  QFile file(":/web/" + name);
  if (!file.open(QIODevice::ReadOnly)) return Problem("not found", 404);
  return {200, mimeType, file.readAll().toStdString(), {}};
}

QJsonObject BodyOf(const TWebRequest& request) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(request.Body)).object();
}

// The address as a URL names it: an IPv6 address in brackets.
std::string UrlHost(const QHostAddress& address) {
  const std::string text = address.toString().toStdString();
  return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + text + "]" : text;
}

// Who acted on the page, as errors.log names them: the peer's address.
TActor PageActor(const TWebRequest& request) { return {Ru("Веб-страница"), request.Peer}; }

}  // namespace

TWebFrontEnd::TWebFrontEnd(TServer& server, QObject* parent) : QObject(parent), FServer(server), FGuard(this) {
  Route();
  FStatusPush.setSingleShot(true);
  connect(&FStatusPush, &QTimer::timeout, this, &TWebFrontEnd::PushStatus);
}

TWebFrontEnd::~TWebFrontEnd() {
  RemoveRemoteFrontEnd(this);
  // The API's receipts still waiting answer through the web server.
  FApi.reset();
  FHttp.reset();
}

bool TWebFrontEnd::Start(const TWebSettings& settings, std::string& why) {
  FSettings = settings;
  FGuard.Configure(settings);
  FLimits.MaxConnections = settings.MaxConnections;
  FLimits.HeaderSeconds = settings.HeaderSeconds;
  FLimits.IdleSeconds = settings.IdleSeconds;
  auto http = std::make_unique<TWebServer>(static_cast<TWebHandler&>(*this), FLimits);
  if (!http->Listen(settings.Bind.toString().toStdString(), static_cast<uint16_t>(settings.Port), settings.Certificate,
                    settings.Key, why))
    return false;
  FHttp = std::move(http);
  FClients = std::make_unique<TWebClients>(*FHttp);
  FApi = std::make_unique<TApiFrontEnd>(FServer, *FHttp, [this] { return Status(); }, settings.Api);
  AddRemoteFrontEnd(this);
  for (const TOperatorRequest& request : OpenRequests()) Offer(request);
  return true;
}

void TWebFrontEnd::Route() {
  auto page = [](const char* name, const char* type) {
    return [name, type](const TWebRequest&) { return Resource(name, type); };
  };
  FRoutes = {
      {"GET", "/", TWebAccess::Open, page("index.html", "text/html; charset=utf-8")},
      {"GET", "/page.css", TWebAccess::Open, page("page.css", "text/css; charset=utf-8")},
      {"GET", "/page.js", TWebAccess::Open, page("page.js", "text/javascript; charset=utf-8")},
      {"GET", "/api/status", TWebAccess::Read, [this](const TWebRequest&) { return Json(Status()); }},
      {"GET", "/metrics", TWebAccess::Read,
       [this](const TWebRequest&) {
         return TWebResponse{200, "text/plain; version=0.0.4; charset=utf-8",
                             MetricsText(FServer, FQuestions.size()).toStdString(), {}};
       }},
      {"GET", "/api/receipts", TWebAccess::Read,
       [this](const TWebRequest&) {
         return Json({{"receipts", ReceiptsJson(FLedger)}, {"uncertain", UncertainApiJson(FLedger)}});
       }},
      {"GET", std::string("/journal/") + kInJournal, TWebAccess::Read,
       [this](const TWebRequest&) { return Journal(kInJournal); }},
      {"GET", std::string("/journal/") + kOutJournal, TWebAccess::Read,
       [this](const TWebRequest&) { return Journal(kOutJournal); }},
      // A page's socket is let in by its first message when reading needs the password.
      {"GET", "/events", TWebAccess::Open, [this](const TWebRequest& request) { return Events(request); }},
      {"POST", "/api/command", TWebAccess::Act, [this](const TWebRequest& request) { return Command(request); }},
      {"POST", "/api/answer", TWebAccess::Act, [this](const TWebRequest& request) { return Answer(request); }},
  };
}

TWebResponse TWebFrontEnd::Request(const TWebRequest& request) {
  const std::string path = request.Path();
  // The API has its own access (tokens, allowed origins) and its own answers.
  if (TApiFrontEnd::Serves(path)) {
    // Nothing: a receipt waits for its outcome, and its answer goes later through TWebServer::Reply.
    std::optional<TWebResponse> answer = FApi->Request(request);
    return answer ? std::move(*answer) : TWebResponse{TWebResponse::kAnswerLater, {}, {}, {}};
  }
  bool known = false;
  for (const TRoute& route : FRoutes) {
    if (route.Path != path) continue;
    known = true;
    if (request.Method != route.Method) continue;
    if (std::optional<TWebResponse> refusal = FGuard.Check(request, route.Access)) return *refusal;
    return route.Answer(request);
  }
  return known ? Problem("method not allowed", 405) : Problem("not found", 404);
}

TWebResponse TWebFrontEnd::Command(const TWebRequest& request) {
  const std::string refusal = StartPanelCommand(FServer, BodyOf(request), PageActor(request));
  if (!refusal.empty()) return Problem(QString::fromStdString(refusal), 400);
  return Json({{"accepted", BodyOf(request).value("command").toString()}}, 202);
}

TWebResponse TWebFrontEnd::Answer(const TWebRequest& request) {
  const QJsonObject body = BodyOf(request);
  TMsgResult answer;
  if (!ResultFromWord(body.value("answer").toString().toStdString(), answer)) return Problem("unknown answer", 400);
  const int id = body.value("id").toInt();
  if (AnswerRequest(id, answer, PageActor(request))) return Json({{"answered", id}});
  // An alert confirmed already (the console confirms at once) only leaves the pages' lists.
  if (std::erase_if(FAlerts, [id](const TAlert& alert) { return alert.Request.Id == id && !alert.Open; }) > 0) {
    FClients->Push({{"type", "dismissed"}, {"id", id}});
    return Json({{"dismissed", id}});
  }
  return Problem("the question is no longer open", 409);
}

// Today's daily journal as UTF-8, without the end mark the writer keeps after the last line.
TWebResponse TWebFrontEnd::Journal(const std::string& name) const {
  QFile file(QString::fromStdString(DailyJournalPath(name, QDate::currentDate())));
  if (!file.open(QIODevice::ReadOnly)) return Problem("no journal today", 404);
  QByteArray bytes = file.readAll();
  if (bytes.endsWith('\0')) bytes.chop(1);
  return {200,
          "text/plain; charset=utf-8",
          Cp1251ToUtf8(bytes.toStdString()),
          {{"Content-Disposition", "attachment; filename=\"" + QFileInfo(file).fileName().toStdString() + "\""}}};
}

// A page that may read gets the whole picture at once, then every event as it happens. Where
// reading needs the password, the page's first message carries it.
TWebResponse TWebFrontEnd::Events(const TWebRequest& request) {
  if (!request.Upgrade) return Problem("a WebSocket only", 400);
  if (!FGuard.WebSocketAllowed(request)) return Problem("a page of another site may not listen", 403);
  const bool reading = !FGuard.ReadsNeedPassword();
  FClients->Add(request.Connection, request.Peer, reading);
  if (reading)
    SendSnapshot(request.Connection);
  else
    FClients->Send(request.Connection, {{"type", "login"}});
  return {TWebResponse::kTakeWebSocket, {}, {}, {}};
}

void TWebFrontEnd::Message(uint64_t socket, const std::string& text) {
  if (!FClients->Known(socket) || FClients->Reading(socket)) return;
  const std::string& peer = FClients->Peer(socket);
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  if (FGuard.Slowed(peer) || !FGuard.PasswordAccepted(peer, body.value("password").toString().toStdString()))
    return FClients->Close(socket, kPolicyViolated, "password");
  FClients->LetIn(socket);
  SendSnapshot(socket);
}

void TWebFrontEnd::Gone(uint64_t socket) { FClients->Remove(socket); }

QJsonObject TWebFrontEnd::Status() const { return StatusJson(FServer, FQuestions, FSettings.Password.empty()); }

// The status plus what a newly opened page draws at once.
QJsonObject TWebFrontEnd::Snapshot() const {
  QJsonObject snapshot = Status();
  auto lines = [](const TEventPane& pane) {
    QJsonArray array;
    for (const std::string& line : pane.Lines()) array.append(Screen(line));
    return array;
  };
  QJsonArray alerts;
  for (const TAlert& alert : FAlerts) {
    QJsonObject json = RequestJson(alert.Request);
    json.insert("time", alert.Time);
    json.insert("open", alert.Open);
    alerts.append(json);
  }
  snapshot.insert("svr", lines(FSvrPane));
  snapshot.insert("ecr", lines(FEcrPane));
  snapshot.insert("alerts", alerts);
  return snapshot;
}

void TWebFrontEnd::AddSvrEvent(const std::string& text) {
  FSvrPane.Add(text, kPaneLines);
  PushLine("svr", text);
}

void TWebFrontEnd::AddEcrEvent(const std::string& text) {
  FEcrPane.Add(text, kPaneLines);
  PushLine("ecr", text);
}

// Every pane line of a busy server passes here: its message is built only when a page hears it.
void TWebFrontEnd::PushLine(const char* pane, const std::string& text) {
  if (!FClients->Listening()) return;
  FClients->Push({{"type", pane}, {"text", Screen(text)}});
  PushStatusSoon();
}

void TWebFrontEnd::Offer(const TOperatorRequest& request) {
  QJsonObject json = RequestJson(request);
  if (request.Kind == TRequestKind::Question) {
    FQuestions[request.Id] = request;
  } else {
    const QString time = QDateTime::currentDateTime().toString("HH:mm:ss");
    FAlerts.push_back({request, time, true});
    if (FAlerts.size() > kAlertsKept) FAlerts.pop_front();
    json.insert("time", time);
    json.insert("open", true);
  }
  json.insert("type", "request");
  FClients->Push(json);
  PushStatusSoon();
}

void TWebFrontEnd::Closed(int id, TMsgResult answer) {
  FQuestions.erase(id);
  for (TAlert& alert : FAlerts)
    if (alert.Request.Id == id) alert.Open = false;
  FClients->Push({{"type", "closed"}, {"id", id}, {"answer", ResultWord(answer)}});
  PushStatusSoon();
}

// One status message for a burst of events, once the events of this turn have been handled, and
// at most one every kStatusPushMs: a point that keeps the server busy changes the status far more
// often than a page can show it.
void TWebFrontEnd::PushStatusSoon() {
  if (FStatusPush.isActive() || !FClients->Listening()) return;
  const qint64 since = FStatusBuilt.isValid() ? FStatusBuilt.elapsed() : kStatusPushMs;
  FStatusPush.start(static_cast<int>(std::max<qint64>(0, kStatusPushMs - since)));
}

// The status, when it differs from the last one pushed in more than the time since the last
// exchange (which the page does not show).
void TWebFrontEnd::PushStatus() {
  if (!FClients->Listening()) return;
  FStatusBuilt.start();
  const QJsonObject status = Status();
  QJsonObject compared = status;
  QJsonObject counters = compared.value("counters").toObject();
  counters.remove("secondsSinceLastExchange");
  compared.insert("counters", counters);
  if (compared == FPushedStatus) return;
  FPushedStatus = compared;
  FClients->Push({{"type", "status"}, {"status", status}});
}

// A page given the whole picture now: the next status goes out even if the others had it.
void TWebFrontEnd::SendSnapshot(uint64_t socket) {
  FClients->Send(socket, {{"type", "snapshot"}, {"status", Snapshot()}});
  FPushedStatus = {};
}

// The web page may use what the point listener leaves beside its own reserve: the points'
// connections and the journals never wait for a descriptor the page holds.
std::unique_ptr<QObject> StartWebFrontEnd(TServer& server) {
  if (!server.Settings()) return nullptr;
  TWebSettings settings;
  std::string why;
  if (ReadWebSettings(*server.Settings(), settings, why) && settings.Port == 0) return nullptr;
  if (why.empty()) ReadApiSettings(*server.Settings(), server.SettingsPath(), settings.Api, why);
  auto web = std::make_unique<TWebFrontEnd>(server);
  web->SetLedger(&server.State().FLedger);
  const int points = server.Listener().Settings().MaxConnections;
  web->Limits().DescriptorReserve = TListener::kReservedDescriptors + (points > 0 ? points : kPointsWithoutLimit);
  if (why.empty() && web->Start(settings, why)) {
    const char* scheme = settings.Certificate.empty() ? "http" : "https";
    AddSvrEvent(std::string("Web: ") + scheme + "://" + UrlHost(settings.Bind) + ":" + std::to_string(web->Port()) +
                "/" + (settings.Password.empty() ? " (read-only: no [Web] Password is set)" : ""));
    return web;
  }
  const std::string text = "Web page off: " + why;
  AddSvrEvent(text);
  WriteErrorLog(text);
  return nullptr;
}

}  // namespace tillora
