// The receipts of the HTTP API against a whole server with an emulated register, over real
// loopback sockets: each line kind, each refusal, and a key printed exactly once.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "common/codepage.h"
#include "server/frame_codec.h"
#include "server/ledger.h"
#include "server/server.h"
#include "tests/support/temp_dir.h"
#include "tests/web/web_test_fixture.h"
#include "web/api_receipts.h"
#include "web/api_tokens.h"
#include "web/web_front_end.h"

namespace tillora::test {
namespace {

// A request that got no answer in time keeps status 0, since the missing attribute converts to 0.
// A body that is not a JSON object reads as an empty object, so a check on a field fails there
// instead of crashing.
struct TApiReply {
  int Status = 0;
  QByteArray Body;
  QByteArray ContentType;
  QByteArray Location;
  QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

// The cash desk's token, with every right; the server's tokens file holds only its hash.
const std::string& DeskToken() {
  // Made on first use and kept for the whole run, so the header constant below and the tokens file
  // written by each start agree on one token.
  static const std::string token = NewToken();
  return token;
}
// Ends with its own line break, so it can be put between other header lines as it is.
const QByteArray kDeskAuthorization = "Authorization: Bearer " + QByteArray::fromStdString(DeskToken()) + "\r\n";

// Returns void because the ASSERT macros of gtest leave the function with a plain return.
void WriteDeskToken() {
  TApiToken rights;
  std::string why;
  ASSERT_TRUE(ParseRights("print,commands,read", rights, why)) << why;
  ASSERT_TRUE(WriteTokenFile(kDefaultTokenFile, {HashedToken("kassa-web", rights, DeskToken())}, why)) << why;
}

// A POST of `body` as the bytes go on the wire, for a client that writes its own requests.
QByteArray RawPost(const QByteArray& body) {
  // The length is in bytes, not characters: the Cyrillic names in the bodies take two bytes a
  // letter in UTF-8.
  return "POST /api/v1/receipts?wait=10 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kDeskAuthorization +
         "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// With an empty key the header is left out, and the id in the body has to name the receipt.
QNetworkRequest ApiRequest(quint16 port, const QString& path, const QByteArray& key) {
  QNetworkRequest request = MakeRequest(port, path, QByteArray(), {});
  request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(DeskToken()));
  if (!key.isEmpty()) request.setRawHeader("Idempotency-Key", key);
  return request;
}

// Sends every request before waiting for any answer; each connection of the manager carries one.
std::vector<TApiReply> SendAll(const std::vector<std::pair<QNetworkRequest, QByteArray>>& requests,
                               const QByteArray& verb = "POST") {
  // A reply belongs to the manager that made it, so the managers are kept until all answers have
  // been read.
  std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
  std::vector<QNetworkReply*> replies;
  for (const auto& [request, body] : requests) {
    managers.push_back(std::make_unique<QNetworkAccessManager>());
    replies.push_back(managers.back()->sendCustomRequest(request, verb, body));
  }
  std::vector<TApiReply> answers;
  for (QNetworkReply* reply : replies) {
    // The loop that waits for one reply also runs the others. A reply that finished meanwhile will
    // not signal again, and waiting for it would last the full 20 seconds.
    if (!reply->isFinished()) {
      QEventLoop loop;
      QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
      // The loop is the timer's context, so a timer still pending when the loop is destroyed never
      // fires. The limit is longer than the longest wait the tests ask of the server, 10 seconds.
      QTimer::singleShot(20000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // Answers are stored in the order of the requests, whichever finished first.
    answers.push_back({reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                       reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->rawHeader("Location")});
    reply->deleteLater();
  }
  return answers;
}

TApiReply Post(quint16 port, const QByteArray& body, const QString& query = {}, const QByteArray& key = {}) {
  return SendAll({{ApiRequest(port, "/api/v1/receipts" + query, key), body}}).front();
}

TApiReply Get(quint16 port, const QString& path) {
  return SendAll({{ApiRequest(port, path, {}), {}}}, "GET").front();
}

// The price is put in as raw JSON, so a caller passes the quotes too: "\"26\"" gives the string
// "26", while a bare 26 would give a number.
QByteArray Receipt(const char* id, const char* price = "\"25.50\"", int point = 3) {
  return QByteArray("{\"id\": \"") + id + "\", \"point\": " + QByteArray::number(point) +
         ", \"lines\": [{\"type\": \"sale\", \"name\": \"Хлеб\", \"quantity\": \"1\", \"price\": " + price +
         "}, {\"type\": \"close\"}]}";
}

// Opens the ledger file a second time, beside the running server, and counts today's rows. A row
// is an attempt, not a key: a receipt dropped and then printed under the same key gives 2.
int RequestRows() {
  TLedger reader;
  EXPECT_TRUE(reader.Open(TLedger::kFileName));
  return static_cast<int>(reader.RequestsOf(QDate::currentDate()).size());
}

// Journals are kept in code page 1251; the text is converted so that it can be compared with the
// UTF-8 literals here. A file that cannot be opened reads as empty.
std::string Journal(const char* name) {
  std::ifstream file(DailyJournalPath(name, QDate::currentDate()), std::ios::binary);
  return Cp1251ToUtf8(std::string((std::istreambuf_iterator<char>(file)), {}));
}

// Moves on by one character after a match, so overlapping matches would count as well.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A server that can be stopped and started again in the same folder.
class ApiReceiptTest : public ::testing::Test {
 protected:
  // The extra settings follow the [Emulator] section: a bare key such as Fail.PrintString belongs
  // to the emulator, and a key of another section needs its own header first. Port 0 lets the
  // system choose a free port, so tests ask for the port after the start.
  void Start(const std::string& extraSettings = "") {
    std::ofstream("tillora.ini") << "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n" << extraSettings;
    // The tokens file is in place before the front end starts and has requests to check against
    // it.
    WriteDeskToken();
    FServer = std::make_unique<TServer>();
    ASSERT_EQ(FServer->FormCreate("tillora.ini"), TStartResult::Running);
    FWeb = std::make_unique<TWebFrontEnd>(*FServer);
    std::string why;
    TWebSettings settings;
    settings.Password = kPassword.toStdString();
    ASSERT_TRUE(FWeb->Start(settings, why)) << why;
    // The front end gets a pointer into the server's state, so it must not outlive the server.
    FWeb->SetLedger(&FServer->State().FLedger);
  }
  // The front end goes first because it refers to the server and its ledger. A second call finds
  // both pointers empty and does nothing, so a test may stop the server itself and still go
  // through TearDown. The folder and its files stay for the next Start.
  void Stop() {
    FWeb.reset();
    if (FServer) FServer->FormClose();
    FServer.reset();
  }
  void TearDown() override { Stop(); }
  quint16 Port() const { return FWeb->Port(); }

  // Declared first and therefore destroyed last: the folder is current and present until the
  // server and the front end are gone.
  TTempCurrentDir FDir;
  std::unique_ptr<TServer> FServer;
  std::unique_ptr<TWebFrontEnd> FWeb;
};

// One receipt with all eight line kinds is followed from the answer to the later lookups, the
// day's list and both journals.
TEST_F(ApiReceiptTest, EveryLineKindPrintsAndTheReceiptTellsItsNumber) {
  Start();
  const QByteArray body = R"({"point": 3, "lines": [
      {"type": "text", "text": "Магазин у дома ✓", "wide": true},
      {"type": "sale", "name": "Хлеб", "quantity": "1.000", "price": "25.50", "department": 1, "tax": 0},
      {"type": "return", "name": "Молоко", "quantity": "2", "price": "60", "department": 1},
      {"type": "phone", "value": "+79001234567"},
      {"type": "email", "value": "buyer@example.org"},
      {"type": "close", "payment": 0, "amount": "200.00"},
      {"type": "cut"},
      {"type": "drawer"}]})";
  // The body has no id; the Idempotency-Key header alone names the receipt.
  const TApiReply answer = Post(Port(), body, {}, "web-2026-12-21-0042");
  ASSERT_EQ(answer.Status, 200) << answer.Body.toStdString() << ErrorLog();
  EXPECT_EQ(answer.ContentType, "application/json; charset=utf-8");
  const QJsonObject receipt = answer.Json();
  EXPECT_EQ(receipt["id"].toString(), "web-2026-12-21-0042");
  EXPECT_EQ(receipt["status"].toString(), "printed");
  EXPECT_EQ(receipt["point"].toInt(), 3);
  EXPECT_EQ(receipt["client"].toString(), "kassa-web");
  EXPECT_EQ(receipt["lines"].toInt(), 8);
  // The sale is 1 x 25.50 and the return 2 x 60, so adding them gives 145.50; subtracting the
  // return would give -94.50.
  EXPECT_EQ(receipt["total"].toString(), "145.50") << "returns add to the total as in the point protocol";
  EXPECT_GT(receipt["number"].toInt(), 0);
  EXPECT_TRUE(receipt.contains("printedAt"));
  EXPECT_FALSE(receipt.contains("reason"));
  const QJsonArray warnings = receipt["warnings"].toArray();
  // The check mark has no place in code page 1251. It does not stop the receipt: it gives one
  // warning that points at its line, counted from 0, and the Out journal below shows "?" in its
  // place.
  ASSERT_EQ(warnings.size(), 1) << answer.Body.toStdString();
  EXPECT_EQ(warnings[0].toObject()["line"].toInt(), 0);
  EXPECT_EQ(warnings[0].toObject()["field"].toString(), "/lines/0/text");
  EXPECT_EQ(warnings[0].toObject()["detail"].toString(), u"символ «✓» регистратор напечатает как «?»");

