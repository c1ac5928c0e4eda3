// The driver's own time per exchange against a register that answers at once on a pseudo-terminal,
// side by side with a bare exchange of the same bytes over the same pseudo-terminal: a status query
// through the driver, and a sale line through the MercuryVCL adapter (text, quantity, price and
// department put, the request built and exchanged, the result read).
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "common/codepage.h"
#include "common/ini_file.h"
#include "device/sequipment.h"
#include "mercury/libmerc.h"

namespace {

using Clock = std::chrono::steady_clock;

// An answer of the register to a request with this letter: state, result, printer status, and for
// the status query the last document's number.
std::string Answer(char letter) {
  std::string inner = std::string(1, letter) + std::string("\0" "0001\0" "0000\0" "4C\0" "00\0", 17);
  if (letter == 'J') inner += std::string("1\0", 2);
  unsigned sum = 0;
  for (char c : inner) sum += static_cast<unsigned char>(c);
  char bcc[3];
  std::snprintf(bcc, sizeof bcc, "%02X", sum % 256);
  return "\x02" + inner + bcc + "\x03";
}

// Reads from fd until a frame has ended; its letter, or 0 when the descriptor fails or stop is set.
char ReadFrame(int fd, const std::atomic<bool>& stop) {
  char buffer[4096];
  char letter = 0;
  bool atLetter = false;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) == 0) {
      if (stop) return 0;
      continue;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (atLetter) letter = buffer[i];
      atLetter = buffer[i] == '\x02';
      if (buffer[i] == '\x03') return letter;
    }
  }
}

// The register: answers every request the moment its ETX arrives, with the request's letter.
void InstantRegister(int master, const std::atomic<bool>& stop) {
  while (char letter = ReadFrame(master, stop)) {
    const std::string answer = Answer(letter);
    if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
  }
}

double MedianMicroseconds(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The same request written and its answer read by plain system calls, on a descriptor of its own.
class TBareLink {
 public:
  TBareLink(const char* slavePath, const std::atomic<bool>& stop) : FFd(open(slavePath, O_RDWR | O_NOCTTY)), FStop(stop) {
    termios raw{};
    tcgetattr(FFd, &raw);
    cfmakeraw(&raw);
    tcsetattr(FFd, TCSANOW, &raw);
  }
  ~TBareLink() { close(FFd); }
  TBareLink(const TBareLink&) = delete;
  TBareLink& operator=(const TBareLink&) = delete;

  bool Exchange(const std::string& request) {
    return write(FFd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
           ReadFrame(FFd, FStop) != 0;
  }

 private:
  int FFd;
  const std::atomic<bool>& FStop;
};

double Microseconds(const std::function<bool()>& exchange) {
  auto start = Clock::now();
  if (!exchange()) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// count pairs: a bare exchange, then the same through our code, one after the other, so that both
// meet the same machine. Stops at the first exchange that does not succeed.
bool TimedPairs(int count, const std::function<bool()>& bare, const std::function<bool()>& ours,
                std::vector<double>& bareSamples, std::vector<double>& ourSamples) {
  for (int i = 0; i < count; ++i) {
    double b = Microseconds(bare);
    double o = Microseconds(ours);
    if (b < 0 || o < 0) {
      std::fprintf(stderr, "mercury_exchange_bench: exchange %d of %d did not succeed\n", i + 1, count);
      return false;
    }
    bareSamples.push_back(b);
    ourSamples.push_back(o);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  int master = -1, slave = -1;
  char slavePath[256];
  if (openpty(&master, &slave, slavePath, nullptr, nullptr) != 0) return 1;
  std::atomic<bool> stop{false};
  std::thread reg(InstantRegister, master, std::cref(stop));

  const std::string text = tillora::Ru("Молоко 3,2%");
  const tillora::TCurrency quantity = tillora::StrToCurr("2.5", '.');
  const tillora::TCurrency price = tillora::StrToCurr("12.5", '.');
  std::string saleRequest;
  {
    // The bytes of the sale request, as the driver sends them.
    tillora::TocMercury driver;
    driver.PortName = slavePath;
    driver.Connect();
    driver.SetText(text);
    driver.Quantity = quantity;
    driver.Price = price;
    driver.Department = 1;
    driver.SaleItem();
    saleRequest = driver.Request;
  }

  std::vector<double> bareState, driverState, bareSale, adapterSale;
  bool complete = false;
  {
    TBareLink bare(slavePath, stop);
    tillora::TocMercury driver;
    driver.PortName = slavePath;
    driver.Connect();
    const std::string stateRequest = std::string("\x02J7351\0" "1A\x03", 10);
    complete = TimedPairs(
        count, [&] { return bare.Exchange(stateRequest); },
        [&] {
          driver.GetState();
          return driver.ResultCode == 0;
        },
        bareState, driverState);
  }
  if (complete) {
    TBareLink bare(slavePath, stop);
    tillora::TVariantPrint adapter("MercuryVCL", {});
    adapter.FRSetup(tillora::TIniFile::FromText(std::string("[FRCash]\nPort=") + slavePath + "\n"));
    complete = TimedPairs(
        count, [&] { return bare.Exchange(saleRequest); },
        [&] { return adapter.Sale(text, 1, quantity, price, 1); }, bareSale, adapterSale);
  }
  stop = true;
  reg.join();
  close(slave);
  close(master);
  if (!complete) return 1;
  const double bareStateUs = MedianMicroseconds(bareState);
  const double driverStateUs = MedianMicroseconds(driverState);
  const double bareSaleUs = MedianMicroseconds(bareSale);
  const double adapterSaleUs = MedianMicroseconds(adapterSale);
  std::printf("exchanges: %d each, medians\n", count);
  std::printf("status query: pty round trip %8.1f us, driver %8.1f us, driver's own %8.1f us\n", bareStateUs,
              driverStateUs, driverStateUs - bareStateUs);
  std::printf("sale line:    pty round trip %8.1f us, MercuryVCL %8.1f us, its own %8.1f us, ratio %.2f (goal <= 1.3)\n",
              bareSaleUs, adapterSaleUs, adapterSaleUs - bareSaleUs, adapterSaleUs / bareSaleUs);
  return 0;
}
