#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/platform.h"
#include "mercury/libmerc.h"
#include "tests/mercury/pty_register.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora::test {

// A driver connected to an in-process register over a real pseudo-terminal. The fixed pauses
// after register calls are skipped; tests that wait use a short Timeout.
class MercuryLink : public ::testing::Test {
 protected:
  void SetUp() override { FreshDriver(); }

  // A new driver with its defaults, connected at 9600 baud (the port admits one user at a time).
  TocMercury& FreshDriver() {
    Driver.reset();
    Driver = std::make_unique<TocMercury>();
    Driver->PortName = Register.SlavePath();
    Driver->SetBaudIndex(6);
    Driver->Connect();
    Driver->Timeout = 1000;
    return *Driver;
  }
  // Every request on the wire carries the checksum of its body.
  void TearDown() override {
    for (const std::string& request : Register.Requests)
      EXPECT_EQ(request, Framed(request.substr(1, request.size() - 4))) << "checksum";
  }

  // The register answers every request with its own letter, and the end of every pass-through.
  void AnswerEverything(int stateWord = 0x0001, const std::string& docNumber = "1") {
    Register.OnRequest = [this, stateWord, docNumber](const std::string& frame) {
      Register.Send(AnswerFrame(frame[1], stateWord, 0, 0x4C, docNumber));
    };
    Register.OnPassThroughEnd = [this, stateWord] { Register.Send(AnswerFrame('6', stateWord, 0, 0x4C)); };
  }

  TScopedPauseHook NoPauses{[](int, bool) {}};
  TTempCurrentDir Dir;
  TScriptedOperator Operator;
  TPtyRegister Register;
  std::unique_ptr<TocMercury> Driver;
};

}  // namespace tillora::test
