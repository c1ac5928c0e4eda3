// The web page's HTTP and WebSocket server on Boost.Beast, with its limits, time-outs and TLS.
// The only file that sees Beast: it compiles slowly.
#include "web/web_server.h"

#include <array>
#include <cctype>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#ifdef TILLORA_WEB_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif

#include <QMetaObject>

#include "server/descriptors.h"

namespace tillora {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TError = beast::error_code;
using TPlainStream = beast::tcp_stream;
#ifdef TILLORA_WEB_TLS
template <typename TStream>
constexpr bool kTls = false;
using TTlsStream = beast::ssl_stream<beast::tcp_stream>;
template <>
constexpr bool kTls<TTlsStream> = true;
#endif

std::string TWebRequest::Header(const std::string& lowerCaseName) const {
  auto found = Headers.find(lowerCaseName);
  return found == Headers.end() ? std::string() : found->second;
}

std::string TWebRequest::Query() const {
  const size_t mark = Target.find('?');
  return mark == std::string::npos ? std::string() : Target.substr(mark + 1);
}

namespace {

constexpr std::chrono::seconds kAcceptRetry{1};
constexpr std::chrono::seconds kLinger{2};  // a refused peer's bytes are read away for so long

// A connection as the server's registry knows it, HTTP or WebSocket.
class TConnection {
 public:
  virtual ~TConnection() = default;
  virtual void Respond(TWebResponse response) = 0;
  virtual void Send(std::string text) = 0;
  virtual void Close(int code, std::string reason) = 0;
};

std::string PeerOf(const tcp::socket& socket) {
  TError error;
  asio::ip::address address = socket.remote_endpoint(error).address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

void AddCommonHeaders(http::response<http::string_body>& response) {
  response.set(http::field::x_frame_options, "DENY");
  response.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  response.set("X-Content-Type-Options", "nosniff");
  response.set(http::field::cache_control, "no-store");
}

}  // namespace

struct TWebServer::TImpl {
  TImpl(TWebServer& owner, TWebHandler& handler, TWebLimits limits)
      : Owner(owner), Handler(handler), Limits(limits), Io(std::make_unique<asio::io_context>(1)) {
    Work.emplace(Io->get_executor());
    Retry.emplace(*Io);
  }
  ~TImpl();

  void Accept();
  void AcceptLater();
  void Accepted(tcp::socket socket);
  // Hands a whole request to the handler's thread; the connection waits, held here, for the answer.
  void HandOn(std::shared_ptr<TConnection> connection, TWebRequest request);
  void Answer(uint64_t token, TWebResponse response);
  void Register(uint64_t id, std::weak_ptr<TConnection> connection) { Connections[id] = std::move(connection); }
  void Opened() { ++Open; }
  void Closed(uint64_t id);
  std::shared_ptr<TConnection> Find(uint64_t id) {
    auto found = Connections.find(id);
    return found == Connections.end() ? nullptr : found->second.lock();
  }
  template <typename TFunction>
  void OnHandlerThread(TFunction function) {
    if (!Stopping) QMetaObject::invokeMethod(&Owner, std::move(function), Qt::QueuedConnection);
  }