  // A lookup by id and the day's list must give the very object that the POST returned, so a
  // client may use whichever it has.
  EXPECT_EQ(Get(Port(), "/api/v1/receipts/web-2026-12-21-0042").Json(), receipt);
  const QJsonObject day = Get(Port(), "/api/v1/receipts").Json();
  EXPECT_EQ(day["date"].toString(), QDate::currentDate().toString("yyyy-MM-dd"));
  ASSERT_EQ(day["receipts"].toArray().size(), 1);
  EXPECT_EQ(day["receipts"].toArray()[0].toObject(), receipt);
  EXPECT_EQ(Get(Port(), "/api/v1/receipts?date=2001-01-01").Json()["receipts"].toArray().size(), 0);

  const std::string in = Journal("In");
  EXPECT_NE(in.find("API kassa-web: чек web-2026-12-21-0042"), std::string::npos) << in;
  const std::string out = Journal("Out");
  for (const char* printed : {"str: (3) Магазин у дома ?", "Sale: (3) Хлеб", "Ret: (3) Молоко", "Rcpt: (3)", "Cut: (3)"})
    EXPECT_NE(out.find(printed), std::string::npos) << printed << "\n" << out;
}

// Each case goes to the same running server, and the end of the test shows that none of them left
// a row behind.
TEST_F(ApiReceiptTest, EveryRefusalNamesItsCodeAndField) {
  // The limit of three lines is what makes the case with four cuts fail; the other bodies stay
  // within it.
  Start("[Local]\nMaxLines=3\n");
  struct TCase {
    QByteArray Body;
    QByteArray Key;
    QString Query;
    int Status;
    const char* Code;
    const char* Field;
  };
  const QByteArray sale = R"({"type": "sale", "name": "Хлеб", "quantity": "1", "price": "2"})";
  // Wraps one or more line objects in a receipt with a valid id, so that the fault lies in the
  // lines and the reported field can be checked.
  auto lines = [](const QByteArray& line) { return R"({"id": "k1", "lines": [)" + line + "]}"; };
  // A field is a path into the body with indexes from 0, so a bad second line is "/lines/1/type";
  // for a query parameter it is the bare name. Amounts must be strings: the number 25.5 is
  // refused, and so is "25.505" with its third decimal. A quantity may have three decimals, as
  // "1.000" elsewhere, but not the four of "1.0000". A null field here means that the answer names
  // none.
  const TCase cases[] = {
      {"not json", {}, {}, 400, "invalid-json", nullptr},
      {"[1, 2]", {}, {}, 400, "invalid-json", nullptr},
      {R"({"lines": [{"type": "cut"}]})", {}, {}, 422, "invalid-field", "/id"},
      {R"({"id": "a b", "lines": [{"type": "cut"}]})", {}, {}, 422, "invalid-field", "/id"},
      {R"({"id": ")" + QByteArray(65, 'a') + R"(", "lines": [{"type": "cut"}]})", {}, {}, 422, "invalid-field", "/id"},
      {R"({"id": "k1", "lines": [{"type": "cut"}]})", "k2", {}, 400, "id-mismatch", nullptr},
      {R"({"id": "k1", "point": 10, "lines": [{"type": "cut"}]})", {}, {}, 422, "invalid-field", "/point"},
      {R"({"id": "k1", "point": "3", "lines": [{"type": "cut"}]})", {}, {}, 422, "invalid-field", "/point"},
      {R"({"id": "k1"})", {}, {}, 422, "invalid-field", "/lines"},
      {R"({"id": "k1", "lines": []})", {}, {}, 422, "invalid-field", "/lines"},
      {lines(R"({"type": "cut"}, {"type": "cut"}, {"type": "cut"}, {"type": "cut"})"), {}, {}, 422, "too-many-lines",
       "/lines"},
      {lines(R"({"type": "cut"}, {"type": "fold"})"), {}, {}, 422, "invalid-field", "/lines/1/type"},
      {lines(R"({"type": "sale", "name": "Хлеб", "quantity": "1", "price": 25.5})"), {}, {}, 422, "invalid-field",
       "/lines/0/price"},
      {lines(R"({"type": "sale", "name": "Хлеб", "quantity": "1", "price": "25.505"})"), {}, {}, 422, "invalid-field",
       "/lines/0/price"},
      {lines(R"({"type": "sale", "name": "Хлеб", "quantity": "1.0000", "price": "1"})"), {}, {}, 422, "invalid-field",
       "/lines/0/quantity"},
      {lines(R"({"type": "return", "name": "Хлеб", "price": "1"})"), {}, {}, 422, "invalid-field", "/lines/0/quantity"},
      {lines(R"({"type": "sale", "name": "Хлеб", "quantity": "-1", "price": "1"})"), {}, {}, 422, "invalid-field",
       "/lines/0/quantity"},
      {lines(R"({"type": "sale", "name": "Хлеб", "quantity": "1", "price": "1", "department": -1})"), {}, {}, 422,
       "invalid-field", "/lines/0/department"},
      {lines(R"({"type": "sale", "name": "Хлеб", "quantity": "1", "price": "1", "tax": 1.5})"), {}, {}, 422,
       "invalid-field", "/lines/0/tax"},
      {lines(R"({"type": "sale", "quantity": "1", "price": "1"})"), {}, {}, 422, "invalid-field", "/lines/0/name"},
      {lines(R"({"type": "text", "text": "звонок\u0007"})"), {}, {}, 422, "invalid-field", "/lines/0/text"},
      {lines(R"({"type": "text", "text": ")" + QByteArray(37, 'x') + "\"}"), {}, {}, 422, "invalid-field",
       "/lines/0/text"},
      {lines(R"({"type": "text", "text": "x", "wide": 1})"), {}, {}, 422, "invalid-field", "/lines/0/wide"},
      {lines(R"({"type": "close", "amount": 100})"), {}, {}, 422, "invalid-field", "/lines/0/amount"},
      {lines(R"({"type": "close", "payment": "0"})"), {}, {}, 422, "invalid-field", "/lines/0/payment"},
      {lines(R"({"type": "phone"})"), {}, {}, 422, "invalid-field", "/lines/0/value"},
      {lines(R"({"type": "email", "value": 5})"), {}, {}, 422, "invalid-field", "/lines/0/value"},
      {lines(sale), {}, "?wait=soon", 422, "invalid-field", "wait"},
  };
  for (const TCase& refused : cases) {
    const TApiReply answer = Post(Port(), refused.Body, refused.Query, refused.Key);
    SCOPED_TRACE(refused.Body.toStdString());
    EXPECT_EQ(answer.Status, refused.Status) << answer.Body.toStdString();
    EXPECT_EQ(answer.ContentType, "application/problem+json; charset=utf-8");
    const QJsonObject problem = answer.Json();
    EXPECT_EQ(problem["code"].toString(), refused.Code);
    EXPECT_EQ(problem["type"].toString(), QString("urn:tillora:problem:") + refused.Code);
    EXPECT_EQ(problem["status"].toInt(), refused.Status);
    EXPECT_FALSE(problem["detail"].toString().isEmpty());
    // A missing field reads as an empty string, so one comparison serves the cases with a field
    // and those without.
    EXPECT_EQ(problem["field"].toString(), refused.Field ? refused.Field : "");
  }
  EXPECT_EQ(RequestRows(), 0) << "nothing refused is queued";
  // Most of the refused bodies carried the id k1, yet the server must not know it.
  EXPECT_EQ(Get(Port(), "/api/v1/receipts/k1").Status, 404);
  // A date is accepted as yyyy-MM-dd, the form used in the test above; the day-first form is
  // refused.
  EXPECT_EQ(Get(Port(), "/api/v1/receipts?date=21.12.2026").Json()["field"].toString(), "date");
  const TApiReply method = SendAll({{ApiRequest(Port(), "/api/v1/receipts/k1", {}), {}}}, "DELETE").front();
  EXPECT_EQ(method.Status, 405);
}

TEST_F(ApiReceiptTest, WithoutTheLedgerReceiptsAreRefused) {
  // Has to come before the start: the folder keeps the ledger from opening. Start still expects a
  // running server, so a missing ledger stops the receipts and not the program.
  QDir().mkdir(TLedger::kFileName);  // a folder where the file would be
  Start();
  const TApiReply answer = Post(Port(), Receipt("k1"));
  EXPECT_EQ(answer.Status, 503);
  EXPECT_EQ(answer.Json()["code"].toString(), "no-ledger");
  // Not 404: without the ledger the server cannot tell whether the key was ever used.
  EXPECT_EQ(Get(Port(), "/api/v1/receipts/k1").Status, 503);
}

// What counts as the same receipt is its content after parsing, not its bytes.
TEST_F(ApiReceiptTest, TheSameKeyAgainIsTheSameReceiptAndAnotherBodyIsAConflict) {
  Start();
  const TApiReply first = Post(Port(), Receipt("k1"));
  ASSERT_EQ(first.Status, 200) << first.Body.toStdString();
  // The same receipt written otherwise: the id as a header, the price without its zero.
  const TApiReply again = Post(Port(), R"({"point": 3, "lines": [{"price": "25.5", "type": "sale", "name": "Хлеб",
      "quantity": "1.000"}, {"type": "close"}]})", {}, "k1");
  EXPECT_EQ(again.Status, 200);
  // Here the fields are in another order, 25.50 is written 25.5 and the quantity 1 is written
  // 1.000, yet the answer is the stored receipt.
  EXPECT_EQ(again.Json(), first.Json());
  // The price 26 differs from 25.50 in value, so the key is refused, and the answer brings the
  // receipt that already holds it.
  const TApiReply other = Post(Port(), Receipt("k1", "\"26\""));
  EXPECT_EQ(other.Status, 409);
  EXPECT_EQ(other.Json()["code"].toString(), "key-conflict");
  EXPECT_EQ(other.Json()["receipt"].toObject(), first.Json());
  // Three requests leave one row and one printed sale: neither the repeat nor the conflict became
  // an attempt.
  EXPECT_EQ(RequestRows(), 1);
  EXPECT_EQ(Count(Journal("Out"), "Sale: (3)"), 1u);
}

