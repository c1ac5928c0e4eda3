// Reading section [Api] of the settings.
#include "web/api_settings.h"

#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace tillora {
namespace {

// Turns the [Api] section into checked values: origins in the form a browser sends, and an
// absolute path for the tokens file. ReadApiSettings puts each listed word through Origin and
// stops at the first value it refuses, giving the reason in why. TokenFilePath stands apart, so
// the path can be had without checking the origins.
constexpr const char* kSection = "Api";

// An origin as a browser sends it: lower-case scheme and host, the default port left out.
// Nothing for a text that is not scheme://host[:port].
std::optional<std::string> Origin(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
    return std::nullopt;
  const int port = url.port(-1);
  const bool defaultPort = port == -1 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  // QUrl returns an IPv6 host without its brackets, so they are put back before a port follows.
  const QString host = url.host().contains(':') ? "[" + url.host() + "]" : url.host();
  return (scheme + "://" + host.toLower() + (defaultPort ? QString() : ":" + QString::number(port))).toStdString();
}

}  // namespace

QString TokenFilePath(const TIniFile& settings, const QString& settingsPath) {
  const QString file = QString::fromStdString(settings.ReadString(kSection, "TokenFile", kDefaultTokenFile));
  return QFileInfo(QFileInfo(settingsPath).absoluteDir(), file).absoluteFilePath();
}

bool ReadApiSettings(const TIniFile& settings, const QString& settingsPath, TApiSettings& api, std::string& why) {
  const std::string origins = settings.ReadString(kSection, "AllowedOrigins", "");
  for (const QString& word : QString::fromStdString(origins).split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts)) {
    const std::optional<std::string> origin = Origin(word);
    if (!origin) {
      why = "[Api] AllowedOrigins: " + word.toStdString() +
            " is not an origin such as https://pos.example.org (scheme://host[:port], no path)";
      return false;
    }
    // Origins read before a refused word stay in api, so its content counts only when the result
    // is true.
    api.AllowedOrigins.push_back(*origin);
  }
  if (settings.ValueExists(kSection, "TokenFile") && settings.ReadString(kSection, "TokenFile", "").empty()) {
    why = "[Api] TokenFile is empty: leave it out for " + std::string(kDefaultTokenFile) + " beside the settings";
    return false;
  }
  api.TokenFile = TokenFilePath(settings, settingsPath);
  return true;
}

}  // namespace tillora
