// The pages' WebSockets: who may hear the server's events, and the pushing of them.
#include "web/web_clients.h"

#include <algorithm>

#include <QJsonDocument>

namespace tillora {
namespace {

std::string Compact(const QJsonObject& message) {
  return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// A socket number already in the map gets its peer and reading flag replaced.
void TWebClients::Add(uint64_t socket, const std::string& peer, bool reading) { FClients[socket] = {peer, reading}; }

// An unknown socket counts as not reading, whereas Peer and LetIn throw for one, since they use
// at().
bool TWebClients::Reading(uint64_t socket) const {
  auto found = FClients.find(socket);
  return found != FClients.end() && found->second.Reading;
}

bool TWebClients::Listening() const {
  return std::any_of(FClients.begin(), FClients.end(), [](const auto& client) { return client.second.Reading; });
}

// The Reading flag is not checked here, so the login request reaches a page that is not let in
// yet.
void TWebClients::Send(uint64_t socket, const QJsonObject& message) { FServer.Send(socket, Compact(message)); }

void TWebClients::Push(const QJsonObject& message) {
  if (FClients.empty()) return;
  // Built once and shared: three reading pages cost one serialization and three sends.
  const std::string text = Compact(message);
  for (const auto& [socket, client] : FClients)
    if (client.Reading) FServer.Send(socket, text);
}

}  // namespace tillora
