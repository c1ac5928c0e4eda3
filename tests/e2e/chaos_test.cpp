// A shop's day at speed: three desks that resend on a time-out as real cash desks do, a server
// killed (SIGKILL) and restarted in the same folder at random moments, a register that answers
// late, loses answers and raises alarms. At the end the paper tape, every desk's answers and the
// ledger are compared: no receipt printed twice, every desk told the number of its own document,
// no printed receipt told 0, every sale printed once.
//
// Seeded and bounded: TILLORA_CHAOS_SEED (default 1) draws the kills, the desks' pauses and the
// register's faults; TILLORA_CHAOS_SECONDS (default 60, 15 under the sanitizers) is the time of
// the chaos, after which the register behaves, nobody kills, and the desks finish their sales.
// TILLORA_CHAOS_KILLS=0 or TILLORA_CHAOS_FAULTS=0 leaves the kills or the faults out.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include "server/frame_codec.h"
#include "tests/e2e/processes.h"
#include "tests/net/loopback_socket.h"

namespace tillora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#ifdef TILLORA_SANITIZED
constexpr int kDefaultChaosSeconds = 15;
#else
constexpr int kDefaultChaosSeconds = 60;
#endif
constexpr auto kCalmLimit = 30s;          // the desks finish their sales within this after the chaos
constexpr int kDesks = 3;                 // points 1 to 3
constexpr auto kDeskTimeOut = 3s;         // a desk resends when no number came within this
constexpr auto kNumberQuiet = 300ms;      // the number has no terminator: a quiet spell ends it
constexpr size_t kLongestNumber = 16;     // digits beyond this end it too: no number is so long
constexpr int kMaxSendsPerReceipt = 100;  // its time-outs and reconnections in all
constexpr int kMaxSalesPerDesk = 1000;     // with every try: within the four digits of a document id
// A sale told 0 is tried again as a new receipt. A fault breaks about one receipt in six, so a
// sale that eight tries in a row did not print means the register is no longer used.
constexpr int kMaxAttemptsPerSale = 8;
constexpr size_t kShownViolations = 40;   // the rest go to the run's folder only
constexpr auto kLongestWaitForAKill = 6s;
const char* const kTagPattern = "CHK\\d{5}";

// The register's faults, drawn request by request from the seed (the driver's time-out is 2 s).
const QStringList kFaults = {
    "delay,on=S,ms=2600,rate=0.015",  // a document command answered after the time-out
    "lose,on=S,rate=0.015",           // a document command done, its answer lost
    "alarm,on=S,rate=0.01",           // paper out in the middle of a document
    "delay,on=JS,ms=1500,rate=0.02",  // late, within the time-out
    "ackalarm,on=6,rate=0.01",        // an alarm right behind the acknowledge of a pass-through
    "drop,on=J,rate=0.01",            // half a state answer lost
};

// Small whole numbers from the generator's raw output, the same on every platform.
int Draw(std::mt19937& random, int low, int high) {
  return low + static_cast<int>(random() % static_cast<uint32_t>(high - low + 1));
}

std::optional<long> NumberIn(const std::string& text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A setting from the environment; nullopt (and a failure that says so) when it is no number.
std::optional<long> Setting(const char* name, long fallback, long lowest) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  std::optional<long> value = NumberIn(text);
  if (!value || *value < lowest) {
    ADD_FAILURE() << name << "=" << text << ": wants a whole number from " << lowest;
    return std::nullopt;
  }
  return value;
}

// ---- the desks -------------------------------------------------------------------------------

// One receipt as a desk sent it, and what became of it from the desk's side.
struct TAttempt {
  int Desk = 0, Sale = 0, Try = 0;
  std::string DocId, Tag;
  int Sends = 0, Acks = 0;
  Clock::time_point FirstSent;
  std::optional<std::string> Answer;  // the text of the first number it was told
  int AnsweredOnSend = 0;
  std::chrono::milliseconds Latency{0};  // from the first send to the number's first digit
  std::vector<std::string> Oddities;  // refusals, bytes before the acknowledge

  std::string Name() const {
    return Tag + " (desk " + std::to_string(Desk) + ", sale " + std::to_string(Sale) + ", try " +
           std::to_string(Try) + ")";
  }
  std::optional<long> Told() const { return Answer ? NumberIn(*Answer) : std::nullopt; }
};

// What every desk and the test's own loop share.
struct TShop {
  std::atomic<quint16> Port = 0;        // 0 while the server is down
  std::atomic<bool> NewSales = true;    // false once the chaos is over
  Clock::time_point End;                // nothing goes on past this
};

// A desk's connection: blocking writes, reads with a time limit.
class TDeskConnection {
 public:
  bool Open(quint16 port) {
    FSocket = std::make_unique<TSocket>(port);
    if (!FSocket->Connected()) FSocket.reset();
    return FSocket != nullptr;
  }
  void Close() { FSocket.reset(); }
  bool IsOpen() const { return FSocket != nullptr; }
  bool Send(const std::string& bytes) { return FSocket && FSocket->Send(bytes); }

