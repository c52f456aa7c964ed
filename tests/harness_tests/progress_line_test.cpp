// The status line's text and timing, with the clock in the test's hands.
#include "harness/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/slowest_cases.h"

namespace harness {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const ProgressLine::Clock::time_point kStart{};

TEST(ProgressLineTest, QuietForTheFirstSecondThenDoneFailedAndTheLongestRunning) {
  ProgressLine line(14, kStart);
  line.Started("golden_list_empty", kStart);
  line.Started("golden_fork", kStart + milliseconds(5));
  EXPECT_EQ(line.Status(kStart + milliseconds(999), 200), "");
  EXPECT_EQ(line.Status(kStart + seconds(1), 200),
            "0/14 done, 0 failed; running longest: golden_list_empty (1 s)");

  line.Ended("golden_list_empty", true);
  line.Started("golden_context_save", kStart + seconds(2));
  EXPECT_EQ(line.Status(kStart + seconds(75), 200),
            "1/14 done, 1 failed; running longest: golden_fork (74 s)");
  line.Ended("golden_fork", false);
  line.Ended("golden_context_save", false);
  EXPECT_EQ(line.Status(kStart + seconds(76), 200), "3/14 done, 1 failed");
  // Never wider than the terminal.
  EXPECT_EQ(line.Status(kStart + seconds(76), 8), "3/14 don");
}

TEST(ProgressLineTest, ACaseIsNamedOnceWhenItRunsPastAMinute) {
  ProgressLine line(3, kStart);
  line.Started("golden_list_empty", kStart);
  line.Started("golden_fork", kStart + seconds(30));
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(60)), std::vector<std::string>{});
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(61)),
            std::vector<std::string>{"golden_list_empty has been running for over 60 seconds"});
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(62)), std::vector<std::string>{});
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(91)),
            std::vector<std::string>{"golden_fork has been running for over 60 seconds"});
  // One that ended in time is never named.
  line.Started("golden_clear_psyche_none", kStart + seconds(100));
  line.Ended("golden_clear_psyche_none", false);
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(500)), std::vector<std::string>{});
}

TEST(SlowestCasesTest, KeepsTheSlowestInOrderAndNoMore) {
  SlowestCases slowest(3);
  const std::vector<std::pair<std::string_view, double>> added = {
      {"a", 0.5}, {"b", 2.0}, {"c", 0.1}, {"d", 2.0}, {"e", 1.0}, {"f", 0.2}};
  for (const auto& [name, duration] : added) {
    slowest.Add(name, std::chrono::duration<double>(duration));
  }
  std::vector<std::string_view> names;
  for (const auto& kept : slowest.slowest()) names.push_back(kept.first);
  // Of equal durations, the first added comes first.
  EXPECT_EQ(names, (std::vector<std::string_view>{"b", "d", "e"}));
  EXPECT_EQ(slowest.added(), 6u);
}

}  // namespace
}  // namespace harness
