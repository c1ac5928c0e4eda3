// The receipt API under /api/v1/ over a real loopback socket: tokens and rights, CORS, the routes,
// the panel's commands, a tokens file changed while the server runs, and the audit lines.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include "common/codepage.h"
#include "common/operator.h"
#include "server/panel_commands.h"
#include "tests/web/web_test_fixture.h"
#include "web/api_settings.h"
#include "web/api_tokens.h"
#include "web/web_start.h"
#include "web/web_front_end.h"

namespace tillora {
namespace {

using test::ErrorLog;

using THeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// Status stays 0 when no HTTP status arrived, for instance when the wait in Call ran out, because
// toInt() of an unset attribute gives 0. A test then fails on its status check and does not hang.
struct TApiReply {
  int Status = 0;
  QByteArray Body;
  std::map<QByteArray, QByteArray> Headers;  // names in lower case
  // A body that is not a JSON object gives an empty object, so looking up a member yields an empty
  // string or 0 and does not crash.
  QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
  // The lookup is exact, so callers pass the name in lower case as Call stored it. An absent
  // header and an empty one both give an empty value here; Has() tells them apart.
  QByteArray Header(const QByteArray& name) const {
    auto found = Headers.find(name);
    return found == Headers.end() ? QByteArray() : found->second;
  }
  bool Has(const QByteArray& name) const { return Headers.count(name) != 0; }
};

// One request with exactly the given headers, over a real loopback connection.
TApiReply Call(quint16 port, const QByteArray& verb, const QString& path, const THeaders& headers = {},
               const QByteArray& body = {}) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(path)));
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // sendCustomRequest takes the verb as it is, so OPTIONS and DELETE go the same way as GET and
  // POST.
  QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
  // The nested loop lets this thread's events run while the reply is awaited. The 5 s timer ends
  // it even if the reply never finishes, and the result then has whatever had arrived.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  TApiReply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), {}};
  // Names are folded to lower case because HTTP header names ignore case and the map does not. A
  // name listed twice would keep its last value.
  for (const auto& [name, value] : reply->rawHeaderPairs()) result.Headers[name.toLower()] = value;
  reply->deleteLater();
  return result;
}

// The list is taken by value, so the caller's headers stay unchanged. Bearer(reader, {{"Origin",
// kShop}}) gives the Origin first and the Authorization after it.
THeaders Bearer(const std::string& token, THeaders more = {}) {
  more.emplace_back("Authorization", "Bearer " + QByteArray::fromStdString(token));
  return more;
}

// Every file of the folder and below, as bytes.
QByteArray AllFiles(const QString& folder) {
  // The files are joined into one array so that a single contains() searches all that could be
  // read; a file that cannot be opened is skipped.
  QByteArray all;
  for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) all += file.readAll();
  }
  return all;
}

// Scheme, host and port all belong to an origin, which is why the tests can vary one of the three
// and expect a refusal.
constexpr const char* kShop = "https://pos.example.org";

// Most tests call AddToken before Start so that the server finds the tokens when it comes up;
// calling it afterwards exercises the watch on the file instead.
class ApiTest : public test::WebTest {
 protected:
  // A token written to the tokens file as --add-token writes it; the token itself is returned.
  std::string AddToken(const std::string& name, const std::string& rights) {
    // The file is read, extended by one entry and written back, so earlier tokens survive and
    // several calls add up. Reading is expected to succeed on the first call of a test too.
    std::vector<TApiToken> tokens;
    std::string why;
    EXPECT_TRUE(ReadTokenFile(kDefaultTokenFile, tokens, why)) << why;
    TApiToken parsed;
    EXPECT_TRUE(ParseRights(rights, parsed, why)) << why;
    const std::string token = NewToken();
    // What goes into the list is the result of HashedToken. The caller has to keep the returned
    // token, as the tests use it in their headers and search the files for it.
    tokens.push_back(HashedToken(name, parsed, token));
    EXPECT_TRUE(WriteTokenFile(kDefaultTokenFile, tokens, why)) << why;
    return token;
  }
  void Start() {
    StartServer();
    TWebSettings settings = WithPassword();
    // One origin is allowed, which gives the CORS test something to set its near misses against.
    settings.Api.AllowedOrigins = {kShop};
    StartWeb(settings);
  }
};

