// tillora-point: a cash desk on the command line. Sends a receipt file to the server as one batch
// frame or as command frames, or through the receipt API, and waits for the document number.
#include <random>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include "server/frame_codec.h"
#include "tools/point/api_sender.h"
#include "tools/point/receipt_file.h"

namespace {

using namespace tillora;
using namespace tillora::point;

// These are the process's exit codes, as the help text in ParseOptions lists them; change both
// together.
enum TExit { kNumberReceived = 0, kRefused = 1, kUsage = 2, kNoConnection = 3 };

// Also decides what counts as a control byte: TReplies::Fill takes a byte with no words here as
// part of the document number. A new control byte must be added here, or it ends up in the number.
const char* ReplyWords(char byte) {
  switch (byte) {
    case kReplyAck: return "0x06 accepted";
    case kReplyReject: return "0x0F refused (not a frame, wrong checksum, malformed field or point out of range)";
    case kReplyBusy: return "0x11 busy: the point's previous document is still printing";
    case kReplyAlive: return "0xFF alive";
  }
  return nullptr;
}

// What the server sends back: single control bytes, and the document number as decimal text.
class TReplies {
 public:
  explicit TReplies(QTcpSocket& socket) : FSocket(socket) {}

  // The next control byte; nullopt when none came within the time.
  std::optional<char> NextControl(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (FControls.empty()) {
      // The time is shared by all reads, so number text arriving meanwhile does not extend the
      // wait.
      int left = timeoutMs - static_cast<int>(clock.elapsed());
      if (left <= 0 || !Fill(left)) return std::nullopt;
    }
    char byte = FControls.front();
    // Takes one byte only; others from the same read stay queued for the next call.
    FControls.erase(0, 1);
    return byte;
  }

  // The document number once its text has ended (a control byte, a quiet spell, or the end of
  // the connection follows it); keep-alive replies meanwhile are reported through `alive`.
  std::optional<std::string> Number(int timeoutMs, int keepAliveMs, const std::function<void()>& keepAlive) {
    QElapsedTimer clock, sinceKeepAlive;
    clock.start();
    sinceKeepAlive.start();
    for (;;) {
      // Control bytes that no caller took are printed on each round and dropped, so they do not
      // pile up during the wait.
      ReportControls();
      // The text has no terminator or length of its own. It counts as complete once a control byte
      // followed it or the last wait brought nothing.
      if (!FNumber.empty() && (FNumberEnded || FQuiet)) return FNumber;
      int left = timeoutMs - static_cast<int>(clock.elapsed());
      if (left <= 0) return std::nullopt;
      if (keepAliveMs > 0 && sinceKeepAlive.elapsed() >= keepAliveMs) {
        keepAlive();
        sinceKeepAlive.restart();
      }
      // With keep-alives on, the wait is cut to their interval so that the loop wakes in time to
      // send one; otherwise it may use all that is left.
      int slice = std::min(left, keepAliveMs > 0 ? keepAliveMs : left);
      // Once digits have come, only a short silence is awaited: "12" and then "34" within 300 ms
      // give "1234", while 300 ms without more bytes ends the number.
      FQuiet = !Fill(FNumber.empty() ? slice : kNumberQuietMs);
      // A closed connection with no digits cannot bring a number any more. With digits, the next
      // round returns them.
      if (FQuiet && FSocket.state() != QAbstractSocket::ConnectedState && FNumber.empty()) return std::nullopt;
    }
  }

 private:
  static constexpr int kNumberQuietMs = 300;

  // Sorts what has arrived into control bytes and number text. False means that nothing came in
  // time or the connection failed.
  bool Fill(int timeoutMs) {
    // Buffered data is checked first, because waitForReadyRead waits for new data and would sit
    // out the timeout with bytes already there.
    if (FSocket.bytesAvailable() == 0 && !FSocket.waitForReadyRead(timeoutMs)) return false;
    for (char byte : FSocket.readAll()) {
      if (ReplyWords(byte)) {
        // A control byte before the first digit does not end the number, so the acknowledgement of
        // a request leaves it open.
        if (!FNumber.empty()) FNumberEnded = true;
        FControls += byte;
      } else {
        FNumber += byte;
      }
    }
    return true;
  }

  void ReportControls() {
    for (char byte : FControls) std::printf("reply: %s\n", ReplyWords(byte));
    FControls.clear();
    std::fflush(stdout);
  }

