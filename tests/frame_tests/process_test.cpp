// Running real children through frame::Run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "address_space.h"
#include "bounded_wait.h"
#include "file_appears.h"
#include "frame/child_wrapper.h"
#include "frame/process.h"
#include "frame/teardown_hook.h"
#include "harness/cleanup_registry.h"
#include "platform/child_process.h"
#include "platform/proc_stat_linux.h"
#include "process_end.h"
#include "scratch_directory.h"
#include "test_support.h"

namespace {

using frame_tests::ProbeCommand;
using frame_tests::ValuesWithPrefix;
using std::chrono::seconds;

namespace fs = std::filesystem;

constexpr seconds kNoBound{0};
// Generous upper bound for runs whose point is that they end.
constexpr auto kPromptly = std::chrono::seconds(20);

std::string RunErrorText(const frame::Command& command, seconds timeout = kNoBound) {
  try {
    frame::Run(command, timeout);
  } catch (const frame::RunError& error) {
    return error.what();
  }
  return "<no run error>";
}

// Hands every call on to the child the runner started; tests override what
// they make go wrong.
class ForwardingChild : public platform::ChildProcess {
 public:
  explicit ForwardingChild(std::unique_ptr<platform::ChildProcess> inner)
      : inner_(std::move(inner)) {}
  void WaitForActivity(std::optional<platform::RunClock::time_point> until) override {
    inner_->WaitForActivity(until);
  }
  platform::ReadOutcome Read(platform::OutputStream stream, std::span<char> into) override {
    return inner_->Read(stream, into);
  }
  bool Exited() override { return inner_->Exited(); }
  void EndGroup() override { inner_->EndGroup(); }
  platform::ChildEnding Finish() override { return inner_->Finish(); }

 private:
  std::unique_ptr<platform::ChildProcess> inner_;
};

template <typename Child, typename... Args>
frame::ScopedChildWrapper WrapEveryChild(Args... args) {
  return frame::ScopedChildWrapper([=](std::unique_ptr<platform::ChildProcess> child) {
    return std::make_unique<Child>(std::move(child), args...);
  });
}

// Every read of stdout fails.
class FailingStdout : public ForwardingChild {
 public:
  using ForwardingChild::ForwardingChild;
  platform::ReadOutcome Read(platform::OutputStream stream, std::span<char> into) override {
    if (stream == platform::OutputStream::kStdout) {
      return platform::ReadOutcome::Error(std::system_category().message(EIO));
    }
    return ForwardingChild::Read(stream, into);
  }
};

// A reader held up as on a loaded machine: once it has seen the child exit,
// its next round of reads finds nothing, and only then is the late writer of
// `directory` let go; the reader resumes when the writer has written and the
// grace period has passed.
class LateReader : public ForwardingChild {
 public:
  LateReader(std::unique_ptr<platform::ChildProcess> inner, fs::path directory)
      : ForwardingChild(std::move(inner)), directory_(std::move(directory)) {}
  void WaitForActivity(std::optional<platform::RunClock::time_point> until) override {
    until_ = until;
    ForwardingChild::WaitForActivity(until);
  }
  platform::ReadOutcome Read(platform::OutputStream stream, std::span<char> into) override {
    platform::ReadOutcome outcome = ForwardingChild::Read(stream, into);
    if (exit_seen_ && !stalled_ && stream == platform::OutputStream::kStderr && until_) {
      stalled_ = true;
      std::ofstream(directory_ / "go").flush();
      EXPECT_TRUE(test_support::FileAppears(directory_ / "written", kPromptly));
      while (platform::RunClock::now() <= *until_) {
        std::this_thread::sleep_until(*until_ + std::chrono::milliseconds(1));
      }
    }
    return outcome;
  }
  bool Exited() override { return exit_seen_ = ForwardingChild::Exited(); }

 private:
  fs::path directory_;
  std::optional<platform::RunClock::time_point> until_;  // the grace period's end, once it runs
  bool exit_seen_ = false;
  bool stalled_ = false;
};

// The reader does not wait for anything until `file` appears: whatever the
// child wrote before it made the file is in the pipes by then, however long
// the child took.
class ReaderWaitsForFile : public ForwardingChild {
 public:
  ReaderWaitsForFile(std::unique_ptr<platform::ChildProcess> inner, fs::path file)
      : ForwardingChild(std::move(inner)), file_(std::move(file)) {}
  void WaitForActivity(std::optional<platform::RunClock::time_point> until) override {
    if (!file_seen_) file_seen_ = test_support::FileAppears(file_, kPromptly);
    EXPECT_TRUE(file_seen_) << file_;
    ForwardingChild::WaitForActivity(until);
  }

