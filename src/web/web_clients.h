// The pages' WebSockets: who may hear the server's events, and the pushing of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QJsonObject>

#include "web/web_server.h"

namespace tillora {

class TWebClients {
 public:
  explicit TWebClients(TWebServer& server) : FServer(server) {}

  // A page's socket; one that may not read yet hears nothing until it is let in.
  void Add(uint64_t socket, const std::string& peer, bool reading);
  void Remove(uint64_t socket) { FClients.erase(socket); }
  bool Known(uint64_t socket) const { return FClients.count(socket) > 0; }
  bool Reading(uint64_t socket) const;
  const std::string& Peer(uint64_t socket) const { return FClients.at(socket).Peer; }
  void LetIn(uint64_t socket) { FClients.at(socket).Reading = true; }
  bool Empty() const { return FClients.empty(); }
  // Some page hears the pushes: a message for none need not be built.
  bool Listening() const;

  void Send(uint64_t socket, const QJsonObject& message);
  void Close(uint64_t socket, int code, const std::string& reason) { FServer.Close(socket, code, reason); }
  // To every page that may read.
  void Push(const QJsonObject& message);

 private:
  struct TClient {
    std::string Peer;
    bool Reading = false;
  };

  TWebServer& FServer;
  std::map<uint64_t, TClient> FClients;
};

}  // namespace tillora
