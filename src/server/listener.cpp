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
#include "server/frame_codec.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

constexpr int kAcceptPauseMs = 1000;
// Free descriptors are counted exactly at least every this many accepts, and at every accept once
// fewer than the reserve and this many are left.
constexpr int kRecountAccepts = 64;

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
      result.UnreadableBind = bind;
  }
  result.MaxConnections = settings.ReadInteger("Local", "MaxConnections", result.MaxConnections, 0, INT_MAX);
  result.MaxConnectionsPerHost =
      settings.ReadInteger("Local", "MaxConnectionsPerHost", result.MaxConnectionsPerHost, 0, INT_MAX);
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

void TRefusalNotes::Refused(const std::string& host, const std::string& text) {
  const std::string key = host + '\n' + text;
  auto [note, first] = FNotes.try_emplace(key, TNote{text});
  if (!first) {
    ++note->second.Untold;
    return;
  }
  ConnectionNote(text);
  QTimer::singleShot(FQuietMs, &FTimers, [this, key] { QuietOver(key); });
}

// A quiet time without refusals ends the note: the next refusal is told at once.
void TRefusalNotes::QuietOver(const std::string& key) {
  const auto note = FNotes.find(key);
  if (note == FNotes.end()) return;
  if (note->second.Untold == 0) return void(FNotes.erase(note));
  ConnectionNote(note->second.Text + Ru(" (и ещё ") + std::to_string(note->second.Untold) + Ru(" раз за минуту)"));
  note->second.Untold = 0;
  QTimer::singleShot(FQuietMs, &FTimers, [this, key] { QuietOver(key); });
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
  FConnectionsPerHost.clear();
}

namespace {

// A handler's exception ends that event only.
template <typename THandler>
void Guarded(const THandler& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    AppException(kConnectionSender, e);
  }
}

// A keep-alive starts no print walk and lets no loop run, so it may be answered inside the
// socket's signal; the round through the event queue would cost it a turn of the loop.
bool IsKeepAlive(std::string_view bytes) {
  const TClassifiedFrame frame = ClassifyFrame(bytes);
  if (frame.Kind != TFrameKind::Command) return false;
  try {
    return static_cast<uint32_t>(ParseCommandFrame(frame.Content).Line.Command) == kKeepAlive;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Every other event is handled from the event queue, in arrival order, and never inside the
// socket's own signal: a print walk started by one read lets the loop run, and the same point's
// next frame (a keep-alive) must be handled meanwhile.
template <typename THandler>
void TListener::Post(THandler handler) {
  ++FPosted;
  QMetaObject::invokeMethod(
      this,
      [this, handler = std::move(handler)] {
        --FPosted;
        Guarded(handler);
      },
      Qt::QueuedConnection);
}

void TListener::Accept() {
  while (QTcpSocket* socket = FServer.nextPendingConnection()) {
    ++FAcceptedSinceCount;
    if (!Admit(socket)) continue;
    // Replies are single bytes the point waits for: Nagle's delay would hold each one back until
    // the point's delayed acknowledge.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto connection = std::make_shared<TPointConnection>(socket);
    FConnections.insert(connection);
    ++FConnectionsPerHost[connection->RemoteAddress()];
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
  if (FreeDescriptorsNow() <= kReservedDescriptors) PauseAccepting();
}

// Counting the open descriptors reads the system's whole list of them: with a thousand
// connections open that costs more than the accept itself. Between counts each accepted
// connection is taken to use one more (closings only give back), under the same limit (a new one
// is counted at once). The margin covers what the journals and the page open meanwhile; an accept
// that fails for want of a descriptor pauses accepting all the same.
int TListener::FreeDescriptorsNow() {
  const int estimate = FCountedFree - FAcceptedSinceCount;
  if (FAcceptedSinceCount < kRecountAccepts && estimate > kReservedDescriptors + kRecountAccepts &&
      DescriptorLimit() == FCountedLimit)
    return estimate;
  Counted(FreeDescriptors());
  return FCountedFree;
}

void TListener::Counted(int free) {
  FCountedFree = free;
  FCountedLimit = DescriptorLimit();
  FAcceptedSinceCount = 0;
}

bool TListener::Admit(QTcpSocket* socket) {
  const std::string address = PeerText(*socket);
  if (!FSettings.Allows(socket->peerAddress())) {
    FRefusals.Refused(address, Ru("Соединение отклонено: ") + address + Ru(": адрес не входит в AllowedHosts"));
    Drop(socket);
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
  const auto perHost = static_cast<size_t>(std::max(FSettings.MaxConnectionsPerHost, 0));
  const auto fromHost = FConnectionsPerHost.find(address);
  if (perHost > 0 && fromHost != FConnectionsPerHost.end() && fromHost->second >= perHost &&
      OpenFrom(address) >= perHost) {
    FRefusals.Refused(address, Ru("Соединение отклонено: ") + address + Ru(": с адреса открыто соединений ") +
                                   std::to_string(perHost) + " (MaxConnectionsPerHost)");
    Drop(socket);
    return false;
  }
  return true;
}

// Those of the host's connections whose peer is still there.
size_t TListener::OpenFrom(const std::string& host) const {
  return static_cast<size_t>(std::count_if(FConnections.begin(), FConnections.end(), [&](const auto& c) {
    return c->Connected() && c->RemoteAddress() == host;
  }));
}

void TListener::Refuse(QTcpSocket* socket, const std::string& text) {
  ConnectionNote(text);
  Drop(socket);
}

void TListener::Drop(QTcpSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

// Before the connection is marked gone: its address is the key of its host's count.
void TListener::Forget(const std::shared_ptr<TPointConnection>& connection) {
  if (FConnections.erase(connection) == 0) return;
  const auto host = FConnectionsPerHost.find(connection->RemoteAddress());
  if (host != FConnectionsPerHost.end() && --host->second == 0) FConnectionsPerHost.erase(host);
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
  Counted(free);
  if (free <= kReservedDescriptors) return FResumeAccepting.start();
  if (free >= 2 * kReservedDescriptors) FAcceptFailureTold = false;
  FServer.resumeAccepting();
}

void TListener::Read(const std::shared_ptr<TPointConnection>& connection) {
  connection->RestartIdle();
  QByteArray bytes = connection->Socket()->readAll();
  auto handle = [this, connection, bytes] {
    FProtocol.svsctMainClientRead(connection, std::string_view(bytes.constData(), bytes.size()));
  };
  // At once only when no earlier event still waits its turn: events are handled in arrival order.
  if (FPosted == 0 && IsKeepAlive(std::string_view(bytes.constData(), bytes.size()))) return Guarded(handle);
  Post(std::move(handle));
}

void TListener::Disconnected(const std::shared_ptr<TPointConnection>& connection) {
  Post([this, connection] {
    FProtocol.svsctMainClientDisconnect(*connection);
    Forget(connection);
    connection->MarkGone();
  });
}

void TListener::Fault(const std::shared_ptr<TPointConnection>& connection, QAbstractSocket::SocketError error) {
  // A peer that closes its end is no fault; the disconnect event reports it.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  Post([this, connection, error] {
    int code = static_cast<int>(error);
    FProtocol.svsctMainClientError(*connection, EventOf(error), code);
  });
}

}  // namespace tillora
