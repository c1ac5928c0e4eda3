#include "tools/mercury-sim/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tillora::sim {
namespace {

constexpr int kAckEveryMs = 500;  // well inside the driver's time-out
constexpr int kFloodEveryMs = 50;
constexpr size_t kFloodBurst = 8;
constexpr size_t kResultAt = 8;   // the result field of an answer, four hexadecimal digits

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Control bytes as <XX>, the rest as it is: one readable line per request or answer.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

void MakeLink(const std::string& target, const std::string& link) {
  struct stat info{};
  if (lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) throw std::runtime_error(link + " exists and is not a symbolic link");
    if (unlink(link.c_str()) != 0) throw std::runtime_error(SystemError("cannot replace " + link));
  }
  if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error(SystemError("cannot link " + link));
}

}  // namespace

TPtyLink::TPtyLink(TRegisterEmulator& emulator, std::string linkPath, int printMs, bool verbose,
                   TFaultSchedule faults)
    : FEmulator(emulator), FLinkPath(std::move(linkPath)), FPrintMs(printMs), FVerbose(verbose),
      FFaults(std::move(faults)) {
  Open();
  FEmulator.Hears = [this](char letter) { return Hear(letter); };
  FPrinting.setInterval(kAckEveryMs);
  QObject::connect(&FPrinting, &QTimer::timeout, [this] {
    FPrintedMs += kAckEveryMs;
    if (FPrintedMs < FPrintMs) return Send("\x06");
    FPrinting.stop();
    Send(FPending.front().Reply.Bytes);
    FPending.pop_front();
    SendNext();
  });
  QObject::connect(&FHold, &QTimer::timeout, [this] {
    bool flooding = FFloodLeftMs < 0 || (FFloodLeftMs -= kFloodEveryMs) > 0;
    if (flooding) return Send(std::string(kFloodBurst, '\x06'));
    FHold.stop();
    SendNext();
  });
}

TPtyLink::~TPtyLink() {
  FEmulator.Hears = nullptr;
  FNotifier.reset();
  if (FMaster < 0) return;
  unlink(FLinkPath.c_str());
  close(FMaster);
  close(FSlave);
}

void TPtyLink::Open() {
  char name[256];
  if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) throw std::runtime_error(SystemError("openpty"));
  FDevicePath = name;
  termios raw{};
  tcgetattr(FSlave, &raw);
  cfmakeraw(&raw);
  tcsetattr(FSlave, TCSANOW, &raw);
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  MakeLink(FDevicePath, FLinkPath);
  FNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReadMaster(); });
}

// Both ends close, as a cable pulled out or a USB adapter unplugged; the link goes with them, and
// whatever was still to be answered is lost.
void TPtyLink::HangUp() {
  int backAfterMs = *FHangUp;
  FHangUp.reset();
  FNotifier.reset();
  close(FMaster);
  close(FSlave);
  FMaster = FSlave = -1;
  unlink(FLinkPath.c_str());
  FPending.clear();
  FPrinting.stop();
  FHold.stop();
  FAlarmRaised = false;
  std::printf("mercury-sim: hung up\n");
  std::fflush(stdout);
  if (backAfterMs < 0) return;
  QTimer::singleShot(backAfterMs, [this] {
    Open();
    std::printf("mercury-sim: register back on %s -> %s\n", FLinkPath.c_str(), FDevicePath.c_str());
    std::fflush(stdout);
  });
}

// Every complete request draws its fault here, before the register acts on it.
bool TPtyLink::Hear(char letter) {
  std::optional<TFault> fault = FFaults.Next(letter);
  if (fault && fault->Kind == TFaultKind::HangUp) FHangUp = fault->Ms;
  if (fault && (fault->Kind == TFaultKind::Silent || fault->Kind == TFaultKind::HangUp)) {
    if (FVerbose) std::fprintf(stderr, "-- request %c not heard\n", letter);
    return false;
  }
  FDrawn.push_back(fault);
  return true;
}

