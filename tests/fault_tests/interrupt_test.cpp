// The real suite interrupted while its children run: every child's process
// group is killed, every sandbox is removed, the running cases are named, and
// the suite exits with 128 plus the signal's number. And the same teardown
// when the report's reader goes away.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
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

// The announcements in `ready` that are whole, by file name: the fakes and
// their daemons write each as NAME.partial and rename it to NAME when it is
// complete, so a name that still ends in ".partial" is being written.
std::vector<std::string> CompleteAnnouncements(const fs::path& ready) {
  std::vector<std::string> names = EntriesOf(ready);
  std::erase_if(names, [](const std::string& name) { return name.ends_with(".partial"); });
  return names;
}

constexpr std::string_view kDaemonPrefix = "daemon_";

struct Announcement {
  pid_t pid;
  pid_t parent_pid;
};

// The fakes that announced their start in `ready`, from their pid lines.
std::vector<Announcement> Announced(const fs::path& ready) {
  std::vector<Announcement> fakes;
  for (const std::string& name : CompleteAnnouncements(ready)) {
    if (name.starts_with(kDaemonPrefix)) continue;
    std::ifstream in(ready / name);
    std::string line;
    if (!std::getline(in, line)) continue;
    if (const std::optional<platform::ProcStat> stat = platform::ParseProcStat(line)) {
      fakes.push_back({static_cast<pid_t>(stat->pid), static_cast<pid_t>(stat->parent)});
    }
  }
  return fakes;
}

// The daemons that the fakes left behind and that announced themselves in
// `ready` (as daemon_<pid>).
std::vector<pid_t> AnnouncedDaemons(const fs::path& ready) {
  std::vector<pid_t> daemons;
  for (const std::string& name : CompleteAnnouncements(ready)) {
    if (!name.starts_with(kDaemonPrefix)) continue;
    daemons.push_back(static_cast<pid_t>(std::stol(name.substr(kDaemonPrefix.size()))));
  }
  return daemons;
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
                                         Interrupt{SIGTERM, "SIGTERM", 143},
                                         Interrupt{SIGHUP, "SIGHUP", 129}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a copy named `name` lies below `saved`: the folder itself or one of
// its subfolders; empty while there is none.
fs::path CopyBelow(const fs::path& saved, const std::string& name) {
  std::error_code error;
  if (fs::exists(saved / name, error)) return saved / name;
  for (const fs::directory_entry& entry : fs::directory_iterator(saved, error)) {
    if (fs::exists(entry.path() / name, error)) return entry.path() / name;
  }
  return {};
}

// An interrupt while a failed case's sandbox is copied: the teardown waits for
// the copy and the case's own removal instead of removing the tree under
// them, so the copy lacks nothing and no sandbox that is gone is named as
// left behind.
TEST(InterruptedCopyTest, TheCopyIsWholeAndNothingGoneIsNamed) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  constexpr int kFiles = 15000;
  frame::Command suite;
  suite.program = SuiteUnderTest();
  suite.args = {"--save-sandboxes", saved.string(), "--exact", "golden_list_empty"};
  suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                         {"FAKE_DEZE_FAULT", "list_exit_code_off_by_one"},
                         {"FAKE_DEZE_MANY_FILES", std::to_string(kFiles)},
                         {"FAKE_DEZE_READY_DIR", (scratch.path() / "ready").string()},
                         {"TEST_UNDECLARED_OUTPUTS_DIR", ""},
                         {"TMPDIR", (scratch.path() / "tmp").string()}};
  std::future<frame::RunResult> run =
      std::async(std::launch::async, [&] { return frame::Run(suite, kPatience); });
  const std::vector<Announcement> fakes = WaitForFakes(scratch.path() / "ready", 1);
  ASSERT_EQ(fakes.size(), 1u);
  fs::path copy;
  ASSERT_TRUE(test_support::WaitUntil(
      "the start of the copy",
      [&] { return !(copy = CopyBelow(saved, "golden_list_empty")).empty(); }, kPatience));
  ASSERT_EQ(::kill(fakes.front().parent_pid, SIGINT), 0);
  const frame::RunResult result = run.get();

  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;
  EXPECT_EQ(result.stdout_bytes.find("could not remove"), std::string::npos) << result.stdout_bytes;
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(copy / "SKIPPED"));
  std::vector<std::string> many = EntriesOf(copy);
  std::erase_if(many, [](const std::string& name) { return !name.starts_with("many"); });
  EXPECT_EQ(many.size(), static_cast<std::size_t>(kFiles));
}

