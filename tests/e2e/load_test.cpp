// Many points at once and hostile ones, against the real server on loopback: busy points keep
// sending receipts, others connect and vanish, flood bytes without a frame end, or never read.
// The server must go on answering everyone else, and every print request it acknowledged must be
// printed or journalled as not printed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <QFileInfo>

#include "common/codepage.h"
#include "server/frame_codec.h"
#include "tests/e2e/processes.h"
#include "tests/net/loopback_socket.h"

namespace tillora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPointCount = 10;

// A point on a blocking loopback socket, so that it runs on a thread of its own while the test's
// event loop keeps reading the server's output.
class TRawPoint : public test::TLoopbackSocket {
 public:
  static bool IsControl(char byte) {
    return byte == kReplyAck || byte == kReplyReject || byte == kReplyBusy || byte == kReplyAlive;
  }

  using TLoopbackSocket::TLoopbackSocket;

  // The next control byte within the time; the text of document numbers on the way is skipped.
  std::optional<char> NextControl(std::chrono::milliseconds timeout) {
    std::optional<char> control;
    Receive(timeout, [&] {
      for (; FPending < FReceived.size() && !control; ++FPending)
        if (IsControl(FReceived[FPending])) control = FReceived[FPending];
      return control.has_value();
    });
    return control;
  }
  // True when a document number arrives within the time.
  bool NumberArrives(std::chrono::milliseconds timeout) {
    return Receive(timeout, [&] {
      bool number = false;
      for (; FPending < FReceived.size(); ++FPending) number = number || !IsControl(FReceived[FPending]);
      return number;
    });
  }
  // True when the server has closed the connection within the time.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    Receive(timeout, [&] { return FClosed; });
    return FClosed;
  }
  void ShrinkReceiveWindow() {
    int smallest = 1;
    ::setsockopt(Fd(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
  }
  // Ends the connection with a reset instead of an orderly close.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

 private:
  // Receives until `enough` says so, the time is up or the server closes.
  template <typename TEnough>
  bool Receive(std::chrono::milliseconds timeout, TEnough enough) {
    Clock::time_point deadline = Clock::now() + timeout;
    while (!enough()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left <= 0us) return false;
      timeval wait{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
      ::setsockopt(Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char chunk[256];
      ssize_t count = ::recv(Fd(), chunk, sizeof chunk, 0);
      if (count == 0 || (count < 0 && errno == ECONNRESET)) {
        FClosed = true;
        return false;
      }
      if (count > 0) FReceived.append(chunk, static_cast<size_t>(count));
    }
    return true;
  }

  std::string FReceived;
  size_t FPending = 0;
  bool FClosed = false;
};

std::string KeepAlive(int point) {
  return BuildCommandFrame({std::to_string(point), "0", "254", "0", "0", "", "0", "0", "0", "0"});
}

// Receipt `number` of `point`: its sale line names it, so that the register's record shows which
// receipt was printed.
std::string ReceiptName(int point, int number) { return "P" + std::to_string(point) + "R" + std::to_string(number); }

std::string Receipt(int point, int number) {
  const std::string p = std::to_string(point);
  char id[16];
  std::snprintf(id, sizeof id, "%d%04d", point, number % 10000);
  return BuildBatchFrame({{p, "2", "1", ReceiptName(point, number), "1000", "300", "1", "0", "0"},
                          {p, "4", "0", "Cash", "0", "0", "1", "0", "0"}},
                         id);
}

// Runs `work` on threads while the test's event loop goes on, and waits for them all.
void RunBeside(std::vector<std::function<void()>> work) {
  std::atomic<int> running = static_cast<int>(work.size());
  std::vector<std::thread> threads;
  for (auto& job : work)
    threads.emplace_back([&running, job = std::move(job)] {
      job();
      --running;
    });
  EXPECT_TRUE(QTest::qWaitFor([&] { return running == 0; }, 30000));
  for (std::thread& thread : threads) thread.join();
}

// Keep-alive round trips until `stop`; the slowest one in milliseconds, or -1 when one went
// unanswered.
long KeepAliveUntil(quint16 port, const std::atomic<bool>& stop) {
  TRawPoint point(port);
  long slowest = 0;
  for (int round = 0; round < 10000 && !stop; ++round) {
    Clock::time_point sent = Clock::now();
    if (!point.Send(KeepAlive(9)) || point.NextControl(10s) != kReplyAlive) return -1;
    slowest = std::max<long>(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    std::this_thread::sleep_for(20ms);
  }
  return slowest;
}

// The server's open sockets (its journal and ledger files stay open between writes).
int OpenDescriptors(qint64 pid) {
  QDir fds(QString("/proc/%1/fd").arg(pid));
  int sockets = 0;
  for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget().contains("socket:")) ++sockets;
  return sockets;
}

// The "In" journal of the day (CP1251) as UTF-8.
std::string InJournal(const QDir& folder) {
  QDir logs(folder.filePath("Logs"));
  std::string text;
  for (const QString& name : logs.entryList({"In*.log"}, QDir::Files)) text += ReadFile(logs.filePath(name));
  return Cp1251ToUtf8(text);
}

// The acknowledged receipts of each point, sent as fast as the server answers them, until the
// count or the time is reached. Like a cash desk, a point waits a while for the number of its
// receipt; one that was queued behind others gets none.
using TAcknowledged = std::array<std::vector<int>, kPointCount>;

TAcknowledged BusyPoints(quint16 port, int points, int receipts, std::chrono::seconds time) {
  TAcknowledged acknowledged;
  std::vector<std::function<void()>> work;
  for (int p = 0; p < points; ++p)
    work.push_back([&, p] {
      TRawPoint point(port);
      Clock::time_point end = Clock::now() + time;
      for (int r = 0; r < receipts && Clock::now() < end; ++r) {
        if (!point.Send(Receipt(p, r)) || point.NextControl(10s) != kReplyAck) break;
        acknowledged[p].push_back(r);
        point.NumberArrives(1s);
      }
    });
  RunBeside(std::move(work));
  return acknowledged;
}

// How often each receipt's name appears in what the register printed.
std::map<std::string, int> PrintedNames(const std::string& printed) {
  std::map<std::string, int> names;
  static const QRegularExpression name("P\\dR\\d+(?!\\d)");
  for (auto it = name.globalMatch(QString::fromStdString(printed)); it.hasNext();) ++names[it.next().captured().toStdString()];
  return names;
}

// Every acknowledged receipt was printed once, or its point has a request journalled as not
// printed for it; nothing was printed that was not sent.
::testing::AssertionResult NothingLost(const TAcknowledged& acknowledged, const std::string& printed,
                                       const std::string& inJournal) {
  std::map<std::string, int> names = PrintedNames(printed);
  if (names.empty()) return ::testing::AssertionFailure() << "nothing printed";
  for (int p = 0; p < kPointCount; ++p) {
    int printedOnce = 0;
    for (int r : acknowledged[p]) {
      int times = names[ReceiptName(p, r)];
      if (times > 1) return ::testing::AssertionFailure() << ReceiptName(p, r) << " printed " << times << " times";
      printedOnce += times;
    }
    const int dropped = Count(inJournal, "Запрос печати (" + std::to_string(p) + ") не выполнен: ");
    if (printedOnce + dropped < static_cast<int>(acknowledged[p].size()))
      return ::testing::AssertionFailure() << "point " << p << ": " << acknowledged[p].size() << " acknowledged, "
                                           << printedOnce << " printed, " << dropped << " journalled as not printed";
  }
  std::set<std::string> sent;
  for (int p = 0; p < kPointCount; ++p)
    for (int r : acknowledged[p]) sent.insert(ReceiptName(p, r));
  for (const auto& [name, times] : names)
    if (times > 0 && !sent.contains(name)) return ::testing::AssertionFailure() << "printed, never acknowledged: " << name;
  return ::testing::AssertionSuccess();
}

// The operator cancels what is still queued; true once the register has been quiet for longer
// than the pause between two documents.
bool CancelTheRest(TConsoleProcess& server, const QString& record) {
  server.Type("cancel\n");
  qint64 size = -1;
  for (int poll = 0; poll < 20; ++poll) {
    QTest::qWait(2 * 500);
    const qint64 now = QFileInfo(record).size();
    if (now == size) return true;
    size = now;
  }
  return false;
}

TEST(LoadTest, TenBusyPointsHaveEveryAcknowledgedReceiptPrintedOrJournalledAsNotPrinted) {
  TConsoleProcess server("[Local]\nPort=0\n[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\nTrace=%DIR%/trace.txt\n");
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  std::atomic<bool> stop = false;
  long slowestKeepAlive = 0;
  std::thread keepAlive([&] { slowestKeepAlive = KeepAliveUntil(port, stop); });
  TAcknowledged acknowledged = BusyPoints(port, kPointCount, 40, 3s);
  stop = true;
  keepAlive.join();
  EXPECT_GE(slowestKeepAlive, 0) << "a keep-alive went unanswered";
  EXPECT_LT(slowestKeepAlive, 5000);
  const QString trace = server.Folder().filePath("trace.txt");
  ASSERT_TRUE(CancelTheRest(server, trace));
  EXPECT_TRUE(NothingLost(acknowledged, ReadFile(trace), InJournal(server.Folder())));
}

// Connections that are opened and dropped: closed at once, reset, or left after half a frame.
void OpenAndDrop(quint16 port, int count) {
  Clock::time_point end = Clock::now() + 10s;
  for (int i = 0; i < count && Clock::now() < end; ++i) {
    TRawPoint point(port);
    if (i % 3 == 1) point.Reset();
    if (i % 3 == 2) point.Send(KeepAlive(1).substr(0, 5));
  }
}

// 1 MB that never ends a frame; then a keep-alive on the same connection is still answered.
bool FloodThenKeepAlive(quint16 port) {
  TRawPoint point(port);
  const std::string chunk = std::string(1, kSOH) + std::string(64 * 1024 - 1, 'x');
  for (int sent = 0; sent < 16; ++sent)
    if (!point.Send(chunk)) return false;
  std::this_thread::sleep_for(200ms);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!point.Send(KeepAlive(2))) return false;
    for (std::optional<char> reply; (reply = point.NextControl(2s));)
      if (reply == kReplyAlive) return true;
  }
  return false;
}

