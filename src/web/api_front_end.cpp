// The receipt API's router under /api/v1/: CORS, the token and its right, and the routes.
#include "web/api_front_end.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>

#include "common/codepage.h"
#include "device/sequipment.h"
#include "server/panel_commands.h"
#include "server/server.h"
#include "web/api_problem.h"

namespace tillora {
namespace {

// Takes an API request through a fixed order of gates: the origin, then either the preflight
// answer or the route table, then the token and its right, and only then the route's handler. The
// table is built in the constructor, and its handlers lead to the receipts, the status callback,
// the register's state or the panel commands. An empty optional from a handler means that the
// answer goes out later. CORS headers are added last, to refusals too, except the refusal of the
// origin itself.
constexpr const char* kMethods = "GET, POST, OPTIONS";

// The Bearer token of the request; empty without one.
std::string BearerToken(const TWebRequest& request) {
  const std::string header = request.Header("authorization");
  constexpr std::string_view kScheme = "Bearer ";
  // The length is tested first because std::equal reads as many characters of the header as the
  // scheme has. The scheme's letter case does not matter: "bearer abc" gives "abc".
  if (header.size() <= kScheme.size() || !std::equal(kScheme.begin(), kScheme.end(), header.begin(), [](char a, char b) {
        // The casts are needed because std::tolower is undefined for negative values, which a
        // plain char may hold for bytes above 127.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      }))
    return {};
  // Extra spaces after the scheme are skipped. A header with nothing but spaces there gives an
  // empty token, the same as no header.
  const size_t start = header.find_first_not_of(' ', kScheme.size());
  return start == std::string::npos ? std::string() : header.substr(start);
}

TWebResponse Unauthorized(const QString& detail, const char* error) {
  TWebResponse response = ApiProblem(401, "unauthorized", detail);
  // `error` is appended as it stands, so a caller that passes one starts it with its own comma; it
  // is empty when no token came at all.
  response.Headers.emplace_back("WWW-Authenticate", std::string("Bearer realm=\"Tillora\"") + error);
  return response;
}

// The register's shift as the kind reported it: "open", "closed", or nothing where it cannot tell.
QJsonValue ShiftJson(const std::optional<std::string>& shift) {
  if (!shift) return QJsonValue();
  // Only the beginning of the text is compared, so whatever follows the word makes no difference.
  // A text that begins otherwise ends as JSON null.
  if (shift->starts_with(Ru("открыта"))) return "open";
  if (shift->starts_with(Ru("закрыта"))) return "closed";
  return QJsonValue();
}

// The commands that print a document of their own wait for no receipt: they are refused while one
// prints, rather than printed between its lines.
bool PrintsADocument(TPanelAction action) {
  return action == TPanelAction::OpenDay || action == TPanelAction::XReport || action == TPanelAction::DepartReport ||
         action == TPanelAction::ZReport;
}

std::string CommandWords() {
  std::string words;
  // Lists by the same Button test with which Command() accepts a name, so the refusal's text
  // offers just the words that would work.
  for (const TPanelCommand& command : PanelCommands())
    if (command.Button) words += (words.empty() ? "" : ", ") + std::string(command.Word);
  return words;
}

}  // namespace

TApiFrontEnd::TApiFrontEnd(TServer& server, TWebServer& http, std::function<QJsonObject()> status,
                           const TApiSettings& settings, QObject* parent)
    : QObject(parent),
      FServer(server),
      FStatus(std::move(status)),
      FSettings(settings),
      FTokens(settings.TokenFile),
      FReceipts(server, http) {
  Route();
}

bool TApiFrontEnd::Serves(const std::string& path) {
  // The second test takes the prefix without its last slash: "/api/v1" is the API's, while
  // "/api/v1x" is not.
  return path.starts_with(kPrefix) || path + "/" == kPrefix;
}

void TApiFrontEnd::Route() {
  const std::string v1 = kPrefix;
  // An address with and without a last slash needs two entries: "receipts" is the list or a new
  // receipt, "receipts/" takes an id. The handlers run after Refusal() has passed the call and
  // filled the client.
  FRoutes = {
      {"GET", v1 + "status", false, TRight::Read,
       [this](const TWebRequest&, const TApiClient&, const std::string&) { return ApiJson(FStatus()); }},
      {"GET", v1 + "register", false, TRight::Read,
       [this](const TWebRequest&, const TApiClient&, const std::string&) { return Register(); }},
      {"POST", v1 + "commands/", true, TRight::Commands,
       [this](const TWebRequest& request, const TApiClient& client, const std::string& name) {
         return Command(request, client, name);
       }},
      {"GET", v1 + "openapi.json", false, TRight::Open,
       [](const TWebRequest&, const TApiClient&, const std::string&) -> std::optional<TWebResponse> {
         // The description is read from the Qt resources built into the program, not from the
         // disk.
         QFile file(":/api/openapi.json");
         if (!file.open(QIODevice::ReadOnly)) return ApiProblem(404, "not-found", QStringLiteral("Описания API нет"));
         return TWebResponse{200, "application/json; charset=utf-8", file.readAll().toStdString(), {}};
       }},
      {"POST", v1 + "receipts", false, TRight::Print,
       [this](const TWebRequest& request, const TApiClient& client, const std::string&) {
         return FReceipts.Post(request, client);
       }},
      {"GET", v1 + "receipts", false, TRight::Read,
       [this](const TWebRequest& request, const TApiClient&, const std::string&) { return FReceipts.List(request); }},
      {"GET", v1 + "receipts/", true, TRight::Read,
       [this](const TWebRequest&, const TApiClient&, const std::string& id) { return FReceipts.Get(id); }},
  };
}

// A browser's page of another origin is refused before anything else; one of an allowed origin may
// read the answers, and the Location of a receipt still printing.
std::optional<TWebResponse> TApiFrontEnd::Request(const TWebRequest& request) {
  const std::string origin = request.Header("origin");
  // A request without an Origin passes: programs other than browsers usually send none, and their
  // token decides.
  if (!origin.empty() && !OriginAllowed(origin))
    return ApiProblem(403, "origin-not-allowed",
                      QString::fromStdString("Страницам с " + origin + " вызывать API не разрешено ([Api] AllowedOrigins)"));
  const std::string path = request.Path();
  // OPTIONS is answered ahead of the routes and so without a token, because a browser sends its
  // preflight without the Authorization header.
  std::optional<TWebResponse> response = request.Method == "OPTIONS" ? Preflight(request) : Routed(request, path);
  // An answer that goes later is empty here; TApiReceipts keeps the Origin and adds these headers
  // when it replies.
  if (response) AddCorsHeaders(request.Header("origin"), *response);
  return response;
}

void TApiFrontEnd::AddCorsHeaders(const std::string& origin, TWebResponse& response) {
  if (origin.empty()) return;
  // The caller's own origin is echoed instead of a wildcard, so the answer differs by origin; Vary
  // tells caches not to hand it to a page of another one.
  response.Headers.emplace_back("Access-Control-Allow-Origin", origin);
  response.Headers.emplace_back("Vary", "Origin");
  response.Headers.emplace_back("Access-Control-Expose-Headers", "Location");
}

std::optional<TWebResponse> TApiFrontEnd::Routed(const TWebRequest& request, const std::string& path) {
  // Collects the methods of the routes whose path fits, which later tells an unknown address (404)
  // from a wrong method (405).
  std::vector<std::string> methods;
  for (const TRoute& route : FRoutes) {
    std::string segment;
    if (route.Prefix) {
      if (!path.starts_with(route.Path)) continue;
      segment = path.substr(route.Path.size());
      // A prefix route wants exactly one more segment: "receipts/a1" gives "a1", while "receipts/"
      // and "receipts/a1/x" do not match it.
      if (segment.empty() || segment.find('/') != std::string::npos) continue;
    } else if (path != route.Path) {
      continue;
    }
    methods.push_back(route.Method);
    // The search goes on after a wrong method, since a later entry may have the same path:
    // "receipts" is there once for POST and once for GET.
    if (request.Method != route.Method) continue;
    TApiClient client;
    // The token is looked at only once path and method fit, so an unknown address is answered 404
    // even without a token.
    if (std::optional<TWebResponse> refusal = Refusal(request, route.Right, client)) return refusal;
    return route.Answer(request, client, segment);
  }
  if (methods.empty())
    return ApiProblem(404, "not-found", QString::fromStdString("Нет такого адреса: " + path));
  std::string allow;
  // Each method brings its comma and OPTIONS closes the list: DELETE on "receipts" is answered
  // with "POST, GET, OPTIONS".
  for (const std::string& method : methods) allow += method + ", ";
  TWebResponse response = ApiProblem(405, "method-not-allowed",
                                     QString::fromStdString("Метод " + request.Method + " здесь не принимается"));
  response.Headers.emplace_back("Allow", allow + "OPTIONS");
  return response;
}

std::optional<TWebResponse> TApiFrontEnd::Refusal(const TWebRequest& request, TRight right, TApiClient& client) const {
  // Comes before the test for configured tokens, so an open route answers on a server that has
  // none yet.
  if (right == TRight::Open) return std::nullopt;
  // With no tokens set up no caller could pass, so the answer tells how to create one instead of
  // asking for one.
  if (FTokens.Empty())
    return ApiProblem(403, "no-tokens",
                      QString::fromStdString("Токенов API нет: создайте токен командой tillora --add-token ИМЯ "
                                             "[--rights print,commands,read] (он хранится в " +
                                             FTokens.Path().toStdString() + ")"));
  const std::string token = BearerToken(request);
  if (token.empty())
    return Unauthorized(QStringLiteral("Нужен токен: заголовок Authorization: Bearer ТОКЕН"), "");
  std::optional<TApiClient> known = FTokens.Check(token);
  if (!known) return Unauthorized(QStringLiteral("Токен не известен серверу"), ", error=\"invalid_token\"");
  // A token that is unknown was answered 401 above; one that is known but lacks the right gets
  // 403, as sending it again would not help.
  const bool allowed = right == TRight::Print ? known->Print : right == TRight::Commands ? known->Commands : known->Read;
  if (!allowed) {
    const char* word = right == TRight::Print ? "print" : right == TRight::Commands ? "commands" : "read";
    return ApiProblem(403, "forbidden",
                      QString::fromStdString("У токена «" + known->Name + "» нет права " + word));
  }
  // The caller's client is filled only when the call is allowed, and its Peer is taken from this
  // request.
  client = *known;
  client.Peer = request.Peer;
  return std::nullopt;
}

// A browser asks before a call with a token or JSON; Chrome also asks whether a public page may
// reach a server on the shop's network.
TWebResponse TApiFrontEnd::Preflight(const TWebRequest& request) const {
  // A 204 has no body. Without an Origin this is a plain OPTIONS call, which gets just the Allow
  // header.
  TWebResponse response{204, {}, {}, {{"Allow", kMethods}}};
  if (request.Header("origin").empty()) return response;
  response.Headers.emplace_back("Access-Control-Allow-Methods", kMethods);
  // A browser sends these headers across origins only if the preflight names them, so a new
  // request header of the API has to be added here.
  response.Headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
  // The browser may reuse this answer for 600 seconds, ten minutes, so a changed answer can take
  // that long to be noticed.
  response.Headers.emplace_back("Access-Control-Max-Age", "600");
  if (request.Header("access-control-request-private-network") == "true")
    response.Headers.emplace_back("Access-Control-Allow-Private-Network", "true");
  return response;
}

TWebResponse TApiFrontEnd::Command(const TWebRequest& request, const TApiClient& client, const std::string& name) {
  const TPanelCommand* command = FindPanelCommand(name);
  // A command without a Button is refused just like a name that does not exist.
  if (!command || !command->Button)
    return ApiProblem(404, "unknown-command",
                      QString::fromStdString("Нет команды «" + name + "»; команды: " + CommandWords()));
  QJsonObject body;
  // An empty or blank body counts as an empty object, so a command without arguments can be posted
  // with no body.
  if (!QByteArray::fromStdString(request.Body).trimmed().isEmpty()) {
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(request.Body));
    if (!json.isObject()) return ApiProblem(400, "invalid-json", QStringLiteral("Тело запроса — не объект JSON"));
    body = json.object();
  }
  // Money is decimal text, never a JSON number, which would come as a binary fraction.
  for (const char* field : {"amount", "cashier"})
    if (body.contains(field) && !body.value(field).isString())
      return ApiProblem(422, "invalid-field", QString::fromStdString(std::string(field) + ": ожидается строка"),
                        std::string("/") + field);
  // A missing field reads as an empty string here, and an empty amount skips the amount's check
  // below.
  const std::string amount = body.value("amount").toString().toStdString();
  // The name is checked and passed on in code page 1251. The error texts come back in it as well
  // and are turned into UTF-8 for the JSON.
  const std::string cashier = Utf8ToCp1251(body.value("cashier").toString().toStdString());
  std::string error;
  TCurrency parsed;
  // The parsed value serves only as the check; PostPanelRequest() is given the amount's text.
  if (!amount.empty() && !ParseAmount(amount, parsed, error))
    return ApiProblem(422, "invalid-field", QString::fromStdString(Cp1251ToUtf8(error)), "/amount");
  if (!CheckCashierName(cashier, error))
    return ApiProblem(422, "invalid-field", QString::fromStdString(Cp1251ToUtf8(error)), "/cashier");
  // Stands after the field checks, so a faulty request is told its mistake even while a document
  // prints.
  if (PrintsADocument(command->Action) && FServer.State().FPrinting)
    return ApiProblem(409, "register-busy",
                      QStringLiteral("Идёт печать документа: команда не выполнена, повторите после его окончания"));
  const TPanelReply reply = PostPanelRequest(FServer, name, amount, cashier, {Ru("API"), client.Name});
  if (!reply.Ok) return ApiProblem(422, "invalid-field", QString::fromStdString(Cp1251ToUtf8(reply.Error)));
  // The answer is 202 because it confirms that the command was taken, not what the register made
  // of it.
  return ApiJson({{"command", QString::fromStdString(name)}, {"accepted", true}}, 202);
}

TWebResponse TApiFrontEnd::Register() const {
  const TRegisterStatus reg = FServer.RegisterStatus();
  const TVariantPrint* printer = FServer.Printer();
  // The value -1 stands for "not known", also when there is no printer or none is bound, and is
  // sent as null.
  const int32_t last = printer && reg.Bound ? printer->KnownLastDocNumber() : -1;
  return ApiJson({{"kind", QString::fromStdString(reg.Kind)},
                  {"online", reg.OnLine},
                  {"shift", ShiftJson(reg.Shift)},
                  {"lastNumber", last >= 0 ? QJsonValue(last) : QJsonValue()}});
}

bool TApiFrontEnd::OriginAllowed(const std::string& origin) const {
  // Origins are compared as whole strings, so scheme, port and letter case have to match the
  // setting, and a trailing slash there matches no browser's Origin.
  return std::find(FSettings.AllowedOrigins.begin(), FSettings.AllowedOrigins.end(), origin) !=
         FSettings.AllowedOrigins.end();
}

}  // namespace tillora
