#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include "console.h"
#include "console_attach.h"
#include "panel_program.h"
#include "pictures.h"
#include "platform.h"
#include "server.h"
#include "signal_watcher.h"

namespace {

int RunConsole(QCoreApplication& app, const QString& settingsPath) {
  using namespace tillora;
  PrepareConsoleStreams();
  TServer server;
  TConsole console(server, STDIN_FILENO, stdout);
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
  using namespace tillora;
  QApplication::setApplicationDisplayName("Tillora");
  QApplication::setWindowIcon(ApplicationIcon());
  TPanelProgram panel;
  TSignalWatcher signalWatcher;
  // A stop by the session or a service manager ends the program as cleanly as a confirmed close.
  QObject::connect(&signalWatcher, &TSignalWatcher::Terminate, &panel.Props(), [&panel] { panel.Shutdown(); });
  return panel.Run(settingsPath);
}

// The application object depends on the front-end, so the options are looked at before the
// command line is parsed: the console and the help run where there is no display at all.
bool NeedsWidgets(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const char* option : {"--console", "--help", "-h", "-?"})
      if (std::strcmp(argv[i], option) == 0) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
  if (NeedsWidgets(argc, argv))
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName("tillora");
  QCommandLineParser parser;
  parser.setApplicationDescription("Tillora receipt-printing server");
  parser.addHelpOption();
  QCommandLineOption configOption("config", "Settings file (default: beside the executable, tillora.ini).", "FILE");
  QCommandLineOption consoleOption("console", "Run with the terminal front-end instead of the operator panel.");
  parser.addOption(configOption);
  parser.addOption(consoleOption);
  parser.process(*app);

  tillora::InitSystemNumberFormat();
  QString settingsPath = parser.isSet(configOption) ? parser.value(configOption) : tillora::TServer::DefaultSettingsPath();
  if (parser.isSet(consoleOption)) return RunConsole(*app, settingsPath);
  return RunPanel(settingsPath);
}
