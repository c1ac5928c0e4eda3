// TServer: start-up, shutdown and the panel's commands, without any front-end.
#include "server/server.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <QFileInfo>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/nearest_name.h"
#include "common/operator.h"
#include "device/report.h"
#include "device/sequipment.h"
#include "server/app_exception.h"
#include "server/panel_commands.h"
#include "server/setup_messages.h"

namespace tillora {
namespace {

std::string CancelledByOperator() { return Ru("документ отменён оператором"); }

// A section of the file whose name looks like `wanted` (a misspelling), when the file has no
// section of that name itself.
std::string LookalikeSection(const TIniFile& settings, const std::string& wanted) {
  auto folded = [](unsigned char c) { return std::tolower(c); };
  auto same = [&](const std::string& name) {
    return std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(),
                      [&](char a, char b) { return folded(a) == folded(b); });
  };
  std::string lookalike;
  for (const TSettingKey& key : settings.Keys()) {
    if (same(key.Section)) return {};
    if (lookalike.empty() && !NearestName(key.Section, {wanted}).empty()) lookalike = key.Section;
  }
  return lookalike;
}

}  // namespace

TServer::TServer(QObject* parent)
    : QObject(parent),
      FProtocol(FState,
                [this](const std::shared_ptr<TPointLink>& link, int point) { FPrintQueue.PrintStartOnRequest(link, point); }),
      FListener(FProtocol),
      FPrintQueue(FState, FPrinter),
      FRegister(FPrinter, FState) {
  FPrintQueue.SetEnsureRegister([this] { return FRegister.Ensure(); });
  FPrintQueue.SetOnRaised([this](const std::exception& e) { FRegister.Raised(e); });
  FRegister.SetOnRetried([this] { FPrintQueue.tmNextDoc().start(); });
  connect(&FPrintQueue, &TPrintQueue::ApiRequestEnded, this, &TServer::UncertainApiChanged);
}

TServer::~TServer() { FormClose(); }

TStartResult TServer::FormCreate(const QString& settingsPath) {
  if (!QFileInfo(settingsPath).isFile()) {
    pAlertMSG(Ru("Tillora - Инициализация\r\nОтсутствует файл настроек"));
    return TStartResult::NoSettings;
  }
  FIniFile = std::make_unique<TIniFile>();
  FIniFile->Load(settingsPath.toStdString());
  FSettingsPath = QFileInfo(settingsPath).absoluteFilePath();
  TStartResult result = StartServing();
  ReportSettingsProblems();
  return result;
}

TStartResult TServer::StartServing() {
  const int port = FIniFile->ReadInteger("Local", "Port", kDefaultListenerPort);
  const int keepDays = FIniFile->ReadInteger("Local", "KeepDays", 0, 0, std::numeric_limits<int>::max());
  QString error;
  TListenerSettings listener = ListenerSettingsFrom(*FIniFile);
  const std::string unreadableBind = listener.UnreadableBind;
  FListener.Configure(std::move(listener));
  FProtocol.SetMaxLines(FIniFile->ReadInteger("Local", "MaxLines", TPointProtocol::kDefaultMaxLines, 0,
                                                std::numeric_limits<int>::max()));
  if (!unreadableBind.empty()) {
    SetupFailure(Ru("Tillora - Инициализация\r\nНе удается открыть порт (listener)\r\nВероятно, модуль уже выполняется."),
                 ListenerBindAdvice(unreadableBind));
    return TStartResult::MustEnd;
  }
  if (!FServedElsewhere && (port < 0 || port > 65535 || !FListener.Activate(static_cast<quint16>(port), error))) {
    SetupFailure(Ru("Tillora - Инициализация\r\nНе удается открыть порт (listener)\r\nВероятно, модуль уже выполняется."),
                 ListenerPortAdvice(port, FListener.ActivateError(), error));
    return TStartResult::MustEnd;
  }
  emit ListenerActivated();
  if (!FCheckOnly) {
    FRetention.Start(keepDays);
    StartLedger();
  }
  // Points are served from here on; what they ask to print waits until the register is set up.
  FState.FPrinting = true;
  TStartResult result = StartAdapter();
  if (result == TStartResult::Running && !FCheckOnly) SettleApiReceipts();
  FState.FPrinting = false;
  if (result == TStartResult::Running && !FState.FPrintQueue.empty()) FPrintQueue.tmNextDoc().start();
  return result;
}

