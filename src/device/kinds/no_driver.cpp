#include "no_driver.h"

#include "report.h"

namespace tillora {

bool TNoDriver::FRSetup() { return RefuseWithoutDriver("FRSetup"); }
bool TNoDriver::ReportResult(const std::string& context) { return RefuseWithoutDriver("ReportResult" + context); }
bool TNoDriver::CheckAdvMode(uint16_t, const std::string& name) { return RefuseWithoutDriver("CheckAdvMode " + name); }
bool TNoDriver::OpenDrawer() { return RefuseWithoutDriver("OpenDrawer"); }
bool TNoDriver::Cut() { return RefuseWithoutDriver("Cut"); }
bool TNoDriver::FeedDoc(uint8_t) { return RefuseWithoutDriver("FeedDoc"); }

}  // namespace tillora
