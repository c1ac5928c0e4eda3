// Measures the request server against a bare baseline in the same run:
//  - frames the codec classifies and parses per second, and frames the protocol handles per second
//    (journals included);
//  - the keep-alive round trip to a real `tillora --console` over loopback against the round trip
//    to a bare echo server.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "frame_codec.h"
#include "point_protocol.h"

namespace {

using namespace tillora;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string SampleBatch() {
  std::vector<std::vector<std::string>> lines;
  for (int i = 0; i < 10; ++i) lines.push_back({"1", "2", "1", "Item " + std::to_string(i), "1500", "2550", "1", "0", "0"});
  lines.push_back({"1", "4", "0", "Cash", "0", "0", "1", "0", "0"});
  return BuildBatchFrame(lines, "00001");
}

std::string KeepAlive() { return BuildCommandFrame({"1", "0", "254", "0", "0", "", "0", "0", "0", "0"}); }

template <typename TWork>
double PerSecond(TWork work) {
  long count = 0;
  Clock::time_point start = Clock::now();
  while (Seconds(start) < 1.0)
    for (int i = 0; i < 100; ++i, ++count) work();
  return count / Seconds(start);
}

double CodecFramesPerSecond(const std::string& frame) {
  return PerSecond([&] {
    TClassifiedFrame f = ClassifyFrame(frame);
    if (f.Kind == TFrameKind::Batch) {
      TBatchFrame b = SplitBatch(f.Content);
      if (BatchChecksumMatches(b)) ParseBatchLines(b.Body, '.');
    } else {
      ParseCommandFrame(f.Content);
    }
  });
}

class TNullLink : public TPointLink {
 public:
  void Send(std::string_view) override {}
  bool Connected() const override { return true; }
  std::string RemoteAddress() const override { return "127.0.0.1"; }
};

double ProtocolFramesPerSecond(const std::string& frame) {
  TServerState state;
  TPointProtocol protocol(state, {});
  auto link = std::make_shared<TNullLink>();
  return PerSecond([&] {
    protocol.svsctMainClientRead(link, frame);
    state.ClearQueue();
    state.FLastDocId.clear();  // every round is a new document, not a repeat
  });
}

// A bare server on its own thread that sends back every byte it receives.
class TEchoThread : public QThread {
 public:
  quint16 Port = 0;
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    Port = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      QTcpSocket* s = server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, [s] { s->write(s->readAll().left(1)); });
    });
    FReady = true;
    exec();
  }
  std::atomic<bool> FReady = false;
};

int Connect(quint16 port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

// Mean microseconds from sending a frame to receiving its one-byte reply.
double RoundTripMicros(quint16 port, const std::string& frame, int rounds) {
  int fd = Connect(port);
  if (fd < 0) return -1;
  char reply;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    ::send(fd, frame.data(), frame.size(), 0);
    if (::recv(fd, &reply, 1, 0) != 1) return -1;
  }
  double micros = Seconds(start) * 1e6 / rounds;
  ::close(fd);
  return micros;
}

quint16 StartServer(QProcess& process, QTemporaryDir& dir) {
  std::ofstream(dir.filePath("bench.ini").toStdString()) << "[Local]\nPort=0\n";
  process.setWorkingDirectory(dir.path());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(TILLORA_BINARY, {"--console", "--config", dir.filePath("bench.ini")});
  QRegularExpression listening("listening on port (\\d+)");
  QByteArray err;
  while (process.waitForReadyRead(5000) || process.state() == QProcess::Running) {
    err += process.readAllStandardError();
    auto match = listening.match(QString::fromUtf8(err));
    if (match.hasMatch()) return static_cast<quint16>(match.captured(1).toUInt());
    if (err.contains('\n')) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());

  const std::string batch = SampleBatch();
  const std::string keepAlive = KeepAlive();
  std::printf("codec: batch of 11 lines      %10.0f frames/s\n", CodecFramesPerSecond(batch));
  std::printf("codec: keep-alive command     %10.0f frames/s\n", CodecFramesPerSecond(keepAlive));
  std::printf("protocol: batch (journalled)  %10.0f frames/s\n", ProtocolFramesPerSecond(batch));

  TEchoThread echo;
  echo.start();
  while (!echo.FReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QProcess server;
  quint16 port = StartServer(server, dir);
  if (port == 0) {
    std::fprintf(stderr, "tillora-bench: the server did not start\n");
    return 1;
  }
  const int rounds = 2000;
  RoundTripMicros(echo.Port, std::string(1, 'x'), 100);
  RoundTripMicros(port, keepAlive, 100);
  double echoMicros = RoundTripMicros(echo.Port, keepAlive, rounds);
  double serverMicros = RoundTripMicros(port, keepAlive, rounds);
  std::printf("round trip: bare echo server  %10.1f us\n", echoMicros);
  std::printf("round trip: tillora keep-alive%10.1f us\n", serverMicros);
  std::printf("keep-alive round trip / echo round trip = %.2f\n", serverMicros / echoMicros);

  server.terminate();
  server.waitForFinished(5000);
  echo.quit();
  echo.wait();
  return 0;
}
