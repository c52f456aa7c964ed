// What a person at a terminal sees while a run goes on: a status line kept
// at the bottom (case runs done of all, failures so far, the run going on
// longest and for how long), and a line of its own for a run that goes on
// past --slow-after. Only the text and its timing are here; times and the
// width come from the caller, so the rules can be checked without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/running_cases.h"

namespace harness {

// The note on a case run that has gone on for longer than `after`; with its
// iteration when the run repeats the selection.
std::string SlowRunLine(const RunningCases::Run& run, std::chrono::seconds after, bool repeated);

class ProgressLine {
 public:
  using Clock = RunningCases::Clock;

  // No status line for a run younger than this: a quick run stays quiet.
  static constexpr std::chrono::seconds kQuietStart{1};

  // `repeated`: the run repeats the selection, so each run of a case is
  // named with its iteration. `slow_after`: zero for no note.
  ProgressLine(std::size_t total, Clock::time_point start, std::chrono::seconds slow_after,
               bool repeated)
      : total_(total), start_(start), slow_after_(slow_after), repeated_(repeated) {}

  void Started(std::string_view name, int iteration, Clock::time_point now);
  void Ended(std::string_view name, int iteration, bool failed);

  // SlowRunLine for each running case run that passed slow_after since the
  // last call.
  std::vector<std::string> NewlySlowLines(Clock::time_point now);

  // The status, at most `width` characters; empty before kQuietStart. When
  // it is too wide, the name of the longest run is shortened first (its
  // time and iteration stay), then the words around it.
  std::string Status(Clock::time_point now, std::size_t width) const;

 private:
  std::size_t total_;
  Clock::time_point start_;
  std::chrono::seconds slow_after_;
  bool repeated_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  RunningCases running_;
};

}  // namespace harness
