// Running real children through frame::Run on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_appears.h"
#include "frame/process.h"
#include "frame/teardown_hook.h"
#include "harness/cleanup_registry.h"
#include "platform/system_message_windows.h"
#include "probe_support.h"

namespace {

namespace fs = std::filesystem;

using std::chrono::seconds;
using windows_tests::ProbeCommand;
using windows_tests::ProbePattern;
using windows_tests::Records;

constexpr seconds kNoBound{0};
// Generous upper bound for runs whose point is that they end.
constexpr auto kPromptly = seconds(30);

std::string RunErrorText(const frame::Command& command, seconds timeout = kNoBound) {
  try {
    frame::Run(command, timeout);
  } catch (const frame::RunError& error) {
    return error.what();
  }
  return "<no run error>";
}

// True once the process with id `pid` has ended (or is gone altogether).
bool ProcessEnds(DWORD pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const DWORD waited = WaitForSingleObject(
      process, static_cast<DWORD>(std::chrono::milliseconds(kPromptly).count()));
  CloseHandle(process);
  return waited == WAIT_OBJECT_0;
}

// A file name under the temporary directory that no other test process uses.
fs::path TemporaryFile(std::string_view stem) {
  return fs::temp_directory_path() /
         (std::string(stem) + "_" + std::to_string(GetCurrentProcessId()));
}

DWORD ReadPid(const fs::path& pidfile) {
  DWORD pid = 0;
  std::ifstream(pidfile) >> pid;
  fs::remove(pidfile);
  return pid;
}

TEST(Run, ExitCodeIsTheProcessesThirtyTwoBitsReadAsSigned) {
  for (const int code :
       {0, 3, 255, 256, 1000, -1, -2, INT_MIN, INT_MAX, static_cast<int>(0xC0000005u)}) {
    EXPECT_EQ(frame::Run(ProbeCommand({"--exit=" + std::to_string(code)}), kNoBound).exit_code,
              code);
  }
}

TEST(Run, CollectsMegabytesFromBothStreamsByteForByte) {
  // Far more than a pipe holds, on both streams: a runner that drained one
  // stream after the other would deadlock here.
  constexpr long kBytes = 6 * 1024 * 1024;
  const frame::RunResult result =
      frame::Run(ProbeCommand({"--out=" + std::to_string(kBytes), "--err=" + std::to_string(kBytes),
                               "--out=10"}),
                 kNoBound);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.left_processes_behind);
  EXPECT_EQ(result.stdout_bytes, frame::ByteBuffer(ProbePattern(kBytes) + ProbePattern(10)));
  EXPECT_EQ(result.stderr_bytes, frame::ByteBuffer(ProbePattern(kBytes)));
}

TEST(Run, StdinIsAtEndAtOnce) {
  EXPECT_EQ(Records(frame::Run(ProbeCommand({"--stdin"}), kNoBound).stdout_bytes, "stdin"),
            std::vector<std::string>{"eof"});
}

TEST(Run, WorkingDirectoryIsTheChildsAlone) {
  const fs::path suite_directory = fs::current_path();
  frame::Command command = ProbeCommand({"--cwd"});
  command.working_directory = windows_tests::Utf8Of(fs::temp_directory_path());
  const std::vector<std::string> cwd = Records(frame::Run(command, kNoBound).stdout_bytes, "cwd");
  ASSERT_EQ(cwd.size(), 1u);
  EXPECT_TRUE(
      windows_tests::SamePath(windows_tests::PathFromUtf8(cwd[0]), fs::temp_directory_path()))
      << cwd[0];
  EXPECT_EQ(fs::current_path(), suite_directory);
}

TEST(Run, ChildThatCannotStartGivesTheSystemsDescription) {
  frame::Command missing = ProbeCommand({});
  missing.program = "C:\\nonexistent\\deze.exe";
  const std::string missing_text = RunErrorText(missing);
  EXPECT_TRUE(missing_text == platform::SystemMessage(ERROR_FILE_NOT_FOUND) ||
              missing_text == platform::SystemMessage(ERROR_PATH_NOT_FOUND))
      << missing_text;

  frame::Command missing_directory = ProbeCommand({});
  missing_directory.working_directory = "C:\\nonexistent\\repo";
  EXPECT_EQ(RunErrorText(missing_directory), platform::SystemMessage(ERROR_DIRECTORY));

  frame::Command not_utf8 = ProbeCommand({"caf\xE9"});
  EXPECT_EQ(RunErrorText(not_utf8), "an argument is not valid UTF-8");
}

