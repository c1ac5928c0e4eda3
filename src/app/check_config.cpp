// --check-config: the start-up run against the settings, and the report of what it found.
#include "app/check_config.h"

#include <string>

#include "common/codepage.h"
#include "common/ini_file.h"
#include "console/console.h"
#include "server/server.h"
#include "web/web_settings.h"

namespace tillora {
namespace {

// The console front-end with no input, counting what it had to report.
class TCheckConsole final : public TConsole {
 public:
  TCheckConsole(TServer& server, FILE* out) : TConsole(server, -1, out) {}
  void ShowAlert(const std::string& text) override {
    ++Problems;
    TConsole::ShowAlert(text);
  }
  void ShowException(const std::string& message) override {
    ++Problems;
    TConsole::ShowException(message);
  }
  int Problems = 0;
};

std::string Shown(const std::string& value, bool secret) {
  if (secret) return "***";
  return "\"" + Cp1251ToUtf8(value) + "\"";
}

void PrintSettings(const TIniFile& settings, FILE* out) {
  std::fprintf(out, "Settings read:\n");
  for (const TSettingRead& read : settings.Reads()) {
    std::string line = "  [" + read.Section + "] " + read.Key + " = " + Shown(read.Value, read.Secret());
    if (!read.Present)
      line += " (default)";
    else if (!read.Problem.empty())
      line += " (default: " + Shown(read.Written, read.Secret()) + " cannot be read: " + Cp1251ToUtf8(read.Problem) + ")";
    std::fprintf(out, "%s\n", line.c_str());
  }
  std::string unread;
  for (const TSettingKey& key : settings.Keys()) {
    if (settings.Asked(key.Section, key.Key)) continue;
    unread += "  [" + key.Section + "] " + key.Key + " = " + Shown(key.Value, IsSecretKey(key.Key)) + "\n";
  }
  if (!unread.empty())
    std::fprintf(out, "Not read at start-up (read later, or not used with these settings):\n%s", unread.c_str());
}

}  // namespace

int CheckConfig(const QString& settingsPath, FILE* out) {
  TServer server;
  server.SetCheckOnly();
  TCheckConsole console(server, out);
  std::fprintf(out, "Settings file: %s\n", qPrintable(settingsPath));
  const TStartResult result = server.FormCreate(settingsPath);
  if (const TIniFile* settings = server.Settings()) {
    // The web page starts once the server runs; its settings are checked here all the same.
    TWebSettings web;
    std::string why;
    if (!ReadWebSettings(*settings, web, why)) {
      std::fprintf(out, "Web page off: %s\n", Cp1251ToUtf8(why).c_str());
      ++console.Problems;
    }
    PrintSettings(*settings, out);
  }
  server.FormClose();
  const bool sound = result == TStartResult::Running && console.Problems == 0;
  std::fprintf(out, sound ? "No problems found.\n" : "Problems found: see the lines above.\n");
  std::fflush(out);
  return sound ? 0 : 1;
}

}  // namespace tillora