  enum class TRead { Bytes, Quiet, Ended };
  // Whatever arrives within the time.
  TRead Read(std::chrono::milliseconds wait, std::string& bytes) {
    pollfd readable{FSocket->Fd(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(std::max<long>(wait.count(), 0))) == 0) return TRead::Quiet;
    char chunk[256];
    const ssize_t count = ::recv(FSocket->Fd(), chunk, sizeof chunk, 0);
    if (count <= 0) return TRead::Ended;
    bytes.assign(chunk, static_cast<size_t>(count));
    return TRead::Bytes;
  }
  // Drops what arrived since the last answer was taken; true when there was something.
  bool Discard() {
    std::string bytes;
    bool any = false;
    for (int chunk = 0; chunk < 64 && Read(0ms, bytes) == TRead::Bytes; ++chunk) any = true;
    return any;
  }

 private:
  class TSocket : public test::TLoopbackSocket {
   public:
    using TLoopbackSocket::TLoopbackSocket;
    using TLoopbackSocket::Fd;
  };

  std::unique_ptr<TSocket> FSocket;
};

// A cash desk: sells, sends each receipt as one batch, resends the same batch (same document id,
// same lines) when no number came within its time-out, and tries a sale told 0 again as a new
// receipt under a new id.
class TDesk {
 public:
  TDesk(int point, uint32_t seed, TShop& shop) : FPoint(point), FRandom(seed), FShop(shop) {}

  void Run() {
    for (int sale = 1; sale <= kMaxSalesPerDesk && FShop.NewSales; ++sale) {
      const int priceCents = Draw(FRandom, 100, 9999);
      for (int attempt = 1; attempt <= kMaxAttemptsPerSale; ++attempt) {
        TAttempt& sent = Attempts.emplace_back();
        sent.Desk = FPoint;
        sent.Sale = sale;
        sent.Try = attempt;
        sent.DocId = std::to_string(FPoint) + Digits4(++FSerial);
        sent.Tag = "CHK" + sent.DocId;
        if (!Deliver(sent, Frame(sent, priceCents))) return;  // the run is over
        if (sent.Told().value_or(0) != 0) break;
        std::this_thread::sleep_for(200ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(Draw(FRandom, 0, 600)));
    }
  }

  std::vector<TAttempt> Attempts;

 private:
  enum class TWait { Answered, TimedOut, Ended };

  static std::string Digits4(int n) {
    const std::string digits = std::to_string(n);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  }

  // A text line and a sale that carry the receipt's tag, the closing, a cut after it.
  std::string Frame(const TAttempt& attempt, int priceCents) const {
    const std::string p = std::to_string(FPoint);
    return BuildBatchFrame({{p, "1", "0", "Receipt " + attempt.Tag, "0", "0", "0", "0", "0"},
                            {p, "2", "1", attempt.Tag, "1000", std::to_string(priceCents), "1", "0", "0"},
                            {p, "4", "0", "Cash", "0", "0", "1", "0", "0"},
                            {p, "5", "0", "", "0", "0", "0", "0", "0"}},
                           attempt.DocId);
  }

  // Sends until a number comes back; false when the run ended first.
  bool Deliver(TAttempt& attempt, const std::string& frame) {
    while (Clock::now() < FShop.End && attempt.Sends < kMaxSendsPerReceipt) {
      if (!FConnection.IsOpen() && !Connect()) {
        std::this_thread::sleep_for(100ms);
        continue;
      }
      // A number that came after its desk had given up on it must not pass for this one's.
      if (FConnection.Discard()) attempt.Oddities.push_back("bytes left from before send " + std::to_string(attempt.Sends + 1));
      if (!FConnection.Send(frame)) {
        FConnection.Close();
        std::this_thread::sleep_for(50ms);
        continue;
      }
      const Clock::time_point sent = Clock::now();
      if (attempt.Sends++ == 0) attempt.FirstSent = sent;
      switch (AwaitNumber(attempt, sent + kDeskTimeOut)) {
        case TWait::Answered:
          attempt.AnsweredOnSend = attempt.Sends;
          return true;
        case TWait::Ended:
          FConnection.Close();
          std::this_thread::sleep_for(50ms);
          break;
        case TWait::TimedOut:
          break;
      }
    }
    return false;
  }

  bool Connect() {
    const quint16 port = FShop.Port;
    return port != 0 && FConnection.Open(port);
  }

  // The acknowledge, then the number's digits up to a control byte or a quiet spell.
  TWait AwaitNumber(TAttempt& attempt, Clock::time_point resendAt) {
    std::string digits;
    bool acknowledged = false;
    for (;;) {
      const auto wait = digits.empty() ? std::chrono::duration_cast<std::chrono::milliseconds>(resendAt - Clock::now())
                                       : std::chrono::milliseconds(kNumberQuiet);
      if (wait <= 0ms) return TWait::TimedOut;
      std::string bytes;
      const TDeskConnection::TRead read = FConnection.Read(wait, bytes);
      if ((read != TDeskConnection::TRead::Bytes && !digits.empty()) || digits.size() > kLongestNumber) {
        attempt.Answer = digits;
        return TWait::Answered;
      }
      if (read == TDeskConnection::TRead::Ended) return TWait::Ended;
      if (read == TDeskConnection::TRead::Quiet) continue;
      for (char byte : bytes) {
        if (byte == kReplyAck) {
          if (!digits.empty()) {
            attempt.Answer = digits;
            return TWait::Answered;
          }
          acknowledged = true;
          ++attempt.Acks;
        } else if (byte == kReplyReject || byte == kReplyBusy || byte == kReplyAlive) {
          attempt.Oddities.push_back("control byte " + std::to_string(static_cast<unsigned char>(byte)) +
                                     " on send " + std::to_string(attempt.Sends));
        } else if (!acknowledged) {
          attempt.Oddities.push_back(std::string("byte '") + byte + "' before the acknowledge of send " +
                                     std::to_string(attempt.Sends));
        } else {
          if (digits.empty())
            attempt.Latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - attempt.FirstSent);
          digits += byte;
        }
      }
    }
  }

