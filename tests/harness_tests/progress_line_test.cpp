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

// The clock's epoch. Each time below is this plus an offset, and the real clock is not read, so
// the elapsed times come out exact on a machine of any speed.
const ProgressLine::Clock::time_point kStart{};

constexpr seconds kSlowAfter{20};

TEST(ProgressLineTest, QuietForTheFirstSecondThenDoneFailedAndTheLongestRunning) {
  ProgressLine line(14, kStart, kSlowAfter, false);
  line.Started("golden_list_empty", 1, kStart);
  line.Started("golden_fork", 1, kStart + milliseconds(5));
  // The quiet second counts from the start given to the constructor: 999 ms is still silent, 1000
  // ms is not. Both cases are running by then, and the one that started 5 ms earlier is named.
  EXPECT_EQ(line.Status(kStart + milliseconds(999), 200), "");
  EXPECT_EQ(line.Status(kStart + seconds(1), 200),
            "0/14 done, 0 failed; running longest: golden_list_empty (1 s)");

  // The last argument says whether the run failed: this call raises both counts, the two with
  // false below raise only the done count.
  line.Ended("golden_list_empty", 1, true);
  line.Started("golden_context_save", 1, kStart + seconds(2));
  // golden_fork started at 5 ms, so it has run for 74.995 s; whole seconds are cut, not rounded,
  // hence 74. golden_context_save, started at 2 s, is behind it with 73 s.
  EXPECT_EQ(line.Status(kStart + seconds(75), 200),
            "1/14 done, 1 failed; running longest: golden_fork (74 s)");
  line.Ended("golden_fork", 1, false);
  line.Ended("golden_context_save", 1, false);
  // With nothing left running, the part about the longest run is dropped.
  EXPECT_EQ(line.Status(kStart + seconds(76), 200), "3/14 done, 1 failed");
  // Never wider than the terminal.
  EXPECT_EQ(line.Status(kStart + seconds(76), 8), "3/14 don");
}

// Under --repeat one case runs in several iterations at once: the end of a
// later one leaves the earlier one running, with its own time.
TEST(ProgressLineTest, FollowsEachRunOfACaseByItsIteration) {
  // The last argument puts the iteration into the texts; the total counts runs, not names.
  ProgressLine line(800, kStart, kSlowAfter, true);
  line.Started("pick_spec_resolve", 1, kStart);
  line.Started("pick_spec_resolve", 2, kStart + seconds(1));
  line.Ended("pick_spec_resolve", 2, false);
  // Had the end of iteration 2 removed the wrong run, this would say iteration 2 and 5 s.
  EXPECT_EQ(line.Status(kStart + seconds(6), 200),
            "1/800 done, 0 failed; running longest: pick_spec_resolve (iteration 1, 6 s)");
  line.Ended("pick_spec_resolve", 1, false);
  EXPECT_EQ(line.Status(kStart + seconds(7), 200), "2/800 done, 0 failed");
}

// A narrow terminal shortens the name, never the time.
TEST(ProgressLineTest, ANarrowTerminalShortensTheNameNotTheTime) {
  const std::string name = "pick_spec_three_offline_agents_emits_pick_sorted_by_recency";
  ProgressLine line(5600, kStart, kSlowAfter, true);
  line.Started(name, 399, kStart);
  const auto now = kStart + seconds(12);
  EXPECT_EQ(line.Status(now, 200),
            "0/5600 done, 0 failed; running longest: " + name + " (iteration 399, 12 s)");
  struct Row {
    std::size_t width;
    std::string status;
  };
  // The counts take 21 characters and the time part 22. At 79 the full label takes 19, leaving 17
  // for the name with its dots. At 66 that label would leave 4, so a shorter one of 11 is used and
  // leaves 12. At 60 the label goes altogether, leaving 15. At 39 the name has no room, and only
  // the counts stay.
  const Row rows[] = {
      {79, "0/5600 done, 0 failed; running longest: pick_spec_thre... (iteration 399, 12 s)"},
      {66, "0/5600 done, 0 failed; longest: pick_spec... (iteration 399, 12 s)"},
      {60, "0/5600 done, 0 failed; pick_spec_th... (iteration 399, 12 s)"},
      {39, "0/5600 done, 0 failed"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(line.Status(now, row.width), row.status) << row.width;
    EXPECT_LE(line.Status(now, row.width).size(), row.width);
  }
}

TEST(ProgressLineTest, ARunIsNamedOnceWhenItGoesOnPastTheSlowBound) {
  ProgressLine line(3, kStart, kSlowAfter, false);
  line.Started("golden_list_empty", 1, kStart);
  line.Started("golden_fork", 1, kStart + seconds(10));
  // The bound itself is not yet over: 20 s gives nothing, 21 s gives the line.
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(20)), std::vector<std::string>{});
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(21)),
            std::vector<std::string>{"golden_list_empty has been running for over 20 seconds"});
  // The line remembers what it has named, so a later call returns only new names. golden_fork
  // started at 10 s and follows at 31 s, after 21 s of its own.
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(22)), std::vector<std::string>{});
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(31)),
            std::vector<std::string>{"golden_fork has been running for over 20 seconds"});
  // One that ended in time is never named.
  line.Started("golden_clear_psyche_none", 1, kStart + seconds(100));
  line.Ended("golden_clear_psyche_none", 1, false);
  EXPECT_EQ(line.NewlySlowLines(kStart + seconds(500)), std::vector<std::string>{});
  // Of a repeated run, with its iteration; zero: never.
  ProgressLine repeated(6, kStart, kSlowAfter, true);
  repeated.Started("golden_fork", 2, kStart);
  EXPECT_EQ(
      repeated.NewlySlowLines(kStart + seconds(21)),
      std::vector<std::string>{"golden_fork (iteration 2) has been running for over 20 seconds"});
  ProgressLine never(1, kStart, seconds(0), false);
  never.Started("golden_fork", 1, kStart);
  EXPECT_EQ(never.NewlySlowLines(kStart + seconds(5000)), std::vector<std::string>{});
}

TEST(SlowestCasesTest, KeepsTheSlowestInOrderAndNoMore) {
  SlowestCases slowest(3);
  const std::vector<std::pair<std::string_view, double>> added = {
      {"a", 0.5}, {"b", 2.0}, {"c", 0.1}, {"d", 2.0}, {"e", 1.0}, {"f", 0.2}};
  // The first three fill the list, d pushes out c, e pushes out a, and f is shorter than all that
  // are kept.
  for (const auto& [name, duration] : added) {
    slowest.Add(name, std::chrono::duration<double>(duration));
  }
  std::vector<std::string_view> names;
  for (const auto& kept : slowest.slowest()) names.push_back(kept.first);
  // Of equal durations, the first added comes first.
  EXPECT_EQ(names, (std::vector<std::string_view>{"b", "d", "e"}));
  // The count covers what was dropped too.
  EXPECT_EQ(slowest.added(), 6u);
}

}  // namespace
}  // namespace harness
