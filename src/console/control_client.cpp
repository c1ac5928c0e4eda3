// The `tillora --ctl` client: a blocking exchange over the local socket, for a one-shot process.
#include "console/control_client.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include "console/control_channel.h"

namespace tillora {
namespace {

constexpr int kConnectMs = 5000;
// The server answers at once (commands run after the answer has gone); a status of a server in
// the middle of a register exchange still comes within its event loop's next turn.
constexpr int kAnswerMs = 30000;

}  // namespace

QString DefaultControlSocket() {
  const QString here = QDir::current().absoluteFilePath(kControlSocketName);
  if (QFileInfo::exists(here)) return here;
  return QStringLiteral(TILLORA_STATE_DIR "/") + kControlSocketName;
}

int RunControlClient(const QString& socketPath, const QString& line, FILE* out, FILE* err) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(kConnectMs)) {
    std::fprintf(err,
                 "tillora: no server answers on %s: %s\n"
                 "(is the service running? is this its working folder? root or the tillora group may connect)\n",
                 qPrintable(socketPath), qPrintable(socket.errorString()));
    return 1;
  }
  socket.write(line.toUtf8() + "\n");
  QByteArray answer;
  while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(kAnswerMs))
    answer += socket.readAll();
  answer += socket.readAll();
  const qsizetype firstEnd = answer.indexOf('\n');
  if (firstEnd != 1 || (answer[0] != '0' && answer[0] != '1')) {
    std::fprintf(err, "tillora: the server on %s gave no answer\n", qPrintable(socketPath));
    return 1;
  }
  const bool done = answer[0] == '0';
  const QByteArray text = answer.mid(2);
  std::fputs(text.constData(), done ? out : err);
  std::fflush(done ? out : err);
  return done ? 0 : 1;
}

}  // namespace tillora