  const int FPoint;
  std::mt19937 FRandom;
  TShop& FShop;
  TDeskConnection FConnection;
  int FSerial = 0;
};

// ---- the programs ----------------------------------------------------------------------------

// mercury-sim with its tape, its faults, and its events read as they come.
class TChaosRegister {
 public:
  TChaosRegister(const QDir& folder, uint32_t seed, bool faulty) {
    QStringList arguments{"--link", Link(folder), "--tape", folder.filePath("tape.txt"), "--events", "-",
                          "--seed", QString::number(seed)};
    for (const QString& fault : kFaults)
      if (faulty) arguments << "--fault" << fault;
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] { ReadEvents(); });
    FProcess.setStandardErrorFile(folder.filePath("mercury-sim.err"));
    FProcess.start(MERCURY_SIM_BINARY, arguments);
    EXPECT_TRUE(FProcess.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Link(folder)); }, 5000));
  }
  ~TChaosRegister() { Stop(); }
  // Ends it; the register's state at its end ("idle", "document 7 open", ...).
  std::string Stop() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.terminate();
      FProcess.waitForFinished(5000);
      ReadEvents();
    }
    return FLastState;
  }
  static QString Link(const QDir& folder) { return folder.filePath("ttyMercury"); }

  // The faults end: the register behaves from now on.
  void Calm() {
    if (FProcess.state() != QProcess::NotRunning && FProcess.processId() > 0)
      ::kill(static_cast<pid_t>(FProcess.processId()), SIGUSR1);
  }

  // Called with each event ("closed 12", "fault lose S", ...) as it comes.
  std::function<void(const std::string&)> OnEvent;
  std::map<std::string, int> Faults;  // by kind

 private:
  void ReadEvents() {
    while (FProcess.canReadLine()) {
      const std::string line = FProcess.readLine().trimmed().toStdString();
      // "12.345 closed 7"; tape lines ("| ...") and the sim's own notes are no events.
      const size_t space = line.find(' ');
      if (line.empty() || line[0] < '0' || line[0] > '9' || space == std::string::npos) continue;
      const std::string what = line.substr(space + 1);
      if (what.starts_with("fault ")) ++Faults[what.substr(6, what.rfind(' ') - 6)];
      if (what.starts_with("stopped, ")) FLastState = what.substr(9);
      if (OnEvent) OnEvent(what);
    }
  }

  QProcess FProcess;
  std::string FLastState = "unknown: it ended without saying";
};

// `tillora --service` in one folder, started again there after each kill, as a service manager
// does. Its pane lines go to console.txt, what each run wrote to its standard error to server.err.
class TChaosServer {
 public:
  explicit TChaosServer(const QDir& folder) : FFolder(folder) {
    FProcess.setWorkingDirectory(folder.path());
    FProcess.setStandardOutputFile(folder.filePath("console.txt"), QIODevice::Append);
    FProcess.setChildProcessModifier([] {
      if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < ::sysconf(_SC_OPEN_MAX); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    });
  }
  ~TChaosServer() {
    Kill();
    KeepStderr();
  }