void TPtyLink::ReadMaster() {
  char buffer[4096];
  ssize_t n;
  while (!FHangUp && (n = read(FMaster, buffer, sizeof buffer)) > 0) {
    std::string bytes(buffer, static_cast<size_t>(n));
    Trace(">>", bytes);
    TakeAlarmReply(bytes);
    // One answer for each request heard, in the same order.
    for (TReply& reply : FEmulator.Feed(bytes)) {
      FPending.push_back(TOutgoing{std::move(reply), FDrawn.front()});
      FDrawn.pop_front();
    }
  }
  if (FHangUp) return HangUp();
  SendNext();
}

// The driver's reply to a printer alarm: 0x04 has the answer sent after all, 0x01 drops it. A 0x01
// while the register works on a command (prints it, or holds it back: a flood, a delay) cancels
// that command the same way. The byte is no part of a request (nor of the raw bytes of a
// pass-through).
void TPtyLink::TakeAlarmReply(std::string& bytes) {
  const bool working = (FHold.isActive() || FPrinting.isActive()) && !FPending.empty();
  if (!FAlarmRaised && !working) return;
  size_t at = bytes.find_first_of(FAlarmRaised ? "\x04\x01" : "\x01");
  if (at == std::string::npos) return;
  if (FAlarmRaised) {
    FAlarmRaised = false;
  } else {
    FHold.stop();
    FPrinting.stop();
  }
  if (bytes[at] == '\x01') FPending.pop_front();
  bytes.erase(at, 1);
}

// Answers go out in order; a printing one first acknowledges, and with a print time it keeps
// acknowledging until the time is up. A fault plays before its answer's turn comes.
void TPtyLink::SendNext() {
  while (!FPending.empty() && !Holding()) {
    TOutgoing& next = FPending.front();
    if (next.Fault) {
      TFault fault = *next.Fault;
      next.Fault.reset();
      if (Misbehave(fault, next.Reply)) return;
    }
    TReply& reply = next.Reply;
    if (reply.Printing) Send("\x06");
    if (reply.Printing && FPrintMs > 0) {
      FPrintedMs = 0;
      FPrinting.start();
      return;
    }
    Send(reply.Bytes);
    FPending.pop_front();
  }
}

// Damages the answer as the fault says, or holds it back; true while it is held.
bool TPtyLink::Misbehave(const TFault& fault, TReply& reply) {
  std::string& bytes = reply.Bytes;
  switch (fault.Kind) {
    case TFaultKind::Drop:
      bytes.resize(bytes.size() / 2);
      return false;
    case TFaultKind::Garble:
      bytes.replace(kResultAt, 4, "????");
      return false;
    case TFaultKind::Checksum:
      bytes[bytes.size() - 2] = bytes[bytes.size() - 2] == '0' ? '1' : '0';
      return false;
    case TFaultKind::Delay:
      FFloodLeftMs = 0;
      FHold.start(fault.Ms);
      return true;
    case TFaultKind::Flood:
      FFloodLeftMs = fault.Ms;
      Send(std::string(kFloodBurst, '\x06'));
      FHold.start(kFloodEveryMs);
      return true;
    case TFaultKind::Alarm:
    case TFaultKind::AckAlarm: {
      char alarm[8];
      // The status digits and one byte more: without it the driver cannot read the status.
      std::snprintf(alarm, sizeof alarm, "\x05%02X\x03", fault.Status & 0xFF);
      Send((fault.Kind == TFaultKind::AckAlarm ? "\x06" : "") + std::string(alarm));
      FAlarmRaised = true;
      return true;
    }
    case TFaultKind::Silent:
    case TFaultKind::HangUp:
      break;
  }
  return false;
}

bool TPtyLink::Holding() const { return FPrinting.isActive() || FHold.isActive() || FAlarmRaised; }

void TPtyLink::Send(const std::string& bytes) {
  Trace("<<", bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
    // Nobody reads the other end and its buffer is full: wait a little, then give the bytes up.
    pollfd writable{FMaster, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && poll(&writable, 1, 1000) == 1) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TPtyLink::Trace(const char* direction, const std::string& bytes) const {
  if (FVerbose) std::fprintf(stderr, "%s %s\n", direction, Printable(bytes).c_str());
}

}  // namespace tillora::sim