// An API client may then ask for its receipt's outcome without sending it again.
void TServer::SettleApiReceipts() {
  TVariantPrint* printer = FPrinter.Get();
  if (!printer || !RegisterOnline())
    FState.SettleApiReceipts({});
  else
    FState.SettleApiReceipts([printer] { return printer->QueryLastDocNumber(); });
  emit UncertainApiChanged();
}

// An uncertain receipt that comes again is no longer open: its recheck decides it.
TApiSubmitted TServer::SubmitApiReceipt(const TApiReceipt& receipt, TApiAnswer answer) {
  TApiSubmitted submitted = tillora::SubmitApiReceipt(FState, FPrintQueue, receipt, answer);
  if (submitted.Verdict == TApiSubmitted::Queued && submitted.Recheck) emit UncertainApiChanged();
  return submitted;
}

TStartResult TServer::StartAdapter() {
  FDeviceKind = FIniFile->ReadString("FRCash", "Type", "*");
  FPrinter.Reset(std::make_unique<TVariantPrint>(FDeviceKind, DriverFactoryFromSettings(*FIniFile)));
  TVariantPrint& printer = *FPrinter.Get();
  printer.SetOnLinkLost([this](const std::string& reason) { FRegister.Lost(reason); });
  printer.SetOnIdle([this] {
    if (!FDeferredCommands.empty())
      QMetaObject::invokeMethod(this, &TServer::RunDeferredCommands, Qt::QueuedConnection);
    // A request that came during a panel command waits for it; it prints now.
    if (!FState.FPrinting && !FState.FPrintQueue.empty()) FPrintQueue.tmNextDoc().start();
  });
  if (!printer.FDriverBound()) {
    SetupFailure(Ru("Tillora - Инициализация \r\nДрайвер ФР не установлен. \r\nРабота с регистратором невозможна"),
                 DeviceKindAdvice(FDeviceKind, LookalikeSection(*FIniFile, "FRCash")));
    return TStartResult::MustEnd;
  }
  if (FServedElsewhere) return TStartResult::Running;
  if (!FRegister.StartUp(*FIniFile)) {
    const std::string& portFailure = FRegister.PortFailure();
    const std::string advice =
        portFailure.empty() ? std::string() : SerialPortAdvice(FIniFile->ReadString("FRCash", "Port", ""), portFailure);
    SetupFailure(Ru("Tillora - Инициализация\r\nНе удается установить соединение с регистратором."), advice);
  }
  return TStartResult::Running;
}

// The start-up's own alert, followed by what to do about it; the advice also goes to the server
// pane and to errors.log, where it stays after the alert is gone.
void TServer::SetupFailure(const std::string& alert, const std::string& advice) {
  if (advice.empty()) return pAlertMSG(alert);
  AddSvrEvent(advice);
  WriteLogFile(advice);
  pAlertMSG(alert + "\r\n" + advice);
}

// Values that could not be read have been replaced by their defaults: one journal line and one
// alert say which, so that a mistyped value is not silently something else.
void TServer::ReportSettingsProblems() {
  const std::string problems = SettingsProblems(*FIniFile, "; ");
  if (problems.empty()) return;
  WriteLogFile(Ru("Настройки: не удается прочитать значения: ") + problems);
  pAlertMSG(Ru("Tillora - Инициализация\r\nНе удается прочитать значения настроек:\r\n") +
            SettingsProblems(*FIniFile, "\r\n"));
}

TRegisterStatus TServer::RegisterStatus() const {
  TRegisterStatus status;
  status.Kind = FDeviceKind;
  status.Bound = FPrinter.Get() && FPrinter.Get()->FDriverBound();
  status.OnLine = status.Bound && FRegister.Online();
  if (std::string shift = status.Bound ? FPrinter.Get()->ShiftState() : std::string(); !shift.empty())
    status.Shift = std::move(shift);
  status.LastError = LastReportedError();
  return status;
}

// The ledger lives beside the journals.
void TServer::StartLedger() { FState.OpenLedger(TLedger::kFileName); }

void TServer::FormClose() {
  FRetention.Stop();
  FRegister.Stop();
  FListener.Deactivate();
  FPrintQueue.tmNextDoc().stop();
  FDeferredCommands.clear();
  FPrinter.Destroy();
}

