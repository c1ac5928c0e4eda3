/*
 * Holds the one test body behind the tables of adapter operations, with the helpers that build
 * expected traces. A row's adapter is set up, then prepared, then the records are cleared, so the
 * comparison covers the operation alone.
 */
#include "tests/device/operation_case.h"

#include "common/number_format.h"
#include "tests/device/case_name.h"

namespace tillora::test {

void PrintTo(const TOperationCase& c, std::ostream* os) { *os << c.name; }

// The S500N layouts depend on the separators: the tests fix them as after the first command frame.
Operation::Operation() {
  SetDecimalSeparator('.');
  SetThousandSeparator(",");
}

Operation::~Operation() {
  SetDecimalSeparator('.');
  SetThousandSeparator(",");
}

TLines Join(std::initializer_list<TLines> parts) {
  TLines all;
  for (const TLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string Padded(const std::string& text, size_t width) {
  // Counts characters in the single-byte form but pads the UTF-8 text: "Молоко1" is 7 characters
  // in 13 bytes and gets 33 spaces for width 40. Longer text comes back unchanged.
  size_t length = Ru(text).size();
  return length < width ? text + std::string(width - length, ' ') : text;
}

std::string RowName(const ::testing::TestParamInfo<TOperationCase>& info) { return CaseName(info.param.name); }

TLines ReadyPass(const std::string& delayLine) {
  return {kResultOk, delayLine, "call GetECRStatus() -> empty", "get ECRMode -> 2", "get ECRAdvancedMode -> 0"};
}

TEST_P(Operation, MakesTheKindsCallsInOrder) {
  const TOperationCase& c = GetParam();
  auto adapter = MakeSetUp(c.kind, c.settings);
  if (c.prepare) c.prepare(*FEmulator, FOperator, *adapter);
  FEmulator->ClearTrace();
  FOperator.Calls.clear();
  FOperator.Styles.clear();
  TLines journalBefore = ErrorsLog();
  EXPECT_EQ(c.operation(*adapter), c.result);
  EXPECT_EQ(Trace(), c.trace);
  TLines journal = ErrorsLog();
  // The log cannot be cleared like the other records, so the lines written by setup and
  // preparation are cut off the front; this relies on the log only growing.
  journal.erase(journal.begin(), journal.begin() + static_cast<long>(journalBefore.size()));
  EXPECT_EQ(journal, c.journal);
  EXPECT_EQ(FOperator.Calls, c.calls);
  EXPECT_EQ(FOperator.Styles, c.styles);
  EXPECT_EQ(adapter->FLastDocNumber(), c.lastDocNumber);
}

}  // namespace tillora::test
