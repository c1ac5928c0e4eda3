// One panel per settings file: the local socket through which a later start finds the first panel.
#include "gui/panel_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

#include "gui/foreground_platform.h"

namespace tillora {
namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
// A panel busy with its start-up (its alerts run the message loop) answers well within this.
const int kAnswerMs = 3000;
// Two starts at once: the later one waits while the earlier one opens its socket.
const int kLockMs = 5000;

}  // namespace

TPanelInstance::TPanelInstance(const QString& settingsPath) : FName(ServerName(settingsPath)) {
  // Only the user's own processes may ask: on Windows the pipe's access, elsewhere the socket file's.
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&FServer, &QLocalServer::newConnection, this, &TPanelInstance::Answer);
}

QString TPanelInstance::ServerName(const QString& settingsPath) {
  const QFileInfo file(settingsPath);
  // A missing default settings file has no canonical path; its absolute one stands for it.
  QString path = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
#ifdef Q_OS_WIN
  // Windows' file names are the same file however they are cased.
  path = path.toLower();
#endif
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(path.toUtf8());
  hash.addData(QByteArrayView("\n"));
  hash.addData(QDir::homePath().toUtf8());
  return QStringLiteral("tillora-panel-") + QString::fromLatin1(hash.result().toHex().left(24));
}

bool TPanelInstance::AskFirstToComeForward() {
  // Held while looking and opening the socket, so that of two starts at once the later one finds
  // the earlier one's socket. A lock left by a killed start is taken over (its process is gone).
  // Without the lock (its folder not writable) the start goes on as one alone.
  QLockFile lock(QDir(QDir::tempPath()).filePath(FName + QStringLiteral(".lock")));
  (void)lock.tryLock(kLockMs);
  switch (AskFirst()) {
    case TAnswer::Shown: return true;
    case TAnswer::Silent:
      // Something holds the name and does not answer: no socket of this panel, the port decides.
      return false;
    case TAnswer::Nobody:
      // A socket file that nobody answers on is what a killed panel leaves behind on Linux: the
      // new one takes its place (with its access set, Qt makes the socket in a folder of its own
      // and renames it over the old file).
      Listen();
      return false;
  }
  return false;
}

TPanelInstance::TAnswer TPanelInstance::AskFirst() const {
  QLocalSocket socket;
  socket.connectToServer(FName);
  if (!socket.waitForConnected(kAnswerMs)) return TAnswer::Nobody;
  AllowOtherProcessToComeForward();
  socket.write(kShow);
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(kAnswerMs)) return TAnswer::Silent;
  return socket.readLine() == kShown ? TAnswer::Shown : TAnswer::Silent;
}

void TPanelInstance::Listen() {
  if (!FServer.listen(FName))
    qWarning("tillora: later starts of the panel cannot find this one (%s): %s", qPrintable(FName),
             qPrintable(FServer.errorString()));
}

void TPanelInstance::Answer() {
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine() && socket->bytesAvailable() < kShow.size()) return;
      if (socket->read(kShow.size()) == kShow) {
        emit ComeForward();
        socket->write(kShown);
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace tillora