TEST_F(ApiReceiptTest, TwoConnectionsWithTheSameKeyAtOnceGetOneReceipt) {
  Start();
  // Both requests are started before the event loop runs, so neither waits for the other's answer.
  // The server has to join the second to the first one's row.
  const std::vector<TApiReply> answers = SendAll({{ApiRequest(Port(), "/api/v1/receipts", {}), Receipt("k1")},
                                                  {ApiRequest(Port(), "/api/v1/receipts", {}), Receipt("k1")}});
  ASSERT_EQ(answers[0].Status, 200) << answers[0].Body.toStdString();
  ASSERT_EQ(answers[1].Status, 200) << answers[1].Body.toStdString();
  EXPECT_EQ(answers[0].Json()["number"], answers[1].Json()["number"]);
  EXPECT_EQ(RequestRows(), 1);
  EXPECT_EQ(Count(Journal("Out"), "Sale: (3)"), 1u);
}

TEST_F(ApiReceiptTest, AfterARestartTheKeyIsStillAnsweredAndNothingPrintsAgain) {
  Start();
  const TApiReply first = Post(Port(), Receipt("k1"));
  ASSERT_EQ(first.Status, 200);
  // The server's memory is lost here and the ledger file stays, so the answer after the restart
  // has to come from the file.
  Stop();
  Start();
  const TApiReply again = Post(Port(), Receipt("k1"));
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(again.Json(), first.Json());
  // The emulated register also numbers from the beginning again, so a reprint could get the same
  // number. The row count shows that there was no second attempt.
  EXPECT_EQ(RequestRows(), 1);
}

