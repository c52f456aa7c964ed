// What reaches a terminal and what a report marks, through the real suite run
// against the fake tool (POSIX: a pseudo-terminal, and a tool that leaves a
// process behind).
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

// Runs the suite with its standard output and error on a pseudo-terminal
// `columns` wide (zero: the system's default) and returns all it wrote there.
// `watch` sees what was written so far, and the terminal, after each read.
std::string RunSuiteOnTerminal(
    std::vector<std::string> args, const std::string& fault, unsigned short columns = 0,
    const std::function<void(const std::string& so_far, int terminal)>& watch = {}) {
  std::vector<std::string> argv_text = {SuiteUnderTest()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int terminal = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = columns;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, columns > 0 ? &size : nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::setenv("DEZE_BINARY", FAKE_DEZE_PATH, 1);
    ::setenv("FAKE_DEZE_FAULT", fault.c_str(), 1);
    ::unsetenv("NO_COLOR");
    ::unsetenv("CLICOLOR_FORCE");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(terminal, buffer, sizeof buffer);
    if (count > 0) {
      output.append(buffer, static_cast<std::size_t>(count));
      if (watch) watch(output, terminal);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the suite and its children have closed the terminal
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

TEST(Terminal, ToolOutputCannotDriveIt) {
  const std::string report = RunSuiteOnTerminal({"--exact", "golden_list_empty", "--nocapture"},
                                                "list_stderr_escape_sequences");
  // The tool's sequences are shown, not obeyed; its carriage return too.
  EXPECT_NE(report.find(
                "\\x1b]0;owned\\x07\\x1b[31mNo live agents.\\x1b[0m\\x1b]52;c;b3duZWQ=\\x07\\x0d"),
            std::string::npos)
      << report;
  // What escape sequences remain are the report's own colours.
  const std::string without_colours =
      std::regex_replace(report, std::regex("\x1b\\[(0|1|31|32|33)m"), "");
  EXPECT_EQ(without_colours.find('\x1b'), std::string::npos) << report;
  EXPECT_NE(report.find("\x1b[32mok\x1b[0m"), std::string::npos) << report;
}

// A run that lasts keeps a status line at the bottom of a terminal, wiped
// before each piece of the report; a pipe gets none of it.
TEST(Terminal, ALongRunShowsItsProgressOnATerminalOnly) {
  const std::vector<std::string> args = {"--exact", "golden_list_empty", "--timeout", "2"};
  const std::string report = RunSuiteOnTerminal(args, "hang_after_output");
  // Drawn at the latest when the case has ended, two seconds in.
  EXPECT_NE(report.find("\r1/1 done, 1 failed"), std::string::npos) << report;
  std::string without_status = std::regex_replace(report, std::regex("\r[0-9]+/1 done[^\r]*"), "");
  without_status = std::regex_replace(without_status, std::regex("\r +\r"), "");
  EXPECT_TRUE(without_status.starts_with("running 1 test\r\ntest golden_list_empty ... "))
      << report;

  const frame::RunResult piped = RunSuite(args, "hang_after_output");
  EXPECT_EQ(piped.stdout_bytes.find("done, "), std::string::npos) << piped.stdout_bytes;
  EXPECT_EQ(piped.stdout_bytes.find("\r"), std::string::npos) << piped.stdout_bytes;
}

// Under --repeat the status line names the run going on longest with its
// iteration and its own time; a narrow terminal shortens the name, not the
// time; and the line follows the terminal when it is resized.
TEST(Terminal, TheProgressLineFollowsEachRunAndTheTerminalsWidth) {
  bool resized = false;
  const std::string report = RunSuiteOnTerminal(
      {"--exact", "golden_list_empty", "--repeat", "2", "--timeout", "2"}, "hang_after_output", 200,
      [&resized](const std::string& so_far, int terminal) {
        // Narrowed once the first run's line is on the screen.
        if (resized ||
            so_far.find("running longest: golden_list_empty (iteration 1, ") == std::string::npos) {
          return;
        }
        struct winsize narrow {};
        narrow.ws_row = 24;
        narrow.ws_col = 60;
        ::ioctl(terminal, TIOCSWINSZ, &narrow);
        resized = true;
      });
  EXPECT_TRUE(resized) << report;
  EXPECT_TRUE(std::regex_search(
      report, std::regex("\r0/2 done, 0 failed; running longest: golden_list_empty "
                         "\\(iteration 1, [0-9]+ s\\)")))
      << report;
  EXPECT_TRUE(
      std::regex_search(report, std::regex("\r1/2 done, 1 failed; longest: golden_l\\.\\.\\. "
                                           "\\(iteration 2, [0-9]+ s\\)")))
      << report;
}

// The status line goes before the suite's own part of the report: the
// section of the saved sandboxes starts on a line of its own, the status
// wiped from the screen.
TEST(Terminal, TheStatusLineIsWipedBeforeTheSuitesSection) {
  const test_support::ScratchDirectory saved("saved_sandboxes");
  const std::string report = RunSuiteOnTerminal(
      {"--exact", "golden_list_empty", "--timeout", "2", "--save-sandboxes", saved.path().string()},
      "hang_after_output");
  EXPECT_NE(report.find("\r1/1 done, 1 failed"), std::string::npos) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\r +\r\r\nsaved sandboxes \\(run "))) << report;
}

TEST(Terminal, PipesGetTheBytesUnchanged) {
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty", "--nocapture"}, "list_stderr_escape_sequences");
  EXPECT_NE(run.stdout_bytes.find("\x1b]0;owned\x07\x1b[31mNo live agents.\x1b[0m"),
            std::string::npos)
      << run.stdout_bytes;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The tool leaves a process behind holding its streams: the case passes on
// its checks, and each report says so.
TEST(LeftProcessesBehind, MarkedInEveryFormat) {
  const std::vector<std::pair<std::string, std::string>> leave = {{"FAKE_DEZE_LEAVE_BEHIND", "1"}};
  const test_support::ScratchDirectory scratch("left_behind");
  const std::filesystem::path junit = scratch.path() / "report.xml";

  const frame::RunResult pretty = RunSuite(
      {"--exact", "golden_list_empty", "--junit", junit.string()}, "", FAKE_DEZE_PATH, leave);
  EXPECT_EQ(pretty.exit_code, 0) << pretty.stdout_bytes;
  EXPECT_NE(pretty.stdout_bytes.find("test golden_list_empty ... ok (left processes behind)\n"),
            std::string::npos)
      << pretty.stdout_bytes;
  const std::string xml = ReadWhole(junit);
  EXPECT_NE(
      xml.find("<testcase classname=\"razada_zeze.empty_state_cases\" name=\"golden_list_empty\""),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<properties><property name=\"left_processes_behind\" value=\"true\"/>"
                     "</properties>"),
            std::string::npos)
      << xml;

  const frame::RunResult json =
      RunSuite({"--exact", "golden_list_empty", "--format", "json"}, "", FAKE_DEZE_PATH, leave);
  EXPECT_TRUE(std::regex_search(json.stdout_bytes.begin(), json.stdout_bytes.end(),
                                std::regex("\\{\"type\":\"test\",\"event\":\"ok\",\"name\":"
                                           "\"golden_list_empty\",\"exec_time\":[0-9.e-]+,"
                                           "\"left_processes_behind\":true\\}\n")))
      << json.stdout_bytes;

  // A failed case carries the mark beside its verdict.
  const frame::RunResult failed = RunSuite({"--exact", "golden_list_empty"},
                                           "list_exit_code_off_by_one", FAKE_DEZE_PATH, leave);
  EXPECT_NE(failed.stdout_bytes.find("test golden_list_empty ... FAILED (left processes behind)\n"),
            std::string::npos)
      << failed.stdout_bytes;

  // Without the leftover process, no mark anywhere.
  const frame::RunResult clean = RunSuite({"--exact", "golden_list_empty", "--format", "json"}, "");
  EXPECT_EQ(clean.stdout_bytes.find("left_processes_behind"), std::string::npos);
}

}  // namespace
}  // namespace fault_tests
