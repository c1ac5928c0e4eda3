#include "server.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app_exception.h"
#include "codepage.h"
#include "operator.h"
#include "report.h"
#include "sequipment.h"

namespace tillora {
namespace {

std::string CancelledByOperator() { return Ru("документ отменён оператором"); }

}  // namespace

TServer::TServer(QObject* parent)
    : QObject(parent),
      FProtocol(FState,
                [this](const std::shared_ptr<TPointLink>& link, int point) { FPrintQueue.PrintStartOnRequest(link, point); }),
      FListener(FProtocol),
      FPrintQueue(FState, FPrinter) {}

TServer::~TServer() { FormClose(); }

QString TServer::DefaultSettingsPath() {
  QFileInfo executable(QCoreApplication::applicationFilePath());
  return executable.absolutePath() + "/" + executable.completeBaseName() + ".ini";
}

TStartResult TServer::FormCreate(const QString& settingsPath) {
  if (!QFileInfo(settingsPath).isFile()) {
    pAlertMSG(Ru("Tillora - Инициализация\r\nОтсутствует файл настроек"));
    return TStartResult::NoSettings;
  }
  FIniFile = std::make_unique<TIniFile>();
  FIniFile->Load(settingsPath.toStdString());
  const int port = FIniFile->ReadInteger("Local", "Port", kDefaultListenerPort);
  QString error;
  if (port < 0 || port > 65535 || !FListener.Activate(static_cast<quint16>(port), error)) {
    pAlertMSG(Ru("Tillora - Инициализация\r\nНе удается открыть порт (listener)\r\nВероятно, модуль уже выполняется."));
    return TStartResult::MustEnd;
  }
  emit ListenerActivated();
  StartLedger();
  // Points are served from here on; what they ask to print waits until the register is set up.
  FState.FPrinting = true;
  TStartResult result = StartAdapter();
  FState.FPrinting = false;
  if (result == TStartResult::Running && !FState.FPrintQueue.empty()) FPrintQueue.tmNextDoc().start();
  return result;
}

TStartResult TServer::StartAdapter() {
  FDeviceKind = FIniFile->ReadString("FRCash", "Type", "*");
  FPrinter.Reset(std::make_unique<TVariantPrint>(FDeviceKind, DriverFactoryFromSettings(*FIniFile)));
  TVariantPrint& printer = *FPrinter.Get();
  printer.SetOnIdle([this] {
    if (!FDeferredCommands.empty())
      QMetaObject::invokeMethod(this, &TServer::RunDeferredCommands, Qt::QueuedConnection);
  });
  if (!printer.FDriverBound()) {
    pAlertMSG(Ru("Tillora - Инициализация \r\nДрайвер ФР не установлен. \r\nРабота с регистратором невозможна"));
    return TStartResult::MustEnd;
  }
  bool connected = false;
  TPrinterHolder::TUse use = FPrinter.Use();
  try {
    connected = printer.FRSetup(*FIniFile);
  } catch (const std::exception& e) {
    AppException(SenderText("TfProps", "fProps", {""}), e);
  }
  FSetUpConnected = connected;
  if (!connected) pAlertMSG(Ru("Tillora - Инициализация\r\nНе удается установить соединение с регистратором."));
  return TStartResult::Running;
}

TRegisterStatus TServer::RegisterStatus() const {
  TRegisterStatus status;
  status.Kind = FDeviceKind;
  status.Bound = FPrinter.Get() && FPrinter.Get()->FDriverBound();
  status.OnLine = status.Bound && FPrintQueue.Counts().LastLineOk.value_or(FSetUpConnected);
  status.LastError = LastReportedError();
  return status;
}

// The ledger lives beside the journals.
void TServer::StartLedger() { FState.OpenLedger(TLedger::kFileName); }

void TServer::FormClose() {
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
  try {
    command(*printer);
  } catch (const std::exception& e) {
    AppException(SenderText("TToolButton", button, {"fProps", ""}), e);
  }
}

void TServer::RunDeferredCommands() {
  while (!FDeferredCommands.empty() && FPrinter.Get() && !FPrinter.Get()->Busy()) {
    std::function<void()> command = std::move(FDeferredCommands.front());
    FDeferredCommands.pop_front();
    command();
  }
}

void TServer::tbContPrintClick() {
  PanelCommand("tbContPrint", [](TVariantPrint& printer) { printer.ContPrint(); });
}

void TServer::tbCancelDocClick() {
  // The document being printed sends nothing more to the register, even when the cancel itself
  // has to wait for the register's current operation.
  FPrintQueue.StopRunningDocument(CancelledByOperator());
  PanelCommand("tbCancelDoc", [this](TVariantPrint& printer) {
    printer.CancelDoc();
    for (auto& buffer : FState.FBuffers) buffer.clear();
    FPrintQueue.DropQueue(CancelledByOperator());
  });
}

void TServer::tbOpenDayClick(std::function<std::string()> cashierName, std::function<TCurrency()> amount) {
  PanelCommand("tbOpenDay", [cashierName, amount](TVariantPrint& printer) {
    printer.OpenSession(cashierName());
    printer.WaitForPrinting();
    printer.CashIncome(Ru("Внесение наличных в кассу"), amount());
  });
}

void TServer::tbXReportClick() {
  PanelCommand("tbXReport", [](TVariantPrint& printer) { printer.Report(false); });
}

void TServer::tbDepartReportClick() {
  PanelCommand("tbDepartReport", [](TVariantPrint& printer) { printer.DepartmentReport(); });
}

void TServer::tbZReportClick(std::function<TCurrency()> amount) {
  PanelCommand("tbZReport", [amount](TVariantPrint& printer) {
    printer.CashIncome(Ru("Инкассация наличных"), amount());
    printer.WaitForPrinting();
    printer.Report(true);
  });
}

void TServer::tbFindNextDocClick() {
  PanelCommand("tbFindNextDoc", [this](TVariantPrint&) { FPrintQueue.tbFindNextDocClick(); });
}

void TServer::tbDrawerClick() {
  PanelCommand("tbDrawer", [](TVariantPrint& printer) { printer.OpenDrawer(); });
}

}  // namespace tillora
