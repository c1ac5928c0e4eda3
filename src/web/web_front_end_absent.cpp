// Built where Qt's HTTP server or WebSockets are missing (Qt for Windows as cross-built here): the
// program runs without its web page, and says so when the settings ask for one.
#include <string>

#include "common/journal.h"
#include "common/operator.h"
#include "server/server.h"
#include "web/web_settings.h"
#include "web/web_start.h"

namespace tillora {

std::unique_ptr<QObject> StartWebFrontEnd(TServer& server) {
  if (!server.Settings()) return nullptr;
  TWebSettings settings;
  std::string why;
  if (ReadWebSettings(*server.Settings(), settings, why) && settings.Port == 0) return nullptr;
  const std::string text = "Web page off: this build of Tillora has no web page";
  AddSvrEvent(text);
  WriteErrorLog(text);
  return nullptr;
}

}  // namespace tillora
