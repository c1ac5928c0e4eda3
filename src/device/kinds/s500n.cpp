#include "s500n.h"

namespace tillora {

bool TS500N::FRSetup() {
  SetLineWidths(32, 16);
  return ReportAfter(kFRSetupTag, [&] {
    Put("ComNumber", Setting("Port", 1));
    Put("BaudRate", Setting("Baud", 5));
    Put("ConnectionType", 1);
    Put("ComputerName", Setting("SvrIP", "127.0.0.1"));
    Put("TCPPort", Setting("SvrPort", 211));
    Call("ServerConnect");
    Call("Connect");
    Call("Beep");
  });
}

std::string TS500N::ResultDetails() { return Get("ECRModeDescription").AsText(); }

bool TS500N::FeedDoc(uint8_t lines) { return FeedDocument(lines); }

}  // namespace tillora
