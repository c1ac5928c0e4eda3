// A WebSocket client for the tests: connects over loopback, hands each text message and the close
// to the test's thread as signals.
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

namespace tillora::test {

class TWebSocketClient : public QObject {
  Q_OBJECT
 public:
  TWebSocketClient();
  ~TWebSocketClient() override;

  void open(const QUrl& url);  // ws://host:port/path
  void sendTextMessage(const QString& text);
  int closeCode() const { return FCloseCode; }  // the server's close code, 0 before one

 signals:
  void textMessageReceived(const QString& text);
  void disconnected();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  int FCloseCode = 0;
};

}  // namespace tillora::test