  // Starts it and waits for its port; 0 when it does not listen.
  quint16 Start() {
    if (FStarts > 0) KeepStderr();
    ++FStarts;
    std::ofstream(FFolder.filePath("console.txt").toStdString(), std::ios::app) << "=== start " << FStarts << "\n";
    FKilled = false;
    FProcess.start(TILLORA_BINARY, {"--service", "--config", FFolder.filePath("tillora.ini")});
    if (!FProcess.waitForStarted(5000)) return 0;
    static const QRegularExpression listening("listening on port (\\d+)");
    quint16 port = 0;
    (void)QTest::qWaitFor([&] {
      FStderr += FProcess.readAllStandardError();
      const auto match = listening.match(QString::fromUtf8(FStderr));
      if (match.hasMatch()) port = static_cast<quint16>(match.captured(1).toUInt());
      return port != 0 || FProcess.state() == QProcess::NotRunning;
    }, 20000);
    return port;
  }
  void Kill() {
    FKilled = true;
    if (!Signal(SIGKILL)) return;
    FProcess.waitForFinished(10000);
  }
  // A stop by the service manager; its exit code, or a text that says why there is none.
  std::string Stop() {
    FKilled = true;
    if (!Signal(SIGTERM)) return "not running at the end";
    if (!FProcess.waitForFinished(20000)) {
      Kill();
      return "did not end within 20 s of SIGTERM";
    }
    FStderr += FProcess.readAllStandardError();
    if (FProcess.exitStatus() != QProcess::NormalExit) return "crashed on SIGTERM";
    return FProcess.exitCode() == 0 ? "" : "ended with code " + std::to_string(FProcess.exitCode());
  }
  // True once when the server ended although nobody stopped it.
  bool EndedByItself() {
    if (FKilled || FProcess.state() != QProcess::NotRunning) return false;
    FKilled = true;
    return true;
  }
  std::string Stderr() {
    FStderr += FProcess.readAllStandardError();
    return FStderr.right(2000).toStdString();
  }
  int Starts() const { return FStarts; }

 private:
  // Only to a process that runs: a pid of 0 would signal this test's whole process group.
  bool Signal(int number) {
    const qint64 pid = FProcess.processId();
    return FProcess.state() != QProcess::NotRunning && pid > 0 && ::kill(static_cast<pid_t>(pid), number) == 0;
  }
  // What the run before wrote to its standard error, kept in the folder.
  void KeepStderr() {
    FStderr += FProcess.readAllStandardError();
    if (!FStderr.isEmpty())
      std::ofstream(FFolder.filePath("server.err").toStdString(), std::ios::app) << "=== start " << FStarts << "\n"
                                                                                 << FStderr.toStdString();
    FStderr.clear();
  }

  QDir FFolder;
  QProcess FProcess;
  QByteArray FStderr;
  int FStarts = 0;
  bool FKilled = false;
};

// ---- what the tape and the ledger say ---------------------------------------------------------

// One fiscal document on the tape: from its header rule to its closing or cancel line.
struct TTapeDocument {
  int Number = 0;
  bool Closed = false;
  std::set<std::string> Tags;
  int Line = 0;  // of its header rule, from 1
};

struct TTape {
  std::vector<TTapeDocument> Documents;   // closed and cancelled ones
  std::vector<std::string> Garbage;       // lines with control bytes: frames printed as text
};

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

TTape ReadTape(const std::string& text) {
  static const QRegularExpression tag(kTagPattern);
  static const QRegularExpression closed("^--- документ (\\d+) закрыт ---$");
  TTape tape;
  std::optional<TTapeDocument> open;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      tape.Garbage.push_back("line " + std::to_string(number) + ": " + Printable(line.substr(0, 120)));
    const QString shown = QString::fromStdString(line);
    if (line == std::string(40, '=')) {
      if (open) tape.Documents.push_back(*open);  // a rule without an end: cut short
      open = TTapeDocument{};
      open->Line = number;
      continue;
    }
    if (!open) continue;
    for (auto it = tag.globalMatch(shown); it.hasNext();) open->Tags.insert(it.next().captured().toStdString());
    if (auto match = closed.match(shown); match.hasMatch()) {
      open->Number = match.captured(1).toInt();
      open->Closed = true;
      tape.Documents.push_back(*open);
      open.reset();
    } else if (line == "--- документ аннулирован ---") {
      tape.Documents.push_back(*open);
      open.reset();
    }
  }
  return tape;
}

struct TLedgerRequest {
  long Id = 0;
  std::string DocId, Outcome, Reason;
  long Number = -1;
};

// Every request of the ledger, oldest first; empty with a failure when the file cannot be read.
std::vector<TLedgerRequest> ReadLedger(const QString& path) {
  std::vector<TLedgerRequest> requests;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "chaos-ledger");
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (!db.open()) {
      ADD_FAILURE() << "the ledger " << path.toStdString() << " cannot be opened";
    } else {
      QSqlQuery query(db);
      if (!query.exec("SELECT id, doc_id, outcome, number, reason FROM requests ORDER BY id"))
        ADD_FAILURE() << "the ledger's requests cannot be read";
      while (query.next())
        requests.push_back({query.value(0).toLongLong(), query.value(1).toByteArray().toStdString(),
                            query.value(2).toString().toStdString(), query.value(4).toString().toStdString(),
                            query.value(3).toLongLong()});
    }
  }
  QSqlDatabase::removeDatabase("chaos-ledger");
  return requests;
}

