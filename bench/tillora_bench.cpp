// Measures the request server against a baseline taken side by side in the same run:
//  - frames the codec classifies and parses per second, and frames the protocol handles per second
//    (journals included);
//  - the keep-alive round trip to a real `tillora --console` over loopback against the round trip
//    to a bare poll() echo server in a process of its own, with the same client; the same with one
//    operator's page connected against none;
//  - receipts per second on one kept connection, printed on an emulated register that does not
//    pause (the server in this process, its fixed pauses skipped), against the keep-alive rate,
//    against the same server without its ledger, and with one page connected against none; and
//    the same receipts through the receipt API over one kept HTTP connection against them;
//  - connections accepted per second with 1,000 others open against 10 open;
//  - the start-up of `tillora --service` to listening against that of an empty QCoreApplication
//    program (medians);
//  - a receipt of 1, 10 and 50 lines from a point's batch to its document number, on `MercuryVCL`
//    against mercury-sim printing instantly, against the fixed pauses the protocol imposes on that
//    receipt (counted in-process through the pause hook, on the same register);
//  - the server's CPU time while idle for 10 s against the wall time;
//  - the server's peak memory under ten busy points and hostile ones against its peak at rest.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "common/event_loop.h"
#include "common/ini_file.h"
#include "common/platform.h"
#include "device/sequipment.h"
#include "server/frame_codec.h"
#include "server/point_protocol.h"
#include "server/print_queue.h"
#include "server/server.h"
#include "tests/net/loopback_socket.h"
#include "web/web_start.h"

namespace {

using namespace tillora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::string> SaleLine(int point, const std::string& name) {
  return {std::to_string(point), "2", "1", name, "1500", "2550", "1", "0", "0"};
}

std::vector<std::string> CloseLine(int point) { return {std::to_string(point), "4", "0", "Cash", "0", "0", "1", "0", "0"}; }

// A receipt of `sales` sale lines and its closing line; `id` makes it a new document.
std::string Receipt(int point, int sales, int id) {
  std::vector<std::vector<std::string>> lines;
  for (int i = 0; i < sales; ++i) lines.push_back(SaleLine(point, "Item " + std::to_string(i)));
  lines.push_back(CloseLine(point));
  char docId[16];
  std::snprintf(docId, sizeof docId, "%05d", id % 100000);
  return BuildBatchFrame(lines, docId);
}

std::string KeepAlive() { return BuildCommandFrame({"1", "0", "254", "0", "0", "", "0", "0", "0", "0"}); }

// --- codec and protocol ------------------------------------------------------------------------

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
    state.FLastDocs = {};  // every round is a new document, not a repeat
  });
}

// --- loopback points ---------------------------------------------------------------------------

// A bare echo server in a process of its own (this program, run with --echo): a poll() loop that
// sends back the first byte of every read. Prints its port, then serves until its stdin ends.
int RunEchoServer() {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 1;
  std::printf("%u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  std::vector<pollfd> fds = {{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) return 1;
    if (fds[0].revents) return 0;
    if (fds[1].revents & POLLIN) {
      int client = ::accept(listener, nullptr, nullptr);
      int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (client >= 0) fds.push_back({client, POLLIN, 0});
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char bytes[4096];
      ssize_t count = ::read(fds[i].fd, bytes, sizeof bytes);
      if (count <= 0) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i--));
        continue;
      }
      (void)::write(fds[i].fd, bytes, 1);
    }
  }
}

// The echo process; its port, 0 when it did not start.
quint16 StartEcho(QProcess& echo) {
  echo.start(QCoreApplication::applicationFilePath(), {"--echo"});
  if (!echo.waitForReadyRead(5000)) return 0;
  return static_cast<quint16>(echo.readLine().trimmed().toUInt());
}

// A point on a blocking socket.
class TPoint : public tillora::test::TLoopbackSocket {
 public:
  using TLoopbackSocket::TLoopbackSocket;

