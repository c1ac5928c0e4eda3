// TServer, the request server without a front-end, and what the status pages show of it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "common/currency.h"
#include "common/ini_file.h"
#include "server/api_requests.h"
#include "server/journal_retention.h"
#include "server/listener.h"
#include "server/point_protocol.h"
#include "server/print_queue.h"
#include "server/printer_holder.h"
#include "server/register_link.h"
#include "server/server_state.h"

namespace tillora {

inline constexpr int kDefaultListenerPort = 9514;

// What the operator's status pages show of the register. On line: the register's last answer
// to a printed line was a success or, before any, its set-up connected. The shift is known only
// where the kind reports it.
struct TRegisterStatus {
  std::string Kind;
  bool Bound = false;
  bool OnLine = false;
  std::optional<std::string> Shift;
  std::string LastError;  // the alert of the last register error, code page 1251
};

enum class TStartResult {
  Running,     // listener active, adapter made (its register may still be unreachable)
  NoSettings,  // the settings file is missing: the program stays up and serves nothing
  MustEnd,     // the program ends as soon as its message loop runs
};

// The request server without its windows: settings, listener, document buffers, print queue and
// the register adapter. Both front-ends (the operator panel and the console) own one.
class TServer : public QObject {
  Q_OBJECT
 public:
  explicit TServer(QObject* parent = nullptr);
  ~TServer() override;

  // A start-up that only checks the settings: it reads and opens everything as usual, but deletes
  // no old journals.
  void SetCheckOnly() { FCheckOnly = true; }
  // A check while another copy serves: the listener's port and the register are that copy's.
  // The start-up reads their settings but opens neither.
  void SetServedElsewhere() { FServedElsewhere = true; }
  // The start-up sequence: settings file, listener, register adapter and its set-up.
  TStartResult FormCreate(const QString& settingsPath);
  // Shutdown after the close has been confirmed (or asked for by a signal or command): the
  // listener closes and the adapter is destroyed, once; when an operation is using it (the
  // close came from an event handled in its middle), as soon as that operation returns.
  void FormClose();

  // The operator panel's commands, shared by the panel's buttons and the console. The readers
  // are asked at the moment the call that needs the value is made.
  void tbContPrintClick();
  void tbCancelDocClick();
  void tbOpenDayClick(std::function<std::string()> cashierName, std::function<TCurrency()> amount);
  void tbXReportClick();
  void tbDepartReportClick();
  void tbZReportClick(std::function<TCurrency()> amount);
  void tbFindNextDocClick();
  void tbDrawerClick();

  TServerState& State() { return FState; }
  const TIniFile* Settings() const { return FIniFile.get(); }
  // The settings file read, as an absolute path; empty before.
  const QString& SettingsPath() const { return FSettingsPath; }
  TListener& Listener() { return FListener; }
  TPrintQueue& PrintQueue() { return FPrintQueue; }
  // A receipt of the HTTP API, queued beside the points' ones (see SubmitApiReceipt).
  TApiSubmitted SubmitApiReceipt(const TApiReceipt& receipt, TApiAnswer answer = TApiAnswer::Queued);
  // The API's receipts whose outcome nobody knows yet, oldest first: the operator checks the tape.
  std::vector<TApiRow> UncertainApiReceipts() { return FState.FLedger.UncertainApiRequests(); }
  // The most lines a document may have ([Local] MaxLines; 0 or less: no limit).
  int MaxLines() const { return FProtocol.MaxLines(); }
  TVariantPrint* Printer() const { return FPrinter.Get(); }
  // True while the register is set up and its link is there.
  bool RegisterOnline() const { return FRegister.Online(); }
  TRegisterStatus RegisterStatus() const;

 signals:
  // The start-up has the listener running and goes on with the register: the panel puts its
  // tray icon up here, before the register's alerts.
  void ListenerActivated();
  // The API's uncertain receipts may have changed: the start-up settled them, one came again
  // under its key and waits to be decided, or one ended (it may have become uncertain).
  void UncertainApiChanged();

 private:
  TStartResult StartServing();
  TStartResult StartAdapter();
  void SetupFailure(const std::string& alert, const std::string& advice);
  void ReportSettingsProblems();
  void StartLedger();
  // The API's receipts an earlier run left uncertain, settled once the register is set up.
  void SettleApiReceipts();
  // Runs a panel command with the adapter; without one, says so and does nothing. While an
  // operation waits for the register, the command waits until it has returned.
  void PanelCommand(const char* button, std::function<void(TVariantPrint&)> command);
  // A panel command that may have the register number a document: what it numbered goes into
  // the ledger.
  void NumberedPanelCommand(const char* button, std::function<void(TVariantPrint&)> command);
  void RunDeferredCommands();

  std::unique_ptr<TIniFile> FIniFile;
  QString FSettingsPath;
  TServerState FState;
  TPointProtocol FProtocol;
  TPrinterHolder FPrinter;
  TListener FListener;
  TPrintQueue FPrintQueue;
  TJournalRetention FRetention;
  TRegisterLink FRegister;
  std::string FDeviceKind;
  bool FCheckOnly = false;
  bool FServedElsewhere = false;
  std::deque<std::function<void()>> FDeferredCommands;
};

}  // namespace tillora
