/*
 * Checks how FRSetup turns the FRCash settings into driver calls for several kinds of adapter, and
 * how it ends when the driver reports an error or raises. The table-driven test compares the whole
 * trace, so the order of calls and pauses counts as much as their values. The single tests prepare
 * the emulator between Make and FRSetup, then look at the trace, the journal and the alerts.
 */
#include "tests/device/case_name.h"
#include "tests/device/device_fixture.h"

namespace tillora::test {
namespace {

// One set-up: the lines under [FRCash], the exact trace expected, and the widths the adapter then
// reports. In the table the wide width is half the plain one, for example 36 and 18.
struct TSetupCase {
  const char* name;
  const char* kind;
  const char* frCash;
  TLines trace;
  uint8_t lineWidth;
  uint8_t wideLineWidth;
};

// gtest finds this by argument lookup and prints the name of a failed case instead of its raw
// bytes.
void PrintTo(const TSetupCase& c, std::ostream* os) { *os << c.name; }

class FRSetup : public DeviceTest, public ::testing::WithParamInterface<TSetupCase> {};

TEST_P(FRSetup, AppliesTheKindsSettingsInOrderAndChecksTheResult) {
  const TSetupCase& c = GetParam();
  // Make clears the trace, so what is compared below comes from FRSetup alone.
  auto adapter = Make(c.kind);
  FSettings = TIniFile::FromText(std::string("[FRCash]\n") + c.frCash);
  EXPECT_TRUE(adapter->FRSetup(FSettings));
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(adapter->FLineWidth(), c.lineWidth);
  EXPECT_EQ(adapter->FWideLineWidth(), c.wideLineWidth);
  EXPECT_TRUE(FOperator.Calls.empty());
}

// The Mercury trace on the default port and password. The rate stands between them, and an empty
// baudPut leaves that step out, as for Baud=7, where the driver's own rate stays.
TLines MercuryTrace(const std::string& baudPut) {
  TLines trace{"put PortNum = 1"};
  if (!baudPut.empty()) trace.push_back(baudPut);
  for (const char* line : {"put Password = \"7351\"", "call Open() -> empty", "pause 100", "get ErrCode -> 0",
                           "get Active -> true", "call SetAutocut(true) -> empty",
                           "call OpenDay(0, \"Кассир1\", true, 0) -> empty"})
    trace.push_back(line);
  return trace;
}

// For Mercury the Baud key is an index: 0 to 3 give 9600, 19200, 57600 and 115200, a missing key
// acts as 2, and 7 or -1 put no rate at all. The other kinds that take a rate pass the number on
// unchanged. MStar, Felix02 and Mercury take the password as quoted text, so 0042 keeps its zeros,
// while Shtrih gets a number. Keys a kind has no use for leave no trace, such as Titles for Shtrih
// or Port for Felix02.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FRSetup,
    ::testing::Values(
        TSetupCase{"ShtrihDefaults", "Shtrih", "",
                   {"put ComNumber = 1", "put BaudRate = 5", "put Password = 30", "call Connect() -> empty",
                    "call Beep() -> empty", "pause 100", "get ResultCode -> 0"},
                   36, 18},
        TSetupCase{"ShtrihKeys", "Shtrih", "Port=4\nBaud=6\nPassword=12\nTitles=9\n",
                   {"put ComNumber = 4", "put BaudRate = 6", "put Password = 12", "call Connect() -> empty",
                    "call Beep() -> empty", "pause 100", "get ResultCode -> 0"},
                   36, 18},
        TSetupCase{"MStarDefaults", "MStar", "",
                   {"put TitleStringsCount = 4", "put ComNumber = 1", "put BaudRate = 57600",
                    "put Password = \"7351\"", "put TimeOut = 2000", "call Connect() -> empty",
                    "get ResultCode -> 0"},
                   40, 20},
        TSetupCase{"MStarKeys", "MStar", "Titles=6\nPort=2\nBaud=115200\nPassword=0042\n",
                   {"put TitleStringsCount = 6", "put ComNumber = 2", "put BaudRate = 115200",
                    "put Password = \"0042\"", "put TimeOut = 2000", "call Connect() -> empty",
                    "get ResultCode -> 0"},
                   40, 20},
        TSetupCase{"Felix02Defaults", "Felix02", "Port=3\n",
                   {"put TextWrap = 1", "put Password = \"30\"", "put DeviceEnabled = true", "pause 100",
                    "get ResultCode -> 0"},
                   20, 10},
        TSetupCase{"Felix02Keys", "Felix02", "Password=07\n",
                   {"put TextWrap = 1", "put Password = \"07\"", "put DeviceEnabled = true", "pause 100",
                    "get ResultCode -> 0"},
                   20, 10},
        TSetupCase{"MercuryDefaults", "Mercury", "", MercuryTrace("put BaudRate = 57600"), 40, 20},
        TSetupCase{"MercuryBaud0", "Mercury", "Baud=0\n", MercuryTrace("put BaudRate = 9600"), 40, 20},
        TSetupCase{"MercuryBaud1", "Mercury", "Baud=1\n", MercuryTrace("put BaudRate = 19200"), 40, 20},
        TSetupCase{"MercuryBaud2", "Mercury", "Baud=2\n", MercuryTrace("put BaudRate = 57600"), 40, 20},
        TSetupCase{"MercuryBaud3", "Mercury", "Baud=3\n", MercuryTrace("put BaudRate = 115200"), 40, 20},
        TSetupCase{"MercuryBaud7KeepsTheDriversRate", "Mercury", "Baud=7\n", MercuryTrace(""), 40, 20},
        TSetupCase{"MercuryKeys", "Mercury", "Port=5\nPassword=1111\nBaud=-1\n",
                   {"put PortNum = 5", "put Password = \"1111\"", "call Open() -> empty", "pause 100",
                    "get ErrCode -> 0", "get Active -> true", "call SetAutocut(true) -> empty",
                    "call OpenDay(0, \"Кассир1\", true, 0) -> empty"},
                   40, 20},
        TSetupCase{"S500NDefaults", "S500N", "",
                   {"put ComNumber = 1", "put BaudRate = 5", "put ConnectionType = 1",
                    "put ComputerName = \"127.0.0.1\"", "put TCPPort = 211", "call ServerConnect() -> empty",
                    "call Connect() -> empty", "call Beep() -> empty", "get ResultCode -> 0"},
                   32, 16},
        TSetupCase{"S500NKeys", "S500N", "Port=2\nBaud=3\nSvrIP=kassa-2\nSvrPort=5000\n",
                   {"put ComNumber = 2", "put BaudRate = 3", "put ConnectionType = 1",
                    "put ComputerName = \"kassa-2\"", "put TCPPort = 5000", "call ServerConnect() -> empty",
                    "call Connect() -> empty", "call Beep() -> empty", "get ResultCode -> 0"},
                   32, 16}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(DeviceTest, AShtrihSetUpErrorIsJournalledWithBothModesAndShownWithoutThem) {
  auto adapter = Make("Shtrih");
  FEmulator->Fail("Beep", 2);
  FEmulator->Set("ResultCodeDescription", Ru("Нет связи"));
  FSettings = TIniFile::FromText("");
  EXPECT_FALSE(adapter->FRSetup(FSettings));
  EXPECT_EQ(ErrorsLog(), TLines{"2:: FRSetup ::Нет связи :: Открытая смена :: Бумага есть"});
  EXPECT_EQ(FOperator.Of("alert"), TLines{"2:: FRSetup ::Нет связи"});
}

TEST_F(DeviceTest, ARefusedSetUpCallIsStillFollowedByThePauseAndTheCheckThenGoesOn) {
  auto adapter = Make("Shtrih");
  FEmulator->Refuse("Connect");
  // Without the [FRCash] section the defaults apply, as the first three puts below show.
  FSettings = TIniFile::FromText("");
  EXPECT_THROW(adapter->FRSetup(FSettings), EAutomationError);
  // The refused Connect leaves no entry of its own and Beep is never reached, yet the pause and
  // the read of ResultCode still come before the exception gets out.
  EXPECT_EQ(Trace(), (TLines{"put ComNumber = 1", "put BaudRate = 5", "put Password = 30", "pause 100",
                             "get ResultCode -> 0"}));
}

TEST_F(DeviceTest, AMercuryThatOpensCleanlyButIsNotActiveFailsWithoutAnAlert) {
  auto adapter = Make("Mercury");
  FEmulator->Set("Active", false);
  FSettings = TIniFile::FromText("");
  EXPECT_FALSE(adapter->FRSetup(FSettings));
  // The trace stops at Active: SetAutocut and OpenDay are not called on an inactive connection.
  EXPECT_EQ(Trace().back(), "get Active -> false");
  EXPECT_TRUE(FOperator.Calls.empty());
  EXPECT_EQ(ErrorsLog(), TLines{});
}

TEST_F(DeviceTest, AMercuryOpenErrorFailsTheSetUpButTheDayIsStillOpenedWhenActive) {
  auto adapter = Make("Mercury");
  FEmulator->Fail("Open", 7);
  FEmulator->Set("ErrMessage", Ru("Порт занят"));
  FSettings = TIniFile::FromText("");
  EXPECT_FALSE(adapter->FRSetup(FSettings));
  // The journal line ends in an empty field after the last separator, which the alert leaves out.
  EXPECT_EQ(ErrorsLog(), TLines{"7:: FRSetup ::Порт занят :: "});
  EXPECT_EQ(FOperator.Of("alert"), TLines{"7:: FRSetup ::Порт занят"});
  // The failed Open decides the result, but Active still reads true, so the steps after it run to
  // the end.
  EXPECT_EQ(Trace().back(), "call OpenDay(0, \"Кассир1\", true, 0) -> empty");
}

TEST_F(DeviceTest, AMercuryOpenThatRaisesLeavesBeforeTheConnectionIsRead) {
  auto adapter = Make("Mercury");
  FEmulator->Refuse("Open");
  FSettings = TIniFile::FromText("");
  EXPECT_THROW(adapter->FRSetup(FSettings), EAutomationError);
  EXPECT_EQ(Trace().back(), "get ErrCode -> 0");
}

}  // namespace
}  // namespace tillora::test

namespace tillora::test {
namespace {

// Titles outside 0-99 is brought into range with a line in errors.log: -1 would otherwise wrap to
// 65535 header lines on the Mercury register.
TEST_F(DeviceTest, TitlesOutsideItsRangeIsBroughtIntoIt) {
  // Both sides of each bound: -1 and 100 are pulled to 0 and 99 and journalled, while 0 and 99
  // pass as they are, without a line.
  const struct {
    const char* titles;
    const char* put;
    bool journalled;
  } cases[] = {
      {"-1", "put TitleStringsCount = 0", true},
      {"100", "put TitleStringsCount = 99", true},
      {"99", "put TitleStringsCount = 99", false},
      {"0", "put TitleStringsCount = 0", false},
  };
  for (const auto& c : cases) {
    auto adapter = Make("MStar");
    FSettings = TIniFile::FromText(std::string("[FRCash]\nTitles=") + c.titles + "\n");
    // The cases share one journal folder, so the count before the set-up tells a new line from the
    // earlier ones.
    const size_t before = ErrorsLog().size();
    EXPECT_TRUE(adapter->FRSetup(FSettings)) << c.titles;
    EXPECT_EQ(Trace().front(), c.put) << c.titles;
    const TLines journal = ErrorsLog();
    // ASSERT stops here on a wrong count, before back() could be called on an empty journal.
    ASSERT_EQ(journal.size(), before + (c.journalled ? 1 : 0)) << c.titles;
    if (c.journalled) {
      EXPECT_TRUE(journal.back().starts_with(std::string("FRCash/Titles=") + c.titles + " вне диапазона 0-99"))
          << journal.back();
    }
  }
}

}  // namespace
}  // namespace tillora::test