  // The next byte within the time.
  std::optional<char> Next(std::chrono::milliseconds timeout) {
    timeval wait{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    if (::recv(Fd(), &byte, 1, 0) != 1) return std::nullopt;
    return byte;
  }
  // Waits for `byte`, skipping the others; false when it did not come within the time.
  bool Await(char byte, std::chrono::milliseconds timeout) {
    Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end)
      if (Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) + 1ms) == byte) return true;
    return false;
  }
  // Waits for the first byte of a document number.
  bool AwaitNumber(std::chrono::milliseconds timeout) {
    Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
      std::optional<char> byte = Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) + 1ms);
      if (byte && (*byte == '-' || (*byte >= '0' && *byte <= '9'))) return true;
    }
    return false;
  }

};

// Mean microseconds from sending a frame to receiving its one-byte reply.
double RoundTripMicros(TPoint& point, const std::string& frame, int rounds) {
  if (!point.Connected()) return -1;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    if (!point.Send(frame) || !point.Next(5s)) return -1;
  return Seconds(start) * 1e6 / rounds;
}

// Round trips to two servers in turns of 200, so that both meet the same moments of a shared
// machine: the best turn of each, in microseconds. On a busy machine a whole turn can take four
// times as long when the scheduler wakes the server late; the best turns compare the programs.
std::pair<double, double> PairedRoundTrips(quint16 first, quint16 second, const std::string& frame) {
  TPoint a(first), b(second);
  RoundTripMicros(a, frame, 100);
  RoundTripMicros(b, frame, 100);
  std::vector<double> turnsA, turnsB;
  for (int turn = 0; turn < 15; ++turn) {
    turnsA.push_back(RoundTripMicros(a, frame, 200));
    turnsB.push_back(RoundTripMicros(b, frame, 200));
    if (turnsA.back() < 0 || turnsB.back() < 0) return {-1, -1};
  }
  return {*std::min_element(turnsA.begin(), turnsA.end()), *std::min_element(turnsB.begin(), turnsB.end())};
}

// The operator's page as the server sees it: a WebSocket on /events, read as fast as the server
// writes. The upgrade is made in the constructor (the server's loop must run meanwhile).
class TPage {
 public:
  explicit TPage(quint16 port) : FSocket(port) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string upgrade = "GET /events HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::string answer;
    char bytes[4096];
    ssize_t count = 0;
    if (!FSocket.Send(upgrade)) return;
    while (answer.find("\r\n\r\n") == std::string::npos && (count = ::recv(FSocket.Descriptor(), bytes, sizeof bytes, 0)) > 0)
      answer.append(bytes, static_cast<size_t>(count));
    FConnected = answer.starts_with("HTTP/1.1 101");
    if (FConnected)
      FReader = std::thread([this] {
        char buffer[65536];
        while (::recv(FSocket.Descriptor(), buffer, sizeof buffer, 0) > 0) {
        }
      });
  }
  ~TPage() {
    ::shutdown(FSocket.Descriptor(), SHUT_RDWR);
    if (FReader.joinable()) FReader.join();
  }
  bool Connected() const { return FConnected; }

 private:
  class TSocket : public tillora::test::TLoopbackSocket {
   public:
    using TLoopbackSocket::TLoopbackSocket;
    int Descriptor() const { return Fd(); }
  } FSocket;
  bool FConnected = false;
  std::thread FReader;
};

// A port nobody listens on now, for the page of a server in another process.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Connections per second, each opened, answered one keep-alive and closed, while `open` others
// stay connected (those already in `idle` and as many more as it takes).
double AcceptsPerSecond(quint16 port, std::vector<std::unique_ptr<TPoint>>& idle, size_t open, double seconds) {
  const std::string keepAlive = KeepAlive();
  while (idle.size() < open) {
    idle.push_back(std::make_unique<TPoint>(port));
    if (!idle.back()->Send(keepAlive) || !idle.back()->Next(5s)) return -1;  // accepted and served
  }
  long count = 0;
  Clock::time_point start = Clock::now();
  for (; Seconds(start) < seconds; ++count) {
    TPoint point(port);
    if (!point.Send(keepAlive) || !point.Next(5s)) return -1;
  }
  return count / Seconds(start);
}