TEST_F(ApiReceiptTest, WaitZeroOnlyQueuesAndALaterWaitGetsTheOutcome) {
  Start();
  // Holds the queue: while the flag is set, a new receipt is accepted but stays queued. Other
  // tests use the same hold.
  FServer->State().FPrinting = true;  // the register is busy with another document
  const TApiReply queued = Post(Port(), Receipt("k1"), "?wait=0");
  EXPECT_EQ(queued.Status, 202);
  EXPECT_EQ(queued.Location, "/api/v1/receipts/k1");
  EXPECT_EQ(queued.Json()["status"].toString(), "queued");
  EXPECT_FALSE(queued.Json().contains("number"));
  // Asking again with the same key joins the waiting receipt. When its one second is over, the
  // answer is again 202 and not an error.
  const TApiReply short_wait = Post(Port(), Receipt("k1"), "?wait=1");
  EXPECT_EQ(short_wait.Status, 202) << "still queued after its wait";
  // Post blocks the test in a nested event loop, so the release has to come from a timer that runs
  // inside that loop. Clearing the flag lets the queue go on, and the call after it takes the next
  // document.
  QTimer::singleShot(200, [this] {
    FServer->State().FPrinting = false;
    FServer->tbFindNextDocClick();
  });
  const TApiReply printed = Post(Port(), Receipt("k1"), "?wait=10");
  EXPECT_EQ(printed.Status, 200);
  EXPECT_EQ(printed.Json()["status"].toString(), "printed");
  // Three requests, one still queued each time it was asked, share a single row.
  EXPECT_EQ(RequestRows(), 1);
}

