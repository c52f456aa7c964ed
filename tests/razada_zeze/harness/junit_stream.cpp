#include "harness/junit_stream.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "harness/junit_report.h"

namespace harness {

JunitStream::JunitStream(std::string suite_name, bool repeated, std::span<JunitFile> files)
    : suite_name_(std::move(suite_name)), repeated_(repeated), files_(files) {
  if (files_.empty()) return;
  const std::size_t head_capacity = JunitHeadCapacity(suite_name_);
  for (JunitFile& file : files_) file.Begin(head_capacity);
}

void JunitStream::CaseStarted(int iteration) {
  if (files_.empty()) return;
  ++held_[iteration].started;
  last_started_ = std::max(last_started_, iteration);
  WriteEndedIterations();
}

void JunitStream::CaseEnded(const CaseResult& result) {
  if (files_.empty()) return;
  if (result.verdict != Verdict::kIgnored) ++held_[result.iteration].ended;
  Hold(result.iteration, result.test_case, JunitTestcase(suite_name_, result, repeated_));
  WriteEndedIterations();
}

void JunitStream::Hold(int iteration, const TestCase* test_case, std::string element) {
  held_[iteration].elements.emplace_back(test_case, std::move(element));
  ++tests_;
}

void JunitStream::WriteEndedIterations() {
  // An iteration can no longer grow once a later one has started and every
  // case it started has ended.
  while (!held_.empty()) {
    auto oldest = held_.begin();
    if (oldest->first >= last_started_ || oldest->second.ended < oldest->second.started) return;
    Write(oldest->second);
    held_.erase(oldest);
  }
}

void JunitStream::Write(Iteration& iteration) {
  std::stable_sort(
      iteration.elements.begin(), iteration.elements.end(),
      [](const auto& a, const auto& b) { return std::less<const TestCase*>()(a.first, b.first); });
  for (const auto& element : iteration.elements) {
    for (JunitFile& file : files_) file.Append(element.second);
  }
}

bool JunitStream::Finish(const RunSummary& summary,
                         const std::optional<JunitInterruption>& interruption) {
  if (files_.empty()) return true;
  std::size_t errors = 0;
  if (interruption) {
    for (const RunningCase& running : interruption->running) {
      Hold(running.iteration, running.test_case,
           JunitInterruptedTestcase(suite_name_, running, interruption->why, repeated_));
      ++errors;
    }
  }
  for (auto& entry : held_) Write(entry.second);
  held_.clear();
  const std::string head =
      JunitHead(suite_name_, {tests_, summary.failed, errors, summary.ignored, summary.duration});
  bool written = true;
  for (JunitFile& file : files_) {
    try {
      file.Finish(head, kJunitTail);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "error: %s\n", error.what());
      written = false;
    }
  }
  return written;
}

}  // namespace harness