// --- server and register processes -------------------------------------------------------------

quint16 StartServer(QProcess& process, const QTemporaryDir& dir, const std::string& name, const std::string& settings) {
  const QString path = dir.filePath(QString::fromStdString(name));
  std::ofstream(path.toStdString()) << settings;
  process.setWorkingDirectory(dir.path());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setReadChannel(QProcess::StandardError);
  process.start(TILLORA_BINARY, {"--console", "--config", path});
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

void Stop(QProcess& process) {
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(5000);
}

// mercury-sim printing instantly on a pty at `link`, tracing what it hears into `trace`; false
// when its link did not appear.
bool StartRegister(QProcess& sim, const QString& link, const QString& trace) {
  sim.setStandardOutputFile(QProcess::nullDevice());
  sim.setStandardErrorFile(trace);
  sim.start(MERCURY_SIM_BINARY, {"--link", link, "--print-ms", "0", "--verbose"});
  for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i) QThread::msleep(20);
  return QFileInfo::exists(link);
}

// CPU seconds (user and system) the process has used, from /proc/<pid>/stat.
double CpuSeconds(qint64 pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Peak resident memory in kB (VmHWM of /proc/<pid>/status).
long PeakKilobytes(qint64 pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// --- start-up -------------------------------------------------------------------------------

// This program with --empty: a Qt program that does nothing, the baseline of the start-up.
int RunEmptyProgram(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::fputs("started\n", stderr);
  return 0;
}

// Milliseconds from starting the program to `line` on its standard error; -1 when it does not come.
double MillisUntil(const QString& program, const QStringList& arguments, const QByteArray& line) {
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setReadChannel(QProcess::StandardError);
  Clock::time_point start = Clock::now();
  process.start(program, arguments);
  QByteArray err;
  while (!err.contains(line) && process.waitForReadyRead(5000)) err += process.readAllStandardError();
  const double millis = err.contains(line) ? Seconds(start) * 1000 : -1;
  Stop(process);
  return millis;
}

// --- receipts on the serial register -----------------------------------------------------------

// The sum of the fixed pauses the server waits while it prints the receipt, counted through the
// pause hook of an in-process print queue on the same register (the pauses still elapse, so the
// register sees the same pacing).
double FixedPauseMillis(const TIniFile& settings, const std::string& receipt) {
  TPrinterHolder holder;
  holder.Reset(std::make_unique<TVariantPrint>("MercuryVCL", DriverFactoryFromSettings(settings)));
  if (!holder.Get()->FRSetup(settings)) return -1;
  long paused = 0;
  TScopedPauseHook countPauses([&](int ms, bool processEvents) {
    paused += ms;
    if (!processEvents) return QThread::msleep(static_cast<unsigned long>(ms));
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  });
  TServerState state;
  TPrintQueue queue(state, holder);
  TBatchFrame batch = SplitBatch(ClassifyFrame(receipt).Content);
  state.FBuffers[1] = ParseBatchLines(batch.Body, '.');
  state.QueueRequest(1);
  queue.PrintQueue();
  return static_cast<double>(paused);
}

// Mean milliseconds from sending the batch to the first byte of its document number.
double ReceiptMillis(quint16 port, int sales, int rounds, int& id) {
  double total = 0;
  for (int round = 0; round < rounds; ++round) {
    TPoint point(port);
    Clock::time_point start = Clock::now();
    if (!point.Send(Receipt(1, sales, ++id)) || !point.Await(kReplyAck, 5s) || !point.AwaitNumber(30s)) return -1;
    total += Seconds(start) * 1000;
  }
  return total / rounds;
}

// The request frames (STX ... ETX) the driver sent from `offset` on in mercury-sim's trace: its
// ">> " lines, bytes other than printable ASCII written <HH>.
std::vector<std::string> TracedRequests(const QString& trace, std::streamoff offset) {
  std::ifstream file(trace.toStdString(), std::ios::binary);
  file.seekg(offset);
  std::string heard;
  const QRegularExpression hex("^[0-9A-F]{2}>");
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(">> ")) continue;
    for (size_t i = 3; i < line.size(); ++i) {
      if (line[i] == '<' && i + 3 < line.size() && hex.match(QString::fromLatin1(line.substr(i + 1, 3))).hasMatch()) {
        heard += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 3;
      } else {
        heard += line[i];
      }
    }
  }
  std::vector<std::string> frames;
  for (size_t start = heard.find(kSTX); start != std::string::npos; start = heard.find(kSTX, start + 1)) {
    const size_t end = heard.find(kETX, start);
    if (end == std::string::npos) break;
    frames.push_back(heard.substr(start, end - start + 1));
    start = end;
  }
  return frames;
}

