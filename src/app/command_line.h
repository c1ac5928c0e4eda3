// The program's command line: its options and what they ask for.
#pragma once

#include <optional>
#include <string>

#include <QDate>
#include <QString>
#include <QStringList>

namespace tillora {

// What the command line asks for. It is read before any application object exists, so that the
// help, the version and a wrong option need no display.
struct TCommandLine {
  enum class TAction {
    Panel, Console, Service, CheckConfig, Control, Journal, InstallService, UninstallService, Surrogate, Help, Version,
    Usage
  };
  TAction Action = TAction::Panel;
  std::optional<QString> Config;  // given by --config
  QString ControlLine;                    // for Control: the words after --ctl
  std::optional<QString> ControlSocket;   // given by --ctl-socket
  std::string Error;              // for Usage: what was wrong
  // --journal NAME [--date YYYY-MM-DD] [--follow]
  std::string JournalName;
  std::optional<QDate> JournalDate;
  bool Follow = false;
  // --surrogate PROGID [--remove]
  std::string SurrogateProgId;
  bool SurrogateRemove = false;
  // --tray: the panel starts hidden in the notification area, as at logon.
  bool Tray = false;
};

// `arguments` without the program's own name.
TCommandLine ParseCommandLine(const QStringList& arguments);
std::string HelpText();
std::string VersionText();

}  // namespace tillora
