/*
 * Reads the command line, then runs one TServer with the terminal front-end on Qt's event loop.
 * The console's quit and the signal watcher both end in the same shutdown lambda, which closes the
 * server before it stops the loop. The exit code is 0 after such a shutdown, 1 when startup
 * answers MustEnd, and 2 when --console was not given.
 */
#include <unistd.h>

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include "console.h"
#include "platform.h"
#include "server.h"
#include "signal_watcher.h"

namespace {

int RunConsole(QCoreApplication& app, const QString& settingsPath) {
  using namespace tillora;
  // Declared before the console, which is built on a reference to it, so that it is destroyed
  // after the console when RunConsole returns.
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("tillora");
  QCommandLineParser parser;
  parser.setApplicationDescription("Tillora receipt-printing server");
  parser.addHelpOption();
  QCommandLineOption configOption("config", "Settings file (default: beside the executable, tillora.ini).", "FILE");
  QCommandLineOption consoleOption("console", "Run with the terminal front-end instead of the operator panel.");
  parser.addOption(configOption);
  parser.addOption(consoleOption);
  // For --help or an unknown option process() ends the program itself, so nothing below runs then.
  parser.process(app);

  tillora::InitSystemNumberFormat();
  QString settingsPath = parser.isSet(configOption) ? parser.value(configOption) : tillora::TServer::DefaultSettingsPath();
  if (!parser.isSet(consoleOption)) {
    std::fprintf(stderr, "tillora: this build has the terminal front-end only; run it with --console\n");
    return 2;
  }
  return RunConsole(app, settingsPath);
}
