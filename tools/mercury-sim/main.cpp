// mercury-sim: a Mercury register on a pseudo-terminal, for trying the receipt server without
// hardware. It answers the driver as a healthy register would and prints its paper tape.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "pty_link.h"
#include "register_emulator.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(gSignalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from the loop itself, so the link is removed on the way out.
void QuitOnSignals(QCoreApplication& app) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("mercury-sim");
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A Mercury fiscal register on a pseudo-terminal. Point the receipt server's port (FRCash/Port,\n"
      "device kind MercuryVCL) at the link path; every document it prints appears as paper tape.");
  parser.addHelpOption();
  QCommandLineOption link("link", "Path of the symbolic link to the register's serial port (required).", "PATH");
  QCommandLineOption tape("tape", "Also write the paper tape to FILE (UTF-8, replaced at start).", "FILE");
  QCommandLineOption password("password", "Access password the register accepts (default 7351).", "DIGITS", "7351");
  QCommandLineOption printMs("print-ms", "Time a printing command takes, acknowledged every 500 ms (default 0).", "MS", "0");
  QCommandLineOption header("header", "A programmed header line; repeat for more (default: a sample shop).", "TEXT");
  QCommandLineOption verbose("verbose", "Trace every request and answer on stderr.");
  parser.addOptions({link, tape, password, printMs, header, verbose});
  parser.process(app);
  if (!parser.isSet(link)) {
    std::cerr << "mercury-sim: --link PATH is required (see --help)\n";
    return 2;
  }
  bool printMsOk = false;
  int printTime = parser.value(printMs).toInt(&printMsOk);
  if (!printMsOk || printTime < 0) {
    std::cerr << "mercury-sim: --print-ms wants a number of milliseconds\n";
    return 2;
  }

  tillora::sim::TRegisterEmulator emulator(parser.value(password).toStdString());
  if (parser.isSet(header)) {
    emulator.HeaderLines.clear();
    for (const QString& line : parser.values(header)) emulator.HeaderLines.push_back(line.toStdString());
  }
  std::ofstream tapeFile;
  if (parser.isSet(tape)) {
    tapeFile.open(parser.value(tape).toStdString(), std::ios::trunc);
    if (!tapeFile) {
      std::cerr << "mercury-sim: cannot write the tape to " << parser.value(tape).toStdString() << "\n";
      return 1;
    }
  }
  emulator.OnTape = [&](const std::string& line) {
    std::cout << "| " << line << std::endl;
    if (tapeFile.is_open()) tapeFile << line << std::endl;
  };

  try {
    tillora::sim::TPtyLink pty(emulator, parser.value(link).toStdString(), printTime, parser.isSet(verbose));
    QuitOnSignals(app);
    std::cout << "mercury-sim: register ready on " << parser.value(link).toStdString() << " -> "
              << pty.DevicePath() << " (any baud, 8N1), password " << parser.value(password).toStdString()
              << "; Ctrl+C stops" << std::endl;
    int code = app.exec();
    std::cout << "mercury-sim: stopped, link removed" << std::endl;
    return code;
  } catch (const std::exception& e) {
    std::cerr << "mercury-sim: " << e.what() << "\n";
    return 1;
  }
}
