#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/platform.h"
#include "device/automation/emulator.h"
#include "device/sequipment.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora::test {

using TLines = std::vector<std::string>;

// Records the buttons and icon of each message box as well.
class TBoxOperator : public TScriptedOperator {
 public:
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                            TMsgIcon icon) override {
    Styles.push_back({buttons, icon});
    return TScriptedOperator::ShowMessageBox(text, caption, buttons, icon);
  }
  std::vector<std::pair<TMsgButtons, TMsgIcon>> Styles;
};

// An adapter on the recording driver, in a fresh journal folder. The pauses do not wait: each
// goes into the driver's trace as "pause <ms>" (blocking) or "pause <ms> with events".
class DeviceTest : public ::testing::Test {
 protected:
  // The adapter of the kind, with the trace of its construction cleared.
  std::unique_ptr<TVariantPrint> Make(const std::string& kind);
  // The adapter set up with these FRCash lines, with the trace cleared after the set-up.
  std::unique_ptr<TVariantPrint> MakeSetUp(const std::string& kind, const std::string& frCash = "");

  const TLines& Trace() const { return FEmulator->Trace(); }
  // errors.log, its lines without the time stamps, in UTF-8.
  TLines ErrorsLog() const;

  TTempCurrentDir FDir;
  TBoxOperator FOperator;
  std::shared_ptr<TEmulator> FEmulator = TEmulator::Create();
  TIniFile FSettings;
  TScopedPauseHook FPauses{[this](int ms, bool events) {
    FEmulator->Mark("pause " + std::to_string(ms) + (events ? " with events" : ""));
  }};
};

}  // namespace tillora::test