std::streamoff FileSize(const QString& path) { return QFileInfo(path).size(); }

// Mean microseconds of a bare exchange with mercury-sim on its pseudo-terminal, as a C program
// makes it: the request written, then read until the answer's ETX.
double BareExchangeMicros(const QString& link, const std::string& request, int rounds) {
  const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  const auto exchange = [&] {
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
    char bytes[512];
    for (pollfd ready{fd, POLLIN, 0}; ::poll(&ready, 1, 2000) == 1;) {
      const ssize_t count = ::read(fd, bytes, sizeof bytes);
      if (count <= 0) return false;
      if (std::find(bytes, bytes + count, kETX) != bytes + count) return true;
    }
    return false;
  };
  exchange();
  Clock::time_point start = Clock::now();
  bool answered = true;
  for (int i = 0; i < rounds && answered; ++i) answered = exchange();
  const double micros = Seconds(start) * 1e6 / rounds;
  ::close(fd);
  return answered ? micros : -1;
}

// --- load ----------------------------------------------------------------------------------------

// Ten points sending receipts as fast as they are answered (each waits a second at most for its
// number), a thousand connections opened and dropped, a point that sends 1 MB without a frame end
// and one that never reads its replies; all end by themselves within `time`.
void Load(quint16 port, std::chrono::seconds time) {
  std::vector<std::thread> threads;
  for (int p = 0; p < 10; ++p)
    threads.emplace_back([=] {
      TPoint point(port);
      Clock::time_point end = Clock::now() + time;
      for (int r = 0; r < 1000 && Clock::now() < end; ++r) {
        if (!point.Send(Receipt(p, 3, p * 10000 + r)) || !point.Await(kReplyAck, 5s)) return;
        point.AwaitNumber(1s);
      }
    });
  threads.emplace_back([=] {
    Clock::time_point end = Clock::now() + time;
    for (int i = 0; i < 1000 && Clock::now() < end; ++i) TPoint dropped(port);
  });
  threads.emplace_back([=] {
    TPoint flood(port);
    const std::string chunk = std::string(1, kSOH) + std::string(64 * 1024 - 1, 'x');
    for (int i = 0; i < 16 && flood.Send(chunk); ++i) {
    }
  });
  threads.emplace_back([=] {
    TPoint deaf(port);
    Clock::time_point end = Clock::now() + time;
    for (int i = 0; i < 2000 && Clock::now() < end && deaf.Send(KeepAlive()); ++i) std::this_thread::sleep_for(1ms);
  });
  for (std::thread& thread : threads) thread.join();
}

// --- receipts on one kept connection ----------------------------------------------------------

// The receipt API's client on one kept HTTP/1.1 connection: the receipt the framed points send
// (one sale and a closing), each under a new id, waited for until it printed.
class TApiClient : public tillora::test::TLoopbackSocket {
 public:
  TApiClient(quint16 port, std::string token) : TLoopbackSocket(port), FToken(std::move(token)) {}

