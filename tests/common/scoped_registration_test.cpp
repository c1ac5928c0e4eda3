/*
 * Checks that scoped replacements of process-wide hooks nest: an inner one takes over, and its
 * destructor brings back the one before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/journal.h"
#include "common/operator.h"
#include "common/platform.h"
#include "tests/support/scripted_operator.h"

namespace tillora::test {
namespace {

TEST(ScopedRegistration, AnInnerOperatorHandsTheSeatBackToTheOuterOneAndTheLastToTheSilentOne) {
  {
    TScriptedOperator outer;
    {
      TScriptedOperator inner;
      AddSvrEvent("inner");
      EXPECT_EQ(&Operator(), &inner);
    }
    AddSvrEvent("outer");
    // The inner text is absent here, because the inner operator took it.
    EXPECT_EQ(outer.Calls, (std::vector<std::string>{"svr: outer"}));
  }
  // Setting a null operator returns the one before; null shows that the outer scope left none
  // behind. The silent operator then answers a yes/no question with No.
  EXPECT_EQ(SetOperator(nullptr), nullptr);
  EXPECT_EQ(ShowMessageBox("", "", TMsgButtons::YesNo, TMsgIcon::None), TMsgResult::No);
}

TEST(ScopedRegistration, AHookIsReplacedForTheScopeAndTheOneBeforeItComesBack) {
  std::vector<std::string> paused;
  TScopedPauseHook outer([&](int ms, bool) { paused.push_back("outer " + std::to_string(ms)); });
  {
    TScopedPauseHook inner([&](int ms, bool events) {
      paused.push_back("inner " + std::to_string(ms) + (events ? " with events" : ""));
    });
    Pause(100);
    PauseProcessingEvents(200);
  }
  Pause(300);
  EXPECT_EQ(paused, (std::vector<std::string>{"inner 100", "inner 200 with events", "outer 300"}));
}

TEST(ScopedRegistration, TheJournalClockComesBackToTheRealOne) {
  const QDateTime fixed(QDate(2001, 2, 3), QTime(4, 5));
  { TScopedJournalClock clock([&] { return fixed; }); }
  // The scope above has already ended, so the returned previous clock is null.
  EXPECT_EQ(SetJournalClock(nullptr), nullptr);
}

}  // namespace
}  // namespace tillora::test
