/*
 * Drives TEmulator the way an adapter would, through the automation objects its factory creates,
 * and checks what it answers and what it records. One emulator serves all drivers made from its
 * factory: scripted values, failures, refusals, the trace and the count of released drivers are
 * set and read on the emulator, while gets, puts and calls go through a driver. The last two tests
 * build the same behaviour from settings text instead of from calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/codepage.h"
#include "device/automation/emulator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

using TLines = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so scripts and trace lines do not carry
// over from one test to the next.
class EmulatorTest : public ::testing::Test {
 protected:
  std::unique_ptr<TAutomationObject> Driver(const std::string& progId) { return FEmulator->Factory()(progId); }

  std::shared_ptr<TEmulator> FEmulator = TEmulator::Create();
};

TEST_F(EmulatorTest, AHealthyRegisterTracesEveryAccessInTheDocumentedFormat) {
  auto shtrih = Driver("AddIn.DrvFR");
  shtrih->Put("ComNumber", 3);
  shtrih->Get("ComNumber");
  shtrih->Call("Connect");
  shtrih->Get("ResultCode");
  shtrih->Get("ResultCodeDescription");
  shtrih->Get("ECRMode");
  shtrih->Get("ECRAdvancedMode");
  // Currency is traced with four decimals: raw 255000 appears as 25.5000.
  shtrih->Put("Price", TCurrency::FromRaw(255000));
  // Quotes, backslashes and line ends are escaped in the trace, so one access stays on one line.
  shtrih->Put("StringForPrinting", Ru("Чек \"1\" \\ итог\r\n"));
  shtrih->Put("UseReceiptRibbon", true);
  auto mercury = Driver("AddIn.MercuryFPrt1C");
  int32_t line = 4;
  uint8_t byte = 0;
  // The hook may write to by-reference arguments. It turns 4 into 5, which the trace shows as "&4
  // => 5"; the byte it leaves alone appears as plain "&0".
  FEmulator->OnCall("AddItem", [](std::vector<TArg>& args) { args[0].Write(args[0].Value().AsInteger() + 1); });
  mercury->Call("AddItem", {TArg::ByRef(line), TArg::ByRef(byte), "x"});
  mercury->Call("CurrentOper");
  mercury->Get("Active");
  mercury->Get("ConnState");
  mercury->Get("Generation");
  mercury->Get("ErrCode");
  EXPECT_EQ(line, 5);
  EXPECT_EQ(FEmulator->Trace(), (TLines{
                                    "put ComNumber = 3",
                                    "get ComNumber -> 3",
                                    "call Connect() -> empty",
                                    "get ResultCode -> 0",
                                    "get ResultCodeDescription -> \"Ошибок нет\"",
                                    "get ECRMode -> 2",
                                    "get ECRAdvancedMode -> 0",
                                    "put Price = 25.5000",
                                    "put StringForPrinting = \"Чек \\\"1\\\" \\\\ итог\\r\\n\"",
                                    "put UseReceiptRibbon = true",
                                    "call AddItem(&4 => 5, &0, \"x\") -> empty",
                                    "call CurrentOper() -> 1",
                                    "get Active -> true",
                                    "get ConnState -> 1",
                                    "get Generation -> 2",
                                    "get ErrCode -> 0",
                                }));
}

TEST_F(EmulatorTest, AFailureCodeHoldsUntilTheNextMethodCallAndTheDescriptionNamesIt) {
  auto shtrih = Driver("AddIn.DrvFR");
  FEmulator->Fail("Sale", 103);
  shtrih->Call("Sale");
  // A put between the failed call and the read shows that property access does not clear the code;
  // the next method call does.
  shtrih->Put("Price", 1);
  EXPECT_EQ(shtrih->Get("ResultCode").AsInteger(), 103);
  EXPECT_EQ(Cp1251ToUtf8(shtrih->Get("ResultCodeDescription").AsText()), "Эмулятор: ошибка 103 после Sale");
  shtrih->Call("GetECRStatus");
  EXPECT_EQ(shtrih->Get("ResultCode").AsInteger(), 0);
}

TEST_F(EmulatorTest, ScriptedValuesAreTakenInTurnAndTheLastOneStays) {
  auto shtrih = Driver("AddIn.DrvFR");
  FEmulator->SetSequence("ECRAdvancedMode", {5, 4, 0});
  FEmulator->Set("ResultCode", 2);
  std::vector<int32_t> modes;
  // Four reads of a three-value sequence give 5, 4, 0 and 0 again. The lower-case name also shows
  // that members are found regardless of case.
  for (int i = 0; i < 4; ++i) modes.push_back(shtrih->Get("ecradvancedmode").AsInteger());
  EXPECT_EQ(modes, (std::vector<int32_t>{5, 4, 0, 0}));
  EXPECT_EQ(shtrih->Get("ResultCode").AsInteger(), 2);
}

TEST_F(EmulatorTest, DocumentNumbersGrowByOnePerClosedDocument) {
  auto shtrih = Driver("AddIn.DrvFR");
  EXPECT_EQ(shtrih->Get("OpenDocumentNumber").AsInteger(), 0);
  shtrih->Call("CloseCheck");
  shtrih->Call("CloseCheck");
  EXPECT_EQ(shtrih->Get("OpenDocumentNumber").AsInteger(), 2);
  // A close that fails must not use up a number, so the count stays at 2.
  FEmulator->Fail("CloseCheck", 5);
  shtrih->Call("CloseCheck");
  EXPECT_EQ(shtrih->Get("OpenDocumentNumber").AsInteger(), 2);
  auto mercury = Driver("AddIn.MercuryFPrt1C");
  mercury->Call("CloseFiscalDoc");
  // The Mercury number starts from its own zero and gives 1, although the Shtrih driver of the
  // same emulator already stands at 2.
  EXPECT_EQ(mercury->Get("LastDocNumber").AsInteger(), 1);
}

TEST_F(EmulatorTest, MembersThatTheVendorsDriverLacksAreRefused) {
  struct TCase {
    const char* progId;
    const char* member;
  };
  // Each name is tried both as a property and as a method, since a driver lacking the member must
  // refuse either access.
  for (TCase c : {TCase{"AddIn.MercuryFPrt1C", "ResultCode"}, TCase{"AddIn.FprnM45", "CutCheck"},
                  TCase{"AddIn.S500Drv", "OpenDrawer"}, TCase{"mstar.DrvMStar", "ECRMode"},
                  TCase{"AddIn.DrvFR", "Disconnect"}}) {
    auto driver = Driver(c.progId);
    EXPECT_THROW(driver->Get(c.member), EAutomationError) << c.progId << " " << c.member;
    EXPECT_THROW(driver->Call(c.member), EAutomationError) << c.progId << " " << c.member;
  }
  // Refused accesses leave nothing in the trace.
  EXPECT_TRUE(FEmulator->Trace().empty());
}

TEST_F(EmulatorTest, ARefusedMemberRaisesAndAnUnknownProgIdCannotBeCreated) {
  FEmulator->Refuse("Connect");
  auto shtrih = Driver("addin.drvfr");
  EXPECT_THROW(shtrih->Call("Connect"), EAutomationError);
  EXPECT_THROW(Driver("AddIn.Nothing"), EAutomationError);
}

TEST_F(EmulatorTest, CountsTheDriversItReleased) {
  // The returned driver is a temporary, destroyed at the end of this statement, so one release is
  // counted before the next driver is checked.
  Driver("AddIn.DrvFR");
  auto kept = Driver("AddIn.S500Drv");
  EXPECT_EQ(FEmulator->Released(), 1);
  kept.reset();
  EXPECT_EQ(FEmulator->Released(), 2);
}

TEST(EmulatorSettings, SetAndFailKeysAndTheTraceFileComeFromSectionEmulator) {
  // Declared first and so destroyed last: the relative trace.log lies in this directory, and the
  // emulator and the reading stream are gone before it is.
  test::TTempCurrentDir dir;
  TIniFile settings = TIniFile::FromText(
      "[Emulator]\nEnabled=1\nTrace=trace.log\nSet.ECRMode=8\nSet.ECRModeDescription=Режим 8\n"
      "Set.Price=1.5\nSet.Active=false\nFail.Sale=103\n");
  std::shared_ptr<TEmulator> emulator = TEmulator::FromSettings(settings);
  auto shtrih = emulator->Factory()("AddIn.DrvFR");
  EXPECT_EQ(shtrih->Get("ECRMode"), TVariant(8));
  shtrih->Get("ECRModeDescription");
  EXPECT_EQ(shtrih->Get("Price"), TVariant(TCurrency::FromRaw(15000)));
  shtrih->Call("Sale");
  EXPECT_EQ(shtrih->Get("ResultCode"), TVariant(103));
  auto mercury = emulator->Factory()("AddIn.MercuryFPrt1C");
  EXPECT_EQ(mercury->Get("Active"), TVariant(false));
  // With a trace file set, lines go to the file and the trace in memory stays empty.
  EXPECT_TRUE(emulator->Trace().empty());

  // The emulator is still alive here, so the lines must already be in the file, not waiting for
  // its destructor.
  std::ifstream file("trace.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(),
            "get ECRMode -> 8\nget ECRModeDescription -> \"Режим 8\"\nget Price -> 1.5000\n"
            "call Sale() -> empty\nget ResultCode -> 103\nget Active -> false\n");
}

// Whole numbers that fit 32 bits become integers and decimals become currency, so "25.50" gives
// raw 255000. What fits neither stays text: 99999999999 is too large, and "1." has no digit after
// the point.
TEST(EmulatorSettings, SettingTextsBecomeTheNaturalValue) {
  EXPECT_EQ(ParseSettingValue("true"), TVariant(true));
  EXPECT_EQ(ParseSettingValue("-12"), TVariant(-12));
  EXPECT_EQ(ParseSettingValue("25.50"), TVariant(TCurrency::FromRaw(255000)));
  EXPECT_EQ(ParseSettingValue("99999999999"), TVariant("99999999999"));
  EXPECT_EQ(ParseSettingValue("1."), TVariant("1."));
  EXPECT_EQ(ParseSettingValue("abc"), TVariant("abc"));
}

}  // namespace
}  // namespace tillora