  // The status of the answer to a receipt; 0 when the connection failed.
  int Print(const std::string& id, bool& printed) {
    const std::string body = R"({"id":")" + id + R"(","lines":[{"type":"sale","name":"Item 0","quantity":"1.5",)"
                             R"("price":"25.50","department":1,"tax":1},{"type":"close","payment":0}]})";
    if (!Send("POST /api/v1/receipts?wait=5 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + FToken +
              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
      return 0;
    const int status = ReadAnswer();
    printed = FBody.find(R"("printed")") != std::string::npos;  // the only field with that value
    return status;
  }

 private:
  // Reads one answer (its headers and the Content-Length of its body) from the kept connection.
  int ReadAnswer() {
    size_t end;
    while ((end = FBuffer.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    const std::string head = FBuffer.substr(0, end);
    FBuffer.erase(0, end + 4);
    // Made once: compiling it for every answer would weigh on the client's side of the round trip.
    static const QRegularExpression kLength("\r\ncontent-length: *(\\d+)", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch length = kLength.match(QString::fromStdString(head));
    const size_t size = length.hasMatch() ? length.captured(1).toULong() : 0;
    while (FBuffer.size() < size)
      if (!Fill()) return 0;
    FBody = FBuffer.substr(0, size);
    FBuffer.erase(0, size);
    return head.starts_with("HTTP/1.1 ") ? std::atoi(head.c_str() + 9) : 0;
  }
  bool Fill() {
    char bytes[4096];
    const ssize_t count = ::recv(Fd(), bytes, sizeof bytes, 0);
    if (count <= 0) return false;
    FBuffer.append(bytes, static_cast<size_t>(count));
    return true;
  }

  std::string FToken, FBuffer, FBody;
};

// A token with the right to print, made by the server program for the settings at `path`; empty
// when it makes none (a server without the receipt API).
std::string AddToken(const QString& path) {
  QProcess add;
  add.start(TILLORA_BINARY, {"--config", path, "--add-token", "bench-" + QString::number(QCoreApplication::applicationPid()),
                             "--rights", "print"});
  if (!add.waitForFinished(10000) || add.exitCode() != 0) return {};
  const QRegularExpressionMatch token = QRegularExpression("tl_[A-Za-z0-9_-]{43}").match(QString::fromUtf8(add.readAllStandardOutput()));
  return token.hasMatch() ? token.captured().toStdString() : std::string();
}

// What a run of receipts answers when the server has no receipt API (404, or its routes' 501).
constexpr double kNotAvailable = -2;

struct TReceiptRun {
  bool Ledger = true;
  bool Page = false;
  bool Api = false;  // through the receipt API of the web listener instead of the framed protocol
};

// Receipts of one sale and a closing per second, sent one after another on one connection, each
// waited for until its number came, to a server in this process whose register does not pause.
double ReceiptsPerSecond(const QTemporaryDir& dir, double seconds, TReceiptRun run) {
  const QString path = dir.filePath("fast.ini");
  const quint16 webPort = run.Page || run.Api ? FreePort() : 0;
  std::ofstream(path.toStdString()) << "[Local]\nPort=0\n[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\n[Web]\nPort="
                                    << webPort << "\n";
  // The tokens file stays beside the settings from one turn to the next; so does the ledger, and
  // with it every id sent before.
  static std::string token;
  static long apiIds = 0;
  if (run.Api && token.empty()) token = AddToken(path);
  if (run.Api && token.empty()) return kNotAvailable;
  SetPauseHook([](int, bool) {});
  TServer server;
  // A start-up that only checks the settings opens no ledger: the same receipts without it.
  if (!run.Ledger) server.SetCheckOnly();
  if (server.FormCreate(path) != TStartResult::Running) return -1;
  std::unique_ptr<QObject> web = run.Page || run.Api ? StartWebFrontEnd(server) : nullptr;
  if ((run.Page || run.Api) && !web) return -1;
  std::atomic<long> receipts = 0;
  std::atomic<bool> failed = false, missing = false;
  double measured = 0;
  QEventLoop loop;
  std::thread point([&, port = server.Listener().Port()] {
    std::optional<TPage> page;
    if (run.Page) page.emplace(webPort);
    TPoint client(port);
    std::optional<TApiClient> api;
    if (run.Api) api.emplace(webPort, token);
    failed = page && !page->Connected();
    Clock::time_point start = Clock::now();
    for (int id = 1; !failed && Seconds(start) < seconds; ++id, ++receipts) {
      if (api) {
        bool printed = false;
        const int status = api->Print("bench-" + std::to_string(++apiIds), printed);
        missing = status == 404 || status == 501;
        failed = missing || status != 200 || !printed;
      } else if (!client.Send(Receipt(1, 1, id)) || !client.Await(kReplyAck, 5s) || !client.AwaitNumber(5s)) {
        failed = true;
      }
    }
    measured = Seconds(start);
    page.reset();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  point.join();
  web.reset();
  server.FormClose();
  SetPauseHook(nullptr);
  if (missing) return kNotAvailable;
  return failed ? -1 : receipts / measured;
}

const char* const kEmulated = "[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\n";

// Prints a figure with its baseline, their ratio and the goal for it.
void Figure(const char* what, double value, double baseline, const char* unit, const char* goal) {
  if (value == kNotAvailable) return void(std::printf("%-52s not available (the server has no receipt API)\n", what));
  if (value < 0 || baseline <= 0) return void(std::printf("%-52s failed to measure\n", what));
  std::printf("%-52s %9.1f / %9.1f %-10s ratio %5.2f (goal %s)\n", what, value, baseline, unit, value / baseline, goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--echo") return RunEchoServer();
  if (argc > 1 && std::string(argv[1]) == "--empty") return RunEmptyProgram(argc, argv);
  // The servers in this process run on the event loop `tillora --console` runs on; the programs
  // this one starts choose their own.
  InstallServerEventLoop();
  QCoreApplication app(argc, argv);
  // Sections named on the command line run alone.
  const QStringList known = {"codec", "mercury", "network", "receipts", "accepts", "start-up", "load"};
  const QStringList sections = app.arguments().mid(1);
  for (const QString& section : sections) {
    if (known.contains(section)) continue;
    const bool help = section == "--help";
    std::fprintf(help ? stdout : stderr, "%susage: tillora-bench [section...]; sections: %s (none named: all)\n",
                 help ? "" : qPrintable("tillora-bench: no section " + section + "\n"), qPrintable(known.join(", ")));
    return help ? 0 : 2;
  }
  const auto wanted = [&](const char* name) { return sections.isEmpty() || sections.contains(name); };
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const std::string keepAlive = KeepAlive();

  if (wanted("codec")) {
    const std::string batch = Receipt(1, 10, 1);
    const double codecFrames = CodecFramesPerSecond(batch);
    const double protocolFrames = ProtocolFramesPerSecond(batch);
    std::printf("codec: batch of 11 lines          %10.0f frames/s\n", codecFrames);
    std::printf("codec: keep-alive command         %10.0f frames/s\n", CodecFramesPerSecond(keepAlive));
    std::printf("protocol: batch (journalled)      %10.0f frames/s   = %.2f of the codec alone\n", protocolFrames,
                protocolFrames / codecFrames);
  }

  if (wanted("mercury")) {
    // A Mercury register on its serial link: idle CPU, then receipts against the fixed pauses.
    const QString link = dir.filePath("ttyMercury");
    const QString trace = dir.filePath("mercury-trace.txt");
    QProcess sim;
    if (!StartRegister(sim, link, trace)) {
      std::fprintf(stderr, "tillora-bench: mercury-sim did not start\n");
      return 1;
    }
    const std::string mercury = "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + link.toStdString() + "\n";
    const TIniFile mercurySettings = TIniFile::FromText(mercury);
    std::vector<double> pauses;
    for (int sales : {1, 10, 50, 199}) pauses.push_back(FixedPauseMillis(mercurySettings, Receipt(1, sales, 1)));

    QProcess serial;
    const quint16 serialPort = StartServer(serial, dir, "mercury.ini", mercury);
    if (serialPort == 0) {
      std::fprintf(stderr, "tillora-bench: the server did not start on the Mercury register\n");
      return 1;
    }
    QThread::msleep(500);  // the start-up's own register exchanges are over
    const double cpuBefore = CpuSeconds(serial.processId());
    Clock::time_point idleStart = Clock::now();
    QThread::sleep(10);
    const double idleCpu = (CpuSeconds(serial.processId()) - cpuBefore) / Seconds(idleStart);
    std::printf("idle CPU over 10 s: CPU time / wall time = %.5f (one clock tick is %.5f)\n", idleCpu,
                1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / 10);

    int id = 0;
    ReceiptMillis(serialPort, 1, 1, id);  // the register's first document opens its shift
    const int sizes[] = {1, 10, 50};
    for (int i = 0; i < 3; ++i) {
      const double millis = ReceiptMillis(serialPort, sizes[i], 3, id);
      std::printf("receipt of %2d sales and a closing on MercuryVCL: %6.1f ms end to end, fixed pauses %4.0f ms, ratio %.2f\n",
                  sizes[i], millis, pauses[i], pauses[i] > 0 ? millis / pauses[i] : 0.0);
    }
    // A sale line's share of a receipt, and a receipt of 200 lines with its exchanges counted;
    // the best of three each, and the best of five turns of bare exchanges.
    std::vector<double> oneSale, manySales, bare;
    const std::streamoff before = FileSize(trace);
    for (int turn = 0; turn < 3; ++turn) {
      manySales.push_back(ReceiptMillis(serialPort, 199, 1, id));
      oneSale.push_back(ReceiptMillis(serialPort, 1, 1, id));
    }
    const std::vector<std::string> requests = TracedRequests(trace, before);
    const size_t exchanges = requests.size() / 3;
    Stop(serial);
    const auto sale = std::find_if(requests.begin(), requests.end(),
                                   [](const std::string& request) { return request.find("Item 0") != std::string::npos; });
    for (int turn = 0; turn < 5 && sale != requests.end(); ++turn) bare.push_back(BareExchangeMicros(link, *sale, 100));
    const auto best = [](const std::vector<double>& values) {
      return values.empty() ? -1.0 : *std::min_element(values.begin(), values.end());
    };
    const double bareMicros = best(bare);
    Figure("MercuryVCL sale line / a bare exchange of it with mercury-sim", (best(manySales) - best(oneSale)) / 198 * 1000,
           bareMicros, "us", "<= 1.3");
    Figure("MercuryVCL receipt of 200 lines / (pauses + exchanges x bare)", best(manySales),
           pauses[3] + static_cast<double>(exchanges) * bareMicros / 1000, "ms", "<= 1.05");
    Stop(sim);
  }

  // An emulated register: round trips against the echo process with the same client, and with a
  // page connected against none (two servers alike, the page on one).
  double serverMicros = -1;
  if (wanted("network")) {
    QProcess echo;
    const quint16 echoPort = StartEcho(echo);
    QProcess server;
    const quint16 port = StartServer(server, dir, "emulated.ini", std::string("[Local]\nPort=0\n") + kEmulated);
    const quint16 webPorts[] = {FreePort(), FreePort()};
    QProcess paged, unpaged;
    const auto withPage = [&](QProcess& process, const char* name, quint16 webPort) {
      return StartServer(process, dir, name, std::string("[Local]\nPort=0\n") + kEmulated + "[Web]\nPort=" + std::to_string(webPort) + "\n");
    };
    const quint16 pagedPort = withPage(paged, "paged.ini", webPorts[0]);
    const quint16 unpagedPort = withPage(unpaged, "unpaged.ini", webPorts[1]);
    if (port == 0 || echoPort == 0 || pagedPort == 0 || unpagedPort == 0) {
      std::fprintf(stderr, "tillora-bench: a server or the echo process did not start\n");
      return 1;
    }
    const auto [micros, echoMicros] = PairedRoundTrips(port, echoPort, keepAlive);
    serverMicros = micros;
    Figure("keep-alive round trip / poll() echo process", micros, echoMicros, "us", "<= 1.2");
    TPage page(webPorts[0]);
    const auto [pagedMicros, unpagedMicros] =
        page.Connected() ? PairedRoundTrips(pagedPort, unpagedPort, keepAlive) : std::pair(-1.0, -1.0);
    Figure("keep-alive with one page connected / with none", pagedMicros, unpagedMicros, "us", "<= 1.3");
    Stop(paged);
    Stop(unpaged);
    Stop(server);
    echo.closeWriteChannel();
    echo.waitForFinished(5000);
  }

  if (wanted("receipts")) {
    // In turns, so that each meets the same moments of a shared machine: the median of each.
    std::vector<double> ledgered, unledgered, pagedTurns, apiTurns;
    for (int turn = 0; turn < 3; ++turn) {
      ledgered.push_back(ReceiptsPerSecond(dir, 1.0, {}));
      unledgered.push_back(ReceiptsPerSecond(dir, 1.0, {.Ledger = false}));
      pagedTurns.push_back(ReceiptsPerSecond(dir, 1.0, {.Page = true}));
      // A server without the receipt API says so once.
      if (apiTurns.empty() || apiTurns.back() != kNotAvailable) apiTurns.push_back(ReceiptsPerSecond(dir, 1.0, {.Api = true}));
    }
    const double receipts = Median(ledgered);
    const double paged = Median(pagedTurns);
    std::printf("receipts on one kept connection, register without pauses: %8.0f receipts/s (goal 1000)", receipts);
    if (serverMicros > 0) std::printf(", %.2f of the keep-alive rate", receipts * serverMicros / 1e6);
    std::printf("\n");
    Figure("receipts/s with the ledger / without it", receipts, Median(unledgered), "/s", ">= 0.75");
    Figure("receipts/s with one page connected / with none", paged, receipts, "/s", ">= 0.8");
    const bool apiMissing = std::find(apiTurns.begin(), apiTurns.end(), kNotAvailable) != apiTurns.end();
    Figure("API receipts/s on one kept connection / framed", apiMissing ? kNotAvailable : Median(apiTurns), receipts,
           "/s", ">= 0.5");
  }

  if (wanted("accepts")) {
    QProcess server;
    const quint16 port = StartServer(server, dir, "open.ini",
                                     std::string("[Local]\nPort=0\nMaxConnections=0\nMaxConnectionsPerHost=0\n") + kEmulated);
    if (port == 0) {
      std::fprintf(stderr, "tillora-bench: the server did not start\n");
      return 1;
    }
    std::vector<std::unique_ptr<TPoint>> idle;
    const double few = AcceptsPerSecond(port, idle, 10, 1.0);
    const double many = AcceptsPerSecond(port, idle, 1000, 1.0);
    Figure("accepts/s with 1,000 connections open / with 10", many, few, "/s", ">= 0.7");
    idle.clear();
    Stop(server);
  }

  if (wanted("start-up")) {
    const std::string settings = std::string("[Local]\nPort=0\n") + kEmulated;
    const QString path = dir.filePath("service.ini");
    std::ofstream(path.toStdString()) << settings;
    std::vector<double> service, empty;
    for (int i = 0; i < 9; ++i) {
      empty.push_back(MillisUntil(QCoreApplication::applicationFilePath(), {"--empty"}, "started"));
      service.push_back(MillisUntil(TILLORA_BINARY, {"--service", "--config", path}, "listening on port"));
    }
    Figure("start-up to listening, --service / empty Qt program", Median(service), Median(empty), "ms", "<= 3");
  }

  if (wanted("load")) {
    QProcess server;
    // All the load comes from this machine: the cap per host would turn most of it away.
    const quint16 port =
        StartServer(server, dir, "load.ini", std::string("[Local]\nPort=0\nMaxConnectionsPerHost=0\n") + kEmulated);
    if (port == 0) {
      std::fprintf(stderr, "tillora-bench: the server did not start\n");
      return 1;
    }
    const long restKb = PeakKilobytes(server.processId());
    Load(port, 5s);
    const long loadKb = PeakKilobytes(server.processId());
    std::printf("peak memory (VmHWM): %ld kB at rest, %ld kB under load, ratio %.2f\n", restKb, loadKb,
                restKb > 0 ? static_cast<double>(loadKb) / restKb : 0.0);
    Stop(server);
  }
  return 0;
}
