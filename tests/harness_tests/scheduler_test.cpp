/*
 * Runs the scheduler on small tables of cases and checks, through observers that record its calls,
 * which cases start, end, fail, are retried or never start. Case bodies are plain function
 * pointers and cannot capture, so a body shares state with its test through namespace-scope
 * atomics and one pointer; the counters flaky_runs and tries are set to 0 before each scheduler
 * that uses them. After an interrupt Run can return while a body is still running, and the
 * scheduler's destructor waits for it. Observers and case tables are therefore declared before the
 * scheduler and outlive it.
 */
#include "harness/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/assert.h"
#include "harness/start_order.h"
#include "row_name.h"

namespace harness {
namespace {

// Takes a function pointer, to which only a lambda without captures converts. The name is a view
// and is not copied, so callers pass string literals.
constexpr TestCase Case(std::string_view name, void (*body)(RunContext&)) {
  return {.name = name, .body = body};
}

// Checks as it records: a second start, a second end or an end without a start fails the test on
// the spot. It has no lock, so it depends on the scheduler making these calls one at a time,
// however many threads run cases.
class Recorder : public RunObserver {
 public:
  void CaseStarted(const TestCase& test_case, int) override {
    // insert().second is false when the name is already there, that is, when the case starts
    // twice.
    EXPECT_TRUE(started.insert(std::string(test_case.name)).second) << test_case.name;
  }
  void CaseEnded(CaseResult result) override {
    const std::string name(result.test_case->name);
    EXPECT_TRUE(started.contains(name)) << name << " ended before it started";
    EXPECT_TRUE(ended.insert(name).second) << name;
    if (result.verdict == Verdict::kFailed) failed.insert(name);
  }
  std::set<std::string> started;
  std::set<std::string> ended;
  std::set<std::string> failed;
};

// The pointers refer to the caller's array, which must live as long as the scheduler; the tables
// passed here have static storage.
std::vector<const TestCase*> Pointers(std::span<const TestCase> cases) {
  std::vector<const TestCase*> pointers;
  for (const TestCase& test_case : cases) pointers.push_back(&test_case);
  return pointers;
}

class SchedulerThreadsTest : public testing::TestWithParam<int> {};

// "b" fails through Fail and "d" throws an int, which is no std::exception. Both must count as
// failures without keeping the remaining cases from running. Run returns an empty optional when
// nothing interrupted it.
TEST_P(SchedulerThreadsTest, EveryCaseStartsAndEndsOnce) {
  static const TestCase cases[] = {
      Case("a", [](RunContext&) {}), Case("b", [](RunContext&) { Fail("b failed"); }),
      Case("c", [](RunContext&) {}), Case("d", [](RunContext&) { throw 1; }),
      Case("e", [](RunContext&) {})};
  Recorder recorder;
  Scheduler scheduler(Pointers(cases), GetParam(), {});
  EXPECT_FALSE(scheduler.Run(recorder).has_value());
  EXPECT_EQ(recorder.ended, (std::set<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(recorder.failed, (std::set<std::string>{"b", "d"}));
}

// From strictly one after another to far more threads than the five cases can use.
INSTANTIATE_TEST_SUITE_P(ThreadCounts, SchedulerThreadsTest, testing::Values(1, 2, 5, 64),
                         test_support::NumberName{"threads"});

// With no case there is no end to wait for, so Run has to return without one even though it was
// given four threads.
TEST(SchedulerTest, NothingToRunEndsAtOnce) {
  Recorder recorder;
  Scheduler scheduler({}, 4, {});
  EXPECT_FALSE(scheduler.Run(recorder).has_value());
  EXPECT_TRUE(recorder.ended.empty());
}

std::atomic<bool> blocking_case_started{false};
std::atomic<bool> release_blocking_case{false};
std::atomic<int> later_cases_run{0};

// The handshake removes any dependence on timing. The only worker enters "blocks" and stays there;
// the other thread interrupts once that has begun; Run returns with the case still blocked.
// Releasing the case before Run returned could let it end first, and it would no longer be listed
// as running.
TEST(SchedulerTest, InterruptNamesTheRunningCasesAndStartsNoMore) {
  static const TestCase cases[] = {
      Case("blocks",
           [](RunContext&) {
             blocking_case_started = true;
             while (!release_blocking_case)
               std::this_thread::sleep_for(std::chrono::milliseconds(1));
           }),
      Case("later_1", [](RunContext&) { ++later_cases_run; }),
      Case("later_2", [](RunContext&) { ++later_cases_run; })};
  Recorder recorder;
  std::optional<Interruption> interruption;
  {
    // The inner scope destroys the scheduler before the checks. Its worker has then been joined,
    // so a later case that did slip through would already be counted in later_cases_run.
    Scheduler scheduler(Pointers(cases), 1, {});
    std::thread interrupter([&] {
      while (!blocking_case_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      scheduler.Interrupt(InterruptSignal::kTerminate);
    });
    interruption = scheduler.Run(recorder);
    interrupter.join();
    release_blocking_case = true;  // lets the destructor join the worker
  }
  ASSERT_TRUE(interruption.has_value());
  EXPECT_EQ(interruption->signal, InterruptSignal::kTerminate);
  ASSERT_EQ(interruption->running.size(), 1u);
  EXPECT_EQ(interruption->running[0].test_case->name, "blocks");
  EXPECT_EQ(interruption->running[0].iteration, 1);
  EXPECT_EQ(later_cases_run, 0);
}

// Every start and end of a run, as the observer sees them.
class OrderRecorder : public RunObserver {
 public:
  // A list of pairs rather than a set: with several iterations a name starts more than once, and
  // the order is part of what is tested.
  void CaseStarted(const TestCase& test_case, int iteration) override {
    started.emplace_back(std::string(test_case.name), iteration);
  }
  void CaseEnded(CaseResult result) override {
    ended.emplace_back(std::string(result.test_case->name), result.iteration);
    if (result.verdict == Verdict::kFailed) ++failed;
  }
  std::vector<std::pair<std::string, int>> started;
  std::vector<std::pair<std::string, int>> ended;
  int failed = 0;
};

constexpr TestCase kPassingCases[] = {Case("a", [](RunContext&) {}), Case("b", [](RunContext&) {}),
                                      Case("c", [](RunContext&) {}), Case("d", [](RunContext&) {}),
                                      Case("e", [](RunContext&) {})};

// The starts StartOrder promises: each iteration's order, one after another.
std::vector<std::pair<std::string, int>> PlannedStarts(std::span<const TestCase* const> cases,
                                                       std::optional<std::uint64_t> seed,
                                                       int iterations) {
  std::vector<std::pair<std::string, int>> starts;
  for (int iteration = 1; iteration <= iterations; ++iteration) {
    // StartOrder gives positions in the table, not cases, and iterations count from 1. Five cases
    // over 7 iterations make 35 starts.
    for (std::size_t index : StartOrder(cases, seed, iteration)) {
      starts.emplace_back(std::string(cases[index]->name), iteration);
    }
  }
  return starts;
}

class SchedulerRepeatTest : public testing::TestWithParam<int> {};

// Whatever the number of threads, the observer sees the starts in the order
// of the seed's draw, every case once per iteration.
TEST_P(SchedulerRepeatTest, EachIterationRunsEveryCaseInTheOrderOfTheSeed) {
  const std::vector<const TestCase*> cases = Pointers(kPassingCases);
  OrderRecorder recorder;
  // In order: the iterations, the seed, and whether to stop at the first failure.
  Scheduler scheduler(cases, GetParam(), {}, {7, 8812, false});
  EXPECT_FALSE(scheduler.Run(recorder).has_value());
  EXPECT_EQ(recorder.started, PlannedStarts(cases, 8812, 7));
  // Only the starts have a promised order. With several threads cases end as they finish, so
  // sorted copies are compared to show that each start has its end.
  std::vector<std::pair<std::string, int>> ended = recorder.ended;
  std::vector<std::pair<std::string, int>> started = recorder.started;
  std::sort(ended.begin(), ended.end());
  std::sort(started.begin(), started.end());
  EXPECT_EQ(ended, started);
  EXPECT_EQ(scheduler.NotStarted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, SchedulerRepeatTest, testing::Values(1, 3, 64),
                         test_support::NumberName{"threads"});

std::atomic<int> flaky_runs{0};

// The runs are a1, b1 and a2, and the third one fails. Of 2 cases x 10 iterations = 20 planned
// runs, 3 started, so 17 are left.
TEST(SchedulerTest, AfterTheFirstFailureNoCaseStarts) {
  // The third run of all fails; with one thread nothing else is running then.
  static const TestCase cases[] = {Case("a",
                                        [](RunContext&) {
                                          if (++flaky_runs == 3) Fail("third run");
                                        }),
                                   Case("b", [](RunContext&) { ++flaky_runs; })};
  // The counter lives as long as the process, so without the reset repeating the test within one
  // process would start from an old count.
  flaky_runs = 0;
  OrderRecorder recorder;
  Scheduler scheduler(Pointers(cases), 1, {}, {10, std::nullopt, true});
  EXPECT_FALSE(scheduler.Run(recorder).has_value());
  EXPECT_EQ(recorder.started,
            (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 1}, {"a", 2}}));
  EXPECT_EQ(recorder.failed, 1);
  EXPECT_EQ(recorder.ended.size(), 3u);
  EXPECT_EQ(scheduler.NotStarted(), 17u);
}

// One case repeated six times on four threads: runs of the same case may overlap, and no failure
// holds back the rest.
TEST(SchedulerTest, WithoutStopAtFirstFailureEveryRunHappens) {
  static const TestCase cases[] = {Case("fails", [](RunContext&) { Fail("always"); })};
  OrderRecorder recorder;
  Scheduler scheduler(Pointers(cases), 4, {}, {6, std::nullopt, false});
  EXPECT_FALSE(scheduler.Run(recorder).has_value());
  EXPECT_EQ(recorder.failed, 6);
  EXPECT_EQ(scheduler.NotStarted(), 0u);
}

// Counts the tries that failed and were tried again.
class RetryRecorder : public OrderRecorder {
 public:
  // Called for a failed try that another one follows. The last try of a run arrives through
  // CaseEnded instead, so failed and ended count runs, not tries.
  void CaseRetried(CaseResult failed_try) override {
    EXPECT_EQ(failed_try.verdict, Verdict::kFailed);
    retried.push_back(failed_try.attempt);
  }
  std::vector<int> retried;
};

std::atomic<int> tries{0};

// A failed try is tried again, afresh, until one passes or none is left;
// only a run whose every try failed stops new starts.
TEST(SchedulerTest, AFailedTryIsTriedAgainUpToTheRetries) {
  static const TestCase cases[] = {Case("passes_on_third_try",
                                        [](RunContext& context) {
                                          // Attempts count from 1, and tries has not been
                                          // incremented yet at this point: the first try sees 0
                                          // and expects 1.
                                          EXPECT_EQ(context.run().attempt, tries + 1);
                                          if (++tries < 3) Fail("not yet");
                                        }),
                                   Case("after", [](RunContext&) {})};
  tries = 0;
  RetryRecorder recorder;
  Scheduler scheduler(
      Pointers(cases), 1, {},
      {.iterations = 1, .seed = std::nullopt, .stop_at_first_failure = true, .retries = 5});
  EXPECT_FALSE(scheduler.Run(recorder).has_value());
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(recorder.retried, (std::vector<int>{1, 2}));
  EXPECT_EQ(recorder.failed, 0);
  EXPECT_EQ(recorder.ended.size(), 2u);

  tries = 0;
  RetryRecorder short_of_tries;
  // One retry allows two tries. The first is reported as retried, the second ends the run as
  // failed, and "after" is the one run never started.
  Scheduler fewer(
      Pointers(cases), 1, {},
      {.iterations = 1, .seed = std::nullopt, .stop_at_first_failure = true, .retries = 1});
  EXPECT_FALSE(fewer.Run(short_of_tries).has_value());
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(short_of_tries.retried, (std::vector<int>{1}));
  EXPECT_EQ(short_of_tries.failed, 1);
  EXPECT_EQ(fewer.NotStarted(), 1u);
}

// Lets a case body reach the scheduler that is running it. Set before Run, since the body uses it
// without a null check.
Scheduler* interrupted_scheduler = nullptr;

// The failures an interrupt causes (its teardown ends the children) are never
// tried again.
TEST(SchedulerTest, NoTryAfterAnInterrupt) {
  static const TestCase cases[] = {Case("interrupted", [](RunContext&) {
    ++tries;
    interrupted_scheduler->Interrupt(InterruptSignal::kInterrupt);
    Fail("its child was ended");
  })};
  tries = 0;
  RetryRecorder recorder;
  {
    Scheduler scheduler(
        Pointers(cases), 1, {},
        {.iterations = 1, .seed = std::nullopt, .stop_at_first_failure = false, .retries = 3});
    interrupted_scheduler = &scheduler;
    EXPECT_TRUE(scheduler.Run(recorder).has_value());
  }  // the worker is waited for: its tries are over
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(recorder.retried.empty());
}

// At least one thread even for no cases, then one per case, and no more than 64.
TEST(DefaultThreadCountTest, EveryCaseAtOnceUpToACap) {
  EXPECT_EQ(DefaultThreadCount(0), 1);
  EXPECT_EQ(DefaultThreadCount(1), 1);
  EXPECT_EQ(DefaultThreadCount(14), 14);
  EXPECT_EQ(DefaultThreadCount(64), 64);
  EXPECT_EQ(DefaultThreadCount(1000), 64);
}

}  // namespace
}  // namespace harness
