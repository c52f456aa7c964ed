// Reading the stat lines of /proc: the process name between the parentheses
// may hold anything, so the fields are found after its last ')'.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/proc_stat_linux.h"

namespace {

// A child that sleeps until it is killed, killed and reaped when it goes.
class Sleeper {
 public:
  Sleeper() {
    char sleep[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    if (::posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(ProcStat, FieldsAreReadAfterTheNameWhateverItHolds) {
  struct Row {
    const char* line;
    std::optional<platform::ProcStat> stat;
  };
  const std::vector<Row> rows = {
      {"42 (deze) S 7 42 42 0 -1", platform::ProcStat{42, 'S', 7, 42}},
      {"43 (a b) c) Z 1 9 9", platform::ProcStat{43, 'Z', 1, 9}},
      {"44 ()) R 2 3", platform::ProcStat{44, 'R', 2, 3}},
      {"45 (deze) S 7", std::nullopt},   // no group
      {"46 deze S 7 42", std::nullopt},  // no name in parentheses
      {"47 1 2 (deze", std::nullopt},    // no closing parenthesis
      {"(deze) S 7 42", std::nullopt},   // no process id
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::optional<platform::ProcStat> stat = platform::ParseProcStat(row.line);
    ASSERT_EQ(stat.has_value(), row.stat.has_value());
    if (!stat) continue;
    EXPECT_EQ(stat->pid, row.stat->pid);
    EXPECT_EQ(stat->state, row.stat->state);
    EXPECT_EQ(stat->parent, row.stat->parent);
    EXPECT_EQ(stat->group, row.stat->group);
  }
}

TEST(ProcStat, TheListHoldsThisProcessWithItsParentAndGroup) {
  const std::optional<std::vector<platform::ProcStat>> processes = platform::ListProcesses();
  ASSERT_TRUE(processes.has_value());
  int found = 0;
  for (const platform::ProcStat& process : *processes) {
    if (process.pid != ::getpid()) continue;
    ++found;
    EXPECT_EQ(process.parent, ::getppid());
    EXPECT_EQ(process.group, ::getpgrp());
  }
  EXPECT_EQ(found, 1);
}

// The main thread's list holds what a look at every process finds.
TEST(ProcStat, TheMainThreadsChildrenAreTheProcessesItStarted) {
  const Sleeper first, second;
  ASSERT_GT(first.pid(), 0);
  ASSERT_GT(second.pid(), 0);
  const std::optional<std::vector<platform::ProcStat>> listed = platform::ListMainThreadChildren();
  const std::optional<std::vector<platform::ProcStat>> processes = platform::ListProcesses();
  ASSERT_TRUE(listed.has_value());
  ASSERT_TRUE(processes.has_value());
  std::set<long> expected;
  for (const platform::ProcStat& process : *processes) {
    if (process.parent == ::getpid()) expected.insert(process.pid);
  }
  std::set<long> found;
  for (const platform::ProcStat& child : *listed) {
    EXPECT_EQ(child.parent, ::getpid());
    found.insert(child.pid);
  }
  EXPECT_TRUE(found.contains(first.pid()) && found.contains(second.pid()));
  EXPECT_EQ(found, expected);
}

}  // namespace