  TWebServer& Owner;
  TWebHandler& Handler;
  const TWebLimits Limits;
#ifdef TILLORA_WEB_TLS
  std::optional<asio::ssl::context> Tls;
#endif
  // Reset by hand in ~TImpl, the objects of it first: the sessions its handlers hold touch the
  // registry below as they go.
  std::unique_ptr<asio::io_context> Io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;
  std::optional<tcp::acceptor> Acceptor;
  std::optional<asio::steady_timer> Retry;
  // Everything below is touched on the server's own thread only.
  std::unordered_map<uint64_t, std::weak_ptr<TConnection>> Connections;
  // Connections waiting for the handler's answer, by their request's token.
  std::unordered_map<uint64_t, std::shared_ptr<TConnection>> Waiting;
  uint64_t NextId = 1;
  uint64_t NextToken = 1;
  int Open = 0;
  bool Accepting = false;  // an accept or its retry is under way
  bool Stopping = false;
  std::thread Thread;
};

namespace {

// A WebSocket: messages from the peer go to the handler one by one; those to it wait in a queue
// of bounded size, so that a peer that does not read cannot take the server's memory.
template <typename TStream>
class TWebSocketSession : public TConnection, public std::enable_shared_from_this<TWebSocketSession<TStream>> {
 public:
  TWebSocketSession(TWebServer::TImpl& server, uint64_t id, TStream stream)
      : FServer(server), FId(id), FSocket(std::move(stream)) {
    FServer.Opened();
  }
  ~TWebSocketSession() override {
    FServer.Closed(FId);
    FServer.OnHandlerThread([&handler = FServer.Handler, id = FId] { handler.Gone(id); });
  }

  void Accept(http::request<http::string_body> request) {
    beast::get_lowest_layer(FSocket).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(FServer.Limits.HeaderSeconds);
    timeout.idle_timeout = std::chrono::seconds(FServer.Limits.IdleSeconds);
    timeout.keep_alive_pings = true;
    FSocket.set_option(timeout);
    FSocket.read_message_max(FServer.Limits.MessageBytes);
    FSocket.text(true);
    FSocket.async_accept(request, [self = this->shared_from_this()](TError error) {
      if (error) return;
      self->FOpen = true;
      self->Read();
      self->WriteNext();
    });
  }

  void Respond(TWebResponse) override {}
  void Send(std::string text) override {
    if (FClosing) return;
    if (FQueuedBytes + text.size() > FServer.Limits.SendQueueBytes) {
      FClosing = true;
      beast::get_lowest_layer(FSocket).close();
      return;
    }
    FQueuedBytes += text.size();
    FQueue.push_back(std::move(text));
    WriteNext();
  }
  void Close(int code, std::string reason) override {
    if (FClosing) return;
    FClosing = true;
    FSocket.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                        [self = this->shared_from_this()](TError) {});
  }

 private:
  // A message past the limit ends the read with close 1009, sent by the stream itself.
  void Read() {
    FSocket.async_read(FBuffer, [self = this->shared_from_this()](TError error, size_t) {
      if (error) return;
      std::string text = beast::buffers_to_string(self->FBuffer.data());
      self->FBuffer.consume(self->FBuffer.size());
      self->FServer.OnHandlerThread([&handler = self->FServer.Handler, id = self->FId, text] { handler.Message(id, text); });
      self->Read();
    });
  }
  void WriteNext() {
    if (!FOpen || FWriting || FClosing || FQueue.empty()) return;
    FWriting = true;
    FSocket.async_write(asio::buffer(FQueue.front()), [self = this->shared_from_this()](TError error, size_t) {
      self->FWriting = false;
      if (error) return;
      self->FQueuedBytes -= self->FQueue.front().size();
      self->FQueue.pop_front();
      self->WriteNext();
    });
  }

  TWebServer::TImpl& FServer;
  const uint64_t FId;
  websocket::stream<TStream> FSocket;
  beast::flat_buffer FBuffer;
  std::deque<std::string> FQueue;
  size_t FQueuedBytes = 0;
  bool FOpen = false;
  bool FWriting = false;
  bool FClosing = false;
};

// One HTTP connection: requests one after the other (keep-alive), each read whole within the
// limits and answered by the handler; an upgrade the handler takes becomes a WebSocket session.
template <typename TStream>
class THttpSession : public TConnection, public std::enable_shared_from_this<THttpSession<TStream>> {
 public:
  THttpSession(TWebServer::TImpl& server, uint64_t id, TStream stream)
      : FServer(server), FId(id), FStream(std::move(stream)) {
    FServer.Opened();
  }
  ~THttpSession() override { FServer.Closed(FId); }