 private:
  fs::path file_;
  bool file_seen_ = false;
};

// The run error of `command` and what it says the child wrote, or a note
// that there was none.
struct GivenUp {
  std::string error = "<no run error>";
  frame::ByteBuffer seen_stdout;
  frame::ByteBuffer seen_stderr;
  bool has_seen = false;
};

GivenUp RunGivenUp(const frame::Command& command, seconds timeout, std::size_t max_output) {
  GivenUp given_up;
  try {
    frame::Run(command, timeout, max_output);
  } catch (const frame::RunError& error) {
    given_up.error = error.what();
    if (const frame::SeenOutput* seen = error.seen()) {
      given_up.has_seen = true;
      given_up.seen_stdout = frame::ByteBuffer(seen->stdout_bytes.view());
      given_up.seen_stderr = frame::ByteBuffer(seen->stderr_bytes.view());
    }
  }
  return given_up;
}

TEST(Run, AStreamPastTheLimitEndsTheRunAndKeepsWhatFits) {
  struct Row {
    std::vector<std::string> probe;
    std::size_t limit;
    std::string error;
    long stdout_kept;
    long stderr_kept;
  };
  constexpr std::size_t kLimit = 128 * 1024;
  // 1 TiB: a stream without end, as far as the run can tell.
  const std::string endless = std::to_string(1L << 40);
  const Row rows[] = {
      {{"--err=10", "--out=" + endless}, kLimit, "standard output exceeded 128 KiB", kLimit, 10},
      {{"--out=10", "--err=" + endless}, kLimit, "standard error exceeded 128 KiB", 10, kLimit},
      {{"--out=" + endless}, 1000, "standard output exceeded 1000 bytes", 1000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    const auto started = std::chrono::steady_clock::now();
    const GivenUp given_up = RunGivenUp(ProbeCommand(row.probe), kNoBound, row.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
    EXPECT_EQ(given_up.error, row.error);
    ASSERT_TRUE(given_up.has_seen);
    EXPECT_EQ(given_up.seen_stdout, frame::ByteBuffer(frame_tests::ProbePattern(row.stdout_kept)));
    EXPECT_EQ(given_up.seen_stderr, frame::ByteBuffer(frame_tests::ProbePattern(row.stderr_kept)));
  }
}

TEST(Run, OutputUpToTheLimitOrWithoutOneIsNoError) {
  const frame::RunResult exact =
      frame::Run(ProbeCommand({"--out=65536", "--err=65536"}), kNoBound, 65536);
  EXPECT_EQ(exact.stdout_bytes.size(), 65536u);
  EXPECT_EQ(exact.stderr_bytes.size(), 65536u);
  const frame::RunResult unlimited = frame::Run(ProbeCommand({"--out=300000"}), kNoBound, 0);
  EXPECT_EQ(unlimited.stdout_bytes.size(), 300000u);
}

TEST(Run, ATimedOutRunKeepsWhatTheChildWrote) {
  const test_support::ScratchDirectory scratch("frame_tests_written");
  const fs::path written = scratch.path() / "written";
  const frame::ScopedChildWrapper waiting = WrapEveryChild<ReaderWaitsForFile>(written);
  const GivenUp given_up = RunGivenUp(
      ProbeCommand({"--out=3", "--err=2", "--touch=" + written.string(), "--sleep=60000"}),
      seconds(1), 0);
  fs::remove(written);
  EXPECT_EQ(given_up.error, "timed out after 1 s");
  ASSERT_TRUE(given_up.has_seen);
  EXPECT_EQ(given_up.seen_stdout, frame::ByteBuffer(frame_tests::ProbePattern(3)));
  EXPECT_EQ(given_up.seen_stderr, frame::ByteBuffer(frame_tests::ProbePattern(2)));
}

TEST(Run, CollectsMegabytesFromBothStreamsByteForByte) {
  // Far more than a pipe holds, on both streams: a runner that drained one
  // stream after the other would deadlock here.
  constexpr long kBytes = 6 * 1024 * 1024;
  frame::RunResult result =
      frame::Run(ProbeCommand({"--out=" + std::to_string(kBytes), "--err=" + std::to_string(kBytes),
                               "--out=10", "--exit=0"}),
                 kNoBound);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.left_processes_behind);
  EXPECT_EQ(result.stdout_bytes,
            frame::ByteBuffer(frame_tests::ProbePattern(kBytes) + frame_tests::ProbePattern(10)));
  EXPECT_EQ(result.stderr_bytes, frame::ByteBuffer(frame_tests::ProbePattern(kBytes)));
}

// Caps this process's address space a little above what it holds, runs a
// child that floods its standard output, and ends with the run error on
// standard error.
[[noreturn]] void FloodUnderCappedAddressSpace() {
  if (!test_support::CapAddressSpace(32u << 20)) std::_Exit(2);
  std::fputs(RunErrorText(ProbeCommand({"--out=" + std::to_string(1 << 30)})).c_str(), stderr);
  std::_Exit(0);
}

TEST(Run, OutputTheSystemHasNoMemoryForIsARunErrorWithTheCause) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer needs memory of its own, which the cap would refuse";
#endif
  EXPECT_EXIT(FloodUnderCappedAddressSpace(), testing::ExitedWithCode(0),
              "could not keep the child's standard output: cannot map [0-9]+ bytes of memory: " +
                  std::system_category().message(ENOMEM));
}

TEST(Run, ExitCodeOrMinusOneForASignal) {
  struct Row {
    std::string action;
    int exit_code;
  };
  for (const Row& row : {Row{"--exit=0", 0}, Row{"--exit=3", 3}, Row{"--exit=255", 255},
                         Row{"--signal=" + std::to_string(SIGKILL), -1},
                         Row{"--signal=" + std::to_string(SIGTERM), -1},
                         Row{"--signal=" + std::to_string(SIGINT), -1}}) {
    EXPECT_EQ(frame::Run(ProbeCommand({row.action}), kNoBound).exit_code, row.exit_code)
        << row.action;
  }
}

TEST(Run, SignalsTheSuiteBlocksReachTheChildAtTheirDefault) {
  // The harness blocks SIGINT and SIGTERM in its threads; a child must not
  // inherit that mask, or it could not be interrupted.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
  frame::RunResult result =
      frame::Run(ProbeCommand({"--signal=" + std::to_string(SIGTERM), "--exit=7"}), kNoBound);
  ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  EXPECT_EQ(result.exit_code, -1);
}

TEST(Run, StdinIsAtEndAtOnce) {
  frame::RunResult result = frame::Run(ProbeCommand({"--stdin"}), kNoBound);
  EXPECT_EQ(result.stdout_bytes, "stdin:eof\n");
}

TEST(Run, ArgumentsArriveUnsplitAndInOrder) {
  frame::Command command =
      ProbeCommand({"live", "two words", "", "tab\there", "quote\"'", "--argv"});
  frame::RunResult result = frame::Run(command, kNoBound);
  std::vector<std::string> expected = {
      frame_tests::ProbePath(), "live", "two words", "", "tab\there", "quote\"'", "--argv"};
  EXPECT_EQ(ValuesWithPrefix(result.stdout_bytes, "arg:"), expected);
}

TEST(Run, OverridesReplaceInheritedVariablesOnceAndTheRestIsInherited) {
  frame_tests::ScopedEnv home("HOME", "/suite/home");
  frame_tests::ScopedEnv ziv("ZIV_HOME", "/suite/ziv");
  frame_tests::ScopedEnv other("FRAME_TESTS_INHERITED", "kept as it is");
  frame::Command command = ProbeCommand({"--env"});
  command.env_overrides = {
      {"HOME", "/sandbox"}, {"USERPROFILE", "/sandbox"}, {"ZIV_HOME", "/sandbox/.ziv"}};
  std::vector<std::string> env =
      ValuesWithPrefix(frame::Run(command, kNoBound).stdout_bytes, "env:");

  auto count_named = [&env](std::string_view name) {
    return std::count_if(env.begin(), env.end(), [name](const std::string& entry) {
      return entry.starts_with(std::string(name) + "=");
    });
  };
  auto has = [&env](std::string_view entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_EQ(count_named("HOME"), 1);
  EXPECT_EQ(count_named("USERPROFILE"), 1);
  EXPECT_EQ(count_named("ZIV_HOME"), 1);
  EXPECT_TRUE(has("HOME=/sandbox"));
  EXPECT_TRUE(has("USERPROFILE=/sandbox"));
  EXPECT_TRUE(has("ZIV_HOME=/sandbox/.ziv"));
  EXPECT_TRUE(has("FRAME_TESTS_INHERITED=kept as it is"));
  // The suite's own environment is left alone.
  EXPECT_STREQ(std::getenv("HOME"), "/suite/home");
}

TEST(Run, WorkingDirectoryIsTheChildsAlone) {
  const fs::path suite_directory = fs::current_path();
  frame::Command command = ProbeCommand({"--cwd"});
  command.working_directory = fs::temp_directory_path().string();
  EXPECT_EQ(frame::Run(command, kNoBound).stdout_bytes,
            "cwd:" + fs::canonical(fs::temp_directory_path()).string() + "\n");
  EXPECT_EQ(fs::current_path(), suite_directory);
}

TEST(Run, RelativeProgramIsFoundFromTheSuitesDirectoryNotTheChilds) {
  // "./probe_child" when the tests run beside it: a directory part, no PATH lookup.
  const fs::path relative = fs::path(".") / fs::relative(frame_tests::ProbePath());
  frame::Command command = ProbeCommand({"--exit=5"});
  command.program = relative.string();
  command.working_directory = "/";
  EXPECT_EQ(frame::Run(command, kNoBound).exit_code, 5);
}

TEST(Run, ChildThatCannotStartGivesTheSystemsDescription) {
  frame::Command missing = ProbeCommand({});
  missing.program = "/nonexistent/deze";
  EXPECT_EQ(RunErrorText(missing), "No such file or directory");

  frame::Command empty = ProbeCommand({});
  empty.program = "";
  EXPECT_EQ(RunErrorText(empty), "No such file or directory");

  frame::Command missing_directory = ProbeCommand({});
  missing_directory.working_directory = "/nonexistent/repo";
  EXPECT_EQ(RunErrorText(missing_directory), "No such file or directory");

  frame::Command not_executable = ProbeCommand({});
  not_executable.program = fs::temp_directory_path().string();
  EXPECT_EQ(RunErrorText(not_executable), "Permission denied");
}

TEST(Run, TimeBoundKillsTheChildAndEverythingItStarted) {
  const test_support::ScratchDirectory scratch("frame_tests_pid");
  const fs::path pidfile = scratch.path() / "pid";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunErrorText(ProbeCommand({"--pidfile=" + pidfile.string(), "--grandchild=60000",
                                       "--sleep=60000"}),
                         seconds(1)),
            "timed out after 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
  pid_t grandchild = 0;
  std::ifstream(pidfile) >> grandchild;
  fs::remove(pidfile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(test_support::WaitUntilProcessEnds(grandchild, kPromptly));
}

TEST(Run, GrandchildHoldingTheStreamsDoesNotHangTheRun) {
  const auto started = std::chrono::steady_clock::now();
  frame::RunResult result =
      frame::Run(ProbeCommand({"--out=3", "--grandchild=60000", "--err=2", "--exit=4"}), kNoBound);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_TRUE(result.left_processes_behind);
  // What was written before the child exited is kept.
  EXPECT_TRUE(result.stdout_bytes.starts_with(frame_tests::ProbePattern(3) + "grandchild:"));
  EXPECT_EQ(result.stderr_bytes, frame_tests::ProbePattern(2));
  std::vector<std::string> pid = ValuesWithPrefix(result.stdout_bytes.substr(3), "grandchild:");
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_TRUE(test_support::WaitUntilProcessEnds(std::stoi(pid[0]), kPromptly));
}

TEST(Run, AReadThatFailsIsARunErrorNotAnEmptyStream) {
  const frame::ScopedChildWrapper failing = WrapEveryChild<FailingStdout>();
  EXPECT_EQ(RunErrorText(ProbeCommand({"--err=5", "--exit=0"})),
            std::system_category().message(EIO));
  // A child still running when its run fails is ended with the run: none
  // is left, running or waiting to be reaped.
  EXPECT_EQ(RunErrorText(ProbeCommand({"--out=1", "--sleep=600000"})),
            std::system_category().message(EIO));
  const std::optional<std::vector<platform::ProcStat>> children =
      platform::ListMainThreadChildren();
  ASSERT_TRUE(children.has_value());
  EXPECT_TRUE(children->empty()) << "a child of pid " << children->front().pid << " is left";
}

TEST(Run, BytesWrittenBeforeTheGraceEndsAreKeptWhenTheReaderIsLate) {
  // A grandchild writes 60 KiB to each stream after the probe has exited
  // and the runner has seen it, and keeps both open; the reader gets to the
  // pipes only once the grace period has passed.
  const test_support::ScratchDirectory scratch("frame_tests_late_writer");
  const fs::path& directory = scratch.path();
  const frame::ScopedChildWrapper late = WrapEveryChild<LateReader>(directory);
  frame::RunResult result = frame::Run(
      ProbeCommand({"--late-writer=" + directory.string(), "--out=3", "--exit=0"}), kNoBound);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_bytes,
            frame::ByteBuffer(frame_tests::ProbePattern(3) + frame_tests::ProbePattern(60 * 1024)));
  EXPECT_EQ(result.stderr_bytes, frame::ByteBuffer(frame_tests::ProbePattern(60 * 1024)));
  EXPECT_TRUE(result.left_processes_behind);  // it still held the streams
}

TEST(Run, WhatIsLeftOfTheGroupIsEndedAndReported) {
  frame::RunResult left = frame::Run(ProbeCommand({"--leave=60000", "--exit=0"}), kNoBound);
  EXPECT_TRUE(left.left_processes_behind);
  std::vector<std::string> pid = ValuesWithPrefix(left.stdout_bytes, "left:");
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_TRUE(test_support::WaitUntilProcessEnds(std::stoi(pid[0]), kPromptly));

  // A process that had already ended, waiting only to be reaped, was not
  // left running.
  frame::RunResult zombie = frame::Run(ProbeCommand({"--zombie", "--exit=0"}), kNoBound);
  EXPECT_EQ(ValuesWithPrefix(zombie.stdout_bytes, "zombie:").size(), 1u) << zombie.stdout_bytes;
  EXPECT_FALSE(zombie.left_processes_behind);
}

// Counts what the runner holds of it, and keeps what the runner registers.
class RecordingHook final : public frame::ChildHook {
 public:
  std::unique_ptr<Held> HoldStart() override {
    ++starts;
    return std::make_unique<Counted>(held);
  }
  std::unique_ptr<Held> Register(long long process_id, std::function<void()> kill) override {
    std::lock_guard lock(mutex);
    registered.push_back(process_id);
    kills.push_back(std::move(kill));
    return std::make_unique<Counted>(held);
  }

  std::atomic<int> starts{0};
  std::atomic<int> held{0};  // what the runner holds now
  std::mutex mutex;
  std::vector<long long> registered;         // guarded by mutex
  std::vector<std::function<void()>> kills;  // guarded by mutex

 private:
  struct Counted final : Held {
    explicit Counted(std::atomic<int>& count) : count(count) { ++count; }
    ~Counted() override { --count; }
    std::atomic<int>& count;
  };
};

// The hook hears of the child while it runs, can end it from another thread,
// and is let go of before the run returns.
TEST(Run, ItsHookCanEndTheRunningChildAndIsLetGoOfAtTheEnd) {
  const test_support::ScratchDirectory scratch("frame_tests_hooked");
  const fs::path started = scratch.path() / "started";
  RecordingHook hook;
  std::future<frame::RunResult> run = std::async(std::launch::async, [&] {
    return frame::Run(ProbeCommand({"--touch=" + started.string(), "--sleep=60000"}), kNoBound, 0,
                      &hook);
  });
  ASSERT_TRUE(test_support::FileAppears(started, kPromptly));
  fs::remove(started);
  // The child can run before the runner has registered it and let go of the
  // start: wait for both, as a busy machine may take its time.
  const auto registered = [&] {
    std::lock_guard lock(hook.mutex);
    return hook.registered.size() == 1 && hook.held == 1;
  };
  ASSERT_TRUE(
      test_support::WaitUntil("the child's registration, the start over", registered, kPromptly));
  std::function<void()> kill;
  {
    std::lock_guard lock(hook.mutex);
    ASSERT_EQ(hook.registered.size(), 1u);
    EXPECT_GT(hook.registered[0], 0);
    kill = hook.kills[0];
  }
  EXPECT_EQ(hook.starts, 1);
  EXPECT_EQ(hook.held, 1);  // the registration; the start is over

  kill();
  const frame::RunResult result = run.get();
  ASSERT_TRUE(result.signal.has_value());
  EXPECT_EQ(result.signal->number, SIGKILL);
  EXPECT_EQ(hook.held, 0);
}

TEST(RunDeathTest, InterruptedSuiteLeavesNoChildBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The teardown ends this process's registrations for good, so it happens in
  // a child process of the test.
  EXPECT_EXIT(
      {
        // Made and removed by hand: the process ends with _Exit.
        auto scratch = std::make_unique<test_support::ScratchDirectory>("frame_tests_started");
        const fs::path started = scratch->path() / "started";
        std::thread runner([started] {
          try {
            frame::Run(ProbeCommand({"--touch=" + started.string(), "--sleep=60000"}), kNoBound, 0,
                       &frame::TeardownHook());
          } catch (const frame::RunError&) {
            // The teardown may reap the child before the runner does.
          }
        });
        runner.detach();
        // The probe runs, so it has been started, and the teardown waits for
        // the runner to have registered it.
        if (!test_support::FileAppears(started, kPromptly)) std::_Exit(2);
        harness::TearDownRun();
        scratch.reset();
        // Killed and reaped: this process has no child left, not even a zombie.
        std::_Exit(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
