// The listener svsctMain and the connection limits of section Local.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "common/ini_file.h"
#include "server/point_protocol.h"

namespace tillora {

// What section Local says about connections. A count or a time of 0 or less means no limit.
struct TListenerSettings {
  QHostAddress Bind = QHostAddress(QHostAddress::AnyIPv4);
  // A Bind that is no IPv4 address, as written: the listener must not open at all, since any
  // address it chose instead would let in peers the setting was meant to keep out.
  std::string UnreadableBind;
  int MaxConnections = 64;
  // Ten points on one machine, each with room to reconnect while its last connection is still
  // open: one host's idle connections cannot take all of MaxConnections.
  int MaxConnectionsPerHost = 16;
  int IdleSeconds = 600;
  // Networks a point may connect from (address, prefix length); no list: from anywhere.
  bool HostsListed = false;
  std::vector<std::pair<QHostAddress, int>> AllowedHosts;

  bool Allows(const QHostAddress& peer) const;
};

// Reads Bind, MaxConnections, MaxConnectionsPerHost, IdleSeconds and AllowedHosts of section
// Local. An AllowedHosts entry that is no address is reported in errors.log and left out (a list of
// nothing but such entries lets nobody in); a Bind that is none is kept in UnreadableBind.
TListenerSettings ListenerSettingsFrom(const TIniFile& settings);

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
  // Closes the connection when no frame has come for ms milliseconds; each read starts it again.
  void WatchIdle(int ms, std::function<void()> onIdle);
  void RestartIdle();

 private:
  QPointer<QTcpSocket> FSocket;
  QTimer FIdle;
  std::string FAddress;  // taken at accept time; the socket forgets it when it closes
  bool FGone = false;
};

// The refusals of one host for one reason: the first is told (server pane and journal "In") at
// once, the next ones of the following minute are counted and told in one line when it is over.
// A host that keeps connecting cannot fill the journal.
class TRefusalNotes {
 public:
  void Refused(const std::string& host, const std::string& text);
  // How long the refusals after a told one are only counted.
  void SetQuietMs(int ms) { FQuietMs = ms; }

 private:
  struct TNote {
    std::string Text;
    long Untold = 0;
  };
  void QuietOver(const std::string& key);

  std::map<std::string, TNote> FNotes;  // by host and text, while refusals are counted
  int FQuietMs = 60 * 1000;
  QObject FTimers;  // the quiet minutes end with it
};

// svsctMain: the listener (on every IPv4 interface unless Bind says otherwise). Every event of its
// connections is handed to the protocol on the GUI thread. Connections from outside AllowedHosts,
// and those beyond MaxConnections or MaxConnectionsPerHost, are closed at once; a connection
// without a frame for IdleSeconds is closed. With its last few descriptors in reserve (or an
// accept that fails), it stops accepting and looks again each second.
class TListener : public QObject {
  Q_OBJECT
 public:
  // Descriptors kept for the journals, the register's port and the database: at this many the
  // listener stops accepting. Accepting with none left fails at once and leaves the listening
  // socket readable, so the loop would spin on it.
  static constexpr int kReservedDescriptors = 8;

  TListener(TPointProtocol& protocol, QObject* parent = nullptr);
  ~TListener() override;

  // Takes effect at the next Activate (the limits: for the connections accepted from then on).
  void Configure(TListenerSettings settings) { FSettings = std::move(settings); }
  const TListenerSettings& Settings() const { return FSettings; }
  // Activates the listener; false with the reason when the port cannot be opened.
  bool Activate(quint16 port, QString& error);
  void Deactivate();
  bool Active() const { return FServer.isListening(); }
  quint16 Port() const { return FServer.serverPort(); }
  // Why the last activation failed.
  QAbstractSocket::SocketError ActivateError() const { return FServer.serverError(); }
  QHostAddress Address() const { return FServer.serverAddress(); }
  TRefusalNotes& RefusalNotes() { return FRefusals; }

 private:
  void Accept();
  bool Admit(QTcpSocket* socket);
  void Refuse(QTcpSocket* socket, const std::string& text);
  static void Drop(QTcpSocket* socket);
  size_t OpenFrom(const std::string& host) const;
  void Forget(const std::shared_ptr<TPointConnection>& connection);
  int FreeDescriptorsNow();
  void Counted(int free);
  void Idle(const std::shared_ptr<TPointConnection>& connection);
  void AcceptFailed(QAbstractSocket::SocketError error);
  void PauseAccepting();
  void ResumeAcceptingWhenThereIsRoom();
  void Read(const std::shared_ptr<TPointConnection>& connection);
  void Disconnected(const std::shared_ptr<TPointConnection>& connection);
  void Fault(const std::shared_ptr<TPointConnection>& connection, QAbstractSocket::SocketError error);
  template <typename THandler>
  void Post(THandler handler);

  TPointProtocol& FProtocol;
  QTcpServer FServer;
  std::set<std::shared_ptr<TPointConnection>> FConnections;
  std::map<std::string, size_t> FConnectionsPerHost;  // of FConnections, by peer address
  TListenerSettings FSettings;
  TRefusalNotes FRefusals;
  // Free descriptors at the last count, the limit then, and the connections accepted since.
  int FCountedFree = 0;
  int FCountedLimit = 0;
  int FAcceptedSinceCount = 0;
  QTimer FResumeAccepting;
  bool FAcceptFailureTold = false;  // until room for a few connections is back
  int FPosted = 0;                  // events handed to the queue and not yet handled
};

}  // namespace tillora
