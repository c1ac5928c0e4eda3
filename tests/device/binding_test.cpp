/*
 * Follows a TVariantPrint from construction to destruction: whether a driver gets bound for the
 * kind, what is sent to it at both ends, and that it is released. The emulator's factory stands
 * behind most adapters, so construction and teardown can be read from its trace; other tests use
 * the platform's factory or let the settings choose one. Problems with the driver are expected in
 * the error journal, with the adapter left unbound, not as exceptions.
 */
#include "tests/device/case_name.h"
#include "tests/device/device_fixture.h"

#include <fstream>
#include <sstream>

#include "device/automation/platform_driver.h"

namespace tillora::test {
namespace {

// A kind, and what its adapter should do on the emulator. MercuryVCL is bound and yet has zero
// releases, as it takes no driver from the emulator.
struct TBindCase {
  const char* kind;
  bool bound;
  TLines construction;
  TLines destruction;
  int released = 1;  // emulated drivers
};

// GoogleTest finds this by argument type and prints the kind in its messages, not the bytes of the
// struct.
void PrintTo(const TBindCase& c, std::ostream* os) { *os << c.kind; }

class Binding : public DeviceTest, public ::testing::WithParamInterface<TBindCase> {};

TEST_P(Binding, CreatesTheKindsDriverAndReleasesItOnceWithTheKindsTeardown) {
  const TBindCase& c = GetParam();
  auto adapter = std::make_unique<TVariantPrint>(c.kind, FEmulator->Factory());
  EXPECT_EQ(adapter->FDriverBound(), c.bound);
  EXPECT_EQ(adapter->FKind(), c.kind);
  EXPECT_EQ(adapter->FLineWidth(), 0);
  EXPECT_EQ(adapter->FLastDocNumber(), 0);
  EXPECT_EQ(Trace(), c.construction);
  // Splits the trace in two, so that what follows belongs to the destructor alone.
  FEmulator->ClearTrace();
  adapter.reset();
  EXPECT_EQ(Trace(), c.destruction);
  EXPECT_EQ(FEmulator->Released(), c.released);
  EXPECT_EQ(ErrorsLog(), TLines{});
}

// Kinds match exactly: "shtrih" or "S500N " with a trailing space binds nothing. The index in the
// test name keeps names distinct and non-empty, since CaseName turns "*" into "_" and leaves the
// empty kind empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Binding,
    ::testing::Values(
        TBindCase{"Shtrih", true, {"put UseJournalRibbon = 0", "put UseSlipDocument = 0", "put UseReceiptRibbon = 1"}, {}},
        TBindCase{"MStar", true, {}, {"call Disconnect() -> empty"}},
        TBindCase{"Felix02", true, {}, {}},
        TBindCase{"Mercury", true, {}, {}},
        TBindCase{"S500N", true, {}, {}},
        TBindCase{"MercuryVCL", true, {}, {}, 0},
        TBindCase{"*", false, {}, {}, 0},
        TBindCase{"shtrih", false, {}, {}, 0},
        TBindCase{"MSTAR", false, {}, {}, 0},
        TBindCase{"S500N ", false, {}, {}, 0},
        TBindCase{"mercuryvcl", false, {}, {}, 0},
        TBindCase{"", false, {}, {}, 0}),
    [](const auto& info) { return std::to_string(info.index) + "_" + CaseName(info.param.kind); });

TEST_F(DeviceTest, ADriverThatCannotBeCreatedLeavesTheAdapterUnboundAndJournalsWhy) {
  TVariantPrint adapter("Shtrih", PlatformDriverFactory());
  EXPECT_FALSE(adapter.FDriverBound());
  TLines log = ErrorsLog();
  // Has to be an ASSERT, because log[0] is read next.
  ASSERT_EQ(log.size(), 1u);
  // The platform's own words (no COM here, no registered driver on Windows) name the ProgID.
  EXPECT_TRUE(log[0].starts_with(":: Create :: Shtrih: ")) << log[0];
  EXPECT_NE(log[0].find("AddIn.DrvFR"), std::string::npos) << log[0];
}

TEST_F(DeviceTest, AShtrihDriverThatRefusesTheRibbonSettingsIsReleasedAndTheAdapterUnbound) {
  // This is the second of three ribbon settings. The first is traced, the third is never sent, and
  // the driver already created must be released.
  FEmulator->Refuse("UseSlipDocument");
  TVariantPrint adapter("Shtrih", FEmulator->Factory());
  EXPECT_FALSE(adapter.FDriverBound());
  EXPECT_EQ(FEmulator->Released(), 1);
  EXPECT_EQ(Trace(), TLines{"put UseJournalRibbon = 0"});
}

TEST_F(DeviceTest, AnMStarDisconnectThatRaisesIsJournalledAndTheDriverStillReleased) {
  // The disconnect is sent from the destructor, where an escaping exception would end the program,
  // so it has to be caught and journalled there.
  FEmulator->Refuse("Disconnect");
  auto adapter = Make("MStar");
  EXPECT_NO_THROW(adapter.reset());
  EXPECT_EQ(FEmulator->Released(), 1);
  EXPECT_EQ(ErrorsLog(), TLines{":: Disconnect :: The driver mstar.DrvMStar refused Disconnect"});
}

TEST_F(DeviceTest, AnAdapterWithoutADriverRefusesEveryOperationWithFalseAndAJournalLine) {
  auto adapter = Make("*");
  FSettings = TIniFile::FromText("");
  EXPECT_FALSE(adapter->FRSetup(FSettings));
  EXPECT_FALSE(adapter->ReportResult(":: Sale ::"));
  EXPECT_FALSE(adapter->CheckAdvMode(100, "CancelPreviousDocument"));
  EXPECT_FALSE(adapter->OpenDrawer());
  EXPECT_FALSE(adapter->Cut());
  EXPECT_FALSE(adapter->FeedDoc(3));
  adapter->CancelDoc();
  EXPECT_FALSE(adapter->WaitForPrinting());
  // Not an operation: no text, and nothing journalled.
  EXPECT_EQ(adapter->DriverText("ResultCodeDescription"), "");
  // Shared tail of the journal lines. ReportResult and CheckAdvMode put their text argument before
  // it, while FeedDoc does not mention its count.
  const std::string refused = ": драйвер ФР не установлен, операция не выполнена";
  EXPECT_EQ(ErrorsLog(), (TLines{"FRSetup" + refused, "ReportResult:: Sale ::" + refused,
                                 "CheckAdvMode CancelPreviousDocument" + refused, "OpenDrawer" + refused,
                                 "Cut" + refused, "FeedDoc" + refused, "CancelDoc" + refused,
                                 "WaitForPrinting" + refused}));
  // The refusals go to the journal only; the operator is shown nothing.
  EXPECT_TRUE(FOperator.Calls.empty());
}

TEST_F(DeviceTest, TheEmulatorIsChosenOnlyWhenEnabled) {
  TIniFile enabled = TIniFile::FromText("[Emulator]\nEnabled=1\n");
  TIniFile disabled = TIniFile::FromText("[Emulator]\nEnabled=0\n");
  EXPECT_TRUE(TVariantPrint("Felix02", DriverFactoryFromSettings(enabled)).FDriverBound());
  EXPECT_FALSE(TVariantPrint("Felix02", DriverFactoryFromSettings(disabled)).FDriverBound());
  // Settings without the section count as disabled.
  EXPECT_FALSE(TVariantPrint("Felix02", DriverFactoryFromSettings(TIniFile())).FDriverBound());
}

}  // namespace
}  // namespace tillora::test

namespace tillora::test {
namespace {

// Reads in binary so that line ends are compared as written. A file that cannot be opened gives an
// empty string, which then fails the comparison.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(DeviceTest, TheServersEmulatorWritesTheKindsSetUpToTheTraceFile) {
  TIniFile settings = TIniFile::FromText(
      "[FRCash]\nType=Felix02\nPassword=12\n[Emulator]\nEnabled=1\nTrace=emulator.trace\nSet.ResultCode=0\n");
  {
    // Lives in an inner scope, so the adapter and its driver are gone before the trace file is
    // read.
    TVariantPrint adapter(settings.ReadString("FRCash", "Type", "*"), DriverFactoryFromSettings(settings));
    ASSERT_TRUE(adapter.FDriverBound());
    EXPECT_TRUE(adapter.FRSetup(settings));
  }
  // The password 12 from the settings is masked in the trace.
  EXPECT_EQ(FileText("emulator.trace"),
            "put TextWrap = 1\nput Password = ***\nput DeviceEnabled = true\nget ResultCode -> 0\n");
}

}  // namespace
}  // namespace tillora::test
