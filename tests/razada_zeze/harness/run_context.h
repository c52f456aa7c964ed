// What the harness hands to each case it runs: the settings of the run that
// a case acts on, and what the case reports back beside its verdict. Each
// case gets its own context on its own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// A golden file the case wants to hold what the tool did (with --bless).
struct GoldenUpdate {
  std::filesystem::path file;
  std::optional<std::string> old_bytes;  // nullopt: the file could not be read
  std::string new_bytes;
};

// The bound on each child process a case runs, when --timeout does not say.
inline constexpr int kDefaultTimeoutSeconds = 60;

// How much of each output stream of a child is kept, when --max-output does
// not say: past it the child is ended and the case fails.
inline constexpr std::size_t kDefaultMaxOutputBytes = std::size_t{256} * 1024 * 1024;

// The same for every case of a run, from the command line.
struct CaseSettings {
  std::chrono::seconds time_bound{kDefaultTimeoutSeconds};  // zero: none
  bool bless = false;
  std::size_t max_output = kDefaultMaxOutputBytes;  // zero: none
  // With --save-sandboxes: a failing case's sandbox is copied to DIR/<case>.
  std::optional<std::filesystem::path> save_sandboxes_to = std::nullopt;
};

class RunContext {
 public:
  explicit RunContext(const CaseSettings& settings) : settings_(settings) {}

  // The bound on each child process the case runs; zero for none.
  std::chrono::seconds time_bound() const { return settings_.time_bound; }

  // The most each output stream of a child may hold; zero for no limit.
  std::size_t max_output() const { return settings_.max_output; }

  // Whether a golden comparison that fails records the observed value
  // instead of failing the case.
  bool blessing() const { return settings_.bless; }
  void RecordGoldenUpdate(GoldenUpdate update) { golden_updates_.push_back(std::move(update)); }
  std::vector<GoldenUpdate> TakeGoldenUpdates() { return std::exchange(golden_updates_, {}); }

  // A child the case ran left processes behind that held its output open.
  void NoteLeftProcessesBehind() { left_processes_behind_ = true; }
  bool left_processes_behind() const { return left_processes_behind_; }

 private:
  CaseSettings settings_;
  std::vector<GoldenUpdate> golden_updates_;
  bool left_processes_behind_ = false;
};

}  // namespace harness
