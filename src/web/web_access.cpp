// Who may read and act on the web page: host and origin checks, the password, and the slowdown
// of a peer that guesses it.
#include "web/web_access.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>

#include "common/journal.h"

namespace tillora {
namespace {

using TClock = std::chrono::steady_clock;
constexpr std::chrono::minutes kReportEvery{1};
constexpr std::chrono::minutes kForgetAfter{10};

// The password of an "Authorization: Basic" header (any user name); nothing without one.
std::optional<std::string> BasicPassword(const TWebRequest& request) {
  const QByteArray header = QByteArray::fromStdString(request.Header("authorization"));
  if (!header.startsWith("Basic ")) return std::nullopt;
  const QByteArray credentials = QByteArray::fromBase64(header.mid(6).trimmed());
  const qsizetype colon = credentials.indexOf(':');
  return colon < 0 ? std::string() : credentials.mid(colon + 1).toStdString();
}

// A host and port as a URL names them; an IPv6 address is written in brackets in both the Host
// header and the Origin.
std::pair<QString, int> HostAndPort(const QUrl& url) { return {url.host(), url.port(-1)}; }

// A page of another site in the operator's browser must not drive the register: a request that
// names another origin than the one it was sent to is refused.
bool SameOrigin(const std::string& origin, const std::string& host) {
  if (origin.empty()) return true;
  const QUrl from(QString::fromStdString(origin));
  const QUrl to("http://" + QString::fromStdString(host));
  auto [fromHost, fromPort] = HostAndPort(from);
  auto [toHost, toPort] = HostAndPort(to);
  if (fromPort == -1) fromPort = from.scheme() == "https" ? 443 : 80;
  if (toPort == -1) toPort = from.scheme() == "https" ? 443 : 80;
  return from.isValid() && to.isValid() && fromHost == toHost && fromPort == toPort;
}

// On loopback the page is reached by a loopback name only: a site whose name an attacker points at
// 127.0.0.1 would otherwise pass for the page's own origin.
bool HostAllowed(const std::string& host, const QHostAddress& bind) {
  if (!bind.isLoopback()) return true;
  const QString name = QUrl("http://" + QString::fromStdString(host)).host();
  return name == "localhost" || QHostAddress(name).isLoopback();
}

}  // namespace

TWebGuard::TWebGuard(QObject* parent) : QObject(parent) {
  FReportTimer.setSingleShot(true);
  FReportTimer.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kReportEvery));
  connect(&FReportTimer, &QTimer::timeout, this, &TWebGuard::ReportTheRest);
}

// An action comes as JSON: a form of another site cannot send that without the browser asking
// this server first, which it never allows. Without a password the page only shows: actions are
// refused to everybody, loopback included, since any local program or framed page could send them.
std::optional<TWebResponse> TWebGuard::Check(const TWebRequest& request, TWebAccess access) {
  if (access == TWebAccess::Open) return std::nullopt;
  const std::string host = request.Header("host");
  if (!HostAllowed(host, FSettings.Bind)) return Refused(access, "this page answers to its own address only");
  if (access == TWebAccess::Act) {
    if (!SameOrigin(request.Header("origin"), host)) return Refused(access, "a page of another site may not act");
    if (!QByteArray::fromStdString(request.Header("content-type")).startsWith("application/json"))
      return Refused(access, "actions come as JSON");
    if (FSettings.Password.empty())
      return TWebResponse{403, "application/json", R"({"error":"read-only: no [Web] Password is set"})", {}};
  }
  if (FSettings.Password.empty()) return std::nullopt;
  const std::optional<std::string> given = BasicPassword(request);
  if (!given) return Refused(access, "password needed");
  if (Slowed(request.Peer))
    return TWebResponse{429, "application/json", R"({"error":"too many wrong passwords: wait"})",
                        {{"Retry-After", "60"}}};
  if (!PasswordAccepted(request.Peer, *given)) return Refused(access, "password needed");
  return std::nullopt;
}

bool TWebGuard::WebSocketAllowed(const TWebRequest& request) const {
  const std::string host = request.Header("host");
  return HostAllowed(host, FSettings.Bind) && SameOrigin(request.Header("origin"), host);
}

TWebResponse TWebGuard::Refused(TWebAccess access, const char* why) const {
  TWebResponse response{401, "application/json", std::string(R"({"error":")") + why + "\"}", {}};
  // Tools reading the status may ask for the password; the page's own calls must not get a
  // browser prompt.
  if (access == TWebAccess::Read && !FSettings.Password.empty())
    response.Headers.emplace_back("WWW-Authenticate", "Basic realm=\"Tillora\"");
  return response;
}

// Compared as digests, so that neither the length nor the first differing byte shows in the time.
bool TWebGuard::PasswordMatches(const std::string& given) const {
  const QByteArray expected = QCryptographicHash::hash(QByteArray::fromStdString(FSettings.Password),
                                                       QCryptographicHash::Sha256);
  const QByteArray actual = QCryptographicHash::hash(QByteArray::fromStdString(given), QCryptographicHash::Sha256);
  unsigned char difference = 0;
  for (qsizetype i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ actual[i]);
  return difference == 0;
}

bool TWebGuard::PasswordAccepted(const std::string& peer, const std::string& given) {
  if (PasswordMatches(given)) {
    auto found = FGuesses.find(peer);
    if (found != FGuesses.end()) found->second.InARow = 0;
    return true;
  }
  Wrong(peer);
  return false;
}

bool TWebGuard::Slowed(const std::string& peer) const {
  auto found = FGuesses.find(peer);
  return found != FGuesses.end() && TClock::now() < found->second.WaitUntil;
}

// Past the free guesses each wrong password doubles the peer's wait, up to a minute: a few
// mistyped passwords cost nothing, guessing costs a minute a try.
void TWebGuard::Wrong(const std::string& peer) {
  TGuesses& guesses = FGuesses[peer];
  const TClock::time_point now = TClock::now();
  guesses.Last = now;
  ++guesses.Unreported;
  if (++guesses.InARow > kFreeGuesses) {
    const int doublings = std::min(guesses.InARow - kFreeGuesses - 1, 6);
    guesses.WaitUntil = now + std::min<std::chrono::seconds>(std::chrono::seconds(1 << doublings), kLongestWait);
  }
  if (guesses.Reported == TClock::time_point{} || now - guesses.Reported >= kReportEvery) Report(peer, guesses);
  if (!FReportTimer.isActive()) FReportTimer.start();
}

// errors.log hears of a guessing peer at most once a minute, with the count since it last did.
void TWebGuard::Report(const std::string& peer, TGuesses& guesses) {
  if (guesses.Unreported == 0) return;
  WriteErrorLog(guesses.Unreported == 1 ? "Web: wrong password from " + peer
                                        : "Web: " + std::to_string(guesses.Unreported) +
                                              " wrong passwords from " + peer + " in the last minute");
  guesses.Unreported = 0;
  guesses.Reported = TClock::now();
}

void TWebGuard::ReportTheRest() {
  const TClock::time_point now = TClock::now();
  for (auto it = FGuesses.begin(); it != FGuesses.end();) {
    TGuesses& guesses = it->second;
    if (guesses.Unreported > 0 && now - guesses.Reported >= kReportEvery) Report(it->first, guesses);
    const bool done = guesses.Unreported == 0 && now - guesses.Last >= kForgetAfter && now >= guesses.WaitUntil;
    it = done ? FGuesses.erase(it) : std::next(it);
  }
  if (!FGuesses.empty()) FReportTimer.start();
}

}  // namespace tillora