  // A fresh connection has the header time-out for its first request, from the start.
  void Start() {
    Lowest().expires_after(std::chrono::seconds(FServer.Limits.HeaderSeconds));
#ifdef TILLORA_WEB_TLS
    if constexpr (kTls<TStream>) {
      FStream.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](TError error) {
        if (!error) self->ReadRequest(false);
      });
      return;
    }
#endif
    ReadRequest(false);
  }

  void Respond(TWebResponse answer) override {
    if (answer.Status == TWebResponse::kTakeWebSocket && FRequest.Upgrade) return BecomeWebSocket();
    http::response<http::string_body> response{static_cast<http::status>(answer.Status), FParser->get().version()};
    if (!answer.ContentType.empty()) response.set(http::field::content_type, answer.ContentType);
    for (const auto& [name, value] : answer.Headers) response.set(name, value);
    response.body() = std::move(answer.Body);
    Write(std::move(response), !FParser->get().keep_alive());
  }
  // A page's first message may come before the upgrade has been answered.
  void Send(std::string text) override {
    if (FRequest.Upgrade) FEarly.push_back(std::move(text));
  }
  void Close(int, std::string) override {}

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(FStream); }

  // A connection kept alive may stay quiet for the idle time; once a request has begun, its line
  // and headers must come within the header time-out.
  void ReadRequest(bool keptAlive) {
    FParser.emplace();
    FParser->header_limit(static_cast<std::uint32_t>(FServer.Limits.HeaderBytes));
    FParser->body_limit(FServer.Limits.BodyBytes);
    if (!keptAlive) return ReadHeader();  // the time-out of Start() runs
    if (FBuffer.size() > 0) {  // the next request has begun already
      Lowest().expires_after(std::chrono::seconds(FServer.Limits.HeaderSeconds));
      return ReadHeader();
    }
    Lowest().expires_after(std::chrono::seconds(FServer.Limits.IdleSeconds));
    http::async_read_some(FStream, FBuffer, *FParser, [self = this->shared_from_this()](TError error, size_t) {
      if (error) return self->Failed(error);
      if (self->FParser->is_header_done()) return self->HeaderRead();
      self->Lowest().expires_after(std::chrono::seconds(self->FServer.Limits.HeaderSeconds));
      self->ReadHeader();
    });
  }
  void ReadHeader() {
    http::async_read_header(FStream, FBuffer, *FParser, [self = this->shared_from_this()](TError error, size_t) {
      if (error) return self->Failed(error);
      self->HeaderRead();
    });
  }
  // A body announced beyond the limit is refused here, before any of it is read.
  void HeaderRead() {
    if (FParser->is_done()) return RequestRead();
    Lowest().expires_after(std::chrono::seconds(FServer.Limits.IdleSeconds));
    http::async_read(FStream, FBuffer, *FParser, [self = this->shared_from_this()](TError error, size_t) {
      if (error) return self->Failed(error);
      self->RequestRead();
    });
  }
  void RequestRead() {
    Lowest().expires_never();
    const http::request<http::string_body>& message = FParser->get();
    FRequest = {};
    FRequest.Connection = FId;
    FRequest.Method = std::string(message.method_string());
    FRequest.Target = std::string(message.target());
    for (const auto& field : message) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      FRequest.Headers[name] = std::string(field.value());
    }
    FRequest.Body = message.body();
    FRequest.Peer = PeerOf(Lowest().socket());
    FRequest.Upgrade = websocket::is_upgrade(message);
    FServer.HandOn(this->shared_from_this(), FRequest);
  }

  void Failed(TError error) {
    if (error == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large, "header too large");
    if (error == http::error::body_limit) return Refuse(http::status::payload_too_large, "body too large");
    if (&error.category() == &http::make_error_code(http::error::end_of_stream).category() &&
        error != http::error::end_of_stream &&
        error != http::error::partial_message)
      return Refuse(http::status::bad_request, "bad request");
    Lowest().close();  // time-out, end of stream or a broken connection
  }
  void Refuse(http::status status, const char* text) {
    http::response<http::string_body> response{status, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = std::string("{\"error\":\"") + text + "\"}";
    Write(std::move(response), true);
  }

  void Write(http::response<http::string_body> response, bool close) {
    AddCommonHeaders(response);
    response.keep_alive(!close);
    response.prepare_payload();
    auto kept = std::make_shared<http::response<http::string_body>>(std::move(response));
    Lowest().expires_after(std::chrono::seconds(FServer.Limits.IdleSeconds));
    http::async_write(FStream, *kept, [self = this->shared_from_this(), kept, close](TError error, size_t) {
      if (error) return self->Lowest().close();
      if (!close) return self->ReadRequest(true);
      TError ignored;
      self->Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      if (!self->FParser->is_done()) {
        self->Lowest().expires_after(kLinger);
        self->Drain();
      }
    });
  }

  // A peer refused in the middle of its body is still sending it: closing on unread bytes would
  // reset the connection and lose the answer on the way. They are read and dropped for a moment,
  // up to a body's worth.
  void Drain() {
    Lowest().async_read_some(asio::buffer(FDrained), [self = this->shared_from_this()](TError error, size_t read) {
      self->FDrainedBytes += read;
      if (!error && self->FDrainedBytes <= self->FServer.Limits.BodyBytes) self->Drain();
    });
  }

  void BecomeWebSocket() {
    auto socket = std::make_shared<TWebSocketSession<TStream>>(FServer, FId, std::move(FStream));
    FServer.Register(FId, socket);
    for (std::string& text : FEarly) socket->Send(std::move(text));
    socket->Accept(FParser->release());
  }

  TWebServer::TImpl& FServer;
  const uint64_t FId;
  TStream FStream;
  beast::flat_buffer FBuffer;
  std::optional<http::request_parser<http::string_body>> FParser;
  TWebRequest FRequest;
  std::vector<std::string> FEarly;
  std::array<char, 4096> FDrained;
  size_t FDrainedBytes = 0;
};

}  // namespace

