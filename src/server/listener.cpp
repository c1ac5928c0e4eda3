// The listener svsctMain: accepting points within the limits of section Local.
#include "server/listener.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/operator.h"
#include "server/app_exception.h"
#include "server/descriptors.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

constexpr int kAcceptPauseMs = 1000;

// An IPv4-mapped IPv6 address as its IPv4 part.
QHostAddress AsIPv4(const QHostAddress& address) {
  bool isV4 = false;
  quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4) : address;
}

// The peer's IPv4 address in dotted form.
std::string PeerText(const QTcpSocket& socket) { return AsIPv4(socket.peerAddress()).toString().toStdString(); }

void Unreadable(const std::string& key, const std::string& value, const std::string& instead) {
  WriteErrorLog("Local/" + key + Ru(": не адрес IPv4: \"") + value + "\", " + instead);
}

std::pair<QHostAddress, int> Network(const QString& entry) {
  const QString text = entry.contains('/') ? entry : entry + "/32";
  std::pair<QHostAddress, int> network = QHostAddress::parseSubnet(text);
  if (network.first.protocol() != QAbstractSocket::IPv4Protocol) return {QHostAddress(), -1};
  return network;
}

// A journalled line about a connection: the server pane and "In".
void ConnectionNote(const std::string& text) {
  AddSvrEvent(text);
  WriteAdvancedLogFile(kInJournal, text);
}

TSocketEvent EventOf(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError: return TSocketEvent::Connect;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketResourceError: return TSocketEvent::Receive;
    case QAbstractSocket::DatagramTooLargeError: return TSocketEvent::Send;
    default: return TSocketEvent::General;
  }
}

}  // namespace

bool TListenerSettings::Allows(const QHostAddress& peer) const {
  if (!HostsListed) return true;
  const QHostAddress v4 = AsIPv4(peer);
  for (const auto& network : AllowedHosts)
    if (v4.isInSubnet(network)) return true;
  return false;
}

TListenerSettings ListenerSettingsFrom(const TIniFile& settings) {
  TListenerSettings result;
  const std::string bind = settings.ReadString("Local", "Bind", "");
  if (!bind.empty()) {
    QHostAddress address(QString::fromStdString(bind));
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
      result.Bind = address;
    else
      Unreadable("Bind", bind, Ru("слушаем все интерфейсы IPv4"));
  }
  result.MaxConnections = settings.ReadInteger("Local", "MaxConnections", result.MaxConnections, 0, INT_MAX);
  result.IdleSeconds = settings.ReadInteger("Local", "IdleSeconds", result.IdleSeconds, 0, INT_MAX);
  const QString hosts = QString::fromStdString(settings.ReadString("Local", "AllowedHosts", ""));
  for (const QString& entry : hosts.split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts)) {
    result.HostsListed = true;
    std::pair<QHostAddress, int> network = Network(entry);
    if (network.second < 0)
      Unreadable("AllowedHosts", entry.toStdString(), Ru("запись пропущена"));
    else
      result.AllowedHosts.push_back(network);
  }
  return result;
}

TPointConnection::TPointConnection(QTcpSocket* socket) : FSocket(socket), FAddress(PeerText(*socket)) {
  FIdle.setSingleShot(true);
}

void TPointConnection::WatchIdle(int ms, std::function<void()> onIdle) {
  FIdle.setInterval(ms);
  QObject::connect(&FIdle, &QTimer::timeout, this, std::move(onIdle));
  FIdle.start();
}

void TPointConnection::RestartIdle() {
  if (FIdle.interval() > 0) FIdle.start();
}

TPointConnection::~TPointConnection() {
  if (FSocket) FSocket->deleteLater();
}

void TPointConnection::Send(std::string_view bytes) {
  if (!Connected()) return;
  FSocket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Out at once: the point waits for this byte before anything else happens.
  FSocket->flush();
}

bool TPointConnection::Connected() const {
  return FSocket && FSocket->state() == QAbstractSocket::ConnectedState;
}

std::string TPointConnection::RemoteAddress() const { return FGone ? std::string() : FAddress; }

TListener::TListener(TPointProtocol& protocol, QObject* parent) : QObject(parent), FProtocol(protocol) {
  connect(&FServer, &QTcpServer::newConnection, this, &TListener::Accept);
  connect(&FServer, &QTcpServer::acceptError, this, &TListener::AcceptFailed);
  // One connection per turn, so that the descriptor reserve is looked at after each.
  FServer.setMaxPendingConnections(1);
  FResumeAccepting.setSingleShot(true);
  FResumeAccepting.setInterval(kAcceptPauseMs);
  connect(&FResumeAccepting, &QTimer::timeout, this, &TListener::ResumeAcceptingWhenThereIsRoom);
}

TListener::~TListener() { Deactivate(); }

bool TListener::Activate(quint16 port, QString& error) {
  if (FServer.listen(FSettings.Bind, port)) return true;
  error = FServer.errorString();
  return false;
}

void TListener::Deactivate() {
  FResumeAccepting.stop();
  FServer.close();
  for (const auto& connection : FConnections)
    if (connection->Socket()) connection->Socket()->abort();
  FConnections.clear();
}

