// Reading the program's command line into what it asks for, before any application object exists.
#include "app/command_line.h"

#include "tillora_version.h"

namespace tillora {

TCommandLine ParseCommandLine(const QStringList& arguments) {
  using TAction = TCommandLine::TAction;
  TCommandLine line;
  bool console = false, service = false, check = false;
  auto usage = [&line](const QString& error) {
    line.Action = TAction::Usage;
    line.Error = error.toStdString();
    return line;
  };
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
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
    } else if (argument == "--config" || argument.startsWith("--config=")) {
      QString file = argument.mid(9);
      if (argument == "--config") {
        if (i + 1 == arguments.size()) return usage("--config needs a file name");
        file = arguments[++i];
      }
      if (file.isEmpty()) return usage("--config needs a file name");
      line.Config = file;
    } else if (argument.startsWith('-')) {
      return usage("unknown option " + argument);
    } else {
      return usage("unexpected argument " + argument);
    }
  }
  line.Action = check     ? TAction::CheckConfig
                : service ? TAction::Service
                : console ? TAction::Console
                          : TAction::Panel;
  return line;
}

std::string HelpText() {
  return "Usage: tillora [--config FILE] [--console | --service | --check-config]\n"
         "       tillora --version | --help\n"
         "\n"
         "Tillora, the receipt-printing server: cash desks connect over TCP, their receipts are printed\n"
         "one after another on the shop's fiscal register.\n"
         "\n"
         "  --config FILE    the settings file (default: beside the executable, tillora.ini); a file\n"
         "                   given here must exist\n"
         "  --console        run with the terminal front-end (pane lines, alerts and questions on\n"
         "                   stdout, panel commands and answers on stdin) instead of the operator panel\n"
         "  --service        the terminal front-end for a service manager: the same output, no input\n"
         "                   read; a question waits for the web page ([Web] AnswerSeconds), then\n"
         "                   takes the answer Escape would give\n"
         "  --check-config   read the settings, list every key the server uses with its value and\n"
         "                   whether it is the default, open the listener and set the register up,\n"
         "                   name every problem, and exit: 0 all is well, 1 a problem was found\n"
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

std::string VersionText() { return std::string("tillora ") + TILLORA_VERSION + "\n"; }

}  // namespace tillora