// ---- the verdict ------------------------------------------------------------------------------

struct TRun {
  uint32_t Seed = 0;
  int ChaosSeconds = 0;
  std::string Setup;  // the parts left out
  std::vector<TAttempt> Attempts;
  TTape Tape;
  std::vector<TLedgerRequest> Ledger;
  std::map<std::string, int> Stops;   // by what set the kill off
  std::map<std::string, int> Faults;  // by kind
  std::vector<std::string> ServerFaults;  // ends by itself, a bad last stop
  std::string RegisterAtTheEnd;
};

std::string Numbers(const std::vector<const TTapeDocument*>& documents) {
  std::string text;
  for (const TTapeDocument* document : documents) text += (text.empty() ? "" : ", ") + std::to_string(document->Number);
  return text;
}

bool IsOneOf(const std::vector<const TTapeDocument*>& documents, long number) {
  return std::any_of(documents.begin(), documents.end(), [&](const TTapeDocument* d) { return d->Number == number; });
}

std::string TagsOf(const TTapeDocument* document) {
  if (!document || document->Tags.empty()) return "no tag";
  std::string text;
  for (const std::string& tag : document->Tags) text += (text.empty() ? "" : " ") + tag;
  return text;
}

std::string Outcomes(const std::vector<const TLedgerRequest*>& rows) {
  if (rows.empty()) return "no request";
  std::string text;
  for (const TLedgerRequest* row : rows) {
    text += (text.empty() ? "" : "; ") + std::string("#") + std::to_string(row->Id) + " " + row->Outcome;
    if (row->Outcome == "printed") text += " " + std::to_string(row->Number);
    if (!row->Reason.empty()) text += " (" + row->Reason + ")";
  }
  return text;
}

std::string History(const TAttempt& attempt) {
  std::string text = attempt.Name() + ": " + std::to_string(attempt.Sends) + " sends, " +
                     std::to_string(attempt.Acks) + " acknowledged, ";
  text += attempt.Answer ? "told " + *attempt.Answer + " on send " + std::to_string(attempt.AnsweredOnSend)
                         : std::string("never told a number");
  for (const std::string& oddity : attempt.Oddities) text += "; " + oddity;
  return text;
}