// A point that asks and asks but never reads a reply, its receive window as small as it goes.
void NeverReads(quint16 port) {
  TRawPoint point(port);
  point.ShrinkReceiveWindow();
  Clock::time_point end = Clock::now() + 2s;
  for (int sent = 0; sent < 2000 && Clock::now() < end; ++sent) {
    if (!point.Send(sent % 100 == 0 ? Receipt(3, sent) : KeepAlive(3))) return;
    std::this_thread::sleep_for(1ms);
  }
}

TEST(LoadTest, HostilePointsLeaveTheServerAnsweringTheOthers) {
  // No connection cap: the thousand dropped connections must not crowd out the flooding point,
  // whose own answer is what this shows (the cap has its own test).
  TConsoleProcess server("[Local]\nPort=0\nMaxConnections=0\n[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\n");
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  const int descriptors = OpenDescriptors(server.Pid());
  std::atomic<bool> stop = false;
  long slowestKeepAlive = 0;
  bool floodingPointServed = false;
  std::thread keepAlive([&] { slowestKeepAlive = KeepAliveUntil(port, stop); });
  RunBeside({[&] { OpenAndDrop(port, 1000); }, [&] { floodingPointServed = FloodThenKeepAlive(port); },
             [&] { NeverReads(port); }});
  stop = true;
  keepAlive.join();
  EXPECT_GE(slowestKeepAlive, 0) << "a keep-alive went unanswered";
  EXPECT_LT(slowestKeepAlive, 5000);
  EXPECT_TRUE(floodingPointServed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return OpenDescriptors(server.Pid()) <= descriptors; }, 10000))
      << "every dropped connection is let go: " << OpenDescriptors(server.Pid()) << " descriptors, " << descriptors
      << " before";
  EXPECT_TRUE(QTest::qWaitFor([&] {
    QString output = server.Output();
    return output.count("[svr] Connected:") == output.count("[svr] Disconnected:");
  }, 10000));
  TRawPoint after(port);
  ASSERT_TRUE(after.Send(Receipt(4, 1)));
  EXPECT_EQ(after.NextControl(5s), kReplyAck);
  EXPECT_TRUE(after.NumberArrives(10s)) << "the register still prints";
}

