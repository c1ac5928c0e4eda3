// The Mercury driver's side of the serial link: whatever the register sends, in whatever pieces,
// ends each exchange with a result code, and parsing an answer never reads out of bounds. The
// first byte picks the command, the second the size of the pieces the bytes arrive in.
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "fuzz/fuzz_target.h"
#include "mercury/libmerc.h"

namespace {

using namespace tillora;

// Plays the register: after each request, the fuzz bytes arrive piece by piece from the loop.
class TScriptedPort : public TSerialPort {
 public:
  void Open(const std::string&, int) override { FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  void Write(std::string_view) override {
    for (const std::string& piece : FPieces)
      QTimer::singleShot(0, &FContext, [this, piece] {
        FWaiting += piece;
        if (OnRxChar) OnRxChar(static_cast<int>(FWaiting.size()));
      });
    FPieces.clear();
  }
  std::string Read(int count) override {
    std::string bytes = FWaiting.substr(0, static_cast<size_t>(count));
    FWaiting.erase(0, bytes.size());
    return bytes;
  }
  std::deque<std::string> FPieces;

 private:
  std::string FWaiting;
  bool FOpen = false;
  QObject FContext;  // pieces not yet delivered go with the port
};

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "mercury_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Application();
  if (size < 2) return 0;
  std::string answer(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t pieceSize = 1 + data[1] % 32;

  auto port = std::make_unique<TScriptedPort>();
  TScriptedPort* register_ = port.get();
  for (size_t at = 0; at < answer.size(); at += pieceSize) register_->FPieces.push_back(answer.substr(at, pieceSize));
  TocMercury driver(nullptr, std::move(port));
  driver.Timeout = 1;
  driver.Connect();
  driver.Quantity = TCurrency::FromRaw(15000);
  driver.Price = TCurrency::FromRaw(255000);
  driver.Payment = TCurrency::FromRaw(500000);
  switch (data[0] % 4) {
    case 0: driver.GetState(); break;
    case 1: driver.SaleItem(); break;
    case 2: driver.CloseDocument(); break;
    default: driver.PrintXReport(); break;
  }
  if (driver.ResultCode == TocMercury::kWaiting || driver.ExchangeTimer() != 0) std::abort();
  driver.ResultText();
  driver.DecodePrinterStatus();
  driver.ParseAnswer(answer);
  return 0;
}
