// A receipt of the HTTP API cut off by a kill in its closing on a Mercury register: the restart
// settles it by the register's numbering, and the same key again is answered with the number of
// the receipt that closed, printed once.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// The closing is the third document command (title, sale, closing): the register closes it at
// once and answers 1.5 s later, while the server waits for it.
const char* const kLateClosing = "delay,ms=1500,on=S,after=2,count=1";
const QByteArray kReceipt =
    R"({"id": "web-0001", "point": 1, "lines": [{"type": "sale", "name": "Чай", "quantity": "1", "price": "3.00"},
        {"type": "close"}]})";

struct TAnswer {
  int Status = 0;
  QJsonObject Json;
};

// A token made by `tillora --add-token` into the tokens file of the settings in `folder`.
QByteArray AddToken(const QString& folder) {
  QProcess add;
  add.start(TILLORA_BINARY, {"--config", folder + "/tillora.ini", "--add-token", "e2e-desk", "--rights", "print,read"});
  EXPECT_TRUE(add.waitForFinished(10000));
  EXPECT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
  return add.readAllStandardOutput().trimmed();
}

TAnswer Http(const QByteArray& verb, quint16 port, const QString& path, const QByteArray& token,
             const QByteArray& body = {}) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  // The page's own routes take its password; the API, a token.
  request.setRawHeader("Authorization", path.startsWith("/api/v1/") ? "Bearer " + token
                                                                    : "Basic " + QByteArray("operator:s3cret").toBase64());
  QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  TAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 QJsonDocument::fromJson(reply->readAll()).object()};
  reply->deleteLater();
  return answer;
}

quint16 FreePort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

class ApiReceiptAfterAStop : public ::testing::Test {
 protected:
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }
  std::string Settings() const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() +
           "\n[Web]\nPort=" + std::to_string(FWebPort) + "\nPassword=s3cret\n[Api]\nTokenFile=" +
           FDir.filePath("tillora-tokens.ini").toStdString() + "\n";
  }
  QTemporaryDir FDir;
  quint16 FWebPort = FreePort();
};

TEST_F(ApiReceiptAfterAStop, AReceiptKilledInItsClosingIsSettledAtStartUpAndPrintsOnce) {
  TSimProcess sim(Link(), Tape(), 0, {"--fault", kLateClosing});
  std::ofstream(FDir.filePath("tillora.ini").toStdString()) << Settings();
  const QByteArray token = AddToken(FDir.path());
  TConsoleProcess stopped(Settings());
  ASSERT_NE(stopped.Port(), 0);
  ASSERT_TRUE(stopped.Printed("Web: http")) << stopped.Output().toStdString();
  const TAnswer queued = Http("POST", FWebPort, "/api/v1/receipts?wait=0", token, kReceipt);
  ASSERT_EQ(queued.Status, 202) << QJsonDocument(queued.Json).toJson().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(Tape()).find("документ 1 закрыт") != std::string::npos; }, 10000))
      << ReadFile(Tape());
  stopped.Signal(SIGKILL);
  EXPECT_EQ(stopped.ExitCode(), -2);
  DropTheLateAnswer(Link());

  TConsoleProcess restarted(stopped.Folder());
  ASSERT_NE(restarted.Port(), 0);
  ASSERT_TRUE(restarted.Printed("Web: http")) << restarted.Output().toStdString();
  // Settled at start-up, before the client asks: the register's number after the kill belongs
  // to no other recorded document.
  const TAnswer settled = Http("GET", FWebPort, "/api/v1/receipts/web-0001", token);
  EXPECT_EQ(settled.Json["status"].toString(), "printed") << restarted.Output().toStdString();
  EXPECT_EQ(settled.Json["number"].toInt(), 1);
  const TAnswer again = Http("POST", FWebPort, "/api/v1/receipts?wait=20", token, kReceipt);
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(again.Json, settled.Json);
  EXPECT_TRUE(Http("GET", FWebPort, "/api/receipts", token).Json["uncertain"].toArray().isEmpty());
  const std::string tape = ReadFile(Tape());
  EXPECT_EQ(Count(tape, "Чай"), 1) << tape;
  EXPECT_EQ(tape.find("документ 2"), std::string::npos) << tape;
  EXPECT_FALSE(restarted.Output().contains("[question]")) << restarted.Output().toStdString();
}

}  // namespace
}  // namespace tillora
