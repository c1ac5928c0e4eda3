/*
 * Checks the drawer, cutter and feed commands of each adapter kind: which driver calls they make,
 * whether a pause follows, and what they return. The table test makes the driver's paper methods
 * fail with a code, which the operations leave unreported. The last test makes the driver raise
 * instead, and there the exception must reach the caller, but only after the pause.
 */
#include <functional>

#include "tests/device/case_name.h"
#include "tests/device/device_fixture.h"

namespace tillora::test {
namespace {

using TOperation = std::function<bool(TVariantPrint&)>;

const TOperation kOpenDrawer = [](TVariantPrint& p) { return p.OpenDrawer(); };
const TOperation kCut = [](TVariantPrint& p) { return p.Cut(); };
const TOperation kFeed3 = [](TVariantPrint& p) { return p.FeedDoc(3); };
const TOperation kFeed255 = [](TVariantPrint& p) { return p.FeedDoc(255); };

struct TPaperCase {
  const char* name;
  const char* kind;
  TOperation operation;
  bool result;
  TLines trace;
  // Only the Mercury cut and feed read it, and they call FeedAndCut for 2 and 3 but not for 1.
  int generation = 2;
};

void PrintTo(const TPaperCase& c, std::ostream* os) { *os << c.name; }

class PaperOperation : public DeviceTest, public ::testing::WithParamInterface<TPaperCase> {};

// None of them reports: a register error stays in the driver until the next result check.
TEST_P(PaperOperation, IssuesTheKindsCommandsAndPausesWithoutAReport) {
  const TPaperCase& c = GetParam();
  auto adapter = MakeSetUp(c.kind);
  FEmulator->Set("Generation", c.generation);
  // Failing the methods of all kinds at once keeps the loop independent of the row. The results
  // stay as listed, which shows that a result code does not turn true into false.
  for (const char* method : {"OpenDrawer", "CutCheck", "FeedDocument", "ExternalPulse", "FeedAndCut"})
    FEmulator->Fail(method, 55);
  EXPECT_EQ(c.operation(*adapter), c.result);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_TRUE(FOperator.Calls.empty());
  EXPECT_EQ(ErrorsLog(), TLines{});
}

const TLines kFeedDocument3 = {"put StringQuantity = 3", "call FeedDocument() -> empty", "pause 100"};

// False goes with an empty trace: the kind lacks the device and sends nothing. True does not prove
// that paper moved, since Mercury of generation 1 makes no FeedAndCut call, yet pauses and
// succeeds. On Mercury cut and feed differ only in the last argument of FeedAndCut, and a feed of
// 255 lines still passes 1, while the others pass the count through StringQuantity.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PaperOperation,
    ::testing::Values(
        TPaperCase{"ShtrihDrawer", "Shtrih", kOpenDrawer, true, {"call OpenDrawer() -> empty"}},
        TPaperCase{"ShtrihCut", "Shtrih", kCut, true, {"call CutCheck() -> empty", "pause 100"}},
        TPaperCase{"ShtrihFeed", "Shtrih", kFeed3, true, kFeedDocument3},
        TPaperCase{"ShtrihFeedAByteOfLines", "Shtrih", kFeed255, true,
                   {"put StringQuantity = 255", "call FeedDocument() -> empty", "pause 100"}},
        TPaperCase{"MStarDrawer", "MStar", kOpenDrawer, true, {"call OpenDrawer() -> empty"}},
        TPaperCase{"MStarHasNoCutter", "MStar", kCut, false, {}},
        TPaperCase{"MStarFeed", "MStar", kFeed3, true, kFeedDocument3},
        TPaperCase{"Felix02Drawer", "Felix02", kOpenDrawer, true, {"call OpenDrawer() -> empty", "pause 100"}},
        TPaperCase{"Felix02HasNoCutter", "Felix02", kCut, false, {}},
        TPaperCase{"Felix02HasNoFeed", "Felix02", kFeed3, false, {}},
        TPaperCase{"MercuryDrawer", "Mercury", kOpenDrawer, true,
                   {"call ExternalPulse(1, 5, 5, 2) -> empty", "pause 100"}},
        TPaperCase{"MercuryCut", "Mercury", kCut, true,
                   {"get Generation -> 2", "call FeedAndCut(1, true) -> empty", "pause 100"}},
        TPaperCase{"MercuryFeedIgnoresTheLineCount", "Mercury", kFeed255, true,
                   {"get Generation -> 2", "call FeedAndCut(1, false) -> empty", "pause 100"}},
        TPaperCase{"MercuryGeneration1CutsNothingYetSucceeds", "Mercury", kCut, true,
                   {"get Generation -> 1", "pause 100"}, 1},
        TPaperCase{"MercuryGeneration1FeedsNothingYetSucceeds", "Mercury", kFeed3, true,
                   {"get Generation -> 1", "pause 100"}, 1},
        TPaperCase{"MercuryGeneration3", "Mercury", kCut, true,
                   {"get Generation -> 3", "call FeedAndCut(1, true) -> empty", "pause 100"}, 3},
        TPaperCase{"S500NHasNoDrawer", "S500N", kOpenDrawer, false, {}},
        TPaperCase{"S500NHasNoCutter", "S500N", kCut, false, {}},
        TPaperCase{"S500NFeed", "S500N", kFeed3, true, kFeedDocument3}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(DeviceTest, ThePauseRunsAlsoWhenTheCommandRaisesThenTheErrorGoesOn) {
  struct TCase {
    const char* kind;
    const char* refused;
    TOperation operation;
    TLines trace;
  };
  // A refused call leaves no trace line of its own, so the pause is what remains. On S500N the
  // line count was already put before the refusal; on Mercury the refused read of Generation comes
  // first, so FeedAndCut is never reached.
  for (const TCase& c : {TCase{"Shtrih", "CutCheck", kCut, {"pause 100"}},
                         TCase{"Felix02", "OpenDrawer", kOpenDrawer, {"pause 100"}},
                         TCase{"S500N", "FeedDocument", kFeed3, {"put StringQuantity = 3", "pause 100"}},
                         TCase{"Mercury", "Generation", kCut, {"pause 100"}}}) {
    auto adapter = MakeSetUp(c.kind);
    FEmulator->Refuse(c.refused);
    EXPECT_THROW(c.operation(*adapter), EAutomationError) << c.kind;
    EXPECT_EQ(Trace(), c.trace) << c.kind;
  }
}

}  // namespace
}  // namespace tillora::test
