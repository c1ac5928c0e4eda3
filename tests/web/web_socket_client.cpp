// A WebSocket client for the tests: connects over loopback, hands each text message and the close
// to the test's thread as signals.
#include "tests/web/web_socket_client.h"

#include <deque>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <QMetaObject>

namespace tillora::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Once open has started the thread, everything here runs on it, and the public methods reach it
// through asio::post. That is why Queue and Writing need no lock.
struct TWebSocketClient::TImpl {
  explicit TImpl(TWebSocketClient& owner) : Owner(owner), Socket(Io) {}

  void Opened(beast::error_code error) {
    if (error) return Gone();
    Read();
    Write();
  }
  void Read() {
    Socket.async_read(Buffer, [this](beast::error_code error, size_t) {
      if (error) return Gone();
      const QString text = QString::fromStdString(beast::buffers_to_string(Buffer.data()));
      // Without this the next message would be appended to the text of this one.
      Buffer.consume(Buffer.size());
      // Queued, so the signal is emitted on the owner's thread; a call still pending when the
      // owner is destroyed is dropped.
      QMetaObject::invokeMethod(&Owner, [owner = &Owner, text] { emit owner->textMessageReceived(text); },
                                Qt::QueuedConnection);
      Read();
    });
  }
  // The stream allows one write at a time. The front text stays in Queue until its handler runs,
  // because the buffer only points to it.
  void Write() {
    if (Writing || Queue.empty() || !Socket.is_open()) return;
    Writing = true;
    Socket.async_write(asio::buffer(Queue.front()), [this](beast::error_code error, size_t) {
      Writing = false;
      if (error) return;
      Queue.pop_front();
      Write();
    });
  }
  void Gone() {
    const int code = Socket.reason().code;
    QMetaObject::invokeMethod(&Owner, [owner = &Owner, code] {
      owner->FCloseCode = code;
      emit owner->disconnected();
    }, Qt::QueuedConnection);
  }

  TWebSocketClient& Owner;
  asio::io_context Io;
  websocket::stream<beast::tcp_stream> Socket;
  beast::flat_buffer Buffer;
  std::deque<std::string> Queue;
  bool Writing = false;
  std::thread Thread;
};

TWebSocketClient::TWebSocketClient() : FImpl(std::make_unique<TImpl>(*this)) {}

TWebSocketClient::~TWebSocketClient() {
  // Closing the socket ends the pending operations, so run() finds no more work and the join can
  // return.
  asio::post(FImpl->Io, [impl = FImpl.get()] { beast::get_lowest_layer(impl->Socket).close(); });
  if (FImpl->Thread.joinable()) FImpl->Thread.join();
}

void TWebSocketClient::open(const QUrl& url) {
  TImpl* impl = FImpl.get();
  // The host must be a numeric address; make_address throws on a name.
  const tcp::endpoint endpoint(asio::ip::make_address(url.host().toStdString()), static_cast<uint16_t>(url.port()));
  const std::string host = url.host().toStdString() + ":" + std::to_string(url.port());
  const std::string path = url.path().toStdString();
  beast::get_lowest_layer(impl->Socket).async_connect(endpoint, [impl, host, path](beast::error_code error) {
    if (error) return impl->Gone();
    impl->Socket.async_handshake(host, path, [impl](beast::error_code error) { impl->Opened(error); });
  });
  // Started after async_connect, because run() returns at once when there is no work.
  impl->Thread = std::thread([impl] { impl->Io.run(); });
}

void TWebSocketClient::sendTextMessage(const QString& text) {
  asio::post(FImpl->Io, [impl = FImpl.get(), text = text.toStdString()] {
    // A text sent before the handshake is over waits here until Opened writes it.
    impl->Queue.push_back(text);
    if (impl->Socket.is_open()) impl->Write();
  });
}

}  // namespace tillora::test
