// The program entry: picks the operator panel, the terminal front-end or the check, and runs it.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "app/check_config.h"
#include "app/command_line.h"
#include "app/console_attach.h"
#include "app/journal_reader.h"
#include "app/program_environment.h"
#include "app/token_commands.h"
#include "app/service.h"
#include "common/event_loop.h"
#include "common/platform.h"
#include "console/console.h"
#include "console/control_channel.h"
#include "console/control_client.h"
#include "console/signal_watcher.h"
#include "device/automation/driver_surrogate.h"
#include "gui/panel_program.h"
#include "gui/pictures.h"
#include "gui/qt_translation.h"
#include "server/server.h"
#include "web/web_start.h"

namespace {

using namespace tillora;

// `inputFd` -1: nothing is read, as under a service manager; nobody at the server can answer.
// `service`: the service manager's session, whose stop ends the server as Ctrl+C does.
int RunConsole(QCoreApplication& app, const QString& settingsPath, int inputFd, TServiceSession* service = nullptr) {
  PrepareConsoleStreams();
  TServer server;
  TConsole console(server, inputFd, stdout);
  std::unique_ptr<QObject> web, control;
  QObject::connect(&server, &TServer::ListenerActivated, [&] {
    web = StartWebFrontEnd(server);
    control = StartControlChannel(server);
  });
  TSignalWatcher signalWatcher;
  auto shutdown = [&] {
    server.FormClose();
    app.exit(0);
  };
  QObject::connect(&console, &TConsole::QuitRequested, &app, shutdown);
  QObject::connect(&signalWatcher, &TSignalWatcher::Terminate, &app, shutdown);
  if (service) QObject::connect(service, &TServiceSession::StopRequested, &app, shutdown);

  switch (server.FormCreate(settingsPath)) {
    case TStartResult::Running:
      std::fprintf(stderr, "tillora: listening on port %u\n", unsigned(server.Listener().Port()));
      if (service) service->ReportRunning();
      break;
    case TStartResult::NoSettings:
      std::fprintf(stderr, "tillora: no settings file at %s; serving nothing (type quit to end)\n",
                   qPrintable(settingsPath));
      if (service) service->ReportRunning();
      break;
    case TStartResult::MustEnd:
      // The end takes effect once the message loop runs, as after an alert in the panel.
      QTimer::singleShot(0, &app, [&app] { app.exit(1); });
      break;
  }
  return app.exec();
}

// Started by Windows' service manager, the service runs in the folder of its settings file, where
// its journals and ledger are, rather than in the system's folder the manager starts it in.
int RunService(QCoreApplication& app, const QString& settingsPath) {
  TServiceSession service;
  if (!service.UnderServiceManager()) return RunConsole(app, settingsPath, -1);
  const QString settings = QFileInfo(settingsPath).absoluteFilePath();
  QDir::setCurrent(QFileInfo(settings).absolutePath());
  return service.ReportStopped(RunConsole(app, settings, -1, &service));
}

int RunPanel(const QString& settingsPath, TStartWindow start) {
  QApplication::setApplicationDisplayName("Tillora");
  QApplication::setWindowIcon(ApplicationIcon());
  InstallQtTranslation();
  TPanelProgram panel;
  if (panel.BringFirstForward(settingsPath)) {
    std::fprintf(stderr, "tillora: the panel of %s runs already: its window was brought forward\n",
                 qPrintable(QDir::toNativeSeparators(settingsPath)));
    return 0;
  }
  std::unique_ptr<QObject> web, control;
  QObject::connect(&panel.Props().Server(), &TServer::ListenerActivated, [&] {
    web = StartWebFrontEnd(panel.Props().Server());
    control = StartControlChannel(panel.Props().Server());
  });
  TSignalWatcher signalWatcher;
  // A stop by the session or a service manager ends the program as cleanly as a confirmed close.
  QObject::connect(&signalWatcher, &TSignalWatcher::Terminate, &panel.Props(), [&panel] { panel.Shutdown(); });
  return panel.Run(settingsPath, start);
}

// Why the program cannot start: on the console's error stream, and to the panel's user in a box.
int CannotStart(TCommandLine::TAction action, const QString& error) {
  std::fprintf(stderr, "tillora: %s\n", qPrintable(error));
  if (action == TCommandLine::TAction::Panel) QMessageBox::critical(nullptr, "Tillora", error);
  return 1;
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
    case TAction::Surrogate: {
      PrepareConsoleStreams();
      const TSurrogateResult result = line.SurrogateRemove ? RemoveDriverSurrogate(line.SurrogateProgId)
                                                           : RegisterDriverSurrogate(line.SurrogateProgId);
      std::fprintf(result.Ok ? stdout : stderr, "tillora: %s\n", result.Text.c_str());
      return result.Ok ? 0 : 1;
    }
    case TAction::Control: {
      QCoreApplication app(argc, argv);
      PrepareConsoleStreams();
      return RunControlClient(line.ControlSocket.value_or(DefaultControlSocket()), line.ControlLine, stdout, stderr);
    }
    default: break;
  }
  if (line.Config && !QFileInfo(*line.Config).isFile()) {
    std::fprintf(stderr, "tillora: the settings file %s does not exist\n", qPrintable(*line.Config));
    return 1;
  }