TEST(Run, NoHandleOfTheSuiteReachesTheChildUnlessItIsTheChildsOwn) {
  // An inheritable pipe, as another run's child end is for a moment: the
  // child is asked to write into it by its handle value.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  const auto value = reinterpret_cast<INT_PTR>(write_end);
  frame::Run(ProbeCommand({"--write-handle=" + std::to_string(value)}), kNoBound);
  DWORD available = 0;
  // Nothing arrived: the handle value meant nothing in the child, or another
  // object of its own.
  EXPECT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 0u);
  CloseHandle(write_end);
  CloseHandle(read_end);
}

TEST(Run, ConcurrentRunsHoldNoneOfEachOthersPipes) {
  // A child that held another run's pipe would keep that run reading after
  // its own child exited, until the grace period ran out.
  constexpr int kThreads = 8;
  constexpr int kRunsPerThread = 6;
  std::mutex mutex;
  std::vector<std::string> problems;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int run = 0; run < kRunsPerThread; ++run) {
        const long bytes = 10000 + t * 100 + run;
        const frame::RunResult result =
            frame::Run(ProbeCommand({"--out=" + std::to_string(bytes),
                                     "--sleep=" + std::to_string(run * 150)}),
                       seconds(120));
        std::string problem;
        if (result.exit_code != 0) problem = "exit code " + std::to_string(result.exit_code);
        if (result.left_processes_behind) problem = "another child held the streams";
        if (result.stdout_bytes != ProbePattern(bytes)) problem = "stdout bytes differ";
        if (problem.empty()) continue;
        std::lock_guard lock(mutex);
        problems.push_back(problem);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
}

TEST(Run, TimeBoundEndsTheChildAndEverythingItStarted) {
  const fs::path pidfile = TemporaryFile("windows_tests_pid");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunErrorText(ProbeCommand({"--pidfile=" + windows_tests::Utf8Of(pidfile),
                                       "--grandchild=60000", "--sleep=60000"}),
                         seconds(2)),
            "timed out after 2 s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
  const DWORD grandchild = ReadPid(pidfile);
  ASSERT_NE(grandchild, 0u);
  EXPECT_TRUE(ProcessEnds(grandchild));
}

TEST(Run, GrandchildHoldingTheStreamsDoesNotHangTheRun) {
  const auto started = std::chrono::steady_clock::now();
  const frame::RunResult result =
      frame::Run(ProbeCommand({"--out=3", "--grandchild=60000", "--err=2", "--exit=4"}), kNoBound);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_TRUE(result.left_processes_behind);
  // What was written before the child exited is kept.
  EXPECT_TRUE(result.stdout_bytes.starts_with(ProbePattern(3)));
  EXPECT_EQ(result.stderr_bytes, ProbePattern(2));
  const std::vector<std::string> pid = Records(result.stdout_bytes.substr(3), "grandchild");
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_TRUE(ProcessEnds(static_cast<DWORD>(std::stoul(pid[0]))));
}

TEST(Run, WhatIsLeftInTheJobIsEndedAndReported) {
  const frame::RunResult result = frame::Run(ProbeCommand({"--leave=60000", "--exit=0"}), kNoBound);
  EXPECT_TRUE(result.left_processes_behind);
  const std::vector<std::string> pid = Records(result.stdout_bytes, "left");
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_TRUE(ProcessEnds(static_cast<DWORD>(std::stoul(pid[0]))));
}

TEST(RunDeathTest, InterruptedSuiteLeavesNoChildBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The teardown ends this process's registrations for good, so it happens in
  // a child process of the test.
  EXPECT_EXIT(
      {
        const fs::path pidfile = TemporaryFile("windows_tests_interrupted_pid");
        std::thread runner([&pidfile] {
          frame::Run(ProbeCommand({"--pidfile=" + windows_tests::Utf8Of(pidfile),
                                   "--grandchild=60000", "--sleep=60000"}),
                     kNoBound, 0, &frame::TeardownHook());
        });
        runner.detach();
        // The grandchild runs, so the child has been registered: the teardown
        // waits for a registration under way.
        if (!test_support::FileAppears(pidfile, kPromptly)) std::_Exit(2);
        harness::TearDownRun();
        std::_Exit(ProcessEnds(ReadPid(pidfile)) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