// Every broken promise, one line each; empty when the run kept them all. An outcome the server
// could not know at once (a closing cut by a kill, a lost answer) is no fault as long as the desk
// is told the truth in the end and nothing prints twice: the ledger may keep "unknown" for it.
std::vector<std::string> Violations(const TRun& run) {
  std::vector<std::string> broken;
  std::map<std::string, std::vector<const TTapeDocument*>> printedAs;  // tag -> closed documents
  std::map<int, const TTapeDocument*> byNumber;
  for (const TTapeDocument& document : run.Tape.Documents) {
    if (!document.Closed) continue;
    byNumber[document.Number] = &document;
    for (const std::string& tag : document.Tags) printedAs[tag].push_back(&document);
    if (document.Tags.empty())
      broken.push_back("tape: document " + std::to_string(document.Number) + " closed with no receipt's tag (line " +
                       std::to_string(document.Line) + ")");
    if (document.Tags.size() > 1)
      broken.push_back("tape: document " + std::to_string(document.Number) + " holds the lines of " +
                       TagsOf(&document) + " (line " + std::to_string(document.Line) + ")");
  }
  for (const std::string& garbage : run.Tape.Garbage) broken.push_back("tape: register frames printed as text, " + garbage);
  std::map<std::string, std::vector<const TLedgerRequest*>> rowsOf;
  for (const TLedgerRequest& row : run.Ledger) rowsOf[row.DocId].push_back(&row);
  std::set<std::string> ours;
  for (const TAttempt& attempt : run.Attempts) ours.insert(attempt.Tag);
  for (const auto& [tag, documents] : printedAs)
    if (!ours.contains(tag)) broken.push_back("tape: " + tag + " printed (" + Numbers(documents) + "), no desk sent it");

  std::map<std::pair<int, int>, std::vector<const TAttempt*>> sales;
  for (const TAttempt& attempt : run.Attempts) {
    sales[{attempt.Desk, attempt.Sale}].push_back(&attempt);
    const auto found = printedAs.find(attempt.Tag);
    const std::vector<const TTapeDocument*> printed = found == printedAs.end() ? std::vector<const TTapeDocument*>{}
                                                                                : found->second;
    const std::vector<const TLedgerRequest*>& rows = rowsOf[attempt.DocId];
    if (printed.size() > 1)
      broken.push_back("printed twice: " + attempt.Name() + " is on documents " + Numbers(printed) + "; " + History(attempt));
    const std::optional<long> told = attempt.Told();
    if (attempt.Answer && !told)
      broken.push_back("unreadable answer: " + History(attempt));
    else if (told && *told > 0 && !IsOneOf(printed, *told)) {
      const auto other = byNumber.find(static_cast<int>(*told));
      broken.push_back("wrong number: " + History(attempt) + "; document " + std::to_string(*told) + " holds " +
                       (other == byNumber.end() ? std::string("nothing closed") : TagsOf(other->second)) + ", " +
                       attempt.Tag + (printed.empty() ? " is on no closed document" : " is document " + Numbers(printed)) +
                       "; ledger: " + Outcomes(rows));
    } else if (told && *told <= 0 && !printed.empty())
      broken.push_back("printed, told " + *attempt.Answer + ": " + History(attempt) + "; the tape has it as document " +
                       Numbers(printed) + "; ledger: " + Outcomes(rows));
    else if (!attempt.Answer && !printed.empty())
      broken.push_back("printed, never told: " + History(attempt) + "; document " + Numbers(printed));

    // The ledger must not contradict the tape; "unknown" is its word for what only the register knew.
    if (attempt.Answer && rows.empty()) broken.push_back("ledger: no request for " + History(attempt));
    for (const TLedgerRequest* row : rows) {
      if (row->Outcome == "printed" && !IsOneOf(printed, row->Number))
        broken.push_back("ledger: request #" + std::to_string(row->Id) + " says " + attempt.Tag + " printed as " +
                         std::to_string(row->Number) + ", the tape " +
                         (printed.empty() ? std::string("has it on no closed document") : "has it as document " + Numbers(printed)));
      if (row->Outcome == "queued" || row->Outcome == "printing")
        broken.push_back("ledger: request #" + std::to_string(row->Id) + " of " + attempt.Tag + " left " + row->Outcome +
                         " after the last stop");
    }
    const bool ledgerSaysPrinted = std::any_of(rows.begin(), rows.end(), [](auto* row) { return row->Outcome == "printed"; });
    const bool ledgerSaysNot = !rows.empty() && std::all_of(rows.begin(), rows.end(), [](auto* row) {
      return row->Outcome == "failed" || row->Outcome == "dropped";
    });
    if (!printed.empty() && !ledgerSaysPrinted && ledgerSaysNot)
      broken.push_back("ledger: " + attempt.Name() + " is document " + Numbers(printed) + " on the tape, the ledger says " +
                       Outcomes(rows));
  }

  for (const auto& [sale, attempts] : sales) {
    std::vector<const TTapeDocument*> documents;
    std::string history;
    for (const TAttempt* attempt : attempts) {
      history += attempts.size() <= 3 ? "\n      " + History(*attempt)
                                      : std::string(attempt == attempts.front() ? ": " : ", ") + attempt->Tag + " told " +
                                            attempt->Answer.value_or("nothing") + " (" + std::to_string(attempt->Sends) +
                                            " sends)";
      const auto found = printedAs.find(attempt->Tag);
      if (found != printedAs.end()) documents.insert(documents.end(), found->second.begin(), found->second.end());
    }
    const std::string name = "desk " + std::to_string(sale.first) + " sale " + std::to_string(sale.second);
    if (documents.size() > 1 && attempts.size() > 1)
      broken.push_back("sale fiscalised again: " + name + " is on " + std::to_string(documents.size()) + " documents, " +
                       Numbers(documents) + history);
    if (documents.empty()) broken.push_back("sale never printed: " + name + history);
  }
  for (const std::string& fault : run.ServerFaults) broken.push_back("server: " + fault);
  // Every sale has ended: nothing of a receipt is left on the register.
  if (run.RegisterAtTheEnd != "idle") broken.push_back("register: at the end " + run.RegisterAtTheEnd);
  // The worst first: a second fiscal receipt, a desk told a wrong number.
  static const std::vector<std::string> kWorstFirst = {"printed twice", "sale fiscalised again", "wrong number", "printed, told",
                                                       "printed, never told", "server", "register", "tape", "ledger"};
  auto rank = [](const std::string& line) {
    const auto kind = std::find_if(kWorstFirst.begin(), kWorstFirst.end(), [&](const std::string& k) { return line.starts_with(k); });
    return kind - kWorstFirst.begin();
  };
  std::stable_sort(broken.begin(), broken.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  return broken;
}

void PrintFigures(const TRun& run, std::ostream& out) {
  std::set<std::pair<int, int>> sales;
  int sends = 0, answered = 0, firstSend = 0, zeros = 0;
  std::vector<long> latencies;
  for (const TAttempt& attempt : run.Attempts) {
    sales.insert({attempt.Desk, attempt.Sale});
    sends += attempt.Sends;
    if (!attempt.Answer) continue;
    ++answered;
    if (attempt.AnsweredOnSend == 1) ++firstSend;
    if (attempt.Told() == 0) ++zeros;
    latencies.push_back(static_cast<long>(attempt.Latency.count()));
  }
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](size_t p) { return latencies.empty() ? 0L : latencies[(latencies.size() - 1) * p / 100]; };
  int closed = 0, cancelled = 0;
  for (const TTapeDocument& document : run.Tape.Documents) (document.Closed ? closed : cancelled)++;
  int stops = 0, faults = 0;
  for (const auto& [why, count] : run.Stops) stops += count;
  for (const auto& [kind, count] : run.Faults) faults += count;
  out << "chaos: seed " << run.Seed << ", " << run.ChaosSeconds << " s of chaos" << run.Setup << ", " << kDesks << " desks, time-out "
      << kDeskTimeOut.count() << " s\n"
      << "chaos: " << sales.size() << " sales, " << run.Attempts.size() << " receipts (" << zeros << " told 0), " << sends
      << " sends; tape: " << closed << " closed, " << cancelled << " cancelled documents; register at the end: "
      << run.RegisterAtTheEnd << "\n"
      << "chaos: " << stops << " stops (";
  for (const auto& [why, count] : run.Stops) out << why << " " << count << " ";
  out << "), " << faults << " faults (";
  for (const auto& [kind, count] : run.Faults) out << kind << " " << count << " ";
  out << ")\n"
      << "chaos: answered on the first send " << firstSend << " of " << answered << " ("
      << (answered ? 100 * firstSend / answered : 0) << " %); latency median " << percentile(50) << " ms, 90 % "
      << percentile(90) << " ms, longest " << percentile(100) << " ms\n";
}

