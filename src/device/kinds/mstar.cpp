#include "mstar.h"

#include "journal.h"

namespace tillora {

// A refused Disconnect must not escape a destructor (that would end the program at close): it
// is journalled and the driver is released all the same.
TMStar::~TMStar() {
  try {
    Call("Disconnect");
  } catch (const std::exception& e) {
    WriteErrorLog(std::string(":: Disconnect :: ") + e.what());
  }
}

bool TMStar::FRSetup() {
  SetLineWidths(40, 20);
  return ReportAfter(kFRSetupTag, [&] {
    Put("TitleStringsCount", Setting("Titles", 4));
    Put("ComNumber", Setting("Port", 1));
    Put("BaudRate", Setting("Baud", 57600));
    Put("Password", Setting("Password", "7351"));
    Put("TimeOut", 2000);
    Call("Connect");
  });
}

bool TMStar::OpenDrawer() {
  Call("OpenDrawer");
  return true;
}

bool TMStar::FeedDoc(uint8_t lines) { return FeedDocument(lines); }

}  // namespace tillora
