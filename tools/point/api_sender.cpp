// tillora-point's other road: a receipt file sent through the receipt API over HTTP.
#include "tools/point/api_sender.h"

#include <algorithm>
#include <cstdio>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include "common/codepage.h"
#include "server/doc_line.h"

namespace tillora::point {
namespace {

// The server waits at most this long before it answers 202.
constexpr int kLongestWaitSeconds = 120;

// Receipt text is held in code page 1251, while JSON strings need Unicode.
QString Utf8(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

QJsonObject ApiLine(const TReceiptLine& line) {
  switch (line.Command) {
    case kTextLine: return {{"type", "text"}, {"text", Utf8(line.Text)}, {"wide", line.Wide != 0}};
    case kSaleLine:
    case kReturnLine:
      // Quantity and price travel as strings, so their digits arrive as written and not by way of
      // a double.
      return {{"type", line.Command == kSaleLine ? "sale" : "return"}, {"name", Utf8(line.Text)},
              {"quantity", QString::fromStdString(line.Quantity)}, {"price", QString::fromStdString(line.Price)},
              {"department", line.Department}, {"tax", line.TaxGroup}};
    case kCloseReceipt: return {{"type", "close"}, {"payment", line.PayType}};
    case kCutPaper: return {{"type", "cut"}};
    case kOpenDrawer: return {{"type", "drawer"}};
    case kCustomerPhone: return {{"type", "phone"}, {"value", Utf8(line.Text)}};
    case kCustomerEmail: return {{"type", "email"}, {"value", Utf8(line.Text)}};
  }
  // A command not listed above gives an empty object, which still takes its place among the lines.
  return {};
}

struct TAnswer {
  int Status = 0;               // 0: no HTTP answer
  QNetworkReply::NetworkError Error = QNetworkReply::NoError;
  QString ErrorText;
  QJsonObject Body;
};

// Sends one request and blocks in a local event loop until it finishes, fails or times out. The
// caller tells these apart by Status and Error.
TAnswer Post(QNetworkAccessManager& network, const TApiOptions& options, const QByteArray& body, int waitSeconds) {
  // The path is absolute, so it replaces any path in Server and keeps the scheme, host and port.
  QUrl url = options.Server.resolved(QUrl("/api/v1/receipts"));
  url.setQuery(QUrlQuery{{"wait", QString::number(waitSeconds)}});
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setRawHeader("Authorization", "Bearer " + options.Token.toUtf8());
  // The server answers within the wait; a little more covers the way there and back.
  request.setTransferTimeout((waitSeconds + 15) * 1000);
  QNetworkReply* reply = network.post(request, body);
  QEventLoop loop;
  // Connecting after the post is in time, because finished is delivered from the event loop that
  // starts below.
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  TAnswer answer;
  // Without an HTTP answer the attribute is invalid and toInt gives 0, the value SendOverApi tests
  // for.
  answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  answer.Error = reply->error();
  answer.ErrorText = reply->errorString();
  // A body that is not a JSON object becomes an empty one, and later lookups give empty text or 0.
  answer.Body = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  return answer;
}

// Errors that arise before a request is handed over, so the receipt cannot have reached the
// server. A timeout or a dropped connection is not among them, as it leaves that open.
bool CannotConnect(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError ||
         error == QNetworkReply::SslHandshakeFailedError || error == QNetworkReply::ProtocolUnknownError;
}

std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

void PrintWarnings(const QJsonObject& receipt) {
  for (const QJsonValue& warning : receipt.value("warnings").toArray())
    std::printf("warning: %s: %s\n", Text(warning.toObject().value("field")).c_str(),
                Text(warning.toObject().value("detail")).c_str());
}

// A final receipt object: printed, failed, dropped or uncertain.
TApiOutcome Outcome(const QJsonObject& receipt) {
  // Warnings come first and are shown whether or not the receipt printed.
  PrintWarnings(receipt);
  const std::string status = Text(receipt.value("status"));
  if (status == "printed") {
    std::printf("receipt %s printed\ndocument number: %lld\n", Text(receipt.value("id")).c_str(),
                static_cast<long long>(receipt.value("number").toInteger()));
    return TApiOutcome::Printed;
  }
  std::printf("receipt %s: %s", Text(receipt.value("id")).c_str(), status.c_str());
  if (receipt.contains("reason")) std::printf(": %s", Text(receipt.value("reason")).c_str());
  if (receipt.contains("registerCode")) std::printf(" (register code %d)", receipt.value("registerCode").toInt());
  std::printf("\n");
  if (status == "uncertain") std::printf("do not send this sale again under another id before it is settled\n");
  // A status other than "printed", even an unknown one, counts as not printed.
  return TApiOutcome::NotPrinted;
}

// Handles each HTTP status but 200 and 202. If the body held no JSON, only the status number is
// informative.
TApiOutcome Problem(const TAnswer& answer) {
  const QJsonObject& body = answer.Body;
  std::printf("refused: %d %s", answer.Status, Text(body.value("code")).c_str());
  if (body.contains("field")) std::printf(" %s", Text(body.value("field")).c_str());
  std::printf(": %s\n", Text(body.value("detail")).c_str());
  return TApiOutcome::NotPrinted;
}

}  // namespace

QJsonObject ApiReceipt(const TReceipt& receipt, const std::string& id) {
  QJsonArray lines;
  for (const TReceiptLine& line : receipt.Lines) lines.append(ApiLine(line));
  return {{"id", QString::fromStdString(id)}, {"point", receipt.Point}, {"lines", lines}};
}

std::string FreshReceiptId() {
  // The prefix and the 36 characters of the UUID make 42, within the 64 that IsReceiptId allows.
  return "point-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

bool IsReceiptId(const std::string& id) {
  static const QRegularExpression pattern("^[A-Za-z0-9._-]{1,64}$");
  return pattern.match(QString::fromStdString(id)).hasMatch();
}

TApiOutcome SendOverApi(const TApiOptions& options, const TReceipt& receipt) {
  // The id and the body are fixed before the loop, so each resend is the same request and the
  // server can recognise it.
  const std::string id = options.Id.empty() ? FreshReceiptId() : options.Id;
  const QByteArray body = QJsonDocument(ApiReceipt(receipt, id)).toJson(QJsonDocument::Compact);
  std::printf("point %d: %zu lines to %s as receipt %s\n", receipt.Point, receipt.Lines.size(),
              qPrintable(options.Server.toString()), id.c_str());
  std::fflush(stdout);
  QNetworkAccessManager network;
  QElapsedTimer clock;
  clock.start();
  std::string lastStatus = "no answer";
  for (bool first = true;; first = false) {
    const int left = options.WaitSeconds - static_cast<int>(clock.elapsed() / 1000);
    // The first request goes out even with a wait of 0; later ones only while time is left.
    if (!first && left <= 0) break;
    // With WaitSeconds at 300 and each wait used in full, the requests ask for 120, 120 and about
    // 60 seconds.
    TAnswer answer = Post(network, options, body, std::clamp(left, 0, kLongestWaitSeconds));
    if (answer.Status == 0) {
      // Only the first attempt may end as NoConnection. After that an earlier request may have
      // arrived, so a refused connection is just another reason to retry.
      if (first && CannotConnect(answer.Error)) {
        std::fprintf(stderr, "tillora-point: cannot connect to %s: %s\n", qPrintable(options.Server.toString()),
                     qPrintable(answer.ErrorText));
        return TApiOutcome::NoConnection;
      }
      // Lost on the way: the same id again can only be answered, never printed twice.
      std::printf("no answer (%s); sending receipt %s again\n", qPrintable(answer.ErrorText), id.c_str());
      std::fflush(stdout);
      // Pauses for a second in an event loop, so a server that fails at once is not flooded with
      // requests.
      QEventLoop pause;
      QTimer::singleShot(1000, &pause, &QEventLoop::quit);
      pause.exec();
      continue;
    }
    if (answer.Status == 200) return Outcome(answer.Body);
    // 202 means the outcome is still open and goes round again; anything else but 200 is a
    // refusal.
    if (answer.Status != 202) return Problem(answer);
    lastStatus = Text(answer.Body.value("status"));
    std::printf("receipt %s: %s\n", id.c_str(), lastStatus.c_str());
    std::fflush(stdout);
  }
  std::printf("no outcome within %d s (receipt %s: %s); send it again with --id %s\n", options.WaitSeconds,
              id.c_str(), lastStatus.c_str(), id.c_str());
  // The receipt may still print after this, which is why the message names the id to ask with.
  return TApiOutcome::NotPrinted;
}

}  // namespace tillora::point
