// The web page's HTTP and WebSocket server: sockets, parsing, limits and TLS on a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

namespace tillora {

// One HTTP request as the page's handler sees it. Header names are in lower case.
struct TWebRequest {
  uint64_t Connection = 0;  // the WebSocket's id when the request is taken as one
  std::string Method;
  std::string Target;
  std::map<std::string, std::string> Headers;
  std::string Body;
  std::string Peer;      // the peer's address, IPv4-mapped addresses as IPv4
  bool Upgrade = false;  // asks for a WebSocket
  uint64_t Token = 0;    // names the request for an answer given later (TWebServer::Reply)

  std::string Header(const std::string& lowerCaseName) const;
  // The target without its query, and the query without its '?' (empty when there is none).
  std::string Path() const { return Target.substr(0, Target.find('?')); }
  std::string Query() const;
};

struct TWebResponse {
  static constexpr int kTakeWebSocket = 101;  // the answer that takes an upgrade as a WebSocket
  static constexpr int kAnswerLater = 0;      // no answer yet: TWebServer::Reply gives it

  int Status = 200;
  std::string ContentType;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
};

// What the server lets one peer take; past each, the request or the socket is refused.
struct TWebLimits {
  size_t HeaderBytes = 16 * 1024;  // request line and headers: 431 beyond
  size_t BodyBytes = 1024 * 1024;  // 413 beyond
  size_t MessageBytes = 64 * 1024;  // a WebSocket message: close 1009 beyond
  size_t SendQueueBytes = 1024 * 1024;  // a WebSocket's unsent messages: the socket is closed beyond
  int MaxConnections = 32;  // further peers wait in the backlog
  int HeaderSeconds = 10;   // a request's line and headers, once its first byte has come
  int IdleSeconds = 60;     // a connection without a request; a WebSocket whose peer does not answer pings
  int DescriptorReserve = 8;  // free descriptors below which nobody more is accepted
};

// Answers requests and WebSocket messages; called on the thread the server was made on.
class TWebHandler {
 public:
  virtual ~TWebHandler() = default;
  // A WebSocket upgrade is taken when the answer's Status is TWebResponse::kTakeWebSocket; with
  // TWebResponse::kAnswerLater the answer comes later, through TWebServer::Reply.
  virtual TWebResponse Request(const TWebRequest& request) = 0;
  virtual void Message(uint64_t socket, const std::string& text) = 0;
  virtual void Gone(uint64_t socket) = 0;
};

// Reads and writes on a thread of its own, and hands every request and message to the handler on
// the thread it was made on (through its event loop), so that nothing of the server is touched
// from another thread. Every answer carries the headers that keep it out of other sites' frames
// and out of caches.
class TWebServer : public QObject {
  Q_OBJECT
 public:
  TWebServer(TWebHandler& handler, TWebLimits limits, QObject* parent = nullptr);
  ~TWebServer() override;

  // Listens on address:port (any free port when 0); with a certificate and key (PEM files) it
  // speaks HTTPS and WSS only. False, with the reason, when it cannot.
  bool Listen(const std::string& address, uint16_t port, const std::string& certificateFile,
              const std::string& keyFile, std::string& why);
  uint16_t Port() const { return FPort; }

  // The answer to the request of that token, given after its handler returned kAnswerLater. The
  // connection reads nothing more meanwhile, so that a kept-alive one answers in order; a peer
  // gone meanwhile loses it quietly.
  void Reply(uint64_t token, TWebResponse response);
  // Queues a text message for a WebSocket; one whose peer lets too much wait is closed.
  void Send(uint64_t socket, const std::string& text);
  void Close(uint64_t socket, int code, const std::string& reason);

  struct TImpl;  // named by the sessions inside web_server.cpp only

 private:
  bool UseCertificate(const std::string& certificateFile, const std::string& keyFile, std::string& why);

  std::unique_ptr<TImpl> FImpl;
  uint16_t FPort = 0;
};

}  // namespace tillora
