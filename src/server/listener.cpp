#include "listener.h"

#include <QHostAddress>

#include "app_exception.h"
#include "server_texts.h"

namespace tillora {
namespace {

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

TPointConnection::TPointConnection(QTcpSocket* socket) : FSocket(socket) {
  QHostAddress address = socket->peerAddress();
  bool isV4 = false;
  quint32 v4 = address.toIPv4Address(&isV4);
  FAddress = (isV4 ? QHostAddress(v4) : address).toString().toStdString();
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
}

TListener::~TListener() { Deactivate(); }

bool TListener::Activate(quint16 port, QString& error) {
  if (FServer.listen(QHostAddress::AnyIPv4, port)) return true;
  error = FServer.errorString();
  return false;
}

void TListener::Deactivate() {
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
    auto connection = std::make_shared<TPointConnection>(socket);
    FConnections.insert(connection);
    std::weak_ptr<TPointConnection> weak = connection;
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
}

void TListener::Read(const std::shared_ptr<TPointConnection>& connection) {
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
