// --check-config: the start-up run against the settings, and the report of what it found.
#include "app/check_config.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <QTcpServer>

#include "app/port_holder.h"
#include "app/settings_lint.h"
#include "common/codepage.h"
#include "common/ini_file.h"
#include "console/console.h"
#include "console/control_channel.h"
#include "device/sequipment.h"
#include "server/server.h"
#include "web/api_settings.h"
#include "web/api_tokens.h"
#include "web/web_settings.h"

namespace tillora {
namespace {

// The console front-end with no input, counting what it had to report.
class TCheckConsole final : public TConsole {
 public:
  TCheckConsole(TServer& server, FILE* out) : TConsole(server, -1, out) {}
  // Each of the three overrides raises Problems before handing the text on to TConsole, so
  // whatever the start-up reports is both printed and reflected in the exit code.
  void ShowAlert(const std::string& text) override {
    ++Problems;
    TConsole::ShowAlert(text);
  }
  // A question counts as a problem whatever answer TConsole gives back: a start-up that has to ask
  // does not pass the check.
  bool AskQuestion(const std::string& text) override {
    ++Problems;
    return TConsole::AskQuestion(text);
  }
  void ShowException(const std::string& message) override {
    ++Problems;
    TConsole::ShowException(message);
  }
  // Raised by the overrides above and directly by the check functions below. Only zero or non-zero
  // matters to the result, so one fault may be counted twice without harm.
  int Problems = 0;
};

// The bytes are read in binary mode, so line ends reach the lint as they stand in the file. A file
// that cannot be opened gives an empty string, not an error.
std::string FileBytes(const QString& path) {
  std::ifstream file(path.toStdString(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A secret becomes three asterisks whatever its length, even when empty, so not even its size
// shows. Other values go from CP1251 to UTF-8, in quotes that make an empty value or trailing
// spaces visible.
std::string Shown(const std::string& value, bool secret) {
  if (secret) return "***";
  return "\"" + Cp1251ToUtf8(value) + "\"";
}

// Both lists reflect the reads made so far, so this has to run after everything that reads
// settings. Nothing here touches the problem count: an unread key is only listed.
void PrintSettings(const TIniFile& settings, bool registerSkipped, FILE* out) {
  std::fprintf(out, "Settings read:\n");
  for (const TSettingRead& read : settings.Reads()) {
    std::string line = "  [" + read.Section + "] " + read.Key + " = " + Shown(read.Value, read.Secret());
    // A key missing from the file gets " (default)"; one present but unreadable also shows the
    // text that was written and the reason, with that text masked too when the key is secret. A
    // key read normally gets no suffix.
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
  if (unread.empty()) return;
  std::fprintf(out, registerSkipped ? "Not read (the register's set-up was skipped; read later; or not used with these settings):\n%s"
                                    : "Not read at start-up (read later, or not used with these settings):\n%s",
               unread.c_str());
}

// The listener's port held by a running Tillora, before the start-up tries it.
std::optional<std::string> ListenerHolder(const QString& settingsPath) {
  // A TIniFile of its own keeps this early read out of the server's record, which PrintSettings
  // lists later. A file that does not load counts as "no holder", and the start-up goes on to meet
  // it itself.
  TIniFile settings;
  if (!settings.Load(settingsPath.toStdString())) return std::nullopt;
  return TilloraHoldingPort(settings.ReadInteger("Local", "Port", kDefaultListenerPort));
}

// The register as a document would find it: the state check every document starts with, which
// also proves the password, then its shift and its last document.
void TalkToRegister(TServer& server, TCheckConsole& console, FILE* out) {
  TVariantPrint* printer = server.Printer();
  // Without a printer, a bound driver or a register online there is nothing to ask, so no line is
  // printed and no problem is added here.
  if (!printer || !printer->FDriverBound() || !server.RegisterOnline()) return;
  // CheckFRState may alert through the console and still return true, so the count is compared as
  // well as the result. With 0 before and one alert during the call, 1 != 0 marks the register as
  // not ready.
  const int before = console.Problems;
  const bool ready = printer->CheckFRState(0);
  std::string line = "Register " + printer->FKind() + " on " + Cp1251ToUtf8(printer->LinkName()) + ": ";
  if (!ready || console.Problems != before) {
    // Needed for a state check that returns false without any alert; otherwise the run could still
    // end with "No problems found".
    ++console.Problems;
    std::fprintf(out, "%snot ready for a document (see the lines above).\n", line.c_str());
    return;
  }
  line += "answered, ready for a document";
  // Shift and document number are extras: an empty shift or a negative number is left out of the
  // line and does not make the register unready. Document number 0 is printed.
  if (const std::string shift = printer->ShiftState(); !shift.empty()) line += "; shift: " + Cp1251ToUtf8(shift);
  if (const int32_t last = printer->QueryLastDocNumber(); last >= 0) line += "; last document " + std::to_string(last);
  std::fprintf(out, "%s.\n", line.c_str());
}

// The receipt API's settings and its tokens file, which the page reads when it starts.
void CheckApi(const TIniFile& settings, const QString& settingsPath, TCheckConsole& console, FILE* out) {
  TApiSettings api;
  std::string why;
  std::vector<TApiToken> tokens;
  if (!ReadApiSettings(settings, settingsPath, api, why)) {
    std::fprintf(out, "Web page off: %s\n", why.c_str());
    ++console.Problems;
    return;
  }
  if (!ReadTokenFile(api.TokenFile, tokens, why)) {
    std::fprintf(out, "API: %s; no token is accepted until it is mended\n", why.c_str());
    ++console.Problems;
    return;
  }
  // An empty tokens file is not a problem: the line gives the count and a hint, and the exit code
  // stays as it was.
  std::fprintf(out, "API: %zu token(s) in %s%s.\n", tokens.size(), qPrintable(api.TokenFile),
               tokens.empty() ? " (tillora --add-token NAME to add one)" : "");
}

// The page starts once the server runs; its settings and its port are checked here all the same.
void CheckWebPage(const TIniFile& settings, const QString& settingsPath, TCheckConsole& console, FILE* out) {
  TWebSettings web;
  std::string why;
  if (!ReadWebSettings(settings, web, why)) {
    std::fprintf(out, "Web page off: %s\n", Cp1251ToUtf8(why).c_str());
    ++console.Problems;
    return;
  }
  // With port 0 the check ends silently: the API settings, the tokens file and the port are not
  // looked at.
  if (web.Port == 0) return;
  CheckApi(settings, settingsPath, console, out);
  // Asked before the probe, because a port held by a running Tillora would make listen() fail and
  // be counted as a problem. Here it is only reported.
  if (const auto holder = TilloraHoldingPort(web.Port)) {
    std::fprintf(out, "Web page: port %d is held by %s.\n", web.Port, holder->c_str());
    return;
  }
  // The probe really opens the port; its destructor closes it on return, so the check does not
  // keep the port.
  QTcpServer probe;
  if (probe.listen(web.Bind, static_cast<quint16>(web.Port))) {
    std::fprintf(out, "Web page: %s port %d can be opened.\n", qPrintable(web.Bind.toString()), web.Port);
    return;
  }
  std::fprintf(out, "Web page: %s port %d cannot be opened: %s\n", qPrintable(web.Bind.toString()), web.Port,
               qPrintable(probe.errorString()));
  ++console.Problems;
}

}  // namespace

// The order matters: the check-only and served-elsewhere marks are set before FormCreate, the
// register is asked only after a start-up that reached Running, and FormClose comes before the
// verdict so that an alert raised while closing still counts.
int CheckConfig(const QString& settingsPath, FILE* out) {
  TServer server;
  server.SetCheckOnly();
  TCheckConsole console(server, out);
  std::fprintf(out, "Settings file: %s\n", qPrintable(settingsPath));
  const std::optional<std::string> holder = ListenerHolder(settingsPath);
  if (holder) {
    std::fprintf(out, "Listener: the port is held by %s: not opened; the register's port is skipped, "
                      "the running Tillora holds it.\n", holder->c_str());
    server.SetServedElsewhere();
  }
  const TStartResult result = server.FormCreate(settingsPath);
  if (result == TStartResult::Running && !holder) TalkToRegister(server, console, out);
  // Done even when the start-up failed, as long as the server has settings, so one run can report
  // page and lint findings along with the start-up's own.
  if (const TIniFile* settings = server.Settings()) {
    CheckWebPage(*settings, server.SettingsPath(), console, out);
    for (const std::string& finding : LintSettings(FileBytes(settingsPath), *settings)) {
      std::fprintf(out, "Settings: %s\n", finding.c_str());
      ++console.Problems;
    }
    // So is the control socket's.
    ControlAnswerSeconds(*settings);
    // Last of the readers' work: the page, API and control socket settings must already have been
    // read, or their keys would be listed as not read. The value of ControlAnswerSeconds is
    // dropped for that reason; only its read is wanted.
    PrintSettings(*settings, holder.has_value(), out);
  }
  server.FormClose();
  const bool sound = result == TStartResult::Running && console.Problems == 0;
  std::fprintf(out, sound ? "No problems found.\n" : "Problems found: see the lines above.\n");
  std::fflush(out);
  return sound ? 0 : 1;
}

}  // namespace tillora