TEST_F(ApiReceiptTest, ADroppedReceiptPrintsWhenItsKeyComesAgain) {
  Start();
  FServer->State().FPrinting = true;
  ASSERT_EQ(Post(Port(), Receipt("k1"), "?wait=0").Status, 202);
  // Dropped while the register is still held; released first, the receipt could print before it is
  // dropped.
  FServer->PrintQueue().DropQueue(Ru("отменено оператором"));
  FServer->State().FPrinting = false;
  const TApiReply dropped = Get(Port(), "/api/v1/receipts/k1");
  EXPECT_EQ(dropped.Json()["status"].toString(), "dropped");
  EXPECT_EQ(dropped.Json()["reason"].toString(), u"отменено оператором");
  // A dropped receipt is not a final answer: the same key and body start a new attempt, where a
  // printed one would just be returned.
  const TApiReply printed = Post(Port(), Receipt("k1"));
  EXPECT_EQ(printed.Status, 200);
  EXPECT_EQ(printed.Json()["status"].toString(), "printed");
  // The new attempt has its own row, but the time of acceptance is still that of the first.
  EXPECT_EQ(printed.Json()["accepted"], dropped.Json()["accepted"]) << "the key's first acceptance";
  EXPECT_EQ(RequestRows(), 2) << "a second attempt under the same key";
  EXPECT_EQ(Count(Journal("Out"), "Sale: (3)"), 1u);
}

