/*
 * Plays the register's side of a serial line: bytes the driver writes wake a socket notifier, pile
 * up in Received, and are scanned for request frames and the ESC ESC mark, which fire the
 * callbacks. A callback can reply through Send with a frame built by AnswerFrame. Reading depends
 * on a running event loop on this thread, so a wait that blocks the thread also stops the
 * register.
 */
#include "tests/mercury/pty_register.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <QEventLoop>
#include <QTimer>

namespace tillora::test {
namespace {

std::string Hex(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

TPtyRegister::TPtyRegister() {
  char name[128];
  if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  FSlavePath = name;
  termios raw{};
  tcgetattr(FSlave, &raw);
  // Raw mode passes control bytes untouched; with the default line settings ETX (0x03) would be
  // taken as an interrupt character and CR could be translated.
  cfmakeraw(&raw);
  tcsetattr(FSlave, TCSANOW, &raw);
  // ReadMaster reads until nothing is left, which on a blocking descriptor would hang the thread.
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  FNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReadMaster(); });
}

TPtyRegister::~TPtyRegister() {
  FNotifier.reset();
  if (FMaster >= 0) close(FMaster);
  if (FSlave >= 0) close(FSlave);
}

void TPtyRegister::Send(const std::string& bytes) {
  if (FMaster < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the pty master failed");
    done += static_cast<size_t>(n);
  }
}

void TPtyRegister::Forget() {
  Received.clear();
  Requests.clear();
  FScanned = 0;
}

void TPtyRegister::SendLater(int ms, const std::string& bytes) {
  // The notifier is the timer's context, so HangUp or destruction also drops a reply still
  // pending.
  QTimer::singleShot(ms, Qt::PreciseTimer, FNotifier.get(), [this, bytes] { Send(bytes); });
}

void TPtyRegister::HangUp() {
  FNotifier.reset();
  close(FSlave);
  FSlave = -1;
  close(FMaster);
  FMaster = -1;
}

void TPtyRegister::ReadMaster() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(FMaster, buffer, sizeof buffer)) > 0) Received.append(buffer, static_cast<size_t>(n));
  Scan();
}

// Request frames and the ESC ESC that ends raw printer bytes, in the order they came.
void TPtyRegister::Scan() {
  while (FScanned < Received.size()) {
    size_t stx = Received.find('\x02', FScanned);
    size_t escEsc = Received.find("\x1B\x1B", FScanned);
    if (escEsc != std::string::npos && (stx == std::string::npos || escEsc < stx)) {
      FScanned = escEsc + 2;
      if (OnPassThroughEnd) OnPassThroughEnd();
      continue;
    }
    if (stx == std::string::npos) return;
    size_t etx = Received.find('\x03', stx);
    if (etx == std::string::npos) return;
    // Moving past the frame before the callback keeps a nested event loop from delivering it
    // twice; an unfinished frame leaves FScanned alone for the next read.
    FScanned = etx + 1;
    Requests.push_back(Received.substr(stx, etx - stx + 1));
    if (OnRequest) OnRequest(Requests.back());
  }
}

std::string Framed(const std::string& inner) {
  unsigned sum = 0;
  for (char c : inner) sum += static_cast<unsigned char>(c);
  return "\x02" + inner + Hex(sum % 256, 2) + "\x03";
}

std::string AnswerFrame(char letter, int stateWord, int result, int printerStatus,
                        const std::string& docNumber) {
  std::string inner(1, letter);
  // The NULs are added as characters because a "\0" literal would append nothing.
  inner += '\0' + Hex(stateWord, 4) + '\0' + Hex(result, 4) + '\0' + Hex(printerStatus, 2) + '\0';
  inner += std::string("00") + '\0';
  if (letter == 'J') inner += docNumber + '\0';
  return Framed(inner);
}

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace tillora::test
