/*
 * Checks the MercuryVCL adapter outside receipts: binding the driver, opening the port and
 * registering the cashier, reporting the last result, and the drawer, cutter and feed commands.
 * Most tests let the scripted register answer everything, set the adapter up on a pseudo-terminal,
 * forget the setup traffic and compare what one operation sends. The answers must be arranged
 * before the setup, because the setup already sends the cashier request and needs its reply.
 */
#include "mercury/libmerc.h"
#include "tests/device/case_name.h"
#include "tests/device/mercury_vcl_fixture.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

// The cashier name used when the settings give none, in the code page in which it goes to the
// register.
const std::string kCashier = Cp1251ToCp866(Ru("Кассир1"));

TEST_F(MercuryVcl, BindsOurOwnDriverWithoutTheAutomationFactory) {
  // The factory throws when called, so a bound driver shows that this kind does not depend on it.
  // The kind name is case-sensitive: "mercuryVCL" stays unbound.
  TVariantPrint adapter("MercuryVCL", [](const std::string&) -> std::unique_ptr<TAutomationObject> {
    throw EAutomationError("no automation here");
  });
  EXPECT_TRUE(adapter.FDriverBound());
  EXPECT_FALSE(TVariantPrint("mercuryVCL", FEmulator->Factory()).FDriverBound());
}

struct TSetupCase {
  const char* name;
  const char* frCash;
  std::string body;
};

void PrintTo(const TSetupCase& c, std::ostream* os) { *os << c.name; }

class MercuryVclSetup : public MercuryVcl, public ::testing::WithParamInterface<TSetupCase> {};

TEST_P(MercuryVclSetup, OpensThePortAndRegistersTheCashierWithoutAReport) {
  AnswerEverything();
  auto adapter = SetUpOnThePty(GetParam().frCash);
  EXPECT_TRUE(FSetUpResult);
  ASSERT_EQ(FRegister.Requests.size(), 1u);
  EXPECT_EQ(Body(FRegister.Requests[0]), GetParam().body);
  EXPECT_EQ(adapter->FLineWidth(), 40);
  EXPECT_EQ(adapter->FWideLineWidth(), 20);
  EXPECT_EQ(Trace(), TLines{});
  EXPECT_TRUE(FOperator.Calls.empty());
}

