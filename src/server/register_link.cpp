// Keeping the register set up: at start-up, after a lost link, before the next command.
#include "server/register_link.h"

#include <algorithm>
#include <optional>

#include "common/codepage.h"
#include "common/operator.h"
#include "device/sequipment.h"
#include "mercury/serial_port.h"
#include "server/app_exception.h"

namespace tillora {
namespace {

// Passes everything on to the operator in charge, the alerts only when not quiet, and keeps the
// first alert: the register's own words for what failed.
class TSetUpAlerts final : public TOperator {
 public:
  explicit TSetUpAlerts(bool quiet) : FOuter(Operator()), FQuiet(quiet) {
    SetOperator(this);
    if (quiet) FWithheld.emplace();
  }
  ~TSetUpAlerts() override { SetOperator(&FOuter); }
  TSetUpAlerts(const TSetUpAlerts&) = delete;
  TSetUpAlerts& operator=(const TSetUpAlerts&) = delete;

  const std::string& FirstAlert() const { return FFirstAlert; }

  void AddSvrEvent(const std::string& text) override { FOuter.AddSvrEvent(text); }
  void AddEcrEvent(const std::string& text) override { FOuter.AddEcrEvent(text); }
  void ShowAlert(const std::string& text) override {
    if (FFirstAlert.empty()) FFirstAlert = text;
    if (!FQuiet) FOuter.ShowAlert(text);
  }
  bool AskQuestion(const std::string& text) override { return FOuter.AskQuestion(text); }
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                            TMsgIcon icon) override {
    return FOuter.ShowMessageBox(text, caption, buttons, icon);
  }
  void ShowException(const std::string& message) override { FOuter.ShowException(message); }
  bool Interactive() const override { return FOuter.Interactive(); }
  void CloseAnswered(TMsgResult answer) override { FOuter.CloseAnswered(answer); }

 private:
  TOperator& FOuter;
  const bool FQuiet;
  std::string FFirstAlert;
  std::optional<TWithheldAlerts> FWithheld;
};

// The system's words for a port that failed; the error's own text for anything else.
std::string ReasonOf(const std::exception& error) {
  if (auto port = dynamic_cast<const EComPort*>(&error); port && !port->SystemText().empty())
    return Utf8ToCp1251(port->SystemText());
  return error.what();
}

}  // namespace

TRegisterLink::TRegisterLink(TPrinterHolder& printer, TServerState& state, QObject* parent)
    : QObject(parent), FHolder(printer), FState(state) {
  FRetry.setSingleShot(true);
  connect(&FRetry, &QTimer::timeout, this, &TRegisterLink::Retry);
}

bool TRegisterLink::StartUp(const TIniFile& settings) {
  FSettings = &settings;
  return SetUp(false);
}

bool TRegisterLink::Ensure() { return FOnline || SetUp(true); }

void TRegisterLink::Lost(const std::string& reason) {
  if (!FOnline) return;
  MarkOffline(Utf8ToCp1251(reason));
}

// Only a failed port means the register is away; any other error is shown every time.
void TRegisterLink::Raised(const std::exception& error) {
  const bool portFailed = dynamic_cast<const EComPort*>(&error) != nullptr;
  if (FOnline || !portFailed) AppException(SenderText("TfProps", "fProps", {""}), error);
  if (portFailed) MarkOffline(ReasonOf(error));
}

void TRegisterLink::Stop() {
  FRetry.stop();
  FSettings = nullptr;
}

bool TRegisterLink::SetUp(bool quietly) {
  TVariantPrint* printer = FHolder.Get();
  if (!printer || !FSettings) return false;
  TPrinterHolder::TUse use = FHolder.Use();
  std::string reason;
  bool answered = false;
  FPortFailure.clear();
  {
    TSetUpAlerts alerts(quietly);
    try {
      answered = printer->FRSetup(*FSettings);
    } catch (const EComPort& e) {
      FPortFailure = e.what();
      reason = ReasonOf(e);
      if (!quietly) AppException(SenderText("TfProps", "fProps", {""}), e);
    } catch (const std::exception& e) {
      reason = ReasonOf(e);
      if (!quietly) AppException(SenderText("TfProps", "fProps", {""}), e);
    }
    if (reason.empty()) reason = alerts.FirstAlert();
  }
  if (answered) {
    MarkOnline();
  } else {
    MarkOffline(reason.empty() ? Ru("регистратор не отвечает") : reason);
  }
  return answered;
}

// A document that waits sets the register up itself when its turn comes; the timer only keeps
// trying while nothing does.
void TRegisterLink::Retry() {
  TVariantPrint* printer = FHolder.Get();
  if (FOnline || !printer || !FSettings) return;
  if (printer->Busy() || FState.FPrinting || !FState.FPrintQueue.empty()) return FRetry.start(FRetryMs);
  // Requests that come while the register is being set up wait in the queue, as at start-up.
  FState.FPrinting = true;
  const bool answered = SetUp(true);
  FState.FPrinting = false;
  if (!FSettings) return;  // the server closed while the register was being set up
  if (!answered) {
    FRetryMs = std::min(FRetryMs * 2, kLastRetryMs);
    FRetry.start(FRetryMs);
  }
  if (!FState.FPrintQueue.empty() && FOnRetried) FOnRetried();
}

void TRegisterLink::MarkOffline(const std::string& reason) {
  const bool wasOnline = FOnline;
  FOnline = false;
  if (wasOnline || !FToldOffline) {
    TVariantPrint* printer = FHolder.Get();
    AddSvrEvent(Ru("Нет связи с регистратором: ") + (printer ? printer->LinkName() : std::string()) + ": " + reason);
    FToldOffline = true;
  }
  if (wasOnline) FRetryMs = kFirstRetryMs;
  if (!FRetry.isActive() && FSettings) FRetry.start(FRetryMs);
}

void TRegisterLink::MarkOnline() {
  FOnline = true;
  FRetry.stop();
  FRetryMs = kFirstRetryMs;
  if (FToldOffline) AddSvrEvent(Ru("Регистратор на связи"));
  FToldOffline = false;
}

}  // namespace tillora
