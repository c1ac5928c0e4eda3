#pragma once

#include "device_kind.h"

namespace tillora {

// The adapter of an unrecognised kind, or of one whose driver could not be created. The start-up
// ends the program for it, but a request can reach it while the start-up alert is open: every
// operation is refused with false and an errors.log line.
class TNoDriver final : public TDeviceKind {
 public:
  using TDeviceKind::TDeviceKind;

  bool FRSetup() override;
  bool ReportResult(const std::string& context) override;
  bool CheckAdvMode(uint16_t delay, const std::string& name) override;
  bool OpenDrawer() override;
  bool Cut() override;
  bool FeedDoc(uint8_t lines) override;
};

}  // namespace tillora
