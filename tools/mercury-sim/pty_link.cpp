#include "pty_link.h"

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

TPtyLink::TPtyLink(TRegisterEmulator& emulator, std::string linkPath, int printMs, bool verbose)
    : FEmulator(emulator), FLinkPath(std::move(linkPath)), FPrintMs(printMs), FVerbose(verbose) {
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
  FPrinting.setInterval(kAckEveryMs);
  QObject::connect(&FPrinting, &QTimer::timeout, [this] {
    FPrintedMs += kAckEveryMs;
    if (FPrintedMs < FPrintMs) return Send("\x06");
    FPrinting.stop();
    Send(FPending.front().Bytes);
    FPending.erase(FPending.begin());
    SendNext();
  });
}

TPtyLink::~TPtyLink() {
  FNotifier.reset();
  unlink(FLinkPath.c_str());
  close(FMaster);
  close(FSlave);
}

void TPtyLink::ReadMaster() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(FMaster, buffer, sizeof buffer)) > 0) {
    std::string bytes(buffer, static_cast<size_t>(n));
    Trace(">>", bytes);
    for (TReply& reply : FEmulator.Feed(bytes)) FPending.push_back(std::move(reply));
  }
  SendNext();
}

// Answers go out in order; a printing one first acknowledges, and with a print time it keeps
// acknowledging until the time is up.
void TPtyLink::SendNext() {
  while (!FPending.empty() && !FPrinting.isActive()) {
    TReply& reply = FPending.front();
    if (reply.Printing) Send("\x06");
    if (reply.Printing && FPrintMs > 0) {
      FPrintedMs = 0;
      FPrinting.start();
      return;
    }
    Send(reply.Bytes);
    FPending.erase(FPending.begin());
  }
}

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
