#pragma once

#include <memory>

#include "device_kind.h"
#include "libmerc.h"

namespace tillora {

// MercuryVCL: a Mercury register on a serial port, spoken to by our own driver TocMercury.
// Owning the driver is what selects this branch; destroying it closes the port.
class TMercuryVcl final : public TDeviceKind {
 public:
  TMercuryVcl(TDeviceState& state, std::unique_ptr<TocMercury> mercury);

  // Without a result report: the port opening is the connection, the cashier is registered
  // without a check. EComPort when the port cannot be opened.
  bool FRSetup() override;
  // ResultCode, then Text1 = code + context + ResultText().
  bool ReportResult(const std::string& context) override;
  bool OpenDrawer() override;
  bool Cut() override;
  // The driver feeds its own fixed number of lines.
  bool FeedDoc(uint8_t lines) override;

 private:
  std::unique_ptr<TocMercury> FMercury;
};

}  // namespace tillora
