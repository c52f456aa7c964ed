// Ending what a case's tool left running outside its process group before
// that case's sandbox is removed: only the processes that belong to the
// sandbox, however they show it, and none of another case's.
#include "platform/adopted_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "process_end.h"
#include "scratch_directory.h"

namespace platform {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);

// How a left process shows where it came from.
struct LeftProcess {
  const char* what;
  std::vector<std::string> environment;
  std::string working_directory;
  bool belongs_to_sandbox;
};

// Starts `sleep` in a session of its own through a double fork, so that this
// process adopts it as a case's left process would be adopted. Returns its
// process id once it runs.
pid_t StartLeftProcess(const LeftProcess& left) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t daemon = ::fork();
    if (daemon != 0) {
      (void)!::write(pipe_ends[1], &daemon, sizeof daemon);
      ::_exit(0);
    }
    if (::chdir(left.working_directory.c_str()) != 0) ::_exit(1);
    std::vector<char*> environment;
    for (const std::string& variable : left.environment) {
      environment.push_back(const_cast<char*>(variable.c_str()));
    }
    environment.push_back(nullptr);
    char sleep[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    ::execve("/bin/sleep", argv, environment.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  pid_t daemon = -1;
  // The middle writes before it ends: the pipe closes either way.
  if (::read(pipe_ends[0], &daemon, sizeof daemon) != sizeof daemon) daemon = -1;
  ::close(pipe_ends[0]);
  ::waitpid(middle, nullptr, 0);
  return daemon;
}

// Whether `pid` runs /bin/sleep yet: before its exec it still shows the
// parent's environment and working directory.
bool Sleeping(pid_t pid) {
  char target[64] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
  return size > 0 && std::string(target, static_cast<std::size_t>(size)).ends_with("sleep");
}

TEST(EndAdoptedProcessesInTest, EndsTheSandboxsProcessesAndNoOtherCases) {
  AdoptOrphanedDescendants();
  const test_support::ScratchDirectory scratch(".tmpCase");
  const std::string sandbox = scratch.path().string();
  const LeftProcess processes[] = {
      {"HOME in the sandbox", {"HOME=" + sandbox}, "/", true},
      {"ZIV_HOME below it", {"ZIV_HOME=" + sandbox + "/.ziv"}, "/", true},
      {"USERPROFILE in it", {"USERPROFILE=" + sandbox}, "/", true},
      {"working directory in it, no home", {"PATH=/bin"}, sandbox, true},
      {"another case's HOME",
       {"HOME=" + (scratch.path().parent_path() / ".tmpOther").string()},
       "/",
       false},
      {"a sandbox whose name starts the same", {"HOME=" + sandbox + "B"}, "/", false},
      {"a variable that only mentions it", {"OLDHOME=" + sandbox}, "/", false},
  };
  std::vector<pid_t> started;
  // Started by another thread than the main one, as the suite's workers
  // start the cases' children.
  std::thread([&] {
    for (const LeftProcess& left : processes) started.push_back(StartLeftProcess(left));
  }).join();
  for (std::size_t i = 0; i < started.size(); ++i) ASSERT_GT(started[i], 0) << processes[i].what;
  for (const pid_t pid : started) {
    ASSERT_TRUE(test_support::WaitUntil(
        "process " + std::to_string(pid) + " sleeping", [pid] { return Sleeping(pid); },
        kPatience));
  }

  constexpr std::string_view kHomeVariables[] = {"HOME", "USERPROFILE", "ZIV_HOME"};
  EndAdoptedProcessesIn(sandbox, kHomeVariables, std::chrono::steady_clock::now() + kPatience);

  for (std::size_t i = 0; i < started.size(); ++i) {
    SCOPED_TRACE(processes[i].what);
    // Ended and reaped: no such process at all.
    const bool gone = ::kill(started[i], 0) != 0 && errno == ESRCH;
    EXPECT_EQ(gone, processes[i].belongs_to_sandbox);
  }
  for (const pid_t pid : started) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// The look that tells the clean-up a started group is gone: it only looks,
// since the groups it asks about may still run a case's tool, and a group
// whose leader has ended but is not reaped yet is still there.
TEST(ProcessGroupIsGoneTest, TellsAGoneGroupWithoutSignallingALiveOne) {
  posix_spawnattr_t attributes;
  ASSERT_EQ(::posix_spawnattr_init(&attributes), 0);
  ASSERT_EQ(::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP), 0);
  ASSERT_EQ(::posix_spawnattr_setpgroup(&attributes, 0), 0);
  char sleep[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t leader = -1;
  const int spawned = ::posix_spawn(&leader, "/bin/sleep", nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0) << std::strerror(spawned);

  EXPECT_FALSE(ProcessGroupIsGone(leader));
  ::kill(leader, SIGKILL);
  ASSERT_TRUE(test_support::WaitUntilProcessEnds(leader, kPatience));
  EXPECT_FALSE(ProcessGroupIsGone(leader)) << "a leader not reaped yet still holds its group";
  int status = 0;
  ASSERT_EQ(::waitpid(leader, &status, 0), leader);
  // Ended by the kill above: the looks sent it nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(ProcessGroupIsGone(leader));
}

}  // namespace
}  // namespace platform
