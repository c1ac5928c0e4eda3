// mercury-sim: a Mercury register on a pseudo-terminal, for trying the receipt server without
// hardware. It answers the driver as a healthy register would and prints its paper tape, or
// misbehaves on purpose as its --fault options say.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "tools/mercury-sim/pty_link.h"
#include "tools/mercury-sim/register_emulator.h"

namespace {

// Appended to the --help description. The kinds and keys named here are those that kKinds and
// SetKey accept, and 6C is the default Status of TFault, so a change there needs one here too.
const char* const kFaultHelp =
    "\n\nFaults: --fault KIND[,KEY=VALUE...], repeatable. Each request (a frame, or the end of a\n"
    "printer pass-through) is offered to the entries in order; the first that hits takes it.\n"
    "  silent    hears nothing: no action, no answer         driver: 0xF001 after its time-out\n"
    "  drop      acts; the answer's second half is lost      driver: 0xF003 after its time-out\n"
    "  garble    acts; the answer's result field is \"????\"  driver: 0xF004 at once\n"
    "  checksum  acts; the answer's checksum is wrong         driver: takes it (it checks none)\n"
    "  delay     acts; answers ms=N late (ms required)        driver: 0xF001 if N > time-out\n"
    "  flood     acts; acknowledges every 50 ms for ms=N, for good without ms, then answers\n"
    "  alarm     acts; printer alarm status=HH (default 6C, out of paper): the answer follows a\n"
    "            continue (0x04), a cancel (0x01) drops it   driver: 0xF002 on cancel\n"
    "  ackalarm  as alarm, the alarm right behind an acknowledge byte in the same write\n"
    "  hangup    hears nothing and closes the line; a new one at the same link after ms=N\n"
    "Keys: on=LETTERS  only requests with these command letters (J state, 1 cashier, S document,\n"
    "                  6 pass-through, _ report, 8 drawer)\n"
    "      after=N     leave the first N matching requests alone\n"
    "      count=N     hit at most N requests, then behave (default: no end)\n"
    "      rate=P      hit each request in the window with chance P (default 1), see --seed\n"
    "Example: --fault silent,on=S,after=1,count=1  the first sale of a receipt (the S request after\n"
    "its title) goes unheard, and the register behaves from then on.";

// The event loop watches index 0 and the signal handler writes to index 1. The pair is global
// because a signal handler is passed nothing but the signal number.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so it
// cannot quit Qt itself. The value of the byte does not matter; its arrival wakes the notifier.
void OnSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(gSignalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from the loop itself, so the link is removed on the way out.
void QuitOnSignals(QCoreApplication& app) {
  // The pair has to exist before the handlers are set, or OnSignal would write to descriptor -1.
  // If it cannot be made, both signals keep their default action.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

}  // namespace

// Checks the options first, then sets up the emulator, the tape and the link, and hands control to
// the event loop. Returns 2 for a bad option value, 1 when the tape file or the link cannot be set
// up, and otherwise the loop's exit code.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("mercury-sim");
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A Mercury fiscal register on a pseudo-terminal. Point the receipt server's port (FRCash/Port,\n"
      "device kind MercuryVCL) at the link path; every document it prints appears as paper tape." +
      QString(kFaultHelp));
  parser.addHelpOption();
  QCommandLineOption link("link", "Path of the symbolic link to the register's serial port (required).", "PATH");
  QCommandLineOption tape("tape", "Also write the paper tape to FILE (UTF-8, replaced at start).", "FILE");
  QCommandLineOption password("password", "Access password the register accepts (default 7351).", "DIGITS", "7351");
  QCommandLineOption printMs("print-ms", "Time a printing command takes, acknowledged every 500 ms (default 0).", "MS", "0");
  QCommandLineOption header("header", "A programmed header line; repeat for more (default: a sample shop).", "TEXT");
  QCommandLineOption verbose("verbose", "Trace every request and answer on stderr.");
  QCommandLineOption fault("fault", "Misbehave as ENTRY says (see Faults below); repeat for more.", "ENTRY");
  QCommandLineOption seed("seed", "Seed of the fault draws with rate=P (default 1).", "N", "1");
  parser.addOptions({link, tape, password, printMs, header, verbose, fault, seed});
  // For --help or an unknown option this prints its text and ends the program, so the checks below
  // see only options that parsed.
  parser.process(app);
  if (!parser.isSet(link)) {
    std::cerr << "mercury-sim: --link PATH is required (see --help)\n";
    return 2;
  }
  bool printMsOk = false;
  // The link counts print time in steps of its 500 ms acknowledge timer, so the value is in effect
  // rounded up: with 700 a printing command is acknowledged at 0 and 500 ms and answered at 1000.
  // With 0 the answer follows the first acknowledge directly.
  int printTime = parser.value(printMs).toInt(&printMsOk);
  if (!printMsOk || printTime < 0) {
    std::cerr << "mercury-sim: --print-ms wants a number of milliseconds\n";
    return 2;
  }

  bool seedOk = false;
  // toUInt refuses a negative number, other text and anything above 4294967295; the check below
  // then returns before the schedule is used.
  tillora::sim::TFaultSchedule faults(parser.value(seed).toUInt(&seedOk));
  if (!seedOk) {
    std::cerr << "mercury-sim: --seed wants a whole number\n";
    return 2;
  }
  try {
    for (const QString& entry : parser.values(fault)) faults.Add(entry.toStdString());
  } catch (const std::invalid_argument& e) {
    std::cerr << "mercury-sim: " << e.what() << "\n";
    return 2;
  }

  tillora::sim::TRegisterEmulator emulator(parser.value(password).toStdString());
  // Given lines replace the sample header as a whole; they are not added to it.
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
  // tapeFile is captured by reference and has to live as long as the loop runs. std::endl flushes
  // each line, so the tape can be followed while the register prints.
  emulator.OnTape = [&](const std::string& line) {
    std::cout << "| " << line << std::endl;
    if (tapeFile.is_open()) tapeFile << line << std::endl;
  };

  try {
    // The link keeps a reference to emulator and sets a callback in it, so it is declared later
    // and destroyed first. Its constructor throws when no pseudo-terminal opens or the link path
    // holds something other than a symbolic link. faults is moved from here and must not be used
    // afterwards.
    tillora::sim::TPtyLink pty(emulator, parser.value(link).toStdString(), printTime, parser.isSet(verbose),
                               std::move(faults));
    QuitOnSignals(app);
    std::cout << "mercury-sim: register ready on " << parser.value(link).toStdString() << " -> "
              << pty.DevicePath() << " (any baud, 8N1), password " << parser.value(password).toStdString()
              << "; Ctrl+C stops" << std::endl;
    // Reading requests, print timing and held answers all run from notifiers and timers, so
    // nothing is answered until this loop runs.
    int code = app.exec();
    std::cout << "mercury-sim: stopped, link removed" << std::endl;
    return code;
  } catch (const std::exception& e) {
    std::cerr << "mercury-sim: " << e.what() << "\n";
    return 1;
  }
}
