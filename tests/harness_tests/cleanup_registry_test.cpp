/*
 * Checks the life of actions in a CleanupRegistry: added, perhaps removed, then run once when the
 * registry closes. The actions leave traces in local variables, which show what ran and in which
 * order. The last test uses two threads to pin that Remove does not return while its action is
 * running.
 */
#include "harness/cleanup_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace harness {
namespace {

TEST(CleanupRegistryTest, RunsEachRegisteredActionOnceInOrder) {
  CleanupRegistry registry;
  std::string trace;
  registry.Add([&] { trace += 'a'; });
  registry.Add([&] { trace += 'b'; });
  registry.RunAllAndClose();
  registry.RunAllAndClose();
  EXPECT_EQ(trace, "ab");
}

TEST(CleanupRegistryTest, RemovedActionNeverRuns) {
  CleanupRegistry registry;
  std::string trace;
  const auto kept = registry.Add([&] { trace += 'k'; });
  const auto removed = registry.Add([&] { trace += 'r'; });
  ASSERT_TRUE(kept && removed);
  registry.Remove(*removed);
  registry.RunAllAndClose();
  EXPECT_EQ(trace, "k");
}

TEST(CleanupRegistryTest, ThrowingActionDoesNotStopTheOthers) {
  CleanupRegistry registry;
  bool later_ran = false;
  registry.Add([] { throw std::runtime_error("cannot remove"); });
  registry.Add([&] { later_ran = true; });
  registry.RunAllAndClose();
  EXPECT_TRUE(later_ran);
}

TEST(CleanupRegistryTest, AfterClosingAnActionRunsAtOnceAndIsNotKept) {
  CleanupRegistry registry;
  registry.RunAllAndClose();
  int runs = 0;
  // Once closed, Add runs the action before it returns and gives no id, as there is nothing left
  // to remove.
  EXPECT_FALSE(registry.Add([&] { ++runs; }).has_value());
  EXPECT_EQ(runs, 1);
  registry.RunAllAndClose();
  EXPECT_EQ(runs, 1);
}

TEST(CleanupRegistryTest, RemoveWaitsForARunningAction) {
  CleanupRegistry registry;
  std::promise<void> action_started;
  std::atomic<bool> action_finished{false};
  std::atomic<bool> release{false};
  const auto id = registry.Add([&] {
    action_started.set_value();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    action_finished = true;
  });
  ASSERT_TRUE(id);
  std::thread runner([&] { registry.RunAllAndClose(); });
  // Makes sure the action is already running when the owner calls Remove; otherwise Remove could
  // withdraw it before it starts.
  action_started.get_future().wait();

  std::atomic<bool> removed{false};
  std::thread owner([&] {
    registry.Remove(*id);
    // The owner may free what the action uses from here on.
    EXPECT_TRUE(action_finished);
    removed = true;
  });
  // Gives Remove time to return too early. A slow owner thread cannot make the check below fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed);
  // Must come before the joins, since both threads wait for the action to end.
  release = true;
  owner.join();
  runner.join();
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace harness
