// What the harness hands to each case it runs: the settings of the run that
// a case acts on, the case's log, and what the case reports back beside its
// verdict. Each case gets its own context, and only the case's own thread
// uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

class Extension;

// The bound on each child process a case runs, when --timeout does not say.
inline constexpr int kDefaultTimeoutSeconds = 60;

// How much of each output stream of a child is kept, when --max-output does
// not say: past it the child is ended and the case fails.
inline constexpr std::size_t kDefaultMaxOutputBytes = std::size_t{256} * 1024 * 1024;

// The same for every case of a run, from the command line.
struct CaseSettings {
  std::chrono::seconds time_bound{kDefaultTimeoutSeconds};  // zero: none
  std::size_t max_output = kDefaultMaxOutputBytes;          // zero: none
  // What the suite adds to the run (harness/extension.h); null for nothing.
  Extension* extension = nullptr;
  // The command that runs the suite again as this run ran it, quoted for a
  // shell (the rerun line's, without the cases); a case may add options and
  // names to it for the person reading its failure. Null: not known.
  std::shared_ptr<const std::string> suite_command = nullptr;
};

// Which run of which case a context serves.
struct CaseRun {
  std::string_view name = {};
  int iteration = 1;
  bool repeated = false;          // the run has more than one iteration
  bool expected_to_fail = false;  // the case passes only by failing
  int attempt = 1;                // which try of this run, counted from 1 (--retries)
};

// Something a case's run reports beside its verdict, in the form of each
// report; the harness carries it to them without knowing what it means.
// Empty forms are left out of their report.
struct CaseFact {
  // Pretty report: " (NOTE)" after the case's verdict.
  std::string note = {};
  // Pretty report: a line of its own below the case's line, indented by four
  // spaces; terse report: the same, after the line of results.
  std::string line = {};
  // JSON report: the member of the case's event. It holds true when the fact
  // has no fields; else an array with an object of the fields (texts) of
  // each fact of that member, in the order they were noted.
  std::string json_member = {};
  std::vector<std::pair<std::string, std::string>> json_fields = {};
  // JUnit report: a <property> of the case's <testcase>.
  std::string property_name = {};
  std::string property_value = {};

  bool operator==(const CaseFact&) const = default;
};

// What the suite keeps for one run of a case beside the context
// (Extension::StartCase). The harness holds it until the case's result has
// been seen by the extension (Extension::CaseEnded).
class CaseState {
 public:
  virtual ~CaseState() = default;
};

class RunContext {
 public:
  // Asks the settings' extension, if any, for the suite's state of `run`.
  explicit RunContext(const CaseSettings& settings, CaseRun run = {});
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // The bound on each child process the case runs; zero for none.
  std::chrono::seconds time_bound() const { return settings_.time_bound; }

  // The most each output stream of a child may hold; zero for no limit.
  std::size_t max_output() const { return settings_.max_output; }

  const CaseRun& run() const { return run_; }

  // CaseSettings::suite_command; empty when not known.
  std::string_view suite_command() const {
    return settings_.suite_command ? std::string_view(*settings_.suite_command)
                                   : std::string_view();
  }

  // Appends a line to the case's log, which is shown when the case fails (or
  // always with --nocapture).
  void Log(std::string_view line);
  // Appends a line that `render` makes when the log is taken, from what is
  // known by then.
  void LogWhenTaken(std::function<std::string()> render);
  // The lines so far, each ended by a line feed; the log is left empty.
  std::string TakeLog();

  // Notes a fact for the reports; one equal to a fact noted before is noted
  // once.
  void Note(CaseFact fact);
  // The facts in the order they were noted; none are left.
  std::vector<CaseFact> TakeFacts() { return std::exchange(facts_, {}); }

  // The suite's state of this run; null when the suite keeps none.
  CaseState* suite_state() const { return suite_state_.get(); }
  std::shared_ptr<CaseState> TakeSuiteState() { return std::move(suite_state_); }

 private:
  // Plain lines in `text`; a line made when the log is taken has `render`.
  struct LogPiece {
    std::string text;
    std::function<std::string()> render;
  };

  CaseSettings settings_;
  CaseRun run_;
  std::vector<LogPiece> log_;
  std::vector<CaseFact> facts_;
  std::shared_ptr<CaseState> suite_state_;
};

}  // namespace harness
