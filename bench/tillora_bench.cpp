// Measures the request server against a baseline taken side by side in the same run:
//  - frames the codec classifies and parses per second, and frames the protocol handles per second
//    (journals included);
//  - the keep-alive round trip to a real `tillora --console` over loopback against the round trip
//    to a bare poll() echo server in a process of its own, with the same client;
//  - receipts per second on one kept connection, printed on an emulated register that does not
//    pause (the server in this process, its fixed pauses skipped), against the keep-alive rate;
//  - a receipt of 1, 10 and 50 lines from a point's batch to its document number, on `MercuryVCL`
//    against mercury-sim printing instantly, against the fixed pauses the protocol imposes on that
//    receipt (counted in-process through the pause hook, on the same register);
//  - the server's CPU time while idle for 10 s against the wall time;
//  - the server's peak memory under ten busy points and hostile ones against its peak at rest.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "common/ini_file.h"
#include "common/platform.h"
#include "device/sequipment.h"
#include "server/frame_codec.h"
#include "server/point_protocol.h"
#include "server/print_queue.h"
#include "server/server.h"
#include "tests/net/loopback_socket.h"

namespace {

using namespace tillora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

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
double RoundTripMicros(quint16 port, const std::string& frame, int rounds) {
  TPoint point(port);
  if (!point.Connected()) return -1;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    if (!point.Send(frame) || !point.Next(5s)) return -1;
  return Seconds(start) * 1e6 / rounds;
}

// --- server and register processes -------------------------------------------------------------

quint16 StartServer(QProcess& process, const QTemporaryDir& dir, const std::string& name, const std::string& settings) {
  const QString path = dir.filePath(QString::fromStdString(name));
  std::ofstream(path.toStdString()) << settings;
  process.setWorkingDirectory(dir.path());
  process.setStandardOutputFile(QProcess::nullDevice());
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

// mercury-sim printing instantly on a pty at `link`; false when its link did not appear.
bool StartRegister(QProcess& sim, const QString& link) {
  sim.setStandardOutputFile(QProcess::nullDevice());
  sim.start(MERCURY_SIM_BINARY, {"--link", link, "--print-ms", "0"});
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

// Receipts of one sale and a closing per second, sent one after another on one connection, each
// waited for until its number came, to a server in this process whose register does not pause.
double ReceiptsPerSecond(const QTemporaryDir& dir, double seconds) {
  const QString path = dir.filePath("fast.ini");
  std::ofstream(path.toStdString()) << "[Local]\nPort=0\n[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\n";
  SetPauseHook([](int, bool) {});
  TServer server;
  if (server.FormCreate(path) != TStartResult::Running) return -1;
  std::atomic<long> receipts = 0;
  std::atomic<bool> failed = false;
  QEventLoop loop;
  std::thread point([&, port = server.Listener().Port()] {
    TPoint client(port);
    Clock::time_point start = Clock::now();
    for (int id = 1; Seconds(start) < seconds; ++id, ++receipts)
      if (!client.Send(Receipt(1, 1, id)) || !client.Await(kReplyAck, 5s) || !client.AwaitNumber(5s)) {
        failed = true;
        break;
      }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Clock::time_point start = Clock::now();
  loop.exec();
  point.join();
  const double rate = receipts / Seconds(start);
  server.FormClose();
  SetPauseHook(nullptr);
  return failed ? -1 : rate;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--echo") return RunEchoServer();
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());

  const std::string batch = Receipt(1, 10, 1);
  const std::string keepAlive = KeepAlive();
  const double codecFrames = CodecFramesPerSecond(batch);
  const double protocolFrames = ProtocolFramesPerSecond(batch);
  std::printf("codec: batch of 11 lines          %10.0f frames/s\n", codecFrames);
  std::printf("codec: keep-alive command         %10.0f frames/s\n", CodecFramesPerSecond(keepAlive));
  std::printf("protocol: batch (journalled)      %10.0f frames/s   = %.2f of the codec alone\n", protocolFrames,
              protocolFrames / codecFrames);

  // A Mercury register on its serial link: idle CPU, then receipts against the fixed pauses.
  const QString link = dir.filePath("ttyMercury");
  QProcess sim;
  if (!StartRegister(sim, link)) {
    std::fprintf(stderr, "tillora-bench: mercury-sim did not start\n");
    return 1;
  }
  const std::string mercury = "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + link.toStdString() + "\n";
  const TIniFile mercurySettings = TIniFile::FromText(mercury);
  std::vector<double> pauses;
  for (int sales : {1, 10, 50}) pauses.push_back(FixedPauseMillis(mercurySettings, Receipt(1, sales, 1)));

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
  Stop(serial);
  Stop(sim);

  // An emulated register: round trips against the echo process with the same client, then the
  // receipts, then the load.
  QProcess echo;
  const quint16 echoPort = StartEcho(echo);
  QProcess server;
  const quint16 port = StartServer(server, dir, "emulated.ini", "[Local]\nPort=0\n[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\n");
  if (port == 0 || echoPort == 0) {
    std::fprintf(stderr, "tillora-bench: the server or the echo process did not start\n");
    return 1;
  }
  const int rounds = 2000;
  RoundTripMicros(echoPort, std::string(1, 'x'), 100);
  RoundTripMicros(port, keepAlive, 100);
  const double echoMicros = RoundTripMicros(echoPort, keepAlive, rounds);
  const double serverMicros = RoundTripMicros(port, keepAlive, rounds);
  std::printf("round trip: poll() echo process   %8.1f us\n", echoMicros);
  std::printf("round trip: tillora keep-alive    %8.1f us   ratio %.2f\n", serverMicros, serverMicros / echoMicros);

  const double receipts = ReceiptsPerSecond(dir, 3.0);
  std::printf("receipts on one kept connection, register without pauses: %8.0f receipts/s (goal 1000), "
              "%.2f of the keep-alive rate\n", receipts, receipts * serverMicros / 1e6);

  const long restKb = PeakKilobytes(server.processId());
  Load(port, 5s);
  const long loadKb = PeakKilobytes(server.processId());
  std::printf("peak memory (VmHWM): %ld kB at rest, %ld kB under load, ratio %.2f\n", restKb, loadKb,
              restKb > 0 ? static_cast<double>(loadKb) / restKb : 0.0);

  Stop(server);
  echo.closeWriteChannel();
  echo.waitForFinished(5000);
  return 0;
}
