/*
 * Checks LogBudget, which grants a set number of log lines per one-second window and counts the
 * lines it refuses. That count is reported with the next granted line.
 */
#include <gtest/gtest.h>

#include "bridge/log_budget.h"

namespace pivlo::bridge {
namespace {

using namespace std::chrono_literals;

TEST(LogBudget, AFewASecondTheRestCountedAndReportedWithTheNextOne) {
  LogBudget budget(3);
  const LogBudget::Clock::time_point t0 = LogBudget::Clock::now();
  struct Step {
    std::chrono::milliseconds at;
    bool log;
    std::uint64_t dropped_before;
  };
  // At 1000ms the window opened at 0ms has ended, so the line is granted and reports the three
  // drops. At 5000ms it reports the single drop from 1003ms.
  const Step steps[] = {
      {0ms, true, 0},    {1ms, true, 0},    {2ms, true, 0},
      {3ms, false, 0},   {500ms, false, 0}, {999ms, false, 0},  // over budget: counted
      {1000ms, true, 3},                                        // a new second
      {1001ms, true, 0}, {1002ms, true, 0}, {1003ms, false, 0},
      {5000ms, true, 1},  // long quiet: fresh budget
  };
  for (const Step& step : steps) {
    const LogBudget::Grant grant = budget.take(t0 + step.at);
    EXPECT_EQ(grant.log, step.log) << step.at.count();
    EXPECT_EQ(grant.dropped_before, step.dropped_before) << step.at.count();
  }
}

}  // namespace
}  // namespace pivlo::bridge
