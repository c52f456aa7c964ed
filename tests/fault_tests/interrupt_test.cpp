// The real suite interrupted while its children run: every child's process
// group is killed, every sandbox is removed, the running cases are named, and
// the suite exits with 128 plus the signal's number.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_wait.h"
#include "frame/process.h"
#include "platform/proc_stat_linux.h"
#include "process_end.h"
#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

namespace fs = std::filesystem;

// Generous bounds for things that take milliseconds.
constexpr auto kPatience = std::chrono::seconds(30);

// The suite's TMPDIR, and where the fakes announce their start.
struct Scratch {
  Scratch() {
    fs::create_directories(path() / "tmp");
    fs::create_directories(path() / "ready");
  }
  const fs::path& path() const { return directory.path(); }
  test_support::ScratchDirectory directory{"interrupt_test"};
};

struct Announcement {
  pid_t pid;
  pid_t parent_pid;
};

// The fakes that announced their start in `ready`, from their pid lines.
std::vector<Announcement> Announced(const fs::path& ready) {
  std::vector<Announcement> fakes;
  for (const fs::directory_entry& entry : fs::directory_iterator(ready)) {
    if (entry.path().extension() == ".partial") continue;
    std::ifstream in(entry.path());
    std::string line;
    if (!std::getline(in, line)) continue;
    if (const std::optional<platform::ProcStat> stat = platform::ParseProcStat(line)) {
      fakes.push_back({static_cast<pid_t>(stat->pid), static_cast<pid_t>(stat->parent)});
    }
  }
  return fakes;
}

// Waits until `count` fakes announced their start; those that did.
std::vector<Announcement> WaitForFakes(const fs::path& ready, std::size_t count) {
  std::vector<Announcement> fakes;
  EXPECT_TRUE(test_support::WaitUntil(
      "the start of every case's fake",
      [&] {
        fakes = Announced(ready);
        return fakes.size() >= count;
      },
      kPatience));
  return fakes;
}

struct Interrupt {
  int signal;
  const char* name;
  int exit_status;
};

void PrintTo(const Interrupt& interrupt, std::ostream* out) { *out << interrupt.name; }

class SuiteInterruptTest : public testing::TestWithParam<Interrupt> {};

// The suite against fakes that sleep, run by `program` with `args` (the
// suite's path among them), interrupted with `signal` once every case's fake
// has started. Checks that every fake ended and every sandbox went.
frame::RunResult RunAndInterrupt(const std::string& program, std::vector<std::string> args,
                                 int signal) {
  Scratch scratch;
  frame::Command suite;
  suite.program = program;
  suite.args = std::move(args);
  suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                         {"FAKE_DEZE_SLEEP", "600"},
                         {"FAKE_DEZE_READY_DIR", (scratch.path() / "ready").string()},
                         {"TMPDIR", (scratch.path() / "tmp").string()}};
  std::future<frame::RunResult> run =
      std::async(std::launch::async, [&] { return frame::Run(suite, kPatience); });

  // Each case runs the tool once.
  const std::size_t cases = ListedNames().size();
  const std::vector<Announcement> fakes = WaitForFakes(scratch.path() / "ready", cases);
  EXPECT_EQ(fakes.size(), cases);
  if (fakes.empty()) return run.get();
  const pid_t suite_pid = fakes.front().parent_pid;
  for (const Announcement& fake : fakes) EXPECT_EQ(fake.parent_pid, suite_pid);
  // The sandboxes are where the test looks for them.
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp").size(), cases);
  EXPECT_EQ(::kill(suite_pid, signal), 0);
  frame::RunResult result = run.get();

  for (const Announcement& fake : fakes) {
    EXPECT_TRUE(test_support::WaitUntilProcessEnds(fake.pid, kPatience)) << "fake " << fake.pid;
  }
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp"), std::vector<std::string>{})
      << "sandboxes left behind";
  return result;
}

TEST_P(SuiteInterruptTest, KillsEveryChildRemovesEverySandboxAndNamesTheCases) {
  const frame::RunResult result = RunAndInterrupt(SuiteUnderTest(), {}, GetParam().signal);
  EXPECT_EQ(result.exit_code, GetParam().exit_status) << result.stdout_bytes << result.stderr_bytes;
  const std::string_view out = result.stdout_bytes;
  EXPECT_NE(out.find("interrupted by " + std::string(GetParam().name)), std::string::npos) << out;
  for (const std::string& name : ListedNames()) {
    EXPECT_NE(out.find("\n    " + name + "\n"), std::string::npos) << name << "\n" << out;
  }
}

// A report that cannot be written does not keep the interrupted suite from
// ending: it says so in one line and exits with the interrupt's status.
TEST_P(SuiteInterruptTest, EndsAlsoWhenTheReportGoesToAFullDevice) {
  for (const char* format : {"pretty", "json"}) {
    SCOPED_TRACE(format);
    const frame::RunResult result = RunAndInterrupt(
        "/bin/sh", {"-c", R"(exec "$0" "$@" >/dev/full)", SuiteUnderTest(), "--format", format},
        GetParam().signal);
    EXPECT_EQ(result.exit_code, GetParam().exit_status) << result.stderr_bytes;
    EXPECT_EQ(result.stderr_bytes, "error: could not write the report: No space left on device\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SuiteInterruptTest,
                         testing::Values(Interrupt{SIGINT, "SIGINT", 130},
                                         Interrupt{SIGTERM, "SIGTERM", 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without any interrupt: a tool that leaves a process running in a session of
// its own passes its case, and the suite ends that process before it exits.
TEST(SuiteEndTest, EndsWhatAToolLeftRunningOutsideItsProcessGroup) {
  Scratch scratch;
  frame::Command suite;
  suite.program = SuiteUnderTest();
  suite.args = {"--exact", "golden_list_empty"};
  suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                         {"FAKE_DEZE_DAEMON", "600"},
                         {"FAKE_DEZE_READY_DIR", (scratch.path() / "ready").string()},
                         {"TMPDIR", (scratch.path() / "tmp").string()}};
  const frame::RunResult result = frame::Run(suite, kPatience);

  EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;
  EXPECT_NE(result.stdout_bytes.find(
                "\nended 1 process that a tool left running outside its process group\n"),
            std::string::npos)
      << result.stdout_bytes;
  std::vector<std::string> daemons = EntriesOf(scratch.path() / "ready");
  std::erase_if(daemons, [](const std::string& name) { return !name.starts_with("daemon_"); });
  ASSERT_EQ(daemons.size(), 1u);
  // Killed and reaped before the suite exited: no such process at all.
  const pid_t daemon = static_cast<pid_t>(std::stol(daemons[0].substr(7)));
  EXPECT_NE(::kill(daemon, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace fault_tests
