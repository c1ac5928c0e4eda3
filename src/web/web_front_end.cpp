// The operator's web page: HTTP, the WebSocket of live events, the JSON and Prometheus views.
#include "web/web_front_end.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/currency.h"
#include "common/journal.h"
#include "server/server.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

using TStatusCode = QHttpServerResponse::StatusCode;
using TMethod = QHttpServerRequest::Method;

QString Screen(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

const char* KindWord(TRequestKind kind) {
  switch (kind) {
    case TRequestKind::Alert: return "alert";
    case TRequestKind::Question: return "question";
    case TRequestKind::Error: return "error";
  }
  return "alert";
}

QJsonObject RequestJson(const TOperatorRequest& request) {
  QJsonArray choices;
  for (TMsgResult choice : request.Choices) choices.append(ResultWord(choice));
  return {{"id", request.Id},
          {"kind", KindWord(request.Kind)},
          {"text", Screen(request.Text)},
          {"caption", Screen(request.Caption)},
          {"choices", choices}};
}

QHttpServerResponse Json(const QJsonObject& object, TStatusCode status = TStatusCode::Ok) {
  return QHttpServerResponse("application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

QHttpServerResponse Problem(const QString& text, TStatusCode status) { return Json({{"error", text}}, status); }

QHttpServerResponse Resource(const QString& name, const QByteArray& mimeType) {
  QFile file(":/web/" + name);
  if (!file.open(QIODevice::ReadOnly)) return QHttpServerResponse(TStatusCode::NotFound);
  QHttpServerResponse response(mimeType, file.readAll());
  response.setHeader("Cache-Control", "no-store");
  return response;
}

// The password of an "Authorization: Basic" header (any user name).
QByteArray BasicPassword(const QHttpServerRequest& request) {
  const QByteArray header = request.value("Authorization");
  if (!header.startsWith("Basic ")) return {};
  const QByteArray credentials = QByteArray::fromBase64(header.mid(6).trimmed());
  const qsizetype colon = credentials.indexOf(':');
  return colon < 0 ? QByteArray() : credentials.mid(colon + 1);
}

// A page of another site in the operator's browser must not drive the register: a request that
// names another origin than the one it was sent to is refused.
bool SameOrigin(const QByteArray& origin, const QByteArray& host) {
  if (origin.isEmpty()) return true;
  const QUrl url(QString::fromUtf8(origin));
  QString expected = url.host();
  if (url.port() != -1) expected += ":" + QString::number(url.port());
  return expected == QString::fromUtf8(host);
}

// On loopback the page is reached by a loopback name only: a site whose name an attacker points at
// 127.0.0.1 would otherwise pass for the page's own origin.
bool HostAllowed(const QByteArray& host, const QHostAddress& bind) {
  if (!bind.isLoopback()) return true;
  const QString name = QUrl("http://" + QString::fromUtf8(host)).host();
  return name == "localhost" || QHostAddress(name).isLoopback();
}

double SecondsSince(std::chrono::steady_clock::time_point then) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

}  // namespace

TWebFrontEnd::TWebFrontEnd(TServer& server, QObject* parent) : QObject(parent), FServer(server) {
  Route();
  connect(&FHttp, &QHttpServer::newWebSocketConnection, this, &TWebFrontEnd::AcceptWebSocket);
}

TWebFrontEnd::~TWebFrontEnd() {
  RemoveRemoteFrontEnd(this);
  for (TClient& client : FClients) client.Socket->disconnect(this);
}

bool TWebFrontEnd::Start(const TWebSettings& settings, std::string& why) {
  FSettings = settings;
  FPort = FHttp.listen(settings.Bind, static_cast<quint16>(settings.Port));
  if (FPort == 0) {
    why = "cannot listen on " + settings.Bind.toString().toStdString() + ":" + std::to_string(settings.Port);
    return false;
  }
  AddRemoteFrontEnd(this);
  for (const TOperatorRequest& request : OpenRequests()) Offer(request);
  return true;
}

void TWebFrontEnd::Route() {
  FHttp.route("/", TMethod::Get, [] { return Resource("index.html", "text/html; charset=utf-8"); });
  FHttp.route("/page.css", TMethod::Get, [] { return Resource("page.css", "text/css; charset=utf-8"); });
  FHttp.route("/page.js", TMethod::Get, [] { return Resource("page.js", "text/javascript; charset=utf-8"); });
  FHttp.route("/api/status", TMethod::Get, [this](const QHttpServerRequest& request) {
    return Allowed(request, TAccess::Read) ? Json(Status()) : Refused(TAccess::Read);
  });
  FHttp.route("/metrics", TMethod::Get, [this](const QHttpServerRequest& request) {
    if (!Allowed(request, TAccess::Read)) return Refused(TAccess::Read);
    return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8", Metrics());
  });
  FHttp.route("/api/receipts", TMethod::Get, [this](const QHttpServerRequest& request) {
    return Allowed(request, TAccess::Read) ? Json({{"receipts", TodaysReceipts()}}) : Refused(TAccess::Read);
  });
  for (const char* name : {kInJournal, kOutJournal})
    FHttp.route(QString("/journal/") + name, TMethod::Get, [this, name](const QHttpServerRequest& request) {
      return Allowed(request, TAccess::Read) ? Journal(name) : Refused(TAccess::Read);
    });
  // The upgrade to the events' WebSocket is handed on only when a route takes its request; the
  // route answers nothing itself, the WebSocket handshake does.
  FHttp.route("/events", TMethod::Get, [](const QHttpServerRequest&, QHttpServerResponder&&) {});
  FHttp.route("/api/command", TMethod::Post,
              [this](const QHttpServerRequest& request) { return Command(request); });
  FHttp.route("/api/answer", TMethod::Post, [this](const QHttpServerRequest& request) { return Answer(request); });
}

// An action comes as JSON: a form of another site cannot send that without the browser asking
// this server first, which it never allows.
bool TWebFrontEnd::Allowed(const QHttpServerRequest& request, TAccess access) const {
  if (!HostAllowed(request.value("Host"), FSettings.Bind)) return false;
  if (access == TAccess::Act && (!SameOrigin(request.value("Origin"), request.value("Host")) ||
                                 !request.value("Content-Type").startsWith("application/json")))
    return false;
  if (FSettings.Password.empty()) return true;
  if (access == TAccess::Read && FSettings.Bind.isLoopback()) return true;
  return PasswordMatches(BasicPassword(request));
}

// Compared as digests, so that neither the length nor the first differing byte shows in the time.
bool TWebFrontEnd::PasswordMatches(const QByteArray& given) const {
  const QByteArray expected = QCryptographicHash::hash(QByteArray::fromStdString(FSettings.Password),
                                                       QCryptographicHash::Sha256);
  const QByteArray actual = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
  unsigned char difference = 0;
  for (qsizetype i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ actual[i]);
  return difference == 0;
}

QHttpServerResponse TWebFrontEnd::Refused(TAccess access) const {
  QHttpServerResponse response = Problem("password needed", TStatusCode::Unauthorized);
  // Tools reading the status may ask for the password; the page's own calls must not get a
  // browser prompt.
  if (access == TAccess::Read) response.setHeader("WWW-Authenticate", "Basic realm=\"Tillora\"");
  return response;
}

// A panel command runs after the answer has gone: the register's work must not hold the
// connection, and a command during an operation waits for it as the window's buttons do.
QHttpServerResponse TWebFrontEnd::Command(const QHttpServerRequest& request) {
  if (!Allowed(request, TAccess::Act)) return Refused(TAccess::Act);
  const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
  const std::string command = body.value("command").toString().toStdString();
  const std::string cashier = Utf8ToCp1251(body.value("cashier").toString(Screen(Ru("Кассир1"))).toStdString());
  TCurrency amount;
  try {
    amount = StrToCurr(body.value("amount").toString("0").replace(',', '.').toStdString(), '.');
  } catch (const EConvertError&) {
    return Problem("amount needs a number such as 150.00", TStatusCode::BadRequest);
  }
  auto cashierName = [cashier] { return cashier; };
  auto cash = [amount] { return amount; };
  std::function<void()> run;
  if (command == "open") run = [this, cashierName, cash] { FServer.tbOpenDayClick(cashierName, cash); };
  else if (command == "x") run = [this] { FServer.tbXReportClick(); };
  else if (command == "dept") run = [this] { FServer.tbDepartReportClick(); };
  else if (command == "z") run = [this, cash] { FServer.tbZReportClick(cash); };
  else if (command == "cont") run = [this] { FServer.tbContPrintClick(); };
  else if (command == "cancel") run = [this] { FServer.tbCancelDocClick(); };
  else if (command == "next") run = [this] { FServer.tbFindNextDocClick(); };
  else if (command == "drawer") run = [this] { FServer.tbDrawerClick(); };
  else return Problem("unknown command", TStatusCode::BadRequest);
  QTimer::singleShot(0, this, run);
  return Json({{"accepted", QString::fromStdString(command)}}, TStatusCode::Accepted);
}

QHttpServerResponse TWebFrontEnd::Answer(const QHttpServerRequest& request) {
  if (!Allowed(request, TAccess::Act)) return Refused(TAccess::Act);
  const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
  TMsgResult answer;
  if (!ResultFromWord(body.value("answer").toString().toStdString(), answer))
    return Problem("unknown answer", TStatusCode::BadRequest);
  const int id = body.value("id").toInt();
  if (AnswerRequest(id, answer)) return Json({{"answered", id}});
  // An alert confirmed already (the console confirms at once) only leaves the pages' lists.
  if (std::erase_if(FAlerts, [id](const TAlert& alert) { return alert.Request.Id == id && !alert.Open; }) > 0) {
    Push({{"type", "dismissed"}, {"id", id}});
    return Json({{"dismissed", id}});
  }
  return Problem("the question is no longer open", TStatusCode::Conflict);
}

// Today's daily journal as UTF-8, without the end mark the writer keeps after the last line.
QHttpServerResponse TWebFrontEnd::Journal(const QString& name) const {
  QFile file(QString::fromStdString(DailyJournalPath(name.toStdString(), QDate::currentDate())));
  if (!file.open(QIODevice::ReadOnly)) return Problem("no journal today", TStatusCode::NotFound);
  QByteArray bytes = file.readAll();
  if (bytes.endsWith('\0')) bytes.chop(1);
  QHttpServerResponse response("text/plain; charset=utf-8",
                               QByteArray::fromStdString(Cp1251ToUtf8(bytes.toStdString())));
  response.setHeader("Content-Disposition",
                     "attachment; filename=\"" + QFileInfo(file).fileName().toUtf8() + "\"");
  return response;
}

QJsonArray TWebFrontEnd::TodaysReceipts() const {
  QJsonArray receipts;
  if (!FLedger) return receipts;
  for (const TLedgerRow& row : FLedger->RequestsOf(QDate::currentDate()))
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

QJsonObject TWebFrontEnd::Status() const {
  const TRegisterStatus reg = FServer.RegisterStatus();
  const TPrintCounts& counts = FServer.PrintQueue().Counts();
  const TServerState& state = FServer.State();
  QJsonObject registerJson{{"kind", QString::fromStdString(reg.Kind)},
                           {"bound", reg.Bound},
                           {"online", reg.OnLine},
                           {"shift", reg.Shift ? QJsonValue(Screen(*reg.Shift)) : QJsonValue()}};
  registerJson.insert("lastError", Screen(reg.LastError));
  QJsonArray waiting;
  for (const auto& [id, request] : FQuestions) waiting.append(RequestJson(request));
  return {{"version", TILLORA_VERSION},
          {"register", registerJson},
          {"queue", QString::fromStdString(state.FPrintQueue)},
          {"printing", state.FPrinting},
          {"suspended", state.FPrinting && !FQuestions.empty()},
          {"questions", waiting},
          {"counters",
           QJsonObject{{"printed", qint64(counts.Printed)},
                       {"failed", qint64(counts.Failed)},
                       {"dropped", qint64(counts.Dropped)},
                       {"secondsSinceLastExchange",
                        counts.LastLineOkAt ? QJsonValue(SecondsSince(*counts.LastLineOkAt)) : QJsonValue()}}}};
}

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

QByteArray TWebFrontEnd::Metrics() const {
  const TPrintCounts& counts = FServer.PrintQueue().Counts();
  QByteArray text;
  auto metric = [&text](const char* name, const char* type, const char* help, const QByteArray& value) {
    text += QByteArray("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " + value +
            "\n";
  };
  metric("tillora_receipts_printed_total", "counter", "Documents closed on the register.",
         QByteArray::number(qulonglong(counts.Printed)));
  metric("tillora_receipts_failed_total", "counter", "Documents that ended before their closing, or whose closing is in doubt.",
         QByteArray::number(qulonglong(counts.Failed)));
  metric("tillora_receipts_dropped_total", "counter", "Print requests emptied from the queue unprinted.",
         QByteArray::number(qulonglong(counts.Dropped)));
  metric("tillora_queue_length", "gauge", "Print requests waiting, the one printing included.",
         QByteArray::number(qulonglong(FServer.State().FPrintQueue.size())));
  metric("tillora_register_online", "gauge", "1 when the register answered its last line or its set-up.",
         FServer.RegisterStatus().OnLine ? "1" : "0");
  metric("tillora_questions_waiting", "gauge", "Questions waiting for the operator's answer.",
         QByteArray::number(qulonglong(FQuestions.size())));
  if (counts.LastLineOkAt)
    metric("tillora_seconds_since_last_exchange", "gauge", "Seconds since the register last printed a line.",
           QByteArray::number(SecondsSince(*counts.LastLineOkAt), 'f', 3));
  return text;
}

void TWebFrontEnd::AddSvrEvent(const std::string& text) {
  FSvrPane.Add(text, kPaneLines);
  Push({{"type", "svr"}, {"text", Screen(text)}});
  PushStatusSoon();
}

void TWebFrontEnd::AddEcrEvent(const std::string& text) {
  FEcrPane.Add(text, kPaneLines);
  Push({{"type", "ecr"}, {"text", Screen(text)}});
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
  Push(json);
  PushStatusSoon();
}

void TWebFrontEnd::Closed(int id, TMsgResult answer) {
  FQuestions.erase(id);
  for (TAlert& alert : FAlerts)
    if (alert.Request.Id == id) alert.Open = false;
  Push({{"type", "closed"}, {"id", id}, {"answer", ResultWord(answer)}});
  PushStatusSoon();
}

// A page that may read gets the whole picture at once, then every event as it happens. Where
// reading needs the password, the page's first message carries it.
void TWebFrontEnd::AcceptWebSocket() {
  while (FHttp.hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> socket = FHttp.nextPendingWebSocketConnection();
    QWebSocket* raw = socket.get();
    const QUrl url = raw->requestUrl();
    const QByteArray host = (url.host() + (url.port() != -1 ? ":" + QString::number(url.port()) : "")).toUtf8();
    if (!HostAllowed(host, FSettings.Bind) || !SameOrigin(raw->origin().toUtf8(), host)) {
      raw->close(QWebSocketProtocol::CloseCodePolicyViolated, "origin");
      raw->deleteLater();
      socket.release();
      continue;
    }
    connect(raw, &QWebSocket::textMessageReceived, this,
            [this, raw](const QString& message) { ClientMessage(raw, message); });
    // Gone from the list once the signal has returned: it may come from inside a send to all.
    connect(raw, &QWebSocket::disconnected, this, [this, raw] {
      QMetaObject::invokeMethod(this, [this, raw] { RemoveClient(raw); }, Qt::QueuedConnection);
    });
    const bool reading = FSettings.Password.empty() || FSettings.Bind.isLoopback();
    FClients.push_back({std::move(socket), reading});
    raw->sendTextMessage(QJsonDocument(reading ? QJsonObject{{"type", "snapshot"}, {"status", Snapshot()}}
                                               : QJsonObject{{"type", "login"}})
                             .toJson(QJsonDocument::Compact));
  }
}

void TWebFrontEnd::RemoveClient(QWebSocket* socket) {
  auto found = std::find_if(FClients.begin(), FClients.end(),
                            [socket](const TClient& client) { return client.Socket.get() == socket; });
  if (found == FClients.end()) return;
  found->Socket.release()->deleteLater();
  FClients.erase(found);
}

void TWebFrontEnd::ClientMessage(QWebSocket* socket, const QString& message) {
  auto found = std::find_if(FClients.begin(), FClients.end(),
                            [socket](const TClient& client) { return client.Socket.get() == socket; });
  if (found == FClients.end() || found->Reading) return;
  const QJsonObject body = QJsonDocument::fromJson(message.toUtf8()).object();
  if (!PasswordMatches(body.value("password").toString().toUtf8())) {
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "password");
    return;
  }
  found->Reading = true;
  socket->sendTextMessage(QJsonDocument(QJsonObject{{"type", "snapshot"}, {"status", Snapshot()}}).toJson(QJsonDocument::Compact));
}

void TWebFrontEnd::Push(const QJsonObject& message) {
  if (FClients.empty()) return;
  const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
  for (const TClient& client : FClients)
    if (client.Reading) client.Socket->sendTextMessage(text);
}

// One status message for a burst of events, once the events of this turn have been handled.
void TWebFrontEnd::PushStatusSoon() {
  if (FStatusPushPending || FClients.empty()) return;
  FStatusPushPending = true;
  QTimer::singleShot(0, this, [this] {
    FStatusPushPending = false;
    Push({{"type", "status"}, {"status", Status()}});
  });
}

std::unique_ptr<QObject> StartWebFrontEnd(TServer& server) {
  if (!server.Settings()) return nullptr;
  TWebSettings settings;
  std::string why;
  if (ReadWebSettings(*server.Settings(), settings, why) && settings.Port == 0) return nullptr;
  auto web = std::make_unique<TWebFrontEnd>(server);
  web->SetLedger(&server.State().FLedger);
  if (why.empty() && web->Start(settings, why)) {
    AddSvrEvent("Web: http://" + settings.Bind.toString().toStdString() + ":" + std::to_string(web->Port()) + "/");
    return web;
  }
  const std::string text = "Web page off: " + why;
  AddSvrEvent(text);
  WriteErrorLog(text);
  return nullptr;
}

}  // namespace tillora
