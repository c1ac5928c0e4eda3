// Keeping the register set up.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include <QObject>
#include <QTimer>

#include "common/ini_file.h"
#include "server/printer_holder.h"
#include "server/server_state.h"

namespace tillora {

// Keeps the register set up. The kind's FRSetup runs at start-up; when it failed, or the link
// was lost later (a serial port whose cable was pulled), it runs again before the next command
// and, while no document waits, from a retry timer that backs off from one second to thirty. The
// server pane says when the register is lost and when it is back; a retry shows no alert.
class TRegisterLink : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kLastRetryMs = 30000;

  TRegisterLink(TPrinterHolder& printer, TServerState& state, QObject* parent = nullptr);

  // The set-up at start-up, with its alerts and errors shown as they come; true when the
  // register answered.
  bool StartUp(const TIniFile& settings);
  // Before a command: sets the register up again when it is not on line; true when it is.
  bool Ensure();
  // The link is gone; the argument is the system's text of the cause (UTF-8).
  void Lost(const std::string& reason);
  // A register operation raised. A port that failed means the register is away: the first failure
  // of the outage is shown as an unexpected error is, the pane says the rest.
  void Raised(const std::exception& error);
  bool Online() const { return FOnline; }
  // The port's own message when the last set-up failed on the serial port; empty otherwise.
  const std::string& PortFailure() const { return FPortFailure; }
  void Stop();

  // Called after a retry that ran while documents were queued meanwhile.
  void SetOnRetried(std::function<void()> onRetried) { FOnRetried = std::move(onRetried); }

 private:
  // FRSetup, true when the register answered; its first alert is the reason on the pane. Quietly:
  // the alerts are kept from the operator (one would come at every retry).
  bool SetUp(bool quietly);
  void Retry();
  void MarkOffline(const std::string& reason);
  void MarkOnline();

  TPrinterHolder& FHolder;
  TServerState& FState;
  const TIniFile* FSettings = nullptr;
  QTimer FRetry;
  int FRetryMs = kFirstRetryMs;
  bool FOnline = false;
  bool FToldOffline = false;  // the pane says the register is lost
  std::string FPortFailure;
  std::function<void()> FOnRetried;
};

}  // namespace tillora