// How many of each kind (the words before the first colon), then the first `shown` in full.
std::string Report(const std::vector<std::string>& broken, size_t shown) {
  std::map<std::string, int> kinds;
  for (const std::string& line : broken) ++kinds[line.substr(0, line.find(':'))];
  std::string text = std::to_string(broken.size()) + " broken promises";
  for (const auto& [kind, count] : kinds) text += (&kind == &kinds.begin()->first ? " (" : ", ") + kind + " " + std::to_string(count);
  text += broken.empty() ? "\n" : "):\n";
  for (size_t i = 0; i < broken.size() && i < shown; ++i) text += "  " + broken[i] + "\n";
  if (broken.size() > shown) text += "  ... and " + std::to_string(broken.size() - shown) + " more\n";
  return text;
}

// ---- the run ----------------------------------------------------------------------------------

// What sets the next kill off: a moment, or the register's next events of a kind.
struct TKillTrigger {
  std::string Event;  // empty: a moment
  int Count = 0;
  std::chrono::milliseconds After{0};
  std::string Name() const { return Event.empty() ? "at a moment" : "after " + Event; }
};

TKillTrigger DrawTrigger(std::mt19937& random) {
  switch (Draw(random, 0, 3)) {
    case 0: return {"", 0, std::chrono::milliseconds(Draw(random, 300, 5000))};
    case 1: return {"closed", Draw(random, 1, 3), std::chrono::milliseconds(Draw(random, 0, 20))};
    case 2: return {"pass-through", Draw(random, 1, 6), 0ms};
    default: return {"opened", Draw(random, 1, 3), std::chrono::milliseconds(Draw(random, 0, 60))};
  }
}