// The digits after the leading command character follow the Password key. The closing '\0' is
// added as a char, because adding "\0" as a C string would append nothing. A baud index out of
// range still gives a working setup with the default request.
INSTANTIATE_TEST_SUITE_P(
    Settings, MercuryVclSetup,
    ::testing::Values(TSetupCase{"Defaults", "", "17351\0" "01\0"s + kCashier + '\0'},
                      TSetupCase{"Keys", "Password=0001\nBaud=12\nTitles=2\n", "10001\0" "01\0"s + kCashier + '\0'},
                      TSetupCase{"BaudOutOfRange", "Baud=-1\n", "17351\0" "01\0"s + kCashier + '\0'}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(MercuryVcl, ACashierTheRegisterRefusesStillCountsAsConnectedAndShowsNothing) {
  // Code 13 answers each request, including the cashier registration, and the setup still returns
  // true.
  AnswerEverything(13);
  auto adapter = SetUpOnThePty();
  EXPECT_TRUE(FSetUpResult);
  EXPECT_TRUE(FOperator.Calls.empty());
  EXPECT_EQ(ErrorsLog(), TLines{});
}

TEST_F(MercuryVcl, APortThatCannotBeOpenedLeavesTheSetUpWithTheError) {
  for (std::string port : {"", "/nonexistent/tty"}) {
    FSettings = TIniFile::FromText("[FRCash]\nPort=" + port + "\n");
    auto adapter = Make("MercuryVCL");
    EXPECT_THROW(adapter->FRSetup(FSettings), EComPort) << port;
  }
}

TEST_F(MercuryVcl, ReportResultTellsTheDriversCodeAndText) {
  AnswerEverything(13);
  auto adapter = SetUpOnThePty();
  // The driver keeps code 13 from the setup until it is reported here. The alert is code, place
  // and text joined; the log line adds a " :: " tail.
  EXPECT_FALSE(adapter->ReportResult(":: Sale ::"));
  EXPECT_EQ(FOperator.Of("alert"), TLines{"13:: Sale ::Кассир не зарегистрирован."});
  EXPECT_EQ(ErrorsLog(), TLines{"13:: Sale ::Кассир не зарегистрирован. :: "});

  AnswerEverything();
  // A successful command replaces the kept code, so the next report returns true and the number of
  // alerts stays at one.
  EXPECT_TRUE(adapter->OpenDrawer());
  EXPECT_TRUE(adapter->ReportResult(":: Sale ::"));
  EXPECT_EQ(FOperator.Calls.size(), 1u);
}

TEST_F(MercuryVcl, CheckAdvModeAsksNothing) {
  AnswerEverything();
  auto adapter = SetUpOnThePty();
  FRegister.Forget();
  EXPECT_TRUE(adapter->CheckAdvMode(100, "CancelPreviousDocument"));
  EXPECT_EQ(FRegister.Received, "");
}

TEST_F(MercuryVcl, TheDrawerIsOneCommandFollowedByThePause) {
  AnswerEverything();
  auto adapter = SetUpOnThePty();
  FRegister.Forget();
  EXPECT_TRUE(adapter->OpenDrawer());
  ASSERT_EQ(FRegister.Requests.size(), 1u);
  EXPECT_EQ(Body(FRegister.Requests[0]), "87351\0" "0\0" "05\0" "02\0" "02\0"s);
  EXPECT_EQ(Trace(), TLines{"pause 100"});
}

TEST_F(MercuryVcl, CutAndFeedPassPrinterBytesThroughAndFeedTheSameWhateverTheCount) {
  struct TCase {
    const char* name;
    std::function<bool(TVariantPrint&)> operation;
    std::string raw;
  };
  AnswerEverything();
  auto adapter = SetUpOnThePty();
  // The raw strings are split after \x1B because the d and 0 behind it are hex digits and would
  // join the escape. On the wire the raw bytes follow the framed request and end with two \x1B
  // bytes; 3 and 7 lines both give two line feed and carriage return pairs.
  for (const TCase& c : {TCase{"Cut", [](TVariantPrint& p) { return p.Cut(); }, "\x1B" "d0\x1B" "d0"},
                         TCase{"FeedDoc(3)", [](TVariantPrint& p) { return p.FeedDoc(3); }, "\x0A\x0D\x0A\x0D"},
                         TCase{"FeedDoc(7)", [](TVariantPrint& p) { return p.FeedDoc(7); }, "\x0A\x0D\x0A\x0D"}}) {
    FRegister.Forget();
    FEmulator->ClearTrace();
    EXPECT_TRUE(c.operation(*adapter)) << c.name;
    ASSERT_EQ(FRegister.Requests.size(), 1u) << c.name;
    EXPECT_EQ(Body(FRegister.Requests[0]), "67351\0"s) << c.name;
    EXPECT_EQ(FRegister.Received, FRegister.Requests[0] + c.raw + "\x1B\x1B") << c.name;
    EXPECT_EQ(Trace(), TLines{"pause 100"}) << c.name;
  }
}

TEST_F(MercuryVcl, DestroyingTheAdapterClosesThePort) {
  AnswerEverything();
  auto adapter = SetUpOnThePty();
  TocMercury other;
  other.PortName = FRegister.SlavePath();
  // The adapter holds the port exclusively, so a second driver can connect only after the adapter
  // is destroyed.
  EXPECT_THROW(other.Connect(), EComPort);
  adapter.reset();
  EXPECT_NO_THROW(other.Connect());
  EXPECT_TRUE(other.Connected());
}

}  // namespace
}  // namespace tillora::test
