// The suite against a tool that leaves hostile things in its sandbox: each
// case keeps its verdict, nothing outside the sandbox changes, and every
// sandbox is removed, or named in every report when it cannot be.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "platform/sandbox_tree.h"
#include "process_end.h"
#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Generous bound for processes that end within milliseconds.
constexpr auto kPatience = std::chrono::seconds(30);

// The suite's TMPDIR (`tmp`), and where the fakes announce their start.
struct Scratch {
  explicit Scratch(const std::string& tmp_name = "tmp",
                   const fs::path& parent = fs::temp_directory_path())
      : directory("hostile_sandbox_test", parent), path(directory.path()), tmp(path / tmp_name) {
    fs::create_directories(tmp);
    fs::create_directories(path / "ready");
  }
  test_support::ScratchDirectory directory;
  fs::path path;
  fs::path tmp;  // the suite's TMPDIR: where its sandboxes go
};

struct HostileTool {
  const char* what;
  std::vector<std::pair<std::string, std::string>> switches;
  std::vector<std::string> selection;  // empty: every case
  bool in_memory;                      // sandboxes on tmpfs, where there is one
  const char* stack_limit_kib;         // nullptr: the run's own
  bool as_non_root;                    // as `nobody` when the test runs as root
};

// Every row of hostile trees that the suite must remove, each case still
// passing; every case at once where the tree is small.
TEST(HostileSandboxTest, EverySandboxIsRemovedWhateverTheToolLeftInIt) {
  const HostileTool tools[] = {
      {"a chain of 25,000 directories, stack limited to 4 MiB",
       {{"FAKE_DEZE_DEEP_TREE", "25000"}},
       {"--exact", "golden_list_empty"},
       true,
       "4096",
       false},
      {"directories without write permission, holding only directories",
       {{"FAKE_DEZE_READ_ONLY_TREE", "1"}},
       {},
       false,
       nullptr,
       true},
      {"a process in a session of its own that keeps creating files in its home",
       {{"FAKE_DEZE_DAEMON", "600"}, {"FAKE_DEZE_DAEMON_KEEPS_WRITING", "1"}},
       {},
       false,
       nullptr,
       false},
  };
  for (const HostileTool& tool : tools) {
    SCOPED_TRACE(tool.what);
    // On a disk that discards freed blocks, each rmdir of a deep tree waits
    // for one.
    const bool in_memory = tool.in_memory && ::access("/dev/shm", W_OK) == 0;
    Scratch scratch("tmp", in_memory ? fs::path("/dev/shm") : fs::temp_directory_path());
    std::vector<std::string> launcher;
    if (tool.stack_limit_kib) {
      launcher = {"/bin/sh", "-c",
                  std::string("ulimit -s ") + tool.stack_limit_kib + " && exec \"$0\" \"$@\""};
    }
    if (tool.as_non_root && ::geteuid() == 0) {
      if (::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv is missing: cannot run the suite as another user";
      }
      for (const fs::path& directory : {scratch.path, scratch.tmp, scratch.path / "ready"}) {
        ASSERT_EQ(::chown(directory.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
      }
      launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    std::vector<std::string> args;
    if (!launcher.empty()) {
      args.assign(launcher.begin() + 1, launcher.end());
      args.push_back(SuiteUnderTest());
    }
    args.insert(args.end(), tool.selection.begin(), tool.selection.end());
    auto env = tool.switches;
    env.emplace_back("TMPDIR", scratch.tmp.string());
    env.emplace_back("FAKE_DEZE_READY_DIR", (scratch.path / "ready").string());
    const frame::RunResult result =
        RunSuite(args, "", FAKE_DEZE_PATH, env, launcher.empty() ? SuiteUnderTest() : launcher[0]);

    EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;
    const std::size_t passed = tool.selection.empty() ? ListedNames().size() : 1;
    EXPECT_NE(result.stdout_bytes.find("test result: ok. " + std::to_string(passed) +
                                       " passed; 0 failed"),
              std::string::npos)
        << result.stdout_bytes;
    EXPECT_EQ(EntriesOf(scratch.tmp), std::vector<std::string>{}) << result.stdout_bytes;
    EXPECT_EQ(result.stdout_bytes.find("sandbox left behind"), std::string::npos)
        << result.stdout_bytes;
    for (const std::string& name : EntriesOf(scratch.path / "ready")) {
      if (!name.starts_with("daemon_")) continue;
      const pid_t daemon = static_cast<pid_t>(std::stol(name.substr(7)));
      EXPECT_TRUE(test_support::WaitUntilProcessEnds(daemon, kPatience)) << name;
    }
  }
}

// A sandbox that holds something the suite cannot remove, in all three
// report formats: the mount of an outside directory (root only).
class MountedSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = scratch_.path / "outside";
    fs::create_directories(outside_ / "sub");
    base::WriteFileBytes(outside_ / "keep.txt", "kept");
    fs::permissions(outside_, kOutsideMode, fs::perm_options::replace);
    const fs::path probe = scratch_.path / "probe";
    fs::create_directory(probe);
    if (::mount(outside_.c_str(), probe.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "cannot bind-mount here (needs root, and mounts allowed): "
                   << std::strerror(errno);
    }
    ::umount2(probe.c_str(), MNT_DETACH);
  }

  void TearDown() override { RemoveSandboxes(); }

  void RemoveSandboxes() {
    for (const std::string& sandbox : EntriesOf(scratch_.tmp)) {
      ::umount2((scratch_.tmp / sandbox / "mnt").c_str(), MNT_DETACH);
      platform::RemoveTree(scratch_.tmp / sandbox);
    }
  }

  // One case, its tool mounting the outside directory at mnt in its home.
  frame::RunResult RunMounting(std::vector<std::string> args) {
    args.insert(args.begin(), {"--exact", "golden_list_empty"});
    return RunSuite(
        args, "", FAKE_DEZE_PATH,
        {{"TMPDIR", scratch_.tmp.string()}, {"FAKE_DEZE_BIND_MOUNT", outside_.string()}});
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(base::ReadFileBytes(outside_ / "keep.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(outside_ / "sub"));
    EXPECT_EQ(fs::status(outside_).permissions(), kOutsideMode);
  }

  // The sandbox the run left: the only one, holding only the mount point.
  std::string SandboxLeft() {
    const std::vector<std::string> sandboxes = EntriesOf(scratch_.tmp);
    EXPECT_EQ(sandboxes.size(), 1u);
    if (sandboxes.size() != 1) return "";
    const fs::path sandbox = scratch_.tmp / sandboxes[0];
    EXPECT_EQ(EntriesOf(sandbox), std::vector<std::string>{"mnt"});
    return sandbox.string();
  }

  static constexpr fs::perms kOutsideMode =
      fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec;

  // A byte that is no UTF-8 in the sandboxes' paths: the reports must carry it.
  Scratch scratch_{"tmp\xff"};
  fs::path outside_;
};

// After the case's line in the pretty report, after the line of characters
// in the terse one.
TEST_F(MountedSandboxTest, TheTextReportNamesTheSandboxAndWhy) {
  for (const auto& [format, verdict] :
       {std::pair<std::string, std::string>{"pretty", "test golden_list_empty ... ok\n"},
        {"terse", ".\n"}}) {
    SCOPED_TRACE(format);
    const frame::RunResult result = RunMounting({"--format", format});
    ExpectOutsideUntouched();
    const std::string sandbox = SandboxLeft();
    EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;
    EXPECT_NE(result.stdout_bytes.find(verdict + "    sandbox left behind: " + sandbox +
                                       " (cannot remove " + sandbox +
                                       "/mnt: " + std::strerror(EBUSY) + ")\n"),
              std::string::npos)
        << result.stdout_bytes;
    RemoveSandboxes();
  }
}

TEST_F(MountedSandboxTest, JsonAndJunitNameTheSandboxWithItsBytesEscaped) {
  const fs::path junit = scratch_.path / "report.xml";
  const frame::RunResult result = RunMounting({"--format", "json", "--junit", junit.string()});
  ExpectOutsideUntouched();
  const std::string sandbox = SandboxLeft();
  EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;
  std::string escaped = sandbox;
  escaped.replace(escaped.find('\xff'), 1, "\\xff");
  const std::string why = "cannot remove " + escaped + "/mnt: " + std::strerror(EBUSY);

  std::istringstream lines{std::string(result.stdout_bytes.view())};
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.value("type", "") != "test" || event.value("event", "") != "ok") continue;
    found = true;
    EXPECT_EQ(event["sandboxes_left"], nlohmann::json::array({{{"path", escaped}, {"error", why}}}))
        << line;
  }
  EXPECT_TRUE(found) << result.stdout_bytes;

  std::ifstream xml_file(junit);
  std::stringstream xml;
  xml << xml_file.rdbuf();
  EXPECT_NE(
      xml.str().find("<property name=\"sandbox_left\" value=\"" + escaped + " (" + why + ")\"/>"),
      std::string::npos)
      << xml.str();
}

}  // namespace
}  // namespace fault_tests
