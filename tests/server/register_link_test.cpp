#include <gtest/gtest.h>

#include <QTest>

#include "common/operator.h"
#include "common/platform.h"
#include "device/automation/emulator.h"
#include "device/sequipment.h"
#include "mercury/serial_port.h"
#include "server/register_link.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

// A web page, as the operator seam sees one: it counts the alerts it is offered.
class TAlertCountingPage final : public TRemoteFrontEnd {
 public:
  TAlertCountingPage() { AddRemoteFrontEnd(this); }
  ~TAlertCountingPage() override { RemoveRemoteFrontEnd(this); }
  void AddSvrEvent(const std::string&) override {}
  void AddEcrEvent(const std::string&) override {}
  void Offer(const TOperatorRequest& request) override { Alerts += request.Kind == TRequestKind::Alert; }
  void Closed(int, TMsgResult) override {}
  int AnswerSeconds() const override { return 0; }
  int Alerts = 0;
};

// An emulated Shtrih register behind the link, with no pauses, in a folder of its own.
class RegisterLinkTest : public ::testing::Test {
 protected:
  RegisterLinkTest() { holder.Reset(std::make_unique<TVariantPrint>("Shtrih", emulator->Factory())); }
  ~RegisterLinkTest() override { link.Stop(); }

  TScopedPauseHook noPauses{[](int, bool) {}};
  test::TTempCurrentDir dir;
  test::TScriptedOperator op;
  std::shared_ptr<TEmulator> emulator = TEmulator::Create();
  TPrinterHolder holder;
  TServerState state;
  TRegisterLink link{holder, state};
  const TIniFile settings = TIniFile::FromText("[FRCash]\nType=Shtrih\n");
};

// An automation register whose set-up fails at start-up is set up again by the retry timer once
// it answers: the alert comes once, at start-up; the pane says when it is lost and when it is back.
TEST_F(RegisterLinkTest, AnAutomationKindThatFailedAtStartUpIsSetUpAgain) {
  TAlertCountingPage page;
  emulator->Fail("Beep", 2);

  EXPECT_FALSE(link.StartUp(settings));
  EXPECT_FALSE(link.Online());
  ASSERT_EQ(op.Of("alert").size(), 1u);
  ASSERT_EQ(op.Of("svr").size(), 1u);
  EXPECT_TRUE(op.Of("svr")[0].starts_with("Нет связи с регистратором: Shtrih: 2:: FRSetup ::")) << op.Of("svr")[0];

  // The register still refuses at the first retry (its last set-up call fails): nothing more is shown.
  QTest::qWait(TRegisterLink::kFirstRetryMs + 300);
  EXPECT_EQ(op.Of("alert").size(), 1u);
  EXPECT_EQ(op.Of("svr").size(), 1u);

  emulator->Fail("Beep", 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return link.Online(); }, 2 * TRegisterLink::kFirstRetryMs + 1000));
  EXPECT_EQ(op.Of("svr").back(), "Регистратор на связи");
  EXPECT_EQ(op.Of("alert").size(), 1u) << "no alert per retry";
  EXPECT_EQ(page.Alerts, 1) << "no alert per retry on the web page either";
}

// While a document waits, the timer leaves the set-up to the document's own turn.
TEST_F(RegisterLinkTest, TheTimerWaitsWhileADocumentWaits) {
  emulator->Fail("Beep", 2);
  EXPECT_FALSE(link.StartUp(settings));
  emulator->Fail("Beep", 0);
  state.QueueRequest(1);
  emulator->ClearTrace();
  QTest::qWait(TRegisterLink::kFirstRetryMs + 300);
  EXPECT_FALSE(link.Online());
  EXPECT_TRUE(emulator->Trace().empty()) << "no set-up while a document waits";
  EXPECT_TRUE(link.Ensure()) << "the document's own turn sets the register up";
}

// A port that fails under an operation is an outage: told once (the error box, the pane line),
// and the register is set up again. Any other error is shown each time and is no outage.
TEST_F(RegisterLinkTest, ARaisingPortIsAnOutageToldOnce) {
  ASSERT_TRUE(link.StartUp(settings));

  link.Raised(std::logic_error("not an outage"));
  EXPECT_TRUE(link.Online());
  EXPECT_EQ(op.Of("error").size(), 1u);

  const EComPort gone("Serial port /dev/ttyUSB0 is not open", "Input/output error");
  link.Raised(gone);
  link.Raised(gone);
  EXPECT_FALSE(link.Online());
  EXPECT_EQ(op.Of("error").size(), 2u) << "the outage's first failure only";
  EXPECT_EQ(op.Of("svr"), std::vector<std::string>{"Нет связи с регистратором: Shtrih: Input/output error"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return link.Online(); }, 3000)) << "set up again";
  EXPECT_EQ(op.Of("svr").back(), "Регистратор на связи");
}

}  // namespace
}  // namespace tillora
