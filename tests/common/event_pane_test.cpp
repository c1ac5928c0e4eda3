/*
 * Checks that a pane drops its oldest lines on each add and returns how many went.
 */
#include <gtest/gtest.h>

#include "common/event_pane.h"

namespace tillora {
namespace {

TEST(EventPaneTest, KeepsTheLastLinesUpToTheLimit) {
  TEventPane pane;
  for (const char* line : {"1", "2", "3", "4"}) EXPECT_EQ(pane.Add(line, 4), 0);
  EXPECT_EQ(pane.Add("5", 4), 1);
  EXPECT_EQ(pane.Lines(), (std::deque<std::string>{"2", "3", "4", "5"}));
  // Four held plus one new make five; a limit of 2 drops three.
  EXPECT_EQ(pane.Add("6", 2), 3) << "a lowered limit trims at the next line";
  EXPECT_EQ(pane.Lines(), (std::deque<std::string>{"5", "6"}));
}

TEST(EventPaneTest, LimitZeroRemovesEveryLineAtOnce) {
  TEventPane pane;
  EXPECT_EQ(pane.Add("a", 0), 1);
  // A negative limit acts as zero.
  EXPECT_EQ(pane.Add("b", -3), 1);
  EXPECT_TRUE(pane.Lines().empty());
}

}  // namespace
}  // namespace tillora