// The same busy points against a Mercury register on its serial link.
TEST(LoadTest, BusyPointsOnTheSerialRegisterLoseNothing) {
  QTemporaryDir dir;
  const QString tape = dir.filePath("tape.txt");
  TSimProcess sim(dir.filePath("ttyMercury"), tape);
  TConsoleProcess server("[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" +
                         dir.filePath("ttyMercury").toStdString() + "\n");
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TAcknowledged acknowledged = BusyPoints(port, 4, 10, 3s);
  ASSERT_TRUE(CancelTheRest(server, tape));
  EXPECT_TRUE(NothingLost(acknowledged, ReadFile(tape), InJournal(server.Folder())));
}

// CPU seconds (user and system) a process has used.
double CpuSeconds(qint64 pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

const char* const kEmulated = "[FRCash]\nType=S500N\n[Emulator]\nEnabled=1\n";

bool KeepAliveAnswered(TRawPoint& point) { return point.Send(KeepAlive(1)) && point.NextControl(5s) == kReplyAlive; }

// Connections beyond MaxConnections are closed at once and journalled; the others are served, and
// a place that frees up is taken again.
TEST(LoadTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  TConsoleProcess server(std::string("[Local]\nPort=0\nMaxConnections=5\n") + kEmulated);
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<TRawPoint>> kept;
  for (int i = 0; i < 5; ++i) {
    kept.push_back(std::make_unique<TRawPoint>(port));
    ASSERT_TRUE(KeepAliveAnswered(*kept.back())) << i;
  }
  std::atomic<int> closed = 0;
  std::vector<std::function<void()>> beyond;
  for (int i = 0; i < 20; ++i)
    beyond.push_back([&] {
      TRawPoint point(port);
      point.Send(KeepAlive(2));
      if (point.ClosedWithin(5s)) ++closed;
    });
  RunBeside(std::move(beyond));
  EXPECT_EQ(closed, 20);
  EXPECT_TRUE(server.Printed("[svr] Соединение отклонено: 127.0.0.1: открыто соединений 5 (MaxConnections)"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Count(InJournal(server.Folder()), "(MaxConnections)") == 20; }, 5000));
  for (auto& point : kept) EXPECT_TRUE(KeepAliveAnswered(*point)) << "the first five are still served";
  kept.pop_back();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.Output().count("[svr] Disconnected:") == 1; }, 5000));
  TRawPoint after(port);
  EXPECT_TRUE(KeepAliveAnswered(after)) << "a freed place is taken again";
}

