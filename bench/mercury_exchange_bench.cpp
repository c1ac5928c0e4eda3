// The driver's own time per exchange: a status query against a register that answers at once,
// minus the bare round trip of the same bytes over the same kind of pseudo-terminal.
// Usage: mercury_exchange_bench [exchanges]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "mercury/libmerc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The length is given because the text holds NUL bytes, at which the plain constructor would stop.
// The literal is split after each \0 so that the digits that follow are not read as part of an
// octal escape.
const std::string kAnswer = std::string("\x02J\0" "0001\0" "0000\0" "4C\0" "00\0" "1\0" "00\x03", 24);

// Reads from fd until an ETX has come; false when the descriptor fails or stop is set.
bool ReadFrame(int fd, const std::atomic<bool>& stop) {
  char buffer[512];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The 100 ms timeout bounds how long a silent line delays noticing stop, which is looked at
    // only when nothing has arrived.
    if (poll(&ready, 1, 100) == 0) {
      if (stop) return false;
      continue;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Bytes read after the ETX are dropped, so this works only while one frame is in flight at a
    // time.
    if (std::find(buffer, buffer + n, '\x03') != buffer + n) return true;
  }
}

// The register: answers every request the moment its ETX arrives.
void InstantRegister(int master, const std::atomic<bool>& stop) {
  while (ReadFrame(master, stop))
    if (write(master, kAnswer.data(), kAnswer.size()) != static_cast<ssize_t>(kAnswer.size())) return;
}

double MedianMicroseconds(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // Needs at least one sample. An even count gives the upper of the two middle values: 2000
  // samples give index 1000.
  return samples[samples.size() / 2];
}

std::vector<double> BareRoundTrips(const char* slavePath, int count, const std::atomic<bool>& stop) {
  int fd = open(slavePath, O_RDWR | O_NOCTTY);
  termios raw{};
  tcgetattr(fd, &raw);
  // In canonical mode the terminal would hold the answer back until a line end, and echo would
  // send it back to the register.
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  const std::string request = std::string("\x02J7351\0" "1A\x03", 10);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
    if (!ReadFrame(fd, stop)) break;
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  close(fd);
  return samples;
}

std::vector<double> DriverExchanges(const char* slavePath, int count) {
  tillora::TocMercury driver;
  driver.PortName = slavePath;
  driver.Connect();
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    driver.GetState();
    // A failed exchange is not sampled and ends the run, so the caller sees it as a short count.
    if (driver.ResultCode != 0) break;
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Text that is not a number becomes 0 and is raised to 1, which keeps the medians from empty
  // input.
  int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  int master = -1, slave = -1;
  char slavePath[256];
  if (openpty(&master, &slave, slavePath, nullptr, nullptr) != 0) return 1;
  std::atomic<bool> stop{false};
  std::thread reg(InstantRegister, master, std::cref(stop));

  // The runs follow one another because both read the same slave and would take each other's
  // answers.
  std::vector<double> bare = BareRoundTrips(slavePath, count, stop);
  std::vector<double> driver = DriverExchanges(slavePath, count);
  stop = true;
  reg.join();
  // Held open until now so that the master does not see a hang-up between the two runs, which
  // would end the register thread.
  close(slave);
  close(master);
  if (bare.size() != size_t(count) || driver.size() != size_t(count)) {
    std::fprintf(stderr, "mercury_exchange_bench: %zu bare and %zu driver exchanges of %d succeeded\n",
                 bare.size(), driver.size(), count);
    return 1;
  }
  double bareUs = MedianMicroseconds(bare);
  double driverUs = MedianMicroseconds(driver);
  std::printf("exchanges: %d\n", count);
  std::printf("pty round trip (median):      %8.1f us\n", bareUs);
  std::printf("driver exchange (median):     %8.1f us\n", driverUs);
  // This is the difference of two medians, not a median of paired differences: 130 and 30 give
  // 100.
  std::printf("driver's own time (median):   %8.1f us\n", driverUs - bareUs);
  return 0;
}