void TServer::PanelCommand(const char* button, std::function<void(TVariantPrint&)> command) {
  TVariantPrint* printer = FPrinter.Get();
  if (!printer) return AddEcrEvent(Ru("Регистратор не подключен: команда не выполнена"));
  if (printer->Busy()) {
    AddEcrEvent(Ru("Регистратор занят: команда будет выполнена после текущей операции"));
    FDeferredCommands.push_back([this, button, command = std::move(command)] { PanelCommand(button, command); });
    return;
  }
  TPrinterHolder::TUse use = FPrinter.Use();
  FRegister.Ensure();
  try {
    command(*printer);
  } catch (const std::exception& e) {
    AppException(PanelButtonSender(button), e);
  }
}

// The panel's documents take numbers of the register's one numbering too (the shift opening's
// cash-in, the collection before the Z report): each is recorded, so that a receipt cut by a stop
// is still told apart by its number. Off the receipts' path, the register is asked its number
// before and after; a kind that cannot be asked gives what its cash-in read.
void TServer::NumberedPanelCommand(const char* button, std::function<void(TVariantPrint&)> command) {
  PanelCommand(button, [this, button, command = std::move(command)](TVariantPrint& printer) {
    const int32_t before = printer.QueryLastDocNumber();
    const int32_t readBefore = printer.FLastDocNumber();
    command(printer);
    const int32_t after = printer.QueryLastDocNumber();
    if (before >= 0 && after >= 0) return FState.FLedger.RecordRegisterDocuments(button, before, after);
    if (printer.FLastDocNumber() != readBefore)
      FState.FLedger.RecordRegisterDocuments(button, printer.FLastDocNumber() - 1, printer.FLastDocNumber());
  });
}

void TServer::RunDeferredCommands() {
  while (!FDeferredCommands.empty() && FPrinter.Get() && !FPrinter.Get()->Busy()) {
    std::function<void()> command = std::move(FDeferredCommands.front());
    FDeferredCommands.pop_front();
    command();
  }
}

void TServer::tbContPrintClick() {
  PanelCommand(CommandOf(TPanelAction::ContPrint).Button, [](TVariantPrint& printer) { printer.ContPrint(); });
}

void TServer::tbCancelDocClick() {
  // The document being printed sends nothing more to the register, even when the cancel itself
  // has to wait for the register's current operation.
  FPrintQueue.StopRunningDocument(CancelledByOperator());
  // A register that never ends its exchange would hold the cancel back for good: the wait ends
  // first, and its document as a failed line.
  if (TVariantPrint* printer = FPrinter.Get(); printer && printer->Busy()) printer->CancelWait();
  PanelCommand(CommandOf(TPanelAction::CancelDoc).Button, [this](TVariantPrint& printer) {
    printer.CancelDoc();
    for (auto& buffer : FState.FBuffers) buffer.clear();
    FPrintQueue.DropQueue(CancelledByOperator());
  });
}

void TServer::tbOpenDayClick(std::function<std::string()> cashierName, std::function<TCurrency()> amount) {
  NumberedPanelCommand(CommandOf(TPanelAction::OpenDay).Button, [cashierName, amount](TVariantPrint& printer) {
    printer.OpenSession(cashierName());
    printer.WaitForPrinting();
    printer.CashIncome(Ru("Внесение наличных в кассу"), amount());
  });
}

void TServer::tbXReportClick() {
  NumberedPanelCommand(CommandOf(TPanelAction::XReport).Button, [](TVariantPrint& printer) { printer.Report(false); });
}

void TServer::tbDepartReportClick() {
  NumberedPanelCommand(CommandOf(TPanelAction::DepartReport).Button, [](TVariantPrint& printer) { printer.DepartmentReport(); });
}

void TServer::tbZReportClick(std::function<TCurrency()> amount) {
  NumberedPanelCommand(CommandOf(TPanelAction::ZReport).Button, [amount](TVariantPrint& printer) {
    printer.CashIncome(Ru("Инкассация наличных"), amount());
    printer.WaitForPrinting();
    printer.Report(true);
  });
}

void TServer::tbFindNextDocClick() {
  PanelCommand(CommandOf(TPanelAction::FindNextDoc).Button, [this](TVariantPrint&) { FPrintQueue.tbFindNextDocClick(); });
}

void TServer::tbDrawerClick() {
  PanelCommand(CommandOf(TPanelAction::Drawer).Button, [](TVariantPrint& printer) { printer.OpenDrawer(); });
}

}  // namespace tillora