// `razada_zeze --repeat 2000 | head -1`: once the reader of the report has
// gone, the run stops at once, as at an interrupt, and fails with one line.
// Each run of the tool leaves a process in a session of its own, which
// only the suite can end.
TEST(SuiteReaderGoneTest, StopsEndsWhatRunsAndRemovesEverySandbox) {
  Scratch scratch;
  frame::Command suite;
  suite.program = "bash";
  const fs::path report = scratch.path() / "report.xml";
  suite.args = {"-c",
                R"(set -o pipefail; "$0" "$@" | head -n 1 >/dev/null)",
                SuiteUnderTest(),
                "--repeat",
                "2000",
                "--junit",
                report.string()};
  suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                         {"FAKE_DEZE_DAEMON", "600"},
                         {"FAKE_DEZE_LIFELINE", std::to_string(::getpid())},
                         {"FAKE_DEZE_READY_DIR", (scratch.path() / "ready").string()},
                         {"TMPDIR", (scratch.path() / "tmp").string()}};
  const frame::RunResult result = frame::Run(suite, kPatience);

  EXPECT_EQ(result.exit_code, 101) << result.stderr_bytes;
  // One line: each sandbox has one remover, so the teardown never finds one
  // half removed by a case.
  EXPECT_EQ(result.stderr_bytes,
            "error: could not write the report to standard output: Broken pipe; the run stopped\n");
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp"), std::vector<std::string>{})
      << "sandboxes left behind";
  const std::vector<pid_t> daemons = AnnouncedDaemons(scratch.path() / "ready");
  for (const pid_t daemon : daemons) {
    EXPECT_TRUE(test_support::WaitUntilProcessEnds(daemon, kPatience)) << "daemon " << daemon;
  }
  EXPECT_FALSE(daemons.empty());

  // The JUnit report holds what ended, and the cases caught running as errors.
  frame::Command parse{"python3", {JUNIT_SUMMARY_SCRIPT, report.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(parse, kPatience);
  ASSERT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  const nlohmann::json summary = nlohmann::json::parse(parsed.stdout_bytes);
  std::size_t errors = 0;
  for (const nlohmann::json& written : summary["suites"][0]["cases"]) {
    if (written["error"].is_null()) continue;
    ++errors;
    EXPECT_EQ(written["error"]["message"],
              "stopped before it ended: standard output could not be written");
    EXPECT_EQ(written["error"]["type"], "stopped");
  }
  EXPECT_EQ(summary["attributes"]["errors"], std::to_string(errors));
  EXPECT_EQ(summary["attributes"]["tests"], std::to_string(summary["suites"][0]["cases"].size()));
}

// A --junit FIFO whose reader went away fails the run with one line naming
// it, not with SIGPIPE. The tool waits until the reader has gone, so that the
// report, written at the end, comes after.
TEST(SuiteReaderGoneTest, AJunitFifoWhoseReaderWentAwayFailsTheRun) {
  Scratch scratch;
  const fs::path fifo = scratch.path() / "report.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path gate = scratch.path() / "reader_gone";
  const fs::path tool = scratch.path() / "gated_deze";
  base::WriteFileBytes(tool, "#!/bin/sh\nwhile [ ! -e '" + gate.string() +
                                 "' ]; do sleep 0.01; done\nexec '" FAKE_DEZE_PATH "' \"$@\"\n");
  fs::permissions(tool, fs::perms::owner_all, fs::perm_options::replace);
  frame::Command suite;
  suite.program = SuiteUnderTest();
  suite.args = {"--junit", fifo.string(), "--exact", "golden_list_empty"};
  suite.env_overrides = {{"DEZE_BINARY", tool.string()},
                         {"TMPDIR", (scratch.path() / "tmp").string()}};
  std::future<frame::RunResult> run =
      std::async(std::launch::async, [&] { return frame::Run(suite, kPatience); });

  // Opening blocks until the suite has opened its end; a suite that ended
  // without opening it is stood in for, so that the test ends.
  std::future<int> reader =
      std::async(std::launch::async, [&] { return ::open(fifo.c_str(), O_RDONLY); });
  while (reader.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  const int end = reader.get();
  EXPECT_GE(end, 0) << std::strerror(errno);
  if (end >= 0) ::close(end);
  base::WriteFileBytes(gate, "");
  const frame::RunResult result = run.get();

  EXPECT_EQ(result.exit_code, 101) << result.stdout_bytes << result.stderr_bytes;
  EXPECT_EQ(result.stderr_bytes,
            "error: could not write the JUnit report to " + fifo.string() + ": Broken pipe\n");
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp"), std::vector<std::string>{})
      << "sandboxes left behind";
}

// A suite ended by SIGKILL runs nothing of its teardown: every tool it
// started dies with it all the same, also one that would run for ten minutes.
TEST(SuiteKilledTest, EveryToolDiesWithTheSuite) {
  Scratch scratch;
  frame::Command suite;
  suite.program = SuiteUnderTest();
  suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                         {"FAKE_DEZE_SLEEP", "600"},
                         {"FAKE_DEZE_READY_DIR", (scratch.path() / "ready").string()},
                         {"TMPDIR", (scratch.path() / "tmp").string()}};
  std::future<frame::RunResult> run =
      std::async(std::launch::async, [&] { return frame::Run(suite, kPatience); });

  const std::vector<Announcement> fakes =
      WaitForFakes(scratch.path() / "ready", ListedNames().size());
  ASSERT_FALSE(fakes.empty());
  EXPECT_EQ(::kill(fakes.front().parent_pid, SIGKILL), 0);
  const frame::RunResult result = run.get();
  ASSERT_TRUE(result.signal.has_value());
  EXPECT_EQ(result.signal->number, SIGKILL);

  // One bound for all of them, so that a failing test ends in time.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (const Announcement& fake : fakes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const testing::AssertionResult ended =
        test_support::WaitUntilProcessEnds(fake.pid, std::max(left, std::chrono::milliseconds(0)));
    EXPECT_TRUE(ended) << "fake " << fake.pid;
    // Not left to sleep out its ten minutes after a failure.
    if (!ended) ::kill(-fake.pid, SIGKILL);
  }
}

// Without any interrupt: a tool that leaves a process running in a session of
// its own passes its case, and the suite ends that process before it exits.
TEST(SuiteEndTest, EndsWhatAToolLeftRunningOutsideItsProcessGroup) {
  Scratch scratch;
  frame::Command suite;
  suite.program = SuiteUnderTest();
  suite.args = {"--exact", "golden_list_empty"};
  suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                         {"FAKE_DEZE_DAEMON", "600"},
                         {"FAKE_DEZE_LIFELINE", std::to_string(::getpid())},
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
