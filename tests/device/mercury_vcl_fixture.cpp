/*
 * Plays the register's side: by default each frame received on the pty is labelled into the trace
 * and then answered from the front of the script, and the set-up helpers bring an adapter through
 * FRSetup over the same line.
 */
#include "tests/device/mercury_vcl_fixture.h"

namespace tillora::test {
namespace {

// Fields end at a NUL, so a body of S7351, 0, 04 and more becomes "request S 0 04", with the
// password skipped.
std::string RequestLabel(const std::string& frame) {
  std::string body = Body(frame);
  std::string label = "request " + body.substr(0, 1);
  if (body[0] != 'S' && body[0] != '_') return label;
  // The fields after the password: for "S" the type and the flags, for "_" the report type.
  size_t at = body.find('\0') + 1;
  for (int field = 0; field < (body[0] == 'S' ? 2 : 1); ++field) {
    size_t end = body.find('\0', at);
    label += " " + body.substr(at, end - at);
    at = end + 1;
  }
  return label;
}

}  // namespace

MercuryVcl::MercuryVcl() {
  FRegister.OnRequest = [this](const std::string& frame) {
    FEmulator->Mark(RequestLabel(frame));
    Answer(frame[1]);
  };
  // ESC ESC has no letter of its own, so its answer carries the 6 of the request that began the
  // pass-through.
  FRegister.OnPassThroughEnd = [this] {
    FEmulator->Mark("request ESC ESC");
    Answer('6');
  };
}

void MercuryVcl::Answer(char letter) {
  TAnswer answer;
  if (!FAnswers.empty()) {
    answer = FAnswers.front();
    FAnswers.pop_front();
  }
  FRegister.Send(AnswerFrame(letter, answer.StateWord, answer.Result, answer.PrinterStatus, answer.DocNumber));
}

void MercuryVcl::AnswerEverything(int result) {
  FRegister.OnRequest = [this, result](const std::string& frame) {
    FRegister.Send(AnswerFrame(frame[1], 0x0001, result, 0x4C, "1"));
  };
  FRegister.OnPassThroughEnd = [this, result] { FRegister.Send(AnswerFrame('6', 0x0001, result, 0x4C)); };
}

std::unique_ptr<TVariantPrint> MercuryVcl::SetUpOnThePty(const std::string& frCash) {
  FSettings = TIniFile::FromText("[FRCash]\nPort=" + FRegister.SlavePath() + "\n" + frCash);
  auto adapter = Make("MercuryVCL");
  FSetUpResult = adapter->FRSetup(FSettings);
  return adapter;
}

std::unique_ptr<TVariantPrint> MercuryVcl::ReadyAdapter(const std::string& frCash) {
  auto adapter = SetUpOnThePty(frCash);
  // Clearing comes after the set-up, whose own traffic would otherwise count. It also drops unused
  // answers, so call Script after this.
  FRegister.Forget();
  FEmulator->ClearTrace();
  FOperator.Calls.clear();
  FAnswers.clear();
  return adapter;
}

}  // namespace tillora::test
