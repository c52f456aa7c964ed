/*
 * Turns the scheduler's events into testcase elements and appends them to the report files one
 * iteration at a time. CaseStarted and CaseEnded keep the tallies in held_ that
 * WriteEndedIterations goes by, while CaseRetried parks failed tries for the CaseEnded of the same
 * case and iteration. Finish flushes the rest. The state is shared without a lock, so calls must
 * not overlap.
 */
#include "harness/junit_stream.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace harness {
namespace {

// The errors count stays 0 here; Finish sets it for interrupted cases.
JunitCounts Counted(Verdict verdict) {
  JunitCounts counted;
  counted.tests = 1;
  if (verdict == Verdict::kFailed) counted.failures = 1;
  if (verdict == Verdict::kIgnored) counted.skipped = 1;
  return counted;
}

// The time is not summed: Write and Finish set it from the clock and the summary.
void Add(JunitCounts& counts, const JunitCounts& more) {
  counts.tests += more.tests;
  counts.failures += more.failures;
  counts.errors += more.errors;
  counts.skipped += more.skipped;
}

}  // namespace

JunitStream::JunitStream(JunitSuite suite, bool repeated, std::span<JunitFile> files)
    : suite_(std::move(suite)), repeated_(repeated), files_(files) {
  // Without files each event method returns at once too, so nothing piles up in memory.
  if (files_.empty()) return;
  const std::size_t head_capacity = JunitHeadCapacity(suite_);
  for (JunitFile& file : files_) file.Begin(Head(), head_capacity, kJunitTail);
}

void JunitStream::CaseStarted(int iteration) {
  if (files_.empty()) return;
  ++held_[iteration].started;
  last_started_ = std::max(last_started_, iteration);
  // A start can release an older iteration: when all of 1 ended before 2 began, 1 is written here.
  WriteEndedIterations();
}

void JunitStream::CaseRetried(const CaseResult& failed_try) {
  if (files_.empty()) return;
  failed_tries_[{failed_try.test_case, failed_try.iteration}].push_back(failed_try);
}

void JunitStream::CaseEnded(const CaseResult& result) {
  if (files_.empty()) return;
  // An ignored case had no start, so counting its end could hide a case still running: 3 started,
  // 2 ended and 1 ignored would look complete.
  if (result.verdict != Verdict::kIgnored) ++held_[result.iteration].ended;
  std::vector<CaseResult> failed_tries;
  if (const auto tries = failed_tries_.find({result.test_case, result.iteration});
      tries != failed_tries_.end()) {
    failed_tries = std::move(tries->second);
    failed_tries_.erase(tries);
  }
  Hold(result.iteration, {result.test_case, JunitTestcase(suite_, result, repeated_, failed_tries),
                          Counted(result.verdict)});
  WriteEndedIterations();
}

void JunitStream::Hold(int iteration, Element element) {
  held_[iteration].elements.push_back(std::move(element));
}

void JunitStream::WriteEndedIterations() {
  // An iteration can no longer grow once a later one has started and every
  // case it started has ended.
  while (!held_.empty()) {
    auto oldest = held_.begin();
    // Stopping at the first unfinished iteration keeps the order: if 2 ends before 1, it waits.
    if (oldest->first >= last_started_ || oldest->second.ended < oldest->second.started) return;
    Write(oldest->second);
    held_.erase(oldest);
  }
}

void JunitStream::Write(Iteration& iteration) {
  // The selection points into the case table, so pointer order is table
  // order.
  std::stable_sort(iteration.elements.begin(), iteration.elements.end(),
                   [](const Element& a, const Element& b) {
                     // The built-in < on pointers promises no total order across separate objects;
                     // std::less does.
                     return std::less<const TestCase*>()(a.test_case, b.test_case);
                   });
  std::string xml;
  for (const Element& element : iteration.elements) {
    xml += element.xml;
    Add(written_, element.counted);
  }
  written_.time = std::chrono::steady_clock::now() - started_;
  const std::string head = Head();
  for (JunitFile& file : files_) file.Append(xml, head);
}

std::string JunitStream::Head() const { return JunitHead(suite_, written_); }

bool JunitStream::Finish(const RunSummary& summary,
                         const std::optional<JunitInterruption>& interruption) {
  if (files_.empty()) return true;
  if (interruption) {
    // Held like ended cases, these are sorted into their iteration's table order by Write.
    for (const RunningCase& running : interruption->running) {
      JunitCounts counted;
      counted.tests = 1;
      counted.errors = 1;
      Hold(running.iteration, {running.test_case,
                               JunitInterruptedTestcase(suite_, running, interruption->why,
                                                        interruption->kind, repeated_),
                               counted});
    }
  }
  for (auto& entry : held_) Write(entry.second);
  held_.clear();
  written_.time = summary.duration;
  const std::string head = Head();
  bool written = true;
  for (JunitFile& file : files_) {
    // Caught per file, so one failure does not keep the others from being finished.
    try {
      file.Finish(head);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "error: %s\n", error.what());
      written = false;
    }
  }
  return written;
}

}  // namespace harness