  // Qt would abort (exit 134) with advice to reinstall it.
  if (const QString missing = MissingDisplay(); line.Action == TAction::Panel && !missing.isEmpty()) {
    std::fprintf(stderr, "tillora: %s\n", qPrintable(missing));
    return 1;
  }

  std::unique_ptr<QCoreApplication> app;
  if (line.Action == TAction::Panel) {
    app = std::make_unique<QApplication>(argc, argv);
  } else {
    // Without a window nothing needs glib's main loop, and Qt's own Unix event loop answers a
    // point with fewer system calls: each of glib's turns polls twice and wakes itself once more.
    qputenv("QT_NO_GLIB", "1");
    // The servers' own loop: its turns do not grow with the points' connections.
    if (line.Action == TAction::Console || line.Action == TAction::Service) InstallServerEventLoop();
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName("tillora");
  InitSystemNumberFormat();
  const TProgramPlace place = ProgramPlace();
  if (!place.Error.isEmpty()) return CannotStart(line.Action, place.Error);
  QString settingsPath = line.Config.value_or(place.SettingsFile);
  if (!place.DataFolder.isEmpty()) {
    // A --config named from the shell's folder is found there before the installed copy enters its own.
    settingsPath = QFileInfo(settingsPath).absoluteFilePath();
    if (const QString error = EnterDataFolder(place.DataFolder); !error.isEmpty()) return CannotStart(line.Action, error);
  }
  switch (line.Action) {
    case TAction::CheckConfig: return CheckConfig(settingsPath, stdout);
    case TAction::AddToken:
    case TAction::ListTokens:
    case TAction::RemoveToken: {
      PrepareConsoleStreams();
      const TTokenCommand command = line.Action == TAction::AddToken    ? TTokenCommand::Add
                                    : line.Action == TAction::ListTokens ? TTokenCommand::List
                                                                         : TTokenCommand::Remove;
      return RunTokenCommand(command, settingsPath, line.TokenName, line.TokenRights, stdout, stderr);
    }
    case TAction::Journal:
      return RunJournal({line.JournalName, line.JournalDate, line.Follow},
                        JournalFolder(QDir::currentPath(), ServiceFolder()), stdout);
    case TAction::Console: return RunConsole(*app, settingsPath, STDIN_FILENO);
    case TAction::Service: return RunService(*app, settingsPath);
    case TAction::InstallService:
      PrepareConsoleStreams();
      return InstallService(settingsPath, stdout, stderr);
    case TAction::UninstallService:
      PrepareConsoleStreams();
      return UninstallService(stdout, stderr);
    default: return RunPanel(settingsPath, line.Tray ? TStartWindow::InTray : TStartWindow::Shown);
  }
}
