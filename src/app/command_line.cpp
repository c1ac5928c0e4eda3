// Reading the program's command line into what it asks for, before any application object exists.
#include "app/command_line.h"

#include "app/journal_reader.h"
#include "tillora_version.h"

namespace tillora {
namespace {

// The value of an option written "--name VALUE" or "--name=VALUE" at `i`; nullopt when `argument`
// is not that option. An option without its value gives an empty text.
std::optional<QString> OptionValue(const QStringList& arguments, qsizetype& i, const QString& name) {
  const QString& argument = arguments[i];
  // The "=" is part of the match, so a longer option that merely begins with the same name is not
  // taken. For "--date=2024-05-01" the name has 6 characters and mid(7) leaves "2024-05-01".
  if (argument.startsWith(name + "=")) return argument.mid(name.size() + 1);
  if (argument != name) return std::nullopt;
  // Moves `i` onto the value, so the caller's loop steps past it: with "--date" at 0 and the day
  // at 1, `i` becomes 1 and the loop goes on at 2. The next argument is taken even if it starts
  // with a dash, and the caller has to judge it.
  return i + 1 < arguments.size() ? arguments[++i] : QString();
}

}  // namespace

// The loop gathers options in any order; the checks after it refuse bad combinations and settle on
// one Action. Help, version, --ctl and errors return from inside the loop. The list must not
// include the program's own name, which would be refused as an unexpected argument.
TCommandLine ParseCommandLine(const QStringList& arguments) {
  using TAction = TCommandLine::TAction;
  TCommandLine line;
  // Kept as separate flags until the whole line is read, since whether a mode is allowed depends
  // on options that may come after it.
  bool console = false, service = false, check = false, install = false, uninstall = false;
  // Returns a copy of the line, so each error can be a single return statement. Fields filled
  // before the error keep their values; only Action and Error are set here.
  auto usage = [&line](const QString& error) {
    line.Action = TAction::Usage;
    line.Error = error.toStdString();
    return line;
  };
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // Ends the parsing at once, so arguments are judged only up to this point: "--help --bogus"
    // shows the help, while "--bogus --help" is a usage error.
    if (argument == "--help" || argument == "-h" || argument == "-?") {
      line.Action = TAction::Help;
      return line;
    }
    if (argument == "--version" || argument == "-v") {
      line.Action = TAction::Version;
      return line;
    }
    if (argument == "--console") {
      console = true;
    } else if (argument == "--service") {
      service = true;
    } else if (argument == "--check-config") {
      check = true;
    } else if (argument == "--install-service") {
      install = true;
    } else if (argument == "--uninstall-service") {
      uninstall = true;
    } else if (argument == "--ctl-socket") {
      // Only the form with a space is known here; "--ctl-socket=PATH" ends up as an unknown
      // option. It has to stand before --ctl, which takes the rest of the line as its request.
      if (i + 1 == arguments.size()) return usage("--ctl-socket needs a socket path");
      line.ControlSocket = arguments[++i];
    } else if (argument == "--ctl") {
      // Everything after it is the request, as the console takes a line.
      line.ControlLine = arguments.mid(i + 1).join(' ').trimmed();
      // "--ctl answer retry 2" gives the line "answer retry 2". Trimming makes a request of
      // nothing but blanks count as empty, so it is refused too.
      if (line.ControlLine.isEmpty()) return usage("--ctl needs a command (status, answer ok, x, ...)");
      line.Action = TAction::Control;
      return line;
    } else if (const auto name = OptionValue(arguments, i, "--journal")) {
      // The name is checked before it is stored, because after the loop a non-empty JournalName is
      // what marks the journal mode.
      if (!IsJournalName(name->toStdString())) return usage("--journal takes In, Out or errors");
      line.JournalName = name->toStdString();
    } else if (const auto date = OptionValue(arguments, i, "--date")) {
      line.JournalDate = QDate::fromString(*date, Qt::ISODate);
      // Text that is no ISO day gives an invalid QDate rather than an error, and so does a missing
      // value. In "--date --follow" the second word is taken as the day and refused here.
      if (!line.JournalDate->isValid()) return usage("--date takes a day as YYYY-MM-DD");
    } else if (const auto progId = OptionValue(arguments, i, "--surrogate")) {
      // The dash test catches a forgotten ProgID: in "--surrogate --remove" the second option
      // would otherwise become the driver's name.
      if (progId->isEmpty() || progId->startsWith('-')) return usage("--surrogate needs the driver's ProgID (AddIn.DrvFR, ...)");
      line.SurrogateProgId = progId->toStdString();
    } else if (argument == "--remove") {
      line.SurrogateRemove = true;
    } else if (argument == "--tray") {
      line.Tray = true;
    } else if (argument == "--follow") {
      line.Follow = true;
    } else if (argument == "--config" || argument.startsWith("--config=")) {
      // "--config=" has 9 characters, so "--config=shop.ini" leaves "shop.ini". For a bare
      // "--config" this gives an empty text, replaced just below by the next argument.
      QString file = argument.mid(9);
      if (argument == "--config") {
        if (i + 1 == arguments.size()) return usage("--config needs a file name");
        file = arguments[++i];
      }
      // Catches both "--config=" with nothing after it and an empty argument after "--config", so
      // a Config that is set is never empty.
      if (file.isEmpty()) return usage("--config needs a file name");
      line.Config = file;
    } else if (argument.startsWith('-')) {
      // Must stay after all the known options, since each of them starts with a dash as well. A
      // bare word gets the other message, such as b.ini in "--config a.ini b.ini".
      return usage("unknown option " + argument);
    } else {
      return usage("unexpected argument " + argument);
    }
  }
  // Stands before the returns below: later, "--tray --journal In" would already have left as a
  // journal request without being refused.
  if (line.Tray && (console || service || check || install || uninstall || !line.JournalName.empty()))
    return usage("--tray is for the panel: it goes with --config alone");
  if ((line.JournalDate || line.Follow) && line.JournalName.empty())
    return usage("--date and --follow go with --journal");
  // The date was only stored in the loop, because --journal may come before or after --date; the
  // pair can be judged only here.
  if (line.JournalDate && line.JournalName == "errors") return usage("errors.log has no date: --date goes with In or Out");
  if (!line.JournalName.empty()) {
    line.Action = TAction::Journal;
    return line;
  }
  // Reached only without --journal. The ProgID may follow --remove on the line, so its absence is
  // certain only after the loop.
  if (line.SurrogateRemove && line.SurrogateProgId.empty()) return usage("--remove goes with --surrogate PROGID");
  if (!line.SurrogateProgId.empty()) {
    if (console || service || check || install || uninstall || line.Config) return usage("--surrogate goes alone");
    line.Action = TAction::Surrogate;
    return line;
  }
  if (install || uninstall) {
    // Both at once are refused along with the other modes, so below this point exactly one of the
    // two flags is set. That is what lets the choice of Action test `install` alone.
    if (console || service || check || (install && uninstall)) return usage("--install-service and --uninstall-service go alone");
    // Only the install makes use of a settings file, so a --config given with the removal is an
    // error rather than silently dropped.
    if (uninstall && line.Config) return usage("--uninstall-service takes no --config");
    line.Action = install ? TAction::InstallService : TAction::UninstallService;
    return line;
  }
  // When several of these are given, the first in this chain wins: "--console --service" runs as
  // Service, and --check-config beats both. With none of them, as with --tray or --config alone,
  // the panel is started.
  line.Action = check     ? TAction::CheckConfig
                : service ? TAction::Service
                : console ? TAction::Console
                          : TAction::Panel;
  return line;
}

