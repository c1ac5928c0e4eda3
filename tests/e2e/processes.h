#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace tillora {

// A whole text file (a paper tape, a trace, a journal); empty when it is not there.
inline std::string ReadFile(const QString& path) {
  std::ifstream file(path.toStdString());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// How many times `what` stands in `text`.
// An answer a killed server never read is dropped from the register's line: what the restarted
// server makes of a stale answer is the driver's business, not the tests'.
inline void DropTheLateAnswer(const QString& link) {
  QTest::qWait(2000);
  const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ::tcflush(fd, TCIOFLUSH);
  ::close(fd);
}

inline int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// One `tillora --console` process in a fresh working folder. "%DIR%" in the settings stands for
// that folder.
class TConsoleProcess {
 public:
  explicit TConsoleProcess(std::string settings, const QString& lang = "C.UTF-8") {
    for (size_t at; (at = settings.find("%DIR%")) != std::string::npos;)
      settings.replace(at, 5, FDir.path().toStdString());
    if (!settings.empty()) std::ofstream(FDir.filePath("tillora.ini").toStdString()) << settings;
    Start(QDir(FDir.path()), lang);
  }
  // A server started in the folder another one worked in, with its settings, as a service manager
  // restarts it.
  explicit TConsoleProcess(const QDir& folder) { Start(folder, "C.UTF-8"); }
  ~TConsoleProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  // The port the server reports once it listens; 0 when its start-up line says it does not.
  quint16 Port() {
    QRegularExpression listening("listening on port (\\d+)");
    quint16 port = 0;
    (void)QTest::qWaitFor([&] {
      FStderr += FProcess.readAllStandardError();
      auto match = listening.match(QString::fromUtf8(FStderr));
      if (match.hasMatch()) port = static_cast<quint16>(match.captured(1).toUInt());
      return port != 0 || FStderr.contains('\n') || FProcess.state() == QProcess::NotRunning;
    }, 10000);
    return port;
  }
  bool Printed(const QString& text) {
    return QTest::qWaitFor([&] {
      FStdout += FProcess.readAllStandardOutput();
      return QString::fromUtf8(FStdout).contains(text);
    }, 10000);
  }
  void Type(const QByteArray& line) { FProcess.write(line); }
  // The console's input ends: nobody at the server can answer from now on.
  void EndInput() { FProcess.closeWriteChannel(); }
  // Everything the server has written to stdout so far.
  QString Output() {
    FStdout += FProcess.readAllStandardOutput();
    return QString::fromUtf8(FStdout);
  }
  // The exit code once the process has ended, -1 when it does not end.
  int ExitCode() {
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(10000)) return -1;
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -2;
  }
  void Signal(int number) { ::kill(static_cast<pid_t>(FProcess.processId()), number); }
  qint64 Pid() const { return FProcess.processId(); }
  QDir Folder() const { return FFolder; }

 private:
  void Start(const QDir& folder, const QString& lang) {
    FFolder = folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LANG", lang);
    environment.remove("LC_ALL");
    FProcess.setProcessEnvironment(environment);
    FProcess.setWorkingDirectory(folder.path());
    FProcess.setChildProcessModifier([] {
      // The server starts with its standard channels only, as under a service manager: the
      // descriptors this test runner was handed would count against the server's limit.
      if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < ::sysconf(_SC_OPEN_MAX); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    });
    FProcess.start(TILLORA_BINARY, {"--console", "--config", folder.filePath("tillora.ini")});
    EXPECT_TRUE(FProcess.waitForStarted(5000));
  }

  QTemporaryDir FDir;
  QDir FFolder;
  QProcess FProcess;
  QByteArray FStdout;
  QByteArray FStderr;
};

// mercury-sim on a pseudo-terminal linked at `link`, its paper tape in `tape`; `more` are further
// options, such as its faults.
class TSimProcess {
 public:
  TSimProcess(const QString& link, const QString& tape, int printMs = 0, const QStringList& more = {}) {
    FProcess.start(MERCURY_SIM_BINARY,
                   QStringList{"--link", link, "--tape", tape, "--print-ms", QString::number(printMs)} + more);
    EXPECT_TRUE(FProcess.waitForReadyRead(5000)) << FProcess.readAllStandardError().toStdString();
  }
  ~TSimProcess() {
    FProcess.terminate();
    FProcess.waitForFinished(5000);
  }

 private:
  QProcess FProcess;
};

// A run of tillora-point; Finish() waits for it.
class TPointProcess {
 public:
  explicit TPointProcess(const QStringList& arguments) { FProcess.start(TILLORA_POINT_BINARY, arguments); }
  ~TPointProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  // The exit code, -1 when it did not end within the time.
  int Finish(int timeoutMs = 30000) {
    bool ended = QTest::qWaitFor([&] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs);
    FOutput += FProcess.readAllStandardOutput();
    return ended ? FProcess.exitCode() : -1;
  }
  QString Output() const { return QString::fromUtf8(FOutput); }
  // The document number it printed.
  std::optional<int> DocumentNumber() const {
    auto match = QRegularExpression("document number: (-?\\d+)").match(Output());
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
  }

 private:
  QProcess FProcess;
  QByteArray FOutput;
};

}  // namespace tillora