TEST(ChaosTest, DesksCrashesAndRegisterFaultsLoseNoReceiptAndPrintNoneTwice) {
  const std::optional<long> seed = Setting("TILLORA_CHAOS_SEED", 1, 0);
  const std::optional<long> seconds = Setting("TILLORA_CHAOS_SECONDS", kDefaultChaosSeconds, 1);
  // 0 leaves the kills or the register's faults out, to tell which of them a fault needs.
  const std::optional<long> kills = Setting("TILLORA_CHAOS_KILLS", 1, 0);
  const std::optional<long> faults = Setting("TILLORA_CHAOS_FAULTS", 1, 0);
  ASSERT_TRUE(seed && seconds && kills && faults);
  TRun run;
  run.Seed = static_cast<uint32_t>(*seed);
  run.ChaosSeconds = static_cast<int>(*seconds);
  run.Setup = std::string(*kills ? "" : " without kills") + (*faults ? "" : " without faults");
  QTemporaryDir dir;
  dir.setAutoRemove(false);  // removed below when the run kept every promise
  const QDir folder(dir.path());
  std::ofstream(folder.filePath("tillora.ini").toStdString())
      << "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" << TChaosRegister::Link(folder).toStdString()
      << "\n";

  std::mt19937 random(run.Seed);
  TChaosRegister sim(folder, run.Seed, *faults != 0);
  TChaosServer server(folder);
  TShop shop;
  const Clock::time_point chaosEnd = Clock::now() + std::chrono::seconds(run.ChaosSeconds);
  shop.End = chaosEnd + kCalmLimit;
  shop.Port = server.Start();
  ASSERT_NE(shop.Port, 0) << server.Stderr();

  std::vector<std::unique_ptr<TDesk>> desks;
  std::vector<std::thread> threads;
  std::atomic<int> running = kDesks;
  for (int point = 1; point <= kDesks; ++point) {
    desks.push_back(std::make_unique<TDesk>(point, run.Seed * 7919u + static_cast<uint32_t>(point), shop));
    threads.emplace_back([&running, desk = desks.back().get()] {
      desk->Run();
      --running;
    });
  }

  // The kills, until the chaos is over. The register's events set some of them off.
  TKillTrigger trigger;
  int eventsToGo = 0;
  bool fired = false;
  sim.OnEvent = [&](const std::string& what) {
    if (trigger.Event.empty() || fired || !what.starts_with(trigger.Event) || --eventsToGo > 0) return;
    fired = true;
    if (trigger.After == 0ms) {
      shop.Port = 0;
      server.Kill();
    }
  };
  auto restartIfItEnded = [&] {
    if (!server.EndedByItself()) return;
    run.ServerFaults.push_back("ended by itself during start " + std::to_string(server.Starts()) + ": " + server.Stderr());
    shop.Port = 0;
    shop.Port = server.Start();
  };
  if (*kills == 0)
    (void)QTest::qWaitFor([&] {
      restartIfItEnded();
      return Clock::now() >= chaosEnd;
    }, run.ChaosSeconds * 1000 + 1000);
  for (int stop = 0; stop < run.ChaosSeconds * 4 && *kills != 0 && Clock::now() < chaosEnd; ++stop) {
    trigger = DrawTrigger(random);
    eventsToGo = trigger.Count;
    fired = false;
    const auto longest = trigger.Event.empty() ? trigger.After : kLongestWaitForAKill;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(chaosEnd - Clock::now());
    (void)QTest::qWaitFor([&] {
      restartIfItEnded();
      return fired;
    }, static_cast<int>(std::min(longest, left).count()));
    if (Clock::now() >= chaosEnd) break;
    if (fired && trigger.After > 0ms) QTest::qWait(static_cast<int>(trigger.After.count()));
    if (!fired || trigger.After > 0ms) {
      shop.Port = 0;
      server.Kill();
    }
    ++run.Stops[fired || trigger.Event.empty() ? trigger.Name() : "after waiting for " + trigger.Event];
    trigger = TKillTrigger{};
    QTest::qWait(Draw(random, 0, 500));
    shop.Port = server.Start();
    if (shop.Port == 0) run.ServerFaults.push_back("start " + std::to_string(server.Starts()) + " does not listen: " + server.Stderr());
  }

  // The calm: a healthy register, nobody kills (a kill drawn as the chaos ended is called off); the
  // desks finish the sales they have begun.
  trigger = TKillTrigger{};
  sim.Calm();
  shop.NewSales = false;
  (void)QTest::qWaitFor([&] {
    restartIfItEnded();
    return running == 0;
  }, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kCalmLimit).count()) + 5000);
  for (std::thread& thread : threads) thread.join();
  if (const std::string stopped = server.Stop(); !stopped.empty())
    run.ServerFaults.push_back("the last stop: " + stopped + ": " + server.Stderr());
  run.RegisterAtTheEnd = sim.Stop();

  for (const auto& desk : desks) run.Attempts.insert(run.Attempts.end(), desk->Attempts.begin(), desk->Attempts.end());
  run.Tape = ReadTape(ReadFile(folder.filePath("tape.txt")));
  run.Ledger = ReadLedger(folder.filePath("tillora.db"));
  run.Faults = sim.Faults;
  std::ostringstream figures;
  PrintFigures(run, figures);
  std::cout << figures.str();
  const std::vector<std::string> broken = Violations(run);
  std::ofstream(folder.filePath("chaos-report.txt").toStdString()) << figures.str() << Report(broken, broken.size());
  EXPECT_TRUE(broken.empty()) << "seed " << run.Seed << " (TILLORA_CHAOS_SEED=" << run.Seed
                              << " TILLORA_CHAOS_SECONDS=" << run.ChaosSeconds << (*kills ? "" : " TILLORA_CHAOS_KILLS=0")
                              << (*faults ? "" : " TILLORA_CHAOS_FAULTS=0") << "): " << Report(broken, kShownViolations)
                              << "the run's folder (chaos-report.txt, tape, ledger, journals, console.txt): "
                              << folder.path().toStdString();
  if (broken.empty()) dir.setAutoRemove(true);
}

}  // namespace
}  // namespace tillora