// Connections without a frame for IdleSeconds are closed and their descriptors let go; one that
// keeps sending is served on.
TEST(LoadTest, IdleConnectionsAreClosed) {
  TConsoleProcess server(std::string("[Local]\nPort=0\nIdleSeconds=1\n") + kEmulated);
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  const int descriptors = OpenDescriptors(server.Pid());
  TRawPoint busy(port);
  std::atomic<int> closed = 0;
  std::atomic<bool> busyServed = true;
  std::vector<std::function<void()>> work;
  for (int i = 0; i < 30; ++i)
    work.push_back([&] {
      TRawPoint idle(port);
      if (idle.ClosedWithin(5s)) ++closed;
    });
  work.push_back([&] {
    for (Clock::time_point end = Clock::now() + 2500ms; Clock::now() < end; std::this_thread::sleep_for(300ms))
      busyServed = busyServed && KeepAliveAnswered(busy);
  });
  RunBeside(std::move(work));
  EXPECT_EQ(closed, 30);
  EXPECT_TRUE(busyServed);
  EXPECT_TRUE(server.Printed("[svr] Соединение закрыто: 127.0.0.1: нет запросов 1 с (IdleSeconds)"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return OpenDescriptors(server.Pid()) <= descriptors + 1; }, 5000))
      << OpenDescriptors(server.Pid()) << " descriptors, " << descriptors << " before";
}

// Every descriptor the server has open.
int AllDescriptors(qint64 pid) {
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<int>(std::distance(std::filesystem::begin(fds), std::filesystem::end(fds)));
}

// The running server may open `room` descriptors more than it has open now.
bool LeaveRoom(qint64 pid, int room) {
  const rlim_t limit = static_cast<rlim_t>(AllDescriptors(pid) + room);
  const rlimit limits{limit, limit};
  return ::prlimit(static_cast<pid_t>(pid), RLIMIT_NOFILE, &limits, nullptr) == 0;
}

