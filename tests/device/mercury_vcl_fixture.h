#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/device_fixture.h"
#include "tests/mercury/pty_register.h"
#include "tests/mercury/request_bodies.h"

namespace tillora::test {

// One answer of the register on the pty.
struct TAnswer {
  int Result = 0;
  int StateWord = 0x0001;  // shift open, document closed
  int PrinterStatus = 0x4C;  // a printer without any condition
  std::string DocNumber = "1";
};

// The MercuryVCL adapter against a register played on a real pseudo-terminal. Each request, and
// the end of each printer pass-through, goes into the trace between the pauses as "request X"
// ("request S 0 00" for a document command: its type and flags), and is answered with the next
// scripted answer, or a healthy one when none is left.
class MercuryVcl : public DeviceTest {
 protected:
  MercuryVcl();

  // Answers every request with its own letter and this result, without tracing (the set-up's way).
  void AnswerEverything(int result = 0);
  void Script(const std::vector<TAnswer>& answers) { FAnswers.assign(answers.begin(), answers.end()); }

  // The adapter with its port on the pty and these FRCash lines, set up; FSetUpResult is FRSetup's.
  std::unique_ptr<TVariantPrint> SetUpOnThePty(const std::string& frCash = "");
  // Set up with the register answering healthily, then the record, the trace and the operator
  // started afresh for the operation under test.
  std::unique_ptr<TVariantPrint> ReadyAdapter(const std::string& frCash = "");

  TPtyRegister FRegister;
  bool FSetUpResult = false;

 private:
  void Answer(char letter);
  std::deque<TAnswer> FAnswers;
};

// The bytes of a request on the wire: STX, body, checksum, ETX.
inline std::string Frame(const std::string& body) { return Framed(body); }

}  // namespace tillora::test
