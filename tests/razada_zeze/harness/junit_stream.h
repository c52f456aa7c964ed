// The JUnit report of a run, written to its files as the cases end. The
// testcase elements appear by iteration, then in table order; each iteration
// is held until its last case has ended, and then written, with the counts
// at the head brought up to date. The scheduler starts every case of an
// iteration before any of the next, so only the iterations still running are
// held, never the whole run.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/case_result.h"
#include "harness/junit_file.h"
#include "harness/junit_report.h"
#include "harness/reporter.h"
#include "harness/scheduler.h"

namespace harness {

// The cases still running when the run was cut short, and why: the message
// of each one's error.
struct JunitInterruption {
  std::string why;
  std::vector<RunningCase> running;
  std::string_view kind = "interrupted";  // the errors' type
};

class JunitStream {
 public:
  // `files` may be empty; they outlive the stream. The run's time is counted
  // from here.
  JunitStream(JunitSuite suite, bool repeated, std::span<JunitFile> files);

  void CaseStarted(int iteration);
  // A failed try, kept until its case run ends.
  void CaseRetried(const CaseResult& failed_try);
  // An ignored case ends without a start, before the run, in iteration 1.
  void CaseEnded(const CaseResult& result);

  // Writes the elements still held, then the counts, to every file. Returns
  // false, after saying why on standard error, when a file could not be
  // written. Called once.
  bool Finish(const RunSummary& summary,
              const std::optional<JunitInterruption>& interruption = std::nullopt);

 private:
  // A testcase element, and what it adds to the counts.
  struct Element {
    const TestCase* test_case;
    std::string xml;
    JunitCounts counted;
  };
  struct Iteration {
    std::size_t started = 0;
    std::size_t ended = 0;
    std::vector<Element> elements;
  };

  void Hold(int iteration, Element element);
  // Writes the held iterations, oldest first, that can no longer grow.
  void WriteEndedIterations();
  void Write(Iteration& iteration);
  std::string Head() const;

  JunitSuite suite_;
  bool repeated_;
  std::span<JunitFile> files_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::map<int, Iteration> held_;
  // The failed tries of the case runs that go on, by case and iteration.
  std::map<std::pair<const TestCase*, int>, std::vector<CaseResult>> failed_tries_;
  int last_started_ = 0;  // the latest iteration a case started in
  JunitCounts written_;   // of the elements written; its time is the run's so far
};

}  // namespace harness
