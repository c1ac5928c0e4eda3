/*
 * Drives CheckAdvMode against an emulated driver and a scripted operator, then compares the
 * returned bool, the driver trace, the boxes and the alerts. On a Shtrih each pass reads the last
 * result, pauses, asks for the status and reads the mode, which decides whether the advanced mode
 * is read too. The advanced mode then ends the check, asks the operator, resumes printing or leads
 * to another pass. Separate tests cover reported errors, the shift text and the kinds that skip
 * the check.
 */
#include "common/codepage.h"
#include "tests/device/case_name.h"
#include "tests/device/device_fixture.h"

namespace tillora::test {
namespace {

const std::string kNoPrint = "Печать документа невозможна.\r\nСостояние ФР:";
const std::string kCloseShift = "Для продолжения работы необходимо закрыть смену.";
const std::string kService = "Вероятно, необходим вызов технического специалиста.";
const std::string kPaused = "Печать документа приостановлена.\r\nСостояние ФР:";
const std::string kFix = "Для продолжения необходимо устранить\r\nнеисправность, затем нажать \"продолжить\"";
// Differs from the description the emulator gives by default, so finding it in a box proves that
// the driver's text was passed on.
const std::string kModeText = "Режим";
const std::string kPaperText = "Нет бумаги";

// ResultCode is read ahead of GetECRStatus, so it is still the one left by the call before the
// pass.
const TLines kPassStart = {"get ResultCode -> 0", "pause 100 with events", "call GetECRStatus() -> empty"};
// ContinuePrint has its own result read. After a retry the next pass reads ResultCode again, hence
// two such lines in a row.
const TLines kContinue = {"call ContinuePrint() -> empty", "get ResultCode -> 0"};

TLines Join(std::initializer_list<TLines> parts) {
  TLines all;
  for (const TLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Without a value for advanced the pass ends at the mode, which shows that the advanced mode was
// not asked for.
TLines Pass(int mode, std::optional<int> advanced) {
  TLines lines = Join({kPassStart, {"get ECRMode -> " + std::to_string(mode)}});
  if (advanced) lines.push_back("get ECRAdvancedMode -> " + std::to_string(*advanced));
  return lines;
}

const std::string kModeDescription = "get ECRModeDescription -> \"" + kModeText + "\"";
const std::string kPaperDescription = "get ECRAdvancedModeDescription -> \"" + kPaperText + "\"";

// The table fills rows by position, so adding or moving a field means revisiting the rows.
struct TModeCase {
  const char* name;
  std::vector<TVariant> modes;
  std::vector<TVariant> advancedModes;
  std::vector<TMsgResult> answers;
  bool result;
  TLines trace;
  TLines boxes;  // "caption | text"
  std::vector<std::pair<TMsgButtons, TMsgIcon>> styles;
};

void PrintTo(const TModeCase& c, std::ostream* os) { *os << c.name; }

// Incomplete on purpose: a row appends kCloseShift or kService, depending on the mode.
const std::string kErrorBox = "Ошибка ФР | " + kNoPrint + kModeText + "\r\n";
const std::string kPaperBox = "Предупреждение ФР | " + kPaused + kPaperText + "\r\n" + kFix;
const std::pair<TMsgButtons, TMsgIcon> kErrorStyle{TMsgButtons::Ok, TMsgIcon::Error};
const std::pair<TMsgButtons, TMsgIcon> kPaperStyle{TMsgButtons::RetryCancel, TMsgIcon::Warning};

// The advanced mode of 0 would let the check pass if it were read; the trace and the false result
// show that the mode alone decides.
TModeCase ServiceCase(const char* name, int mode) {
  return {name, {mode}, {0}, {}, false, Join({Pass(mode, std::nullopt), {kModeDescription}}),
          {kErrorBox + kService}, {kErrorStyle}};
}

class CheckAdvMode : public DeviceTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(CheckAdvMode, FollowsTheShtrihsModes) {
  const TModeCase& c = GetParam();
  auto adapter = MakeSetUp("Shtrih");
  // A sequence gives one value per read and then repeats its last: PaperFixedOnRetry loads {2} and
  // reads mode 2 in both passes.
  FEmulator->SetSequence("ECRMode", c.modes);
  FEmulator->SetSequence("ECRAdvancedMode", c.advancedModes);
  FEmulator->Set("ECRModeDescription", Ru(kModeText));
  FEmulator->Set("ECRAdvancedModeDescription", Ru(kPaperText));
  for (TMsgResult answer : c.answers) FOperator.Answer(answer);
  // The 100 comes back in the trace as the pause; the name stays unseen while the result code is
  // 0.
  EXPECT_EQ(adapter->CheckAdvMode(100, "Sale"), c.result);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(FOperator.Of("box"), c.boxes);
  EXPECT_EQ(FOperator.Styles, c.styles);
  // A refusal by mode or by the operator is shown in a box but is not logged as an error.
  EXPECT_EQ(ErrorsLog(), TLines{});
}

// Modes 2 and 8 lead on to the advanced mode, while 3, 5, 6, 7, 9 and 10 end in an error box.
// Advanced modes 1 and 2 open the paper box, where an answer of Retry continues and checks again;
// 3 continues and returns true without another pass; 4 and 5 just repeat the pass. In
// ModeChangesBetweenPasses the pairs read are 2 with 5, then 8 with 4, then 3 alone, which gives
// false.
INSTANTIATE_TEST_SUITE_P(
    Modes, CheckAdvMode,
    ::testing::Values(
        TModeCase{"Ready", {2}, {0}, {}, true, Pass(2, 0), {}, {}},
        TModeCase{"OpenDocumentLeavesItToTheAdvancedMode", {8}, {0}, {}, true, Pass(8, 0), {}, {}},
        TModeCase{"ShiftToClose", {3}, {0}, {}, false, Join({Pass(3, std::nullopt), {kModeDescription}}),
                  {kErrorBox + kCloseShift}, {kErrorStyle}},
        ServiceCase("Mode5", 5), ServiceCase("Mode6", 6), ServiceCase("Mode7", 7), ServiceCase("Mode9", 9),
        ServiceCase("Mode10", 10),
        TModeCase{"PaperOutCancelled", {2}, {1}, {TMsgResult::Cancel}, false,
                  Join({Pass(2, 1), {kPaperDescription}}), {kPaperBox}, {kPaperStyle}},
        TModeCase{"PaperOutClosedOtherwise", {2}, {2}, {TMsgResult::Ok}, false,
                  Join({Pass(2, 2), {kPaperDescription}}), {kPaperBox}, {kPaperStyle}},
        TModeCase{"PaperFixedOnRetry", {2}, {2, 0}, {TMsgResult::Retry}, true,
                  Join({Pass(2, 2), {kPaperDescription}, kContinue, Pass(2, 0)}), {kPaperBox}, {kPaperStyle}},
        TModeCase{"RetryWhileTheFaultPersistsAsksAgain", {2}, {1, 1, 1}, {TMsgResult::Retry, TMsgResult::Retry},
                  false,
                  Join({Pass(2, 1), {kPaperDescription}, kContinue, Pass(2, 1), {kPaperDescription}, kContinue,
                        Pass(2, 1), {kPaperDescription}}),
                  {kPaperBox, kPaperBox, kPaperBox}, {kPaperStyle, kPaperStyle, kPaperStyle}},
        TModeCase{"AwaitingContinue", {2}, {3}, {}, true, Join({Pass(2, 3), kContinue}), {}, {}},
        TModeCase{"BusyModesArePolledUntilReady", {2}, {4, 5, 0}, {}, true,
                  Join({Pass(2, 4), Pass(2, 5), Pass(2, 0)}), {}, {}},
        TModeCase{"ModeChangesBetweenPasses", {2, 8, 3}, {5, 4}, {}, false,
                  Join({Pass(2, 5), Pass(8, 4), Pass(3, std::nullopt), {kModeDescription}}),
                  {kErrorBox + kCloseShift}, {kErrorStyle}}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(DeviceTest, TheFirstPassReportsTheCallersLastResultUnderItsName) {
  auto adapter = MakeSetUp("Shtrih");
  FEmulator->SetSequence("ResultCode", {103, 103, 0});
  // A leftover error is reported but does not stop the check: mode 2 with advanced mode 0 still
  // returns true.
  EXPECT_TRUE(adapter->CheckAdvMode(250, ":: CancelDoc ::"));
  EXPECT_EQ(Trace(), (TLines{"get ResultCode -> 103", "get ResultCodeDescription -> \"Ошибок нет\"",
                             "get ECRModeDescription -> \"Открытая смена\"",
                             "get ECRAdvancedModeDescription -> \"Бумага есть\"", "pause 250 with events",
                             "call GetECRStatus() -> empty", "get ECRMode -> 2", "get ECRAdvancedMode -> 0"}));
  // The tag is set between two pairs of colons, and this one brings its own, so they double up.
  EXPECT_EQ(FOperator.Of("alert"), TLines{"103:::: CancelDoc ::::Ошибок нет"});
}

TEST_F(DeviceTest, AFailedContinuePrintIsReportedUnderItsOwnTag) {
  auto adapter = MakeSetUp("Shtrih");
  FEmulator->Set("ECRAdvancedMode", 3);
  FEmulator->Fail("ContinuePrint", 80);
  // The result of ContinuePrint does not change the answer, only what the operator is told.
  EXPECT_TRUE(adapter->CheckAdvMode(100, "Sale"));
  EXPECT_EQ(FOperator.Of("alert"), TLines{"80:: ContPrint inside CheckAdvMode ::Эмулятор: ошибка 80 после ContinuePrint"});
}

TEST_F(DeviceTest, ARefusedContinuePrintIsStillReportedThenGoesOn) {
  auto adapter = MakeSetUp("Shtrih");
  FEmulator->Set("ECRAdvancedMode", 3);
  FEmulator->Refuse("ContinuePrint");
  EXPECT_THROW(adapter->CheckAdvMode(100, "Sale"), EAutomationError);
  // The status reads of the pass come after its own ResultCode, so this last line is a read made
  // once ContinuePrint had thrown.
  EXPECT_EQ(Trace().back(), "get ResultCode -> 0");
}

// The shift shown on the status page is the one of the last mode the register reported, read by the
// checks the printing makes anyway; a mode that does not tell the shift leaves the last one.
TEST_F(DeviceTest, TheShtrihsShiftIsTheOneOfItsLastModeThatTellsIt) {
  auto adapter = MakeSetUp("Shtrih");
  EXPECT_EQ(adapter->ShiftState(), "") << "not told before the first status";
  // Order matters: mode 1 tells no shift, so it has to follow 3 to show that the expired text is
  // kept.
  const std::pair<int, std::string> modes[] = {
      {4, "закрыта"}, {2, "открыта"}, {3, "открыта, 24 часа истекли"}, {1, "открыта, 24 часа истекли"}};
  for (const auto& [mode, shift] : modes) {
    FEmulator->Set("ECRMode", mode);
    adapter->CheckFRState();
    EXPECT_EQ(adapter->ShiftState(), Ru(shift)) << "after CheckFRState in mode " << mode;
  }
  FEmulator->SetSequence("ECRMode", {8});
  FEmulator->Set("ECRAdvancedMode", 0);
  adapter->CheckAdvMode(100, "Sale");
  EXPECT_EQ(adapter->ShiftState(), Ru("открыта")) << "a document is open within an open shift";
}

TEST_F(DeviceTest, EveryOtherKindPassesAtOnceWithoutAskingTheDriver) {
  for (const char* kind : {"MStar", "Felix02", "Mercury", "S500N"}) {
    auto adapter = MakeSetUp(kind);
    // Both codes are set because Mercury reports through ErrCode and the others through
    // ResultCode; a check that read either would leave a trace.
    FEmulator->Set("ResultCode", 103);
    FEmulator->Set("ErrCode", 103);
    EXPECT_TRUE(adapter->CheckAdvMode(100, "CancelPreviousDocument")) << kind;
    EXPECT_EQ(Trace(), TLines{}) << kind;
    FEmulator->Set("ResultCode", 0);
    FEmulator->Set("ErrCode", 0);
  }
  EXPECT_TRUE(FOperator.Calls.empty());
}

}  // namespace
}  // namespace tillora::test