// A client that keeps its connection and sends its next request before the first is answered
// gets the answers in order.
TEST_F(ApiReceiptTest, AKeptAliveConnectionIsAnsweredInOrder) {
  Start();
  // With the register held, the POST cannot be answered before the GET behind it has arrived. Both
  // go out in one write.
  FServer->State().FPrinting = true;
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", Port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write(RawPost(Receipt("k1")) + "GET /api/v1/receipts/k1 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               kDeskAuthorization + "\r\n");
  QTimer::singleShot(300, [this] {
    FServer->State().FPrinting = false;
    FServer->tbFindNextDocClick();
  });
  QByteArray received;
  (void)QTest::qWaitFor([&] {
    // The text is matched without spaces, as the server writes its JSON. Two matches mean that the
    // GET, too, reports "printed": it was answered after the POST had its outcome, or it would
    // have said "queued".
    received += socket.readAll();
    return Count(received.toStdString(), "\"status\":\"printed\"") == 2;
  }, 15000);
  // If the wait ran out, this check fails and shows what had arrived.
  ASSERT_EQ(Count(received.toStdString(), "HTTP/1.1 200"), 2u) << received.toStdString();
  EXPECT_EQ(Count(received.toStdString(), "\"status\":\"printed\""), 2u) << received.toStdString();
}

// A client that goes before its answer loses it; the receipt prints all the same, and the server
// answers the next client.
TEST_F(ApiReceiptTest, AClientGoneBeforeItsAnswerIsDroppedQuietly) {
  Start();
  FServer->State().FPrinting = true;
  {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", Port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(RawPost(Receipt("k1")));
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    // Runs the event loop until the server has stored the receipt. The socket is destroyed at the
    // end of this block, and closing it sooner could lose the request itself and not just its
    // answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RequestRows() == 1; }, 5000));
  }
  FServer->State().FPrinting = false;
  FServer->tbFindNextDocClick();
  const TApiReply printed = Post(Port(), Receipt("k1"));
  EXPECT_EQ(printed.Status, 200);
  EXPECT_EQ(printed.Json()["status"].toString(), "printed");
  // A single row shows that the receipt of the lost client printed and that this request merely
  // fetched its outcome.
  EXPECT_EQ(RequestRows(), 1);
}