  QTcpSocket& FSocket;
  std::string FControls;
  // Kept across calls: digits that arrive while NextControl waits for a control byte are still
  // there for Number.
  std::string FNumber;
  bool FNumberEnded = false;
  // Whether the last Fill in Number came back empty.
  bool FQuiet = false;
};

struct TOptions {
  QString host = "127.0.0.1";
  quint16 port = 9514;
  bool batch = true;
  bool keepAlive = false;
  int waitSeconds = 60;
  QString file;
  std::optional<TApiOptions> api;  // --http: through the receipt API instead of the framed protocol
};

// The server takes a batch with the same id as the one before it for a resend: two desks started
// in the same instant must not pick the same one.
std::string DefaultDocId() {
  std::random_device random;
  char id[8];
  // Zero-padded to five digits, so 42 gives "00042"; with the ending NUL this fits the 8 bytes.
  std::snprintf(id, sizeof id, "%05u", static_cast<unsigned>(random() % 100000));
  return id;
}

void Send(QTcpSocket& socket, const std::string& frame) {
  socket.write(frame.data(), static_cast<qint64>(frame.size()));
  socket.flush();
  // No event loop runs in this mode, so the data has to be pushed out here. A failed write is not
  // reported by this function; it shows up as a missing reply.
  socket.waitForBytesWritten(5000);
}

// Sends a frame and expects it accepted; anything else ends the run.
bool Accepted(QTcpSocket& socket, TReplies& replies, const std::string& frame, const char* what) {
  Send(socket, frame);
  // Each frame gets its own ten seconds, apart from the --wait time, which covers only the
  // document number.
  std::optional<char> reply = replies.NextControl(10000);
  if (!reply) {
    std::fprintf(stderr, "tillora-point: no reply to the %s\n", what);
    return false;
  }
  // The words are never null here, since Fill queues only bytes that ReplyWords knows.
  std::printf("reply to the %s: %s\n", what, ReplyWords(*reply));
  std::fflush(stdout);
  return *reply == kReplyAck;
}

int SendReceipt(const TOptions& options, const TReceipt& receipt) {
  QTcpSocket socket;
  socket.connectToHost(options.host, options.port);
  if (!socket.waitForConnected(5000)) {
    std::fprintf(stderr, "tillora-point: cannot connect to %s:%u: %s\n", qPrintable(options.host),
                 unsigned(options.port), qPrintable(socket.errorString()));
    return kNoConnection;
  }
  // Small frames go out at once instead of being held back to be joined with later ones, which
  // matters when each waits for its reply.
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  TReplies replies(socket);
  const int point = receipt.Point;
  if (options.batch) {
    std::vector<std::vector<std::string>> lines;
    for (const TReceiptLine& line : receipt.Lines) lines.push_back(BatchFields(point, line));
    // An id given in the receipt file wins, so sending that file again repeats the same id.
    std::string id = receipt.DocId.empty() ? DefaultDocId() : receipt.DocId;
    std::printf("point %d: batch of %zu lines, document id %s\n", point, lines.size(), id.c_str());
    if (!Accepted(socket, replies, BuildBatchFrame(lines, id), "batch")) return kRefused;
  } else {
    std::printf("point %d: %zu lines as command frames\n", point, receipt.Lines.size());
    // Control frames carry line number 0, and receipt lines count from 1. Each frame must be
    // accepted before the next is sent; the first refusal or missing reply ends the run.
    if (!Accepted(socket, replies, BuildCommandFrame(ControlFields(point, 0, kNewDocument)), "new document"))
      return kRefused;
    for (size_t i = 0; i < receipt.Lines.size(); ++i)
      if (!Accepted(socket, replies, BuildCommandFrame(CommandFields(point, int(i) + 1, receipt.Lines[i])), "line"))
        return kRefused;
    // Sent only after all lines are accepted, and it takes the place of the single batch frame.
    if (!Accepted(socket, replies, BuildCommandFrame(ControlFields(point, 0, kPrintRequest)), "print request"))
      return kRefused;
  }
  std::string keepAlive = BuildCommandFrame(ControlFields(point, 0, kKeepAlive));
  // An interval of 0 turns keep-alives off. Their replies are printed by Number as it waits.
  std::optional<std::string> number =
      replies.Number(options.waitSeconds * 1000, options.keepAlive ? 1000 : 0, [&] { Send(socket, keepAlive); });
  // Reached when the time ran out and also when the server closed the connection without sending a
  // number.
  if (!number) {
    std::printf("no document number within %d s (another document may be printing first)\n", options.waitSeconds);
    return kRefused;
  }
  std::printf("document number: %s\n", number->c_str());
  // The server answers 0 for a document that did not print.
  if (*number == "0") {
    std::printf("the receipt was not printed\n");
    return kRefused;
  }
  return kNumberReceived;
}

int ApiExit(TApiOutcome outcome) {
  switch (outcome) {
    case TApiOutcome::Printed: return kNumberReceived;
    case TApiOutcome::NotPrinted: return kRefused;
    case TApiOutcome::NoConnection: return kNoConnection;
  }
  // Reached only by a value outside the enumerators; it counts as refused.
  return kRefused;
}

// Says what was wrong with the command line, and nothing else: the help is one --help away.
std::nullopt_t UsageError(const QString& what) {
  std::fprintf(stderr, "tillora-point: %s (see tillora-point --help)\n", qPrintable(what));
  // Returning nullopt lets ParseOptions report and leave in one statement, and main turns it into
  // kUsage.
  return std::nullopt;
}

std::optional<TOptions> ParseOptions(QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Sends a receipt file to a Tillora server as a cash desk would, and prints the document number.\n"
      "With --http it goes through the receipt API (docs/api.md) instead of the framed protocol.\n"
      "Exit code: 0 a document number came back, 1 refused, no number or number 0 (not printed),\n"
      "2 usage or a bad receipt file, 3 no connection.");
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption host("host", "Server address (default 127.0.0.1).", "H", "127.0.0.1");
  QCommandLineOption port("port", "Server port (default 9514).", "P", "9514");
  QCommandLineOption batch("batch", "Send the receipt as one batch frame (the default).");
  QCommandLineOption commands("commands", "Send the receipt as command frames: new document, lines, print request.");
  QCommandLineOption keepAlive("keepalive", "Send a keep-alive every second while waiting for the number.");
  QCommandLineOption wait("wait", "Seconds to wait for the document number (default 60).", "S", "60");
  QCommandLineOption http("http", "Send it through the receipt API of the server's web listener at URL.", "URL");
  QCommandLineOption token("token", "The API token (with --http; made by tillora --add-token).", "T");
  QCommandLineOption id("id", "The receipt's id for the API (with --http; default a fresh one): give the "
                        "id of a receipt sent before to learn what became of it without printing it twice.", "ID");
  parser.addOptions({host, port, batch, commands, keepAlive, wait, http, token, id});
  parser.addPositionalArgument("FILE", "The receipt file (see docs/protocol.md).");
  // parse() leaves errors to this function, where process() would print its own message and end
  // the program with its own code.
  if (!parser.parse(app.arguments())) return UsageError(parser.errorText());
  // showHelp ends the process, so nothing below runs and a missing FILE is no error here.
  if (parser.isSet(help)) parser.showHelp(kNumberReceived);
  TOptions options;
  bool portOk = false, waitOk = false;
  options.host = parser.value(host);
  unsigned portValue = parser.value(port).toUInt(&portOk);
  // The bound keeps the later cast to quint16 exact: 65536 would otherwise become 0. Negative or
  // non-numeric text already fails in toUInt.
  if (!portOk || portValue > 65535) return UsageError("--port " + parser.value(port) + ": not a port number 0-65535");
  options.waitSeconds = parser.value(wait).toInt(&waitOk);
  // Zero is allowed: the API route still sends one request, while the framed one sends the receipt
  // and gives up on the number at once.
  if (!waitOk || options.waitSeconds < 0) return UsageError("--wait " + parser.value(wait) + ": not a number of seconds");
  if (parser.isSet(batch) && parser.isSet(commands)) return UsageError("--batch and --commands exclude each other");
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) return UsageError("no receipt file given");
  if (files.size() > 1) return UsageError("one receipt file only, not " + files.join(' '));
  options.port = static_cast<quint16>(portValue);
  options.batch = !parser.isSet(commands);
  options.keepAlive = parser.isSet(keepAlive);
  options.file = files.front();
  if (!parser.isSet(http)) {
    // Refused instead of ignored, so a forgotten --http does not silently send the receipt by the
    // framed protocol.
    if (parser.isSet(token) || parser.isSet(id)) return UsageError("--token and --id go with --http");
    return options;
  }
  // isSet is true only for options given on the command line, so the defaults of --host and --port
  // do not trigger this. --wait is left out because both ways use it.
  for (const QCommandLineOption* framed : {&host, &port, &batch, &commands, &keepAlive})
    if (parser.isSet(*framed)) return UsageError("--" + framed->names().front() + " is for the framed protocol, not --http");
  TApiOptions api;
  api.Server = QUrl(parser.value(http), QUrl::StrictMode);
  // The host must be tested separately, since a URL can be valid with a scheme and no host.
  if (!api.Server.isValid() || (api.Server.scheme() != "http" && api.Server.scheme() != "https") ||
      api.Server.host().isEmpty())
    return UsageError("--http " + parser.value(http) + ": not an http:// or https:// address");
  api.Token = parser.value(token);
  if (api.Token.isEmpty()) return UsageError("--http needs --token");
  api.Id = parser.value(id).toStdString();
  // An explicit but empty --id is refused. Left out, the id stays empty and SendOverApi makes a
  // fresh one.
  if (parser.isSet(id) && !IsReceiptId(api.Id))
    return UsageError("--id " + parser.value(id) + ": 1 to 64 characters of A-Za-z0-9._-");
  api.WaitSeconds = options.waitSeconds;
  options.api = api;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("tillora-point");
  std::optional<TOptions> options = ParseOptions(app);
  if (!options) return kUsage;
  // Binary mode hands the file's bytes to the parser unchanged, line ends included.
  std::ifstream file(options->file.toStdString(), std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "tillora-point: cannot read %s\n", qPrintable(options->file));
    return kUsage;
  }
  try {
    // The whole file is parsed before any connection is made, so a bad receipt ends with kUsage
    // and the server sees nothing of it.
    TReceipt receipt = ParseReceipt(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    // The presence of the API options alone picks the route; the framed options then keep their
    // defaults and are not used.
    if (options->api) return ApiExit(SendOverApi(*options->api, receipt));
    return SendReceipt(*options, receipt);
  } catch (const EReceiptError& e) {
    std::fprintf(stderr, "tillora-point: %s: %s\n", qPrintable(options->file), e.what());
    return kUsage;
  }
}
