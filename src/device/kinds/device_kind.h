#pragma once

#include <cstdint>
#include <string>

#include "device_state.h"

namespace tillora {

// One device kind's branch of every adapter operation. The adapter picks the class once, at
// construction, and forwards each operation to it. A kind without a command keeps the default
// here: the paper operations answer false and send nothing, CheckAdvMode answers true at once.
class TDeviceKind {
 public:
  explicit TDeviceKind(TDeviceState& state) : F(state) {}
  virtual ~TDeviceKind() = default;
  TDeviceKind(const TDeviceKind&) = delete;
  TDeviceKind& operator=(const TDeviceKind&) = delete;

  // Applies section FRCash of F.FSettings and connects; true when the register answered.
  virtual bool FRSetup() = 0;
  // The driver's last result: true when it is no error, else the journal line and the alert.
  virtual bool ReportResult(const std::string& context) = 0;
  virtual bool CheckAdvMode(uint16_t delay, const std::string& name);

  virtual bool OpenDrawer();
  virtual bool Cut();
  virtual bool FeedDoc(uint8_t lines);

 protected:
  static constexpr const char* kFRSetupTag = ":: FRSetup ::";
  // The fixed pause after most register calls.
  static constexpr int kCommandPause = 100;

  // Keys of section FRCash.
  int Setting(const std::string& key, int defaultValue) const;
  std::string Setting(const std::string& key, const std::string& defaultValue) const;
  void SetLineWidths(uint8_t normal, uint8_t wide);

  TDeviceState& F;
};

}  // namespace tillora