// A point's batch and an API receipt under the same point number share the one queue: each prints
// once and hears its own number, and the API receipt leaves the point's protocol state alone.
TEST_F(ApiReceiptTest, AnApiReceiptAndAPointsBatchShareTheQueueAndKeepTheirOwnNumbers) {
  Start();
  FServer->State().FPrinting = true;
  // Queued first, so the API receipt is at the head of the queue under point 3 when the point
  // itself connects.
  ASSERT_EQ(Post(Port(), Receipt("k1"), "?wait=0").Status, 202);
  QTcpSocket point;
  point.connectToHost("127.0.0.1", FServer->Listener().Port());
  ASSERT_TRUE(point.waitForConnected(5000));
  // A command frame of point 3 while the API receipt under point 3 is at the head is no busy point's.
  point.write(QByteArray::fromStdString(BuildCommandFrame({"3", "1", "0", "0", "0", "", "0", "0", "0", "0"})));
  ASSERT_TRUE(QTest::qWaitFor([&] { return point.bytesAvailable() > 0; }, 5000));
  // A plain acknowledgement: the waiting API receipt does not make its point look busy.
  EXPECT_EQ(point.readAll(), QByteArray(1, kReplyAck));
  point.write(QByteArray::fromStdString(
      BuildBatchFrame({{"3", "2", "1", Ru("Молоко"), "1000", "6000", "0", "0", "0"}, {"3", "4", "0", "", "0", "0", "0", "0", "0"}},
                      "B0001")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return point.bytesAvailable() > 0; }, 5000));
  EXPECT_EQ(point.readAll(), QByteArray(1, kReplyAck));
  // The queue holds one digit for each waiting document, the number of its point. Both documents
  // are for point 3, hence "33".
  EXPECT_EQ(FServer->State().FPrintQueue, "33");
  FServer->State().FPrinting = false;
  FServer->tbFindNextDocClick();
  const TApiReply api = Post(Port(), Receipt("k1"), "?wait=10");
  ASSERT_EQ(api.Status, 200);
  QByteArray number;
  (void)QTest::qWaitFor([&] {
    // The number may have come while the API request above was running its own loop; reading first
    // and then testing covers both cases.
    number += point.readAll();
    return !number.isEmpty();
  }, 10000);
  EXPECT_EQ(number.toInt(), api.Json()["number"].toInt() + 1) << "the batch printed after the API receipt";
  // The last document of point 3 is the batch. The API receipt went through the same queue and
  // left neither its id nor its number here.
  EXPECT_EQ(FServer->State().FLastDocs[3].DocId, "B0001");
  EXPECT_EQ(FServer->State().FLastDocs[3].Number, number.toInt());
  EXPECT_EQ(Count(Journal("Out"), "Sale: (3) Хлеб"), 1u);
  EXPECT_EQ(Count(Journal("Out"), "Sale: (3) Молоко"), 1u);
}

// A receipt whose closing went to the register without an answer is uncertain; the same key again
// is decided by the register's numbering: the number of the document that closed, or printed now.
TEST_F(ApiReceiptTest, AnUncertainReceiptIsSettledByTheRegistersNumberingWhenItsKeyComesAgain) {
  // The two passes differ in one thing: whether the register closed a document after the answer
  // was lost.
  for (const bool closedOnTheRegister : {true, false}) {
    SCOPED_TRACE(closedOnTheRegister ? "closed" : "not closed");
    Start();
    const TApiReply before = Post(Port(), Receipt("k0"));
    ASSERT_EQ(before.Status, 200);
    // The number the register stands at before k1, from which its fate is worked out.
    const int32_t number = before.Json()["number"].toInt();
    FServer->State().FPrinting = true;
    ASSERT_EQ(Post(Port(), Receipt("k1"), "?wait=0").Status, 202);
    // Its closing went out and its answer was lost: the register had `number` as it started.
    FServer->PrintQueue().DropQueue("-");
    FServer->State().FPrinting = false;
    TLedger& ledger = FServer->State().FLedger;
    // The drop took k1 out of the queue, so its row can now be set by hand to what a lost answer
    // leaves: started when the register stood at `number`, with an unknown outcome.
    const int64_t cut = ledger.ApiRequest("k1")->Request.Id;
    ledger.MarkPrinting(cut, number);
    ledger.Finish(cut, TRequestOutcome::Unknown, -1, Ru("ответ на закрытие не получен"));
    if (closedOnTheRegister) {
      // Closes a document directly on the register, past the queue. The numbering moves on by one,
      // but no sale is written to the Out journal.
      ASSERT_TRUE(FServer->Printer()->CloseCheck("", 0, TCurrency(), TCurrency(), 0));
    }
    const TApiReply uncertain = Get(Port(), "/api/v1/receipts/k1");
    EXPECT_EQ(uncertain.Json()["status"].toString(), "uncertain");
    EXPECT_TRUE(uncertain.Json()["reason"].toString().contains(u"ответ на закрытие не получен"));

    // Counted afresh in each pass, because the journal stays in the folder and keeps the sales of
    // the pass before.
    const size_t sales = Count(Journal("Out"), "Sale: (3)");
    const TApiReply settled = Post(Port(), Receipt("k1"));
    EXPECT_EQ(settled.Status, 200) << settled.Body.toStdString();
    EXPECT_EQ(settled.Json()["status"].toString(), "printed");
    // Both ways end at the same number. If k0 got 1 and the register closed k1, it stands at 2,
    // and k1 is given 2 without printing. If not, it still stands at 1, and printing k1 now makes
    // it 2.
    EXPECT_EQ(settled.Json()["number"].toInt(), number + 1);
    // The sale count tells the two ways apart: no new sale if the document had closed, one if it
    // had to be printed.
    EXPECT_EQ(Count(Journal("Out"), "Sale: (3)"), sales + (closedOnTheRegister ? 0 : 1));
    EXPECT_EQ(Post(Port(), Receipt("k1")).Json(), settled.Json()) << "decided for good";
    Stop();
    // Removed after the stop, when the server no longer has it open. Otherwise the second pass
    // would find k0 and k1 already settled.
    QFile::remove(TLedger::kFileName);
  }
}