// Nothing ties this text to ParseCommandLine: an option added, renamed or given new rules there
// has to be changed here by hand, in both the usage lines and the list.
std::string HelpText() {
  return "Usage: tillora [--config FILE] [--tray | --console | --service | --check-config]\n"
         "       tillora [--ctl-socket PATH] --ctl COMMAND [ARGUMENT]\n"
         "       tillora --journal In|Out|errors [--date YYYY-MM-DD] [--follow]\n"
         "       tillora --install-service [--config FILE] | --uninstall-service   (Windows)\n"
         "       tillora --surrogate PROGID [--remove]   (Windows)\n"
         "       tillora --version | --help\n"
         "\n"
         "Tillora, the receipt-printing server: cash desks connect over TCP, their receipts are printed\n"
         "one after another on the shop's fiscal register.\n"
         "\n"
         "  --config FILE    the settings file (default: /etc/tillora/tillora.ini for the installed\n"
         "                   program, else tillora.ini beside the executable); a file given here\n"
         "                   must exist\n"
         "  --tray           start the panel hidden in the notification area, as at logon; without\n"
         "                   it the panel's window opens. A second start of the panel with the same\n"
         "                   settings file brings the running panel's window forward and exits 0\n"
         "  --console        run with the terminal front-end (pane lines, alerts and questions on\n"
         "                   stdout, panel commands and answers on stdin) instead of the operator panel\n"
         "  --service        the terminal front-end for a service manager: the same output, no input\n"
         "                   read; a question waits for the web page ([Web] AnswerSeconds), then\n"
         "                   takes the answer Escape would give\n"
         "  --check-config   read the settings, list every key the server uses with its value and\n"
         "                   whether it is the default, open the listener and set the register up,\n"
         "                   ask the register its state, try the web page's port, name unknown or\n"
         "                   repeated keys, and exit: 0 all is well, 1 a problem was found\n"
         "  --ctl COMMAND    ask the running server whose journals are in the current folder (else the\n"
         "                   installed service) over its control socket tillora.ctl: status (the\n"
         "                   register, the queue, the questions waiting, the panes), answer WORD [N]\n"
         "                   (answer the register's question: ok, cancel, retry, ...), or a console\n"
         "                   command (cancel, x, open, cashier NAME, amount N.NN, ...); exit 0 done,\n"
         "                   1 refused or no server\n"
         "  --ctl-socket PATH  the control socket of another server (an instance's working folder)\n"
         "  --journal NAME   print the journal In, Out or errors as UTF-8 text (today's, or the day\n"
         "                   of --date YYYY-MM-DD); --follow goes on printing new lines. Read from\n"
         "                   the current directory when it holds journals, else the service's folder\n"
         "  --install-service  Windows, as administrator: install the service Tillora, started with\n"
         "                   Windows and again after a crash, running this program with --service and\n"
         "                   the settings file (of --config, else the default) in that file's folder\n"
         "  --uninstall-service  Windows, as administrator: stop the service Tillora and remove it\n"
         "  --surrogate PROGID  Windows, as administrator: register the 32-bit driver PROGID for the\n"
         "                   system's DLL surrogate (dllhost.exe), so that this 64-bit program creates\n"
         "                   it out of process; --remove undoes it\n"
         "  --version        print the version and exit\n"
         "  --help           print this text and exit\n"
         "\n"
         "Console commands: open, x, dept, z, cont, cancel, next, drawer, clear, cashier NAME,\n"
         "amount N.NN, lines N, quit. SIGTERM and SIGINT shut down cleanly.\n"
         "Journals (errors.log, Logs/In<date>.log, Logs/Out<date>.log) are written in the current\n"
         "directory.\n"
         "Exit codes: 0 ended normally, 1 the start-up failed or a problem was found, 2 wrong usage.\n"
         "See tillora(1).\n";
}

// The text ends its own line, as HelpText does, so whoever prints it adds no newline.
std::string VersionText() { return std::string("tillora ") + TILLORA_VERSION + "\n"; }

}  // namespace tillora
