#include "server.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "codepage.h"
#include "operator.h"

namespace tillora {

TServer::TServer(QObject* parent)
    : QObject(parent),
      FProtocol(FState, [this](const std::shared_ptr<TPointLink>& link, int point) { PrintStart(link, point); }),
      FListener(FProtocol) {}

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
  return TStartResult::Running;
}

void TServer::FormClose() { FListener.Deactivate(); }

void TServer::PrintStart(const std::shared_ptr<TPointLink>&, int) {
  // Printing joins here once the register adapter is wired: for now a queued request waits.
}

}  // namespace tillora
