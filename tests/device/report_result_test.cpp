/*
 * Checks how ReportResult turns a driver's stored result code into a return value, a line in
 * errors.log and an alert for the operator. The parameterised tests run the same two scenarios for
 * five driver kinds, and TReportCase carries what differs between them: the property reads and the
 * tail of the journal line. IsMercury switches the property names, since that kind keeps code and
 * text in ErrCode and ErrMessage. The last test needs no parameter and uses one kind.
 */
#include "tests/device/case_name.h"
#include "tests/device/device_fixture.h"

namespace tillora::test {
namespace {

struct TReportCase {
  const char* kind;
  TLines trace;
  const char* journal;  // what follows the alert's text in errors.log
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is printed as its kind and
// not as raw bytes.
void PrintTo(const TReportCase& c, std::ostream* os) { *os << c.kind; }

class ReportResult : public DeviceTest, public ::testing::WithParamInterface<TReportCase> {
 protected:
  bool IsMercury() const { return std::string(GetParam().kind) == "Mercury"; }
};

TEST_P(ReportResult, ASuccessIsQuiet) {
  auto adapter = MakeSetUp(GetParam().kind);
  EXPECT_TRUE(adapter->ReportResult(":: Sale ::"));
  // A zero code ends the reading: the description property must not be fetched on success.
  EXPECT_EQ(Trace(), TLines{IsMercury() ? "get ErrCode -> 0" : "get ResultCode -> 0"});
  EXPECT_EQ(ErrorsLog(), TLines{});
  EXPECT_TRUE(FOperator.Calls.empty());
}

TEST_P(ReportResult, AnErrorIsJournalledWithTheKindsDetailsAndShownWithoutThem) {
  const TReportCase& c = GetParam();
  auto adapter = MakeSetUp(c.kind);
  FEmulator->Set(IsMercury() ? "ErrCode" : "ResultCode", 103);
  FEmulator->Set(IsMercury() ? "ErrMessage" : "ResultCodeDescription", Ru("Нет бумаги"));
  EXPECT_FALSE(adapter->ReportResult(":: Sale ::"));
  EXPECT_EQ(Trace(), c.trace);
  // For S500N the whole line is "103:: Sale ::Нет бумаги :: Открытая смена". Code, tag and text
  // are joined without separators, so the tag has to bring its own colons.
  EXPECT_EQ(ErrorsLog(), TLines{std::string("103:: Sale ::Нет бумаги") + c.journal});
  EXPECT_EQ(FOperator.Calls, TLines{"alert: 103:: Sale ::Нет бумаги"});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ReportResult,
    ::testing::Values(
        TReportCase{"Shtrih",
                    {"get ResultCode -> 103", "get ResultCodeDescription -> \"Нет бумаги\"",
                     "get ECRModeDescription -> \"Открытая смена\"",
                     "get ECRAdvancedModeDescription -> \"Бумага есть\""},
                    " :: Открытая смена :: Бумага есть"},
        TReportCase{"MStar", {"get ResultCode -> 103", "get ResultCodeDescription -> \"Нет бумаги\""}, " :: "},
        TReportCase{"Felix02", {"get ResultCode -> 103", "get ResultCodeDescription -> \"Нет бумаги\""}, " :: "},
        TReportCase{"S500N",
                    {"get ResultCode -> 103", "get ResultCodeDescription -> \"Нет бумаги\"",
                     "get ECRModeDescription -> \"Открытая смена\""},
                    " :: Открытая смена"},
        TReportCase{"Mercury", {"get ErrCode -> 103", "get ErrMessage -> \"Нет бумаги\""}, " :: "}),
    [](const auto& info) { return CaseName(info.param.kind); });

TEST_F(DeviceTest, ANegativeCodeIsWrittenWithItsSign) {
  auto adapter = MakeSetUp("MStar");
  // The description is left alone, so the alert shows the emulator's initial text, "Ошибок нет",
  // after the code.
  FEmulator->Set("ResultCode", -3);
  EXPECT_FALSE(adapter->ReportResult("::x::"));
  EXPECT_EQ(FOperator.Of("alert"), TLines{"-3::x::Ошибок нет"});
}

}  // namespace
}  // namespace tillora::test
