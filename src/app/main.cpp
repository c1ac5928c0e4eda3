// The program entry: picks the operator panel, the terminal front-end or the check, and runs it.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include "app/check_config.h"
#include "app/command_line.h"
#include "app/console_attach.h"
#include "common/platform.h"
#include "console/console.h"
#include "console/signal_watcher.h"
#include "gui/panel_program.h"
#include "gui/pictures.h"
#include "gui/qt_translation.h"
#include "server/server.h"
#include "web/web_start.h"

namespace {

using namespace tillora;

// `inputFd` -1: nothing is read, as under a service manager; nobody at the server can answer.
int RunConsole(QCoreApplication& app, const QString& settingsPath, int inputFd) {
  PrepareConsoleStreams();
  TServer server;
  TConsole console(server, inputFd, stdout);
  std::unique_ptr<QObject> web;
  QObject::connect(&server, &TServer::ListenerActivated, [&] { web = StartWebFrontEnd(server); });
  TSignalWatcher signalWatcher;
  auto shutdown = [&] {
    server.FormClose();
    app.exit(0);
  };
  QObject::connect(&console, &TConsole::QuitRequested, &app, shutdown);
  QObject::connect(&signalWatcher, &TSignalWatcher::Terminate, &app, shutdown);

  switch (server.FormCreate(settingsPath)) {
    case TStartResult::Running:
      std::fprintf(stderr, "tillora: listening on port %u\n", unsigned(server.Listener().Port()));
      break;
    case TStartResult::NoSettings:
      std::fprintf(stderr, "tillora: no settings file at %s; serving nothing (type quit to end)\n",
                   qPrintable(settingsPath));
      break;
    case TStartResult::MustEnd:
      // The end takes effect once the message loop runs, as after an alert in the panel.
      QTimer::singleShot(0, &app, [&app] { app.exit(1); });
      break;
  }
  return app.exec();
}

int RunPanel(const QString& settingsPath) {
  QApplication::setApplicationDisplayName("Tillora");
  QApplication::setWindowIcon(ApplicationIcon());
  InstallQtTranslation();
  TPanelProgram panel;
  std::unique_ptr<QObject> web;
  QObject::connect(&panel.Props().Server(), &TServer::ListenerActivated, [&] { web = StartWebFrontEnd(panel.Props().Server()); });
  TSignalWatcher signalWatcher;
  // A stop by the session or a service manager ends the program as cleanly as a confirmed close.
  QObject::connect(&signalWatcher, &TSignalWatcher::Terminate, &panel.Props(), [&panel] { panel.Shutdown(); });
  return panel.Run(settingsPath);
}

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before any application object exists: the help, the version and a
  // wrong option must work where there is no display.
  const TCommandLine line = ParseCommandLine(Arguments(argc, argv));
  using TAction = TCommandLine::TAction;
  switch (line.Action) {
    case TAction::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case TAction::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case TAction::Usage:
      std::fprintf(stderr, "tillora: %s (see tillora --help)\n", line.Error.c_str());
      return 2;
    default: break;
  }
  if (line.Config && !QFileInfo(*line.Config).isFile()) {
    std::fprintf(stderr, "tillora: the settings file %s does not exist\n", qPrintable(*line.Config));
    return 1;
  }

  std::unique_ptr<QCoreApplication> app;
  if (line.Action == TAction::Panel)
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName("tillora");
  InitSystemNumberFormat();
  const QString settingsPath = line.Config.value_or(TServer::DefaultSettingsPath());
  switch (line.Action) {
    case TAction::CheckConfig: return CheckConfig(settingsPath, stdout);
    case TAction::Console: return RunConsole(*app, settingsPath, STDIN_FILENO);
    case TAction::Service: return RunConsole(*app, settingsPath, -1);
    default: return RunPanel(settingsPath);
  }
}
