// The web tests' fixture: a server with an emulated register and its web page on a free loopback
// port, in a fresh folder, and real HTTP requests to it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTimer>

#include "common/codepage.h"
#include "common/operator.h"
#include "server/server.h"
#include "tests/support/temp_dir.h"
#include "tests/web/web_socket_client.h"
#include "web/web_front_end.h"
#include "web/web_settings.h"

namespace tillora::test {

inline const QByteArray kPassword = "s3cret";

struct TReply {
  int Status = 0;
  QByteArray Body;
  QByteArray Authenticate;
  QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

inline QNetworkRequest MakeRequest(quint16 port, const QString& path, const QByteArray& password,
                                   const QByteArray& origin, const QByteArray& host = {},
                                   const QByteArray& type = "application/json") {
  QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(path)));
  if (!host.isEmpty()) request.setRawHeader("Host", host);
  request.setHeader(QNetworkRequest::ContentTypeHeader, type);
  if (!password.isNull()) request.setRawHeader("Authorization", "Basic " + ("operator:" + password).toBase64());
  if (!origin.isEmpty()) request.setRawHeader("Origin", origin);
  return request;
}

// One request over a real loopback connection, waited for in a nested loop.
inline TReply Http(const QByteArray& verb, quint16 port, const QString& path, const QByteArray& body = {},
                   const QByteArray& password = kPassword, const QByteArray& origin = {}, const QByteArray& host = {},
                   const QByteArray& type = "application/json") {
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.sendCustomRequest(MakeRequest(port, path, password, origin, host, type), verb, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  TReply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeader("WWW-Authenticate")};
  reply->deleteLater();
  return result;
}

// errors.log of the current folder, as UTF-8.
inline std::string ErrorLog() {
  std::ifstream log("errors.log");
  return Cp1251ToUtf8(std::string((std::istreambuf_iterator<char>(log)), {}));
}

inline QByteArray AnswerBody(int id, const char* answer) {
  return QJsonDocument(QJsonObject{{"id", id}, {"answer", answer}}).toJson();
}

// A server with an emulated register, and its web page on a free loopback port, in a fresh folder.
class WebTest : public ::testing::Test {
 protected:
  void StartServer(const std::string& extraSettings = "") {
    std::ofstream("tillora.ini") << "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n" << extraSettings;
    ASSERT_EQ(FServer.FormCreate("tillora.ini"), TStartResult::Running);
  }
  void StartWeb(TWebSettings settings = WithPassword()) {
    FWeb = std::make_unique<TWebFrontEnd>(FServer);
    std::string why;
    ASSERT_TRUE(FWeb->Start(settings, why)) << why;
  }
  static TWebSettings WithPassword() {
    TWebSettings settings;
    settings.Password = kPassword.toStdString();
    return settings;
  }
  quint16 Port() const { return FWeb->Port(); }
  // The page's events, from the snapshot on: the socket sends the password when asked for it.
  void OpenEvents(TWebSocketClient& socket, QStringList& messages) {
    QObject::connect(&socket, &TWebSocketClient::textMessageReceived, [&](const QString& text) {
      if (text == R"({"type":"login"})") return socket.sendTextMessage(R"({"password":")" + kPassword + "\"}");
      messages << text;
    });
    socket.open(QUrl(QString("ws://127.0.0.1:%1/events").arg(Port())));
  }
  // Answers the innermost open request over HTTP once the loop runs, without waiting for it.
  void AnswerSoon(const char* answer, const QByteArray& password = kPassword) {
    QTimer::singleShot(0, [this, answer, password] {
      ASSERT_FALSE(OpenRequests().empty());
      FManager.post(MakeRequest(Port(), "/api/answer", password, {}), AnswerBody(OpenRequests().back().Id, answer));
    });
  }

  test::TTempCurrentDir FDir;
  TServer FServer;
  std::unique_ptr<TWebFrontEnd> FWeb;
  QNetworkAccessManager FManager;
};

}  // namespace tillora::test