// A receipt cut off by a stop whose register's numbering cannot tell (the register numbers from
// below where it stood as the receipt started): the start-up reports it, and the page lists it.
TEST_F(ApiReceiptTest, AnUncertainReceiptTheNumberingCannotTellIsReportedAtStartUpAndListed) {
  Start();
  ASSERT_EQ(Post(Port(), Receipt("k0")).Status, 200);
  FServer->State().FPrinting = true;
  ASSERT_EQ(Post(Port(), Receipt("k1"), "?wait=0").Status, 202);
  TLedger& ledger = FServer->State().FLedger;
  // Marks k1 as started when the register stood at 1 and leaves it without an outcome, as a stop
  // in the middle of printing would.
  ledger.MarkPrinting(ledger.ApiRequest("k1")->Request.Id, 1);
  Stop();
  // A register at 0 is below the recorded 1, so the difference says nothing about k1: it could be
  // neither taken as printed nor printed again without a risk of doubling it.
  Start();  // the emulated register starts again from 0
  EXPECT_NE(ErrorLog().find("Чеки API с неизвестным исходом"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("точка (3), API kassa-web: k1"), std::string::npos) << ErrorLog();
  EXPECT_EQ(Get(Port(), "/api/v1/receipts/k1").Json()["status"].toString(), "uncertain");
  // This is the page's own route, not the one under /api/v1. The list has k1 alone, since k0 was
  // printed.
  const QJsonArray open = Http("GET", Port(), "/api/receipts").Json()["uncertain"].toArray();
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0].toObject()["id"].toString(), "k1");
  EXPECT_EQ(open[0].toObject()["client"].toString(), "kassa-web");
}

// A line the register refuses fails the receipt with the register's own code; its key prints it
// again, as a new attempt.
TEST_F(ApiReceiptTest, AFailedReceiptTellsTheRegistersCodeAndPrintsAgainUnderItsKey) {
  // Makes the emulated register answer 107 to the printing of a text line.
  Start("Fail.PrintString=107\n");
  const QByteArray receipt = R"({"id": "k1", "lines": [{"type": "text", "text": "Магазин"}, {"type": "close"}]})";
  const TApiReply failed = Post(Port(), receipt);
  // The status is 200 because the outcome is known; the failure is told in the body. The receipt
  // gives no point, which is allowed.
  ASSERT_EQ(failed.Status, 200) << failed.Body.toStdString();
  EXPECT_EQ(failed.Json()["status"].toString(), "failed");
  EXPECT_EQ(failed.Json()["registerCode"].toInt(), 107);
  EXPECT_EQ(failed.Json()["reason"].toString(), u"строка документа не напечатана");
  EXPECT_FALSE(failed.Json().contains("number"));
  const TApiReply again = Post(Port(), receipt);
  // The setting is still in force, so the second attempt fails as well. What matters is the second
  // row: a failed receipt is tried again and not answered from the ledger.
  EXPECT_EQ(again.Json()["status"].toString(), "failed");
  EXPECT_EQ(RequestRows(), 2) << "printed again, as a second attempt";
}

// The first text has usable values and gives no reason; a wait of 0 is valid and is not taken for
// a missing value.
TEST(ApiReceiptSettings, AValueThatCannotBeUsedKeepsItsDefaultAndSaysWhy) {
  std::string why;
  TApiReceiptSettings settings = ReadApiReceiptSettings(TIniFile::FromText("[Api]\nPoint=4\nWaitSeconds=0\n"), why);
  EXPECT_EQ(settings.Point, 4);
  EXPECT_EQ(settings.WaitSeconds, 0);
  EXPECT_EQ(why, "");
  // Each bad value falls back by itself, the point to 0 and the wait to 30, and the two reasons
  // are joined by a semicolon in one text.
  settings = ReadApiReceiptSettings(TIniFile::FromText("[Api]\nPoint=12\nWaitSeconds=soon\n"), why);
  EXPECT_EQ(settings.Point, 0);
  EXPECT_EQ(settings.WaitSeconds, 30);
  EXPECT_EQ(why, "[Api] Point=12 is not a whole number from 0 to 9, 0 is used; "
                 "[Api] WaitSeconds=soon is not a whole number from 0 to 120, 30 is used");
}

}  // namespace
}  // namespace tillora::test