// Near the end of its descriptors the server stops accepting and looks again each second instead
// of spinning on accepts that fail; it says so once, and the peers that waited are served once
// descriptors are free again. That holds with room for many connections at rest, and with a limit
// that leaves little more than the server's own reserve free.
TEST(LoadTest, RunningOutOfDescriptorsPausesAccepting) {
  for (int room : {50, 12}) {
    SCOPED_TRACE("free at rest: " + std::to_string(room));
    TConsoleProcess server(std::string("[Local]\nPort=0\nMaxConnections=0\n") + kEmulated);
    const quint16 port = server.Port();
    ASSERT_NE(port, 0);
    {
      TRawPoint first(port);
      ASSERT_TRUE(KeepAliveAnswered(first)) << "the journals are open once a point has been served";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Output().contains("[svr] Disconnected:"); }, 5000));
    ASSERT_TRUE(LeaveRoom(server.Pid(), room)) << std::strerror(errno);
    std::vector<std::unique_ptr<TRawPoint>> points;
    for (int i = 0; i < room + 10; ++i) points.push_back(std::make_unique<TRawPoint>(port));
    ASSERT_TRUE(server.Printed("[svr] Приём соединений приостановлен на 1 с: ")) << server.Output().toStdString();
    const double cpuBefore = CpuSeconds(server.Pid());
    QTest::qWait(2500);
    const double cpuUsed = CpuSeconds(server.Pid()) - cpuBefore;
    std::cout << "out of descriptors with " << room << " free at rest: " << cpuUsed << " s of CPU in 2.5 s\n";
    EXPECT_LT(cpuUsed, 0.5) << "accepting does not spin";
    EXPECT_EQ(server.Output().count("[svr] Приём соединений приостановлен"), 1) << "reported once: " << server.Output().toStdString();

    std::unique_ptr<TRawPoint> waited = std::move(points.back());
    points.clear();
    EXPECT_TRUE(KeepAliveAnswered(*waited)) << "a peer that waited in the backlog is served";
    TRawPoint fresh(port);
    EXPECT_TRUE(KeepAliveAnswered(fresh));
  }
}

// A point that sends lines without end is refused at MaxLines, and nothing of the refused frames
// is kept.
TEST(LoadTest, APointIsRefusedPastMaxLines) {
  TConsoleProcess server(std::string("[Local]\nPort=0\nMaxLines=1000\n") + kEmulated);
  const quint16 port = server.Port();
  ASSERT_NE(port, 0);
  TRawPoint point(port);
  ASSERT_TRUE(point.Send(BuildCommandFrame({"1", "0", "0", "0", "0", "", "0", "0", "0", "0"})));
  ASSERT_EQ(point.NextControl(5s), kReplyAck);
  int accepted = 0;
  std::optional<char> refusal;
  // On a thread of its own: the server's pane lines are read meanwhile.
  RunBeside({[&] {
    for (int line = 1; line <= 1200 && !refusal; ++line) {
      point.Send(BuildCommandFrame({"1", std::to_string(line), "1", "0", "0", "Line", "0", "0", "0", "0"}));
      std::optional<char> reply = point.NextControl(5s);
      if (reply == kReplyAck)
        ++accepted;
      else
        refusal = reply.value_or('?');
    }
  }});
  EXPECT_EQ(refusal, kReplyReject);
  EXPECT_EQ(accepted, 1000);
  EXPECT_TRUE(server.Printed("[svr] Bad data: point 1 would hold more than 1000 lines (MaxLines)"));
  ASSERT_TRUE(point.Send(BuildCommandFrame({"2", "1", "1", "0", "0", "Line", "0", "0", "0", "0"})));
  EXPECT_EQ(point.NextControl(5s), kReplyAck) << "another point has its own room";
  ASSERT_TRUE(point.Send(BuildCommandFrame({"1", "0", "0", "0", "0", "", "0", "0", "0", "0"})));
  EXPECT_EQ(point.NextControl(5s), kReplyAck);
  ASSERT_TRUE(point.Send(BuildCommandFrame({"1", "1", "1", "0", "0", "Line", "0", "0", "0", "0"})));
  EXPECT_EQ(point.NextControl(5s), kReplyAck) << "a new document starts with room again";
}

}  // namespace
}  // namespace tillora
