// The receipt API's router under /api/v1/: CORS, the token and its right, and the routes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QObject>

#include "web/api_client.h"
#include "web/api_receipts.h"
#include "web/api_settings.h"
#include "web/api_tokens.h"
#include "web/web_server.h"

namespace tillora {

class TServer;

// The API for programs (web and cloud cash desks): JSON over the web page's own server, a named
// token with its rights on every call but the OpenAPI description, and browsers of the allowed
// origins only. A caller's mistake is answered as a problem (4xx), never as a 500.
class TApiFrontEnd : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPrefix = "/api/v1/";

  // `status`: what /api/status answers, which /api/v1/status answers too. A receipt waiting for
  // its outcome is answered later through `http`.
  TApiFrontEnd(TServer& server, TWebServer& http, std::function<QJsonObject()> status,
               const TApiSettings& settings, QObject* parent = nullptr);

  // Whether a path (without its query) is the API's.
  static bool Serves(const std::string& path);
  // Nothing: the answer goes later (a receipt waiting for its outcome), and then carries
  // AddCorsHeaders() of its request as the answers given now do.
  std::optional<TWebResponse> Request(const TWebRequest& request);
  // What lets a page of an allowed origin read an answer; nothing without an Origin.
  static void AddCorsHeaders(const std::string& origin, TWebResponse& response);

  const TApiTokens& Tokens() const { return FTokens; }

 private:
  enum class TRight { Open, Print, Commands, Read };
  // A route's path is exact, or a prefix that takes one more segment (the id, the command).
  struct TRoute {
    const char* Method;
    std::string Path;
    bool Prefix;
    TRight Right;
    std::function<std::optional<TWebResponse>(const TWebRequest&, const TApiClient&, const std::string& segment)> Answer;
  };

  void Route();
  std::optional<TWebResponse> Routed(const TWebRequest& request, const std::string& path);
  std::optional<TWebResponse> Refusal(const TWebRequest& request, TRight right, TApiClient& client) const;
  TWebResponse Preflight(const TWebRequest& request) const;
  TWebResponse Command(const TWebRequest& request, const TApiClient& client, const std::string& name);
  TWebResponse Register() const;
  bool OriginAllowed(const std::string& origin) const;

  TServer& FServer;
  std::function<QJsonObject()> FStatus;
  TApiSettings FSettings;
  TApiTokens FTokens;
  TApiReceipts FReceipts;
  std::vector<TRoute> FRoutes;
};

}  // namespace tillora
