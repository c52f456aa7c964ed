// Many cases at once: each thread makes a sandbox and runs a child, as the
// harness's concurrent cases do.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/process.h"
#include "frame/sandbox_home.h"
#include "frame/tool.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Concurrency, SixteenCasesAtOnceEachGetTheirOwnSandboxAndStreams) {
  frame_tests::ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  // Only its own three streams: no pipe of another run, no file that another
  // thread has open, nothing the suite itself inherited.
  const std::set<std::string> expected_fds = {"0", "1", "2"};
  constexpr int kThreads = 16;
  constexpr int kRunsPerThread = 8;

  std::mutex mutex;
  std::set<fs::path> sandboxes;
  std::vector<std::string> problems;
  auto note = [&](std::string problem) {
    std::lock_guard lock(mutex);
    problems.push_back(std::move(problem));
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      harness::RunContext context({});  // a case's own, as each case has one
      for (int run = 0; run < kRunsPerThread; ++run) {
        frame::SandboxHome home = frame::SandboxHome::Create(context);
        {
          std::lock_guard lock(mutex);
          if (!sandboxes.insert(home.path()).second) problems.push_back("shared sandbox");
        }
        frame::Command command = frame::BaseCommand(home.path());
        // Output first, so the child is still writing while others spawn.
        const long bytes = 100000 + t * 1000 + run;
        command.args.push_back("--err=" + std::to_string(bytes));
        command.args.push_back("--fds");
        command.args.push_back("--env");
        frame::RunResult result = frame::Run(command, std::chrono::seconds(60));
        if (result.exit_code != 0) note("exit code " + std::to_string(result.exit_code));
        if (result.stderr_bytes != frame_tests::ProbePattern(bytes)) note("stderr bytes differ");
        std::vector<std::string> fds = frame_tests::ValuesWithPrefix(result.stdout_bytes, "fd:");
        if (std::set<std::string>(fds.begin(), fds.end()) != expected_fds) {
          std::string listed;
          for (const std::string& fd : fds) listed += fd + " ";
          note("child had descriptors " + listed);
        }
        std::vector<std::string> home_entries =
            frame_tests::ValuesWithPrefix(result.stdout_bytes, "env:HOME=");
        if (home_entries != std::vector<std::string>{home.path().string()}) note("wrong HOME");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
  EXPECT_EQ(sandboxes.size(), static_cast<std::size_t>(kThreads * kRunsPerThread));
  for (const fs::path& sandbox : sandboxes) EXPECT_FALSE(fs::exists(sandbox)) << sandbox;
}

}  // namespace