// Every event is handled from the event queue, in arrival order, and never inside the socket's own
// signal: a print walk started by one read lets the loop run, and the same point's next frame
// (a keep-alive) must be handled meanwhile.
template <typename THandler>
void Post(QObject* context, THandler handler) {
  QMetaObject::invokeMethod(
      context,
      [handler = std::move(handler)] {
        try {
          handler();
        } catch (const std::exception& e) {
          AppException(kConnectionSender, e);
        }
      },
      Qt::QueuedConnection);
}

void TListener::Accept() {
  while (QTcpSocket* socket = FServer.nextPendingConnection()) {
    if (!Admit(socket)) continue;
    // Replies are single bytes the point waits for: Nagle's delay would hold each one back until
    // the point's delayed acknowledge.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto connection = std::make_shared<TPointConnection>(socket);
    FConnections.insert(connection);
    std::weak_ptr<TPointConnection> weak = connection;
    if (FSettings.IdleSeconds > 0)
      connection->WatchIdle(std::min(FSettings.IdleSeconds, INT_MAX / 1000) * 1000, [this, weak] {
        if (auto c = weak.lock()) Idle(c);
      });
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
      if (auto c = weak.lock()) Read(c);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
      if (auto c = weak.lock()) Disconnected(c);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, weak](QAbstractSocket::SocketError error) {
      if (auto c = weak.lock()) Fault(c, error);
    });
    FProtocol.svsctMainClientConnect(*connection);
  }
  if (FreeDescriptors() <= kReservedDescriptors) PauseAccepting();
}

bool TListener::Admit(QTcpSocket* socket) {
  const std::string address = PeerText(*socket);
  if (!FSettings.Allows(socket->peerAddress())) {
    Refuse(socket, Ru("Соединение отклонено: ") + address + Ru(": адрес не входит в AllowedHosts"));
    return false;
  }
  const auto cap = static_cast<size_t>(std::max(FSettings.MaxConnections, 0));
  // Connections whose peer has gone already count no more, though their disconnect waits in the
  // queue: a burst of short connections must not lock points out.
  const auto open = [this] {
    return std::count_if(FConnections.begin(), FConnections.end(), [](const auto& c) { return c->Connected(); });
  };
  if (cap > 0 && FConnections.size() >= cap && static_cast<size_t>(open()) >= cap) {
    Refuse(socket, Ru("Соединение отклонено: ") + address + Ru(": открыто соединений ") + std::to_string(cap) +
                       " (MaxConnections)");
    return false;
  }
  return true;
}

void TListener::Refuse(QTcpSocket* socket, const std::string& text) {
  ConnectionNote(text);
  socket->abort();
  socket->deleteLater();
}

void TListener::Idle(const std::shared_ptr<TPointConnection>& connection) {
  ConnectionNote(Ru("Соединение закрыто: ") + connection->RemoteAddress() + Ru(": нет запросов ") +
                 std::to_string(FSettings.IdleSeconds) + Ru(" с (IdleSeconds)"));
  if (connection->Socket()) connection->Socket()->abort();
}

// A peer that gave up while it waited in the backlog fails only its own accept: the next ones are
// taken at once. Any other failure (no descriptors, no memory) pauses accepting.
void TListener::AcceptFailed(QAbstractSocket::SocketError error) {
  if (error == QAbstractSocket::NetworkError) return FServer.resumeAccepting();
  PauseAccepting();
}

// The peers wait in the backlog meanwhile. Told once, until there is room again.
void TListener::PauseAccepting() {
  FServer.pauseAccepting();
  FResumeAccepting.start();
  if (FAcceptFailureTold) return;
  FAcceptFailureTold = true;
  const std::string text = Ru("Приём соединений приостановлен на 1 с: свободных дескрипторов ") +
                           std::to_string(std::max(FreeDescriptors(), 0));
  AddSvrEvent(text);
  WriteErrorLog(text);
}

// Accepting goes on as soon as one connection fits beside the reserve: a server whose limit leaves
// little more than the reserve free at rest must not stay deaf. It is told again only once room
// for a few connections has come back, so that a server at its limit does not report every pause.
void TListener::ResumeAcceptingWhenThereIsRoom() {
  if (!FServer.isListening()) return;
  const int free = FreeDescriptors();
  if (free <= kReservedDescriptors) return FResumeAccepting.start();
  if (free >= 2 * kReservedDescriptors) FAcceptFailureTold = false;
  FServer.resumeAccepting();
}

void TListener::Read(const std::shared_ptr<TPointConnection>& connection) {
  connection->RestartIdle();
  QByteArray bytes = connection->Socket()->readAll();
  Post(this, [this, connection, bytes] {
    FProtocol.svsctMainClientRead(connection, std::string_view(bytes.constData(), bytes.size()));
  });
}

void TListener::Disconnected(const std::shared_ptr<TPointConnection>& connection) {
  Post(this, [this, connection] {
    FProtocol.svsctMainClientDisconnect(*connection);
    connection->MarkGone();
    FConnections.erase(connection);
  });
}

void TListener::Fault(const std::shared_ptr<TPointConnection>& connection, QAbstractSocket::SocketError error) {
  // A peer that closes its end is no fault; the disconnect event reports it.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  Post(this, [this, connection, error] {
    int code = static_cast<int>(error);
    FProtocol.svsctMainClientError(*connection, EventOf(error), code);
  });
}

}  // namespace tillora
