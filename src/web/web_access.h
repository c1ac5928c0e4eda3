// Who may read and act on the web page: host and origin checks, the password, and the slowdown
// of a peer that guesses it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "web/web_server.h"
#include "web/web_settings.h"

namespace tillora {

enum class TWebAccess { Open, Read, Act };

class TWebGuard : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFreeGuesses = 5;  // wrong passwords in a row before the peer is slowed
  static constexpr std::chrono::seconds kLongestWait{60};

  explicit TWebGuard(QObject* parent = nullptr);
  void Configure(const TWebSettings& settings) { FSettings = settings; }

  // Nothing when the request may go on; the refusal otherwise.
  std::optional<TWebResponse> Check(const TWebRequest& request, TWebAccess access);
  // Whether a page's WebSocket comes from the page itself (its host and origin).
  bool WebSocketAllowed(const TWebRequest& request) const;
  bool ReadsNeedPassword() const { return !FSettings.Password.empty(); }

  // A password given over the WebSocket: counted with those of the requests. Slowed() is true
  // while the peer has to wait after too many wrong ones.
  bool PasswordAccepted(const std::string& peer, const std::string& given);
  bool Slowed(const std::string& peer) const;

 private:
  struct TGuesses {
    int InARow = 0;
    int Unreported = 0;  // wrong ones not yet in errors.log
    std::chrono::steady_clock::time_point Reported{};
    std::chrono::steady_clock::time_point WaitUntil{};
    std::chrono::steady_clock::time_point Last{};
  };

  bool PasswordMatches(const std::string& given) const;
  void Wrong(const std::string& peer);
  void Report(const std::string& peer, TGuesses& guesses);
  void ReportTheRest();
  TWebResponse Refused(TWebAccess access, const char* why) const;

  TWebSettings FSettings;
  std::map<std::string, TGuesses> FGuesses;  // by peer address
  QTimer FReportTimer;
};

}  // namespace tillora
