#pragma once

#include <memory>
#include <set>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "point_protocol.h"

namespace tillora {

// One point's TCP connection. Outlives its socket when a print walk still holds it, and then
// reports that it is gone.
class TPointConnection : public QObject, public TPointLink {
  Q_OBJECT
 public:
  explicit TPointConnection(QTcpSocket* socket);
  ~TPointConnection() override;

  void Send(std::string_view bytes) override;
  bool Connected() const override;
  std::string RemoteAddress() const override;
  QTcpSocket* Socket() const { return FSocket; }
  // The disconnect has been handled: from now on the connection has no address.
  void MarkGone() { FGone = true; }

 private:
  QPointer<QTcpSocket> FSocket;
  std::string FAddress;  // taken at accept time; the socket forgets it when it closes
  bool FGone = false;
};

// svsctMain: the listener on all IPv4 interfaces. Every event of its connections is handed to
// the protocol on the GUI thread.
class TListener : public QObject {
  Q_OBJECT
 public:
  TListener(TPointProtocol& protocol, QObject* parent = nullptr);
  ~TListener() override;

  // Activates the listener; false with the reason when the port cannot be opened.
  bool Activate(quint16 port, QString& error);
  void Deactivate();
  bool Active() const { return FServer.isListening(); }
  quint16 Port() const { return FServer.serverPort(); }
  // Why the last activation failed.
  QAbstractSocket::SocketError ActivateError() const { return FServer.serverError(); }

 private:
  void Accept();
  void Read(const std::shared_ptr<TPointConnection>& connection);
  void Disconnected(const std::shared_ptr<TPointConnection>& connection);
  void Fault(const std::shared_ptr<TPointConnection>& connection, QAbstractSocket::SocketError error);

  TPointProtocol& FProtocol;
  QTcpServer FServer;
  std::set<std::shared_ptr<TPointConnection>> FConnections;
};

}  // namespace tillora