TWebServer::TImpl::~TImpl() {
  Io->stop();
  if (Thread.joinable()) Thread.join();
  // The sessions go with the io_context's handlers; they must not start anything meanwhile.
  Stopping = true;
  Waiting.clear();
  Acceptor.reset();
  Retry.reset();
  Work.reset();
  Io.reset();
}

// Nobody more is taken while MaxConnections are open (the peers wait in the backlog until one
// goes) or while the descriptors are down to the reserve the point listener and the journals need.
void TWebServer::TImpl::Accept() {
  if (Stopping || !Acceptor) return;
  if (Open >= Limits.MaxConnections) {
    Accepting = false;
    return;
  }
  if (FreeDescriptors() <= Limits.DescriptorReserve) return AcceptLater();
  Accepting = true;
  Acceptor->async_accept([this](TError error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    Accepting = false;
    if (error) return AcceptLater();
    Accepted(std::move(socket));
    Accept();
  });
}

void TWebServer::TImpl::AcceptLater() {
  Accepting = true;
  Retry->expires_after(kAcceptRetry);
  Retry->async_wait([this](TError error) {
    Accepting = false;
    if (!error) Accept();
  });
}

void TWebServer::TImpl::Accepted(tcp::socket socket) {
  const uint64_t id = NextId++;
#ifdef TILLORA_WEB_TLS
  if (Tls) {
    auto session = std::make_shared<THttpSession<TTlsStream>>(*this, id, TTlsStream(std::move(socket), *Tls));
    Register(id, session);
    return session->Start();
  }
#endif
  auto session = std::make_shared<THttpSession<TPlainStream>>(*this, id, TPlainStream(std::move(socket)));
  Register(id, session);
  session->Start();
}