TEST_F(ApiTest, WithoutTokensTheApiSaysWhatToDo) {
  Start();
  const TApiReply reply = Call(Port(), "GET", "/api/v1/status");
  // With no tokens on file the answer is 403 and not 401, since there is no token a client could
  // send instead. The problem's detail names the command that adds one.
  EXPECT_EQ(reply.Status, 403);
  EXPECT_EQ(reply.Header("content-type"), "application/problem+json; charset=utf-8");
  const QJsonObject problem = reply.Json();
  EXPECT_EQ(problem["code"].toString(), "no-tokens");
  EXPECT_EQ(problem["type"].toString(), "urn:tillora:problem:no-tokens");
  EXPECT_EQ(problem["status"].toInt(), 403);
  EXPECT_TRUE(problem["detail"].toString().contains("tillora --add-token")) << reply.Body.toStdString();
  EXPECT_EQ(Call(Port(), "GET", "/api/v1/openapi.json").Status, 200) << "the description is open to all";
}

TEST_F(ApiTest, TokensRightsRoutesAndRefusals) {
  const std::string reader = AddToken("reader", "read");
  const std::string printer = AddToken("kassa-web", "print");
  // boss holds all three rights, so a refusal in a row that uses it comes from the path, the verb
  // or the body and not from a missing right.
  const std::string boss = AddToken("boss", "print,commands,read");
  Start();
  // Rows differ from their neighbours in one thing. The printer's empty receipt gets 400 and not
  // 403, which shows that the right was accepted and the body was reached. "[1]" is valid JSON but
  // no object, and is refused as invalid-json all the same. The long cashier has 41 characters.
  // The body comes last with a default, so rows without one leave it out.
  struct TCase {
    const char* what;
    QByteArray verb;
    QString path;
    THeaders headers;
    int status;
    const char* code;  // nullptr: no problem expected
    QByteArray body = {};
  } cases[] = {
      {"no token", "GET", "/api/v1/status", {}, 401, "unauthorized"},
      {"the page's password is no token", "GET", "/api/v1/status",
       {{"Authorization", "Basic " + QByteArray(":s3cret").toBase64()}}, 401, "unauthorized"},
      {"unknown token", "GET", "/api/v1/status", Bearer(NewToken()), 401, "unauthorized"},
      {"a token cut short", "GET", "/api/v1/status", Bearer(reader.substr(0, 20)), 401, "unauthorized"},
      {"read right reads", "GET", "/api/v1/status", Bearer(reader), 200, nullptr},
      {"read right, register", "GET", "/api/v1/register", Bearer(reader), 200, nullptr},
      {"print right does not read", "GET", "/api/v1/register", Bearer(printer), 403, "forbidden"},
      {"read right does not command", "POST", "/api/v1/commands/x", Bearer(reader), 403, "forbidden"},
      {"read right does not print", "POST", "/api/v1/receipts", Bearer(reader), 403, "forbidden"},
      {"print right prints (a body it cannot read)", "POST", "/api/v1/receipts", Bearer(printer), 400, "invalid-json"},
      {"read right reads a receipt", "GET", "/api/v1/receipts/web-1", Bearer(reader), 404, "not-found"},
      {"read right reads the day's list", "GET", "/api/v1/receipts?date=2026-12-21", Bearer(reader), 200, nullptr},
      {"unknown path", "GET", "/api/v1/nothing", Bearer(boss), 404, "not-found"},
      {"a path below a receipt", "GET", "/api/v1/receipts/a/b", Bearer(boss), 404, "not-found"},
      {"the bare prefix", "GET", "/api/v1", Bearer(boss), 404, "not-found"},
      {"wrong method", "DELETE", "/api/v1/status", Bearer(boss), 405, "method-not-allowed"},
      {"unknown command", "POST", "/api/v1/commands/format", Bearer(boss), 404, "unknown-command"},
      {"a box is no command", "POST", "/api/v1/commands/cashier", Bearer(boss), 404, "unknown-command"},
      {"body not JSON", "POST", "/api/v1/commands/open", Bearer(boss), 400, "invalid-json", "[1]"},
      {"amount as a number", "POST", "/api/v1/commands/open", Bearer(boss), 422, "invalid-field", R"({"amount":100})"},
      {"amount out of range", "POST", "/api/v1/commands/open", Bearer(boss), 422, "invalid-field",
       R"({"amount":"-100"})"},
      {"cashier too long", "POST", "/api/v1/commands/open", Bearer(boss), 422, "invalid-field",
       R"({"cashier":"12345678901234567890123456789012345678901"})"},
      {"description without a token", "GET", "/api/v1/openapi.json", {}, 200, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TApiReply reply = Call(Port(), c.verb, c.path, c.headers, c.body);
    EXPECT_EQ(reply.Status, c.status) << reply.Body.toStdString();
    // A refusal has to be a problem document with a code for programs and a detail for people; a
    // success has to be plain JSON. Checking the content type in both branches keeps the two from
    // being mixed up.
    if (c.code) {
      EXPECT_EQ(reply.Json()["code"].toString(), c.code) << reply.Body.toStdString();
      EXPECT_TRUE(reply.Header("content-type").startsWith("application/problem+json")) << reply.Header("content-type").toStdString();
      EXPECT_FALSE(reply.Json()["detail"].toString().isEmpty());
    } else {
      EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
    }
    // HTTP wants a 401 to name the scheme to use. Here it has to be Bearer, even for the row that
    // sent Basic with the page's password.
    if (c.status == 401) {
      EXPECT_TRUE(reply.Header("www-authenticate").startsWith("Bearer")) << reply.Header("www-authenticate").toStdString();
    }
  }
  // A 405 lists the verbs the route does take, so a client can correct itself.
  EXPECT_EQ(Call(Port(), "DELETE", "/api/v1/status", Bearer(boss)).Header("allow"), "GET, OPTIONS");
  // The field is given as a path into the body: a wrong member "amount" is named "/amount".
  EXPECT_EQ(Call(Port(), "POST", "/api/v1/commands/open", Bearer(boss), R"({"amount":100})").Json()["field"].toString(),
            "/amount");
  const QJsonObject description = QJsonDocument::fromJson(Call(Port(), "GET", "/api/v1/openapi.json").Body).object();
  EXPECT_EQ(description["openapi"].toString(), "3.0.3");
  EXPECT_TRUE(description["paths"].toObject().contains("/api/v1/receipts"));
  // The page's own routes stay as they were.
  EXPECT_EQ(test::Http("GET", Port(), "/api/status").Status, 200);
  // An unknown path outside /api/v1/ keeps the page's short "error" text and does not turn into a
  // problem document.
  EXPECT_EQ(test::Http("GET", Port(), "/api/nothing").Json()["error"].toString(), "not found");
}

TEST_F(ApiTest, BrowsersOfTheAllowedOriginsOnly) {
  const std::string reader = AddToken("reader", "read");
  Start();
  // There is no Authorization here because browsers send a preflight without credentials. OPTIONS
  // therefore has to be answered before a token is asked for, or no browser page could use the
  // API.
  const THeaders preflight = {{"Origin", kShop},
                              {"Access-Control-Request-Method", "POST"},
                              {"Access-Control-Request-Headers", "authorization, content-type"}};
  struct TCase {
    const char* what;
    THeaders headers;
    bool privateNetwork;
  } cases[] = {
      {"preflight", preflight, false},
      {"preflight of a public page to the shop's network", [&] {
         // The lambda extends a copy, so the first case still runs without the private network
         // header.
         THeaders h = preflight;
         h.emplace_back("Access-Control-Request-Private-Network", "true");
         return h;
       }(), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TApiReply reply = Call(Port(), "OPTIONS", "/api/v1/receipts", c.headers);
    EXPECT_EQ(reply.Status, 204);
    EXPECT_EQ(reply.Header("access-control-allow-origin"), kShop);
    EXPECT_EQ(reply.Header("access-control-allow-methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(reply.Header("access-control-allow-headers"), "Authorization, Content-Type, Idempotency-Key");
    EXPECT_EQ(reply.Header("access-control-max-age"), "600");
    // The answer depends on the Origin sent, and Vary tells a cache not to hand one origin's
    // answer to another.
    EXPECT_EQ(reply.Header("vary"), "Origin");
    // The private network permission is given when it was asked for and is absent otherwise, so
    // the plain preflight must not have it.
    EXPECT_EQ(reply.Has("access-control-allow-private-network"), c.privateNetwork);
    if (c.privateNetwork) {
      EXPECT_EQ(reply.Header("access-control-allow-private-network"), "true");
    }
  }
  // The three differ from kShop in one way each: another host, another port, another scheme. A
  // comparison by host alone would let the last two through.
  for (const QByteArray other : {"https://evil.example.com", "https://pos.example.org:8443", "http://pos.example.org"}) {
    SCOPED_TRACE(other.toStdString());
    const TApiReply refused = Call(Port(), "OPTIONS", "/api/v1/receipts", {{"Origin", other}});
    EXPECT_EQ(refused.Status, 403);
    EXPECT_EQ(refused.Json()["code"].toString(), "origin-not-allowed");
    EXPECT_FALSE(refused.Has("access-control-allow-origin"));
    // The token is valid, and the same request from kShop gets 200 below. A good token does not
    // make up for a wrong origin.
    EXPECT_EQ(Call(Port(), "GET", "/api/v1/status", Bearer(reader, {{"Origin", other}})).Status, 403);
  }

  const TApiReply allowed = Call(Port(), "GET", "/api/v1/status", Bearer(reader, {{"Origin", kShop}}));
  EXPECT_EQ(allowed.Status, 200);
  EXPECT_EQ(allowed.Header("access-control-allow-origin"), kShop);
  EXPECT_EQ(allowed.Header("vary"), "Origin");
  // A script may read just a few basic headers of a cross-origin answer; Location has to be
  // exposed by name.
  EXPECT_EQ(allowed.Header("access-control-expose-headers"), "Location");
  // Without the allow-origin header the browser would hide the 401 from the script, which would
  // see nothing but a failed request.
  const TApiReply refusedToo = Call(Port(), "GET", "/api/v1/status", {{"Origin", kShop}});
  EXPECT_EQ(refusedToo.Status, 401);
  EXPECT_EQ(refusedToo.Header("access-control-allow-origin"), kShop) << "the page may read why it was refused";
  // Programs that are not browsers send no Origin. They are served by their token alone and get no
  // CORS headers.
  const TApiReply noOrigin = Call(Port(), "GET", "/api/v1/status", Bearer(reader));
  EXPECT_FALSE(noOrigin.Has("access-control-allow-origin"));
  EXPECT_FALSE(noOrigin.Has("vary"));
}

TEST_F(ApiTest, StatusIsThePagesAndTheRegisterIsWhatTheServerKnows) {
  const std::string reader = AddToken("reader", "read");
  Start();
  const QJsonObject page = test::Http("GET", Port(), "/api/status").Json();
  const QJsonObject api = Call(Port(), "GET", "/api/v1/status", Bearer(reader)).Json();
  // Whole objects are compared, so a member added to one status and not to the other fails here.
  EXPECT_EQ(api, page);
  const QJsonObject reg = Call(Port(), "GET", "/api/v1/register", Bearer(reader)).Json();
  EXPECT_EQ(reg["kind"].toString(), "Shtrih");
  EXPECT_TRUE(reg["online"].toBool());
  // contains() is true for a null value as well: the members must be there even when the server
  // does not know their value yet.
  for (const char* key : {"shift", "lastNumber"}) EXPECT_TRUE(reg.contains(key)) << key;
  EXPECT_TRUE(reg["shift"].isNull() || reg["shift"].toString() == "open" || reg["shift"].toString() == "closed");
}

// Each word of the panel's table through the API runs as the button would, and leaves its line in
// errors.log naming the API and the token; the token itself is written nowhere.
TEST_F(ApiTest, EveryPanelCommandRunsAndIsJournalledWithTheTokensName) {
  const std::string boss = AddToken("boss", "print,commands,read");
  Start();
  for (const TPanelCommand& command : PanelCommands()) {
    // Entries without a button are the panel's boxes, such as the cashier, which the API refuses
    // as unknown commands in the table above.
    if (!command.Button) continue;
    SCOPED_TRACE(command.Word);
    // open is sent an amount, as a string with two decimals, and a cashier; the other words are
    // sent an empty body, which has to be accepted too.
    const QByteArray body = std::string(command.Word) == "open" ? R"({"amount":"100.00","cashier":"Иванова"})" : "";
    const TApiReply reply = Call(Port(), "POST", QString("/api/v1/commands/") + command.Word, Bearer(boss), body);
    // 202 says that the command was taken, not that it is done, so the effects are looked for in
    // errors.log after a wait.
    EXPECT_EQ(reply.Status, 202) << reply.Body.toStdString();
    EXPECT_EQ(reply.Json(), (QJsonObject{{"command", command.Word}, {"accepted", true}}));
    QTest::qWait(50);  // the command runs once its answer has gone
    EXPECT_NE(ErrorLog().find("API boss: " + std::string(command.Word) + " (" + command.Hint + ")"), std::string::npos)
        << ErrorLog();
  }
  // The journal line shows that a command was received. These two entries show that the register's
  // work was really started.
  EXPECT_NE(ErrorLog().find("Report+"), std::string::npos) << "the X report ran: " << ErrorLog();
  EXPECT_NE(ErrorLog().find("OpenSession+"), std::string::npos) << "the shift opened: " << ErrorLog();
  // The search comes last so that it covers what all the commands above have written.
  EXPECT_FALSE(AllFiles(QDir::currentPath()).contains(QByteArray::fromStdString(boss)));
}

// The page's commands and answers name the page and its peer.
TEST_F(ApiTest, ThePagesCommandsAndAnswersNameThePeer) {
  Start();
  const test::TReply command = test::Http("POST", Port(), "/api/command", R"({"command":"drawer"})");
  EXPECT_EQ(command.Status, 202) << command.Body.toStdString();
  // The answer is arranged beforehand because ShowMessageBox does not return until somebody has
  // answered.
  AnswerSoon("retry");
  EXPECT_EQ(ShowMessageBox(Ru("Нет бумаги"), "", TMsgButtons::RetryCancel, TMsgIcon::Warning), TMsgResult::Retry);
  EXPECT_NE(ErrorLog().find("Веб-страница 127.0.0.1: drawer (Открыть ящик)"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("Веб-страница 127.0.0.1: ответ retry: Нет бумаги"), std::string::npos) << ErrorLog();
}

// A token added, or removed, while the server runs counts at once: the file is watched.
TEST_F(ApiTest, AChangedTokensFileIsSeenWithoutARestart) {
  Start();
  // This is the starting point: without tokens the API refuses with 403, so the 200 that follows
  // can come from nothing but the changed file.
  ASSERT_EQ(Call(Port(), "GET", "/api/v1/status").Status, 403);
  const std::string reader = AddToken("reader", "read");
  // The change is noticed after a delay, so the request is repeated until it succeeds or 5 s have
  // passed. qWaitFor keeps events running in between.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Call(Port(), "GET", "/api/v1/status", Bearer(reader)).Status == 200; }, 5000));
  // A second change shows that the watch outlives the first one; watching can end when a file is
  // replaced.
  const std::string second = AddToken("second", "read");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Call(Port(), "GET", "/api/v1/status", Bearer(second)).Status == 200; }, 5000));
  std::string why;
  // An empty list brings back the 403 of a server without tokens, and not the 401 that an unknown
  // token gets while others exist.
  ASSERT_TRUE(WriteTokenFile(kDefaultTokenFile, {}, why)) << why;
  EXPECT_TRUE(QTest::qWaitFor([&] { return Call(Port(), "GET", "/api/v1/status", Bearer(reader)).Status == 403; }, 5000));

  // A file that cannot be read takes no token, and says why once.
  std::ofstream(kDefaultTokenFile) << "[reader]\nRights=read,write\n";
  // One unknown right spoils the file: "read" is valid, but "write" beside it is named in the log.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ErrorLog().find("unknown right \"write\"") != std::string::npos; }, 5000))
      << ErrorLog();
  // The answer is the same 403 as with an empty list, so nothing is taken over from the file that
  // failed to read.
  EXPECT_EQ(Call(Port(), "GET", "/api/v1/status", Bearer(reader)).Status, 403);
}

// Origins are compared as a browser sends them; anything that is no origin is named.
TEST(ApiSettings, OriginsAreExactAndTheTokensFileIsBesideTheSettings) {
  // The third row shows the normal form: scheme and host in lower case, the default port 443
  // dropped, 8080 and 8443 kept. Commas and spaces both separate, and the order stays. A trailing
  // slash, a path, a user, a query or a missing scheme is refused.
  struct TCase {
    const char* written;
    std::vector<std::string> origins;  // empty: refused
  } cases[] = {
      {"", {}},
      {"https://pos.example.org", {"https://pos.example.org"}},
      {"HTTPS://POS.Example.org:443, http://10.0.0.5:8080  http://[::1]:8443",
       {"https://pos.example.org", "http://10.0.0.5:8080", "http://[::1]:8443"}},
      {"ftp://pos.example.org", {}},
      {"https://pos.example.org/", {}},
      {"https://pos.example.org/kassa", {}},
      {"pos.example.org", {}},
      {"https://user@pos.example.org", {}},
      {"https://pos.example.org?a=1", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.written);
    // The settings come from text and the path is passed beside them, so no file has to exist; the
    // path serves to place the tokens file.
    const TIniFile settings = TIniFile::FromText(std::string("[Api]\nAllowedOrigins=") + c.written + "\n");
    TApiSettings api;
    std::string why;
    const bool read = ReadApiSettings(settings, "/etc/tillora/tillora.ini", api, why);
    // An empty list of origins means refused except in the first row, where nothing was written.
    // For "" this gives false || true, so reading must succeed; for the ftp row it gives false ||
    // false, so it must fail.
    EXPECT_EQ(read, !c.origins.empty() || std::string(c.written).empty()) << why;
    if (read) {
      EXPECT_EQ(api.AllowedOrigins, c.origins);
    } else {
      EXPECT_NE(why.find("is not an origin such as https://pos.example.org"), std::string::npos) << why;
    }
  }
  TApiSettings api;
  std::string why;
  // With no [Api] section at all, reading succeeds and the tokens file gets its default name in
  // the folder of the settings file.
  ASSERT_TRUE(ReadApiSettings(TIniFile::FromText(""), "/etc/tillora/tillora.ini", api, why));
  // Absolute as the system names it: on Windows the drive comes first.
  EXPECT_EQ(api.TokenFile, QFileInfo("/etc/tillora/tillora-tokens.ini").absoluteFilePath());
  // A relative TokenFile is taken from the folder of the settings file and not from the current
  // one: api/tokens.ini beside /srv/shop/tillora.ini becomes /srv/shop/api/tokens.ini.
  ASSERT_TRUE(ReadApiSettings(TIniFile::FromText("[Api]\nTokenFile=api/tokens.ini\n"), "/srv/shop/tillora.ini", api, why));
  EXPECT_EQ(api.TokenFile, QFileInfo("/srv/shop/api/tokens.ini").absoluteFilePath());
  // A TokenFile that is written but empty is an error, unlike one left out, which means the
  // default.
  EXPECT_FALSE(ReadApiSettings(TIniFile::FromText("[Api]\nTokenFile=\n"), "/srv/shop/tillora.ini", api, why));
}

// A broken [Api] keeps the page off and says why, as a broken [Web] does.
TEST_F(ApiTest, AnOriginThatCannotBeReadKeepsThePageOff) {
  // Port and password are in order here, so the path after the origin is the one thing that can
  // stop the page.
  StartServer("[Web]\nPort=18997\nPassword=s3cret\n[Api]\nAllowedOrigins=https://pos.example.org/kassa\n");
  EXPECT_EQ(StartWebFrontEnd(FServer), nullptr);
  EXPECT_NE(ErrorLog().find("Web page off: [Api] AllowedOrigins: https://pos.example.org/kassa is not an origin"),
            std::string::npos)
      << ErrorLog();
}

}  // namespace
}  // namespace tillora
