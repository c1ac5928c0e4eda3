// The point request handling against the server state, in process: classification, parsing and
// every reply. The first byte chooses the frame kind (0 batch, 1 command frame, else raw bytes);
// its top bit asks for the checksum to be repaired so that mutations reach past it.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "common/number_format.h"
#include "fuzz/fuzz_target.h"
#include "server/frame_codec.h"
#include "server/point_protocol.h"

namespace {

using namespace tillora;

class TRecordingLink : public TPointLink {
 public:
  void Send(std::string_view bytes) override { Sent.append(bytes); }
  bool Connected() const override { return true; }
  std::string RemoteAddress() const override { return "127.0.0.1"; }
  std::string Sent;
};

// Journals are written to the current directory; here every journal write fails at once (a file
// stands where the Logs folder should be, a folder where errors.log should be), so that fuzzing
// fills no disk. The failure path is part of what is exercised.
void EnterJournalFreeFolder() {
  static QTemporaryDir dir;
  QDir(dir.path()).mkdir("errors.log");
  std::FILE* logs = std::fopen((dir.path() + "/Logs").toLocal8Bit().constData(), "w");
  if (logs) std::fclose(logs);
  QDir::setCurrent(dir.path());
}

std::string RepairedBatch(const std::string& body) {
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%05d", (CalcCSum(body) + kRS) & 0xFF);
  return std::string(1, kSOH) + body + kRS + "00001" + kRS + checksum + kEOT;
}

std::string RepairedCommand(const std::string& content) {
  std::vector<std::string_view> lines = SplitLines(content);
  std::vector<std::string> fields(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 10));
  return BuildCommandFrame(fields);
}

std::string Frame(const uint8_t* data, size_t size) {
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool repair = (data[0] & 0x80) != 0;
  switch (data[0] & 0x7F) {
    case 0: return repair ? RepairedBatch(rest) : std::string(1, kSOH) + rest + kEOT;
    case 1: return repair ? RepairedCommand(rest) : std::string(1, kSTX) + rest + kETX;
    default: return rest;
  }
}

bool ConsistentState(const TServerState& state) {
  for (const auto& buffer : state.FBuffers)
    for (const TDocLine& line : buffer)
      if (line.Point < 0 || line.Point > 9 || line.LineText.size() > TDocLine::kLineTextLength) return false;
  for (char digit : state.FPrintQueue)
    if (digit < '0' || digit > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool entered = (EnterJournalFreeFolder(), true);
  (void)entered;
  if (size == 0) return 0;
  SetDecimalSeparator((data[0] & 0x40) ? ',' : '.');
  TServerState state;
  TPointProtocol protocol(state, {});
  auto link = std::make_shared<TRecordingLink>();
  protocol.svsctMainClientRead(link, Frame(data, size));
  // Every frame gets exactly one reply byte, and nothing it leaves behind breaks the state.
  if (link->Sent.size() != 1 || !ConsistentState(state)) std::abort();
  return 0;
}