void TWebServer::TImpl::HandOn(std::shared_ptr<TConnection> connection, TWebRequest request) {
  request.Token = NextToken++;
  Waiting[request.Token] = std::move(connection);
  OnHandlerThread([this, request = std::move(request)] {
    TWebResponse response = Handler.Request(request);
    if (response.Status == TWebResponse::kAnswerLater) return;
    asio::post(*Io, [this, token = request.Token, response = std::move(response)]() mutable {
      Answer(token, std::move(response));
    });
  });
}

void TWebServer::TImpl::Answer(uint64_t token, TWebResponse response) {
  auto found = Waiting.find(token);
  if (found == Waiting.end()) return;
  std::shared_ptr<TConnection> waiting = std::move(found->second);
  Waiting.erase(found);
  waiting->Respond(std::move(response));
}

// An HTTP connection that became a WebSocket stays registered under its id for the WebSocket.
void TWebServer::TImpl::Closed(uint64_t id) {
  --Open;
  auto found = Connections.find(id);
  if (found != Connections.end() && found->second.expired()) Connections.erase(found);
  if (!Accepting) Accept();
}

TWebServer::TWebServer(TWebHandler& handler, TWebLimits limits, QObject* parent)
    : QObject(parent), FImpl(std::make_unique<TImpl>(*this, handler, limits)) {}

TWebServer::~TWebServer() = default;

bool TWebServer::UseCertificate(const std::string& certificateFile, const std::string& keyFile, std::string& why) {
#ifdef TILLORA_WEB_TLS
  TError error;
  FImpl->Tls.emplace(asio::ssl::context::tls_server);
  FImpl->Tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1);
  FImpl->Tls->use_certificate_chain_file(certificateFile, error);
  if (error) {
    why = "cannot read the certificate " + certificateFile + ": " + error.message();
    return false;
  }
  FImpl->Tls->use_private_key_file(keyFile, asio::ssl::context::pem, error);
  if (error) {
    why = "cannot read the key " + keyFile + ": " + error.message();
    return false;
  }
  return true;
#else
  (void)certificateFile;
  (void)keyFile;
  why = "this build of Tillora has no TLS: [Web] Certificate and Key cannot be used";
  return false;
#endif
}

bool TWebServer::Listen(const std::string& address, uint16_t port, const std::string& certificateFile,
                        const std::string& keyFile, std::string& why) {
  TError error;
  const asio::ip::address ip = asio::ip::make_address(address, error);
  if (error) {
    why = address + " is not an IP address";
    return false;
  }
  if (!certificateFile.empty() && !UseCertificate(certificateFile, keyFile, why)) return false;
  const tcp::endpoint endpoint(ip, port);
  tcp::acceptor& acceptor = FImpl->Acceptor.emplace(*FImpl->Io);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) {
    FPort = acceptor.local_endpoint().port();
    FImpl->Accept();
    FImpl->Thread = std::thread([impl = FImpl.get()] { impl->Io->run(); });
    return true;
  }
  why = "cannot listen on " + address + ":" + std::to_string(port) + ": " + error.message();
  FImpl->Acceptor.reset();
  return false;
}

void TWebServer::Reply(uint64_t token, TWebResponse response) {
  asio::post(*FImpl->Io, [impl = FImpl.get(), token, response = std::move(response)]() mutable {
    impl->Answer(token, std::move(response));
  });
}

void TWebServer::Send(uint64_t socket, const std::string& text) {
  asio::post(*FImpl->Io, [impl = FImpl.get(), socket, text] {
    if (auto connection = impl->Find(socket)) connection->Send(text);
  });
}

void TWebServer::Close(uint64_t socket, int code, const std::string& reason) {
  asio::post(*FImpl->Io, [impl = FImpl.get(), socket, code, reason] {
    if (auto connection = impl->Find(socket)) connection->Close(code, reason);
  });
}

}  // namespace tillora
