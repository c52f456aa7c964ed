// Runs the real deze binary in a throw-away home and captures what it did.
// Small on purpose: these tests check the tool, not a process library.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deze_tests {

struct Invocation {
  std::vector<std::string> args;  // after the program name
  // Environment over the inherited one; nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path working_directory;  // empty: this process's own
  std::filesystem::path stdout_file;        // empty: captured through a pipe
  // Sends `interrupt_signal` once this much time has passed; zero never
  // does.
  std::chrono::milliseconds interrupt_after{0};
  int interrupt_signal = 2;  // SIGINT
  // Runs in the child just before exec, to narrow what the tool may do
  // (limits, system-call filters): system calls only, nothing that
  // allocates. Returns false when it could not, which fails the run.
  bool (*restrict_child)() = nullptr;
};

struct Outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, else 0
  std::string out;
  std::string err;
};

// A test that fails prints each of its runs: the command line, how it ended
// and both streams.
Outcome RunDeze(const Invocation& invocation);

// The file bytes beneath a directory, by relative path; directories map to
// "<dir>", links to "<link to TARGET>" (never followed), FIFOs and devices
// to "<special>". Compared before and after a run to see what the tool
// touched.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::filesystem::path& root);

// For publications driven through the platform interface: every ".md" name
// counts as a context.
inline bool IsContextFileName(std::string_view name) { return name.ends_with(".md"); }

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);  // creates parents

// A fresh home for one test, removed with everything in it at the end:
//   home/            HOME and USERPROFILE
//   home/.ziv/       ZIV_HOME (not created until the tool writes)
//   home/repo/       working directory of the registry tests
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path data_home() const { return home_ / ".ziv"; }
  std::filesystem::path repo() const { return home_ / "repo"; }
  std::filesystem::path tracked(const std::string& id) const {
    return data_home() / "psyches" / "tracked" / (id + ".md");
  }
  std::filesystem::path registry() const { return repo() / ".claude" / "LIVE_AGENT_IDS.json"; }

  // `deze <args>` with the home variables pointing here, run from repo().
  Outcome Run(std::vector<std::string> args) const;
  Invocation Prepare(std::vector<std::string> args) const;

 private:
  std::filesystem::path home_;
};

}  // namespace deze_tests
