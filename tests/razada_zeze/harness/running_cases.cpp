/*
 * Keeps runs in start order: Started appends and Ended erases without reordering, so the front
 * stays the oldest.
 */
#include "harness/running_cases.h"

#include <algorithm>

namespace harness {

void RunningCases::Started(std::string_view name, int iteration, Clock::time_point now) {
  runs_.push_back({std::string(name), iteration, now});
}

void RunningCases::Ended(std::string_view name, int iteration) {
  const auto found = std::find_if(runs_.begin(), runs_.end(), [&](const Run& run) {
    return run.name == name && run.iteration == iteration;
  });
  if (found != runs_.end()) runs_.erase(found);
}

std::vector<RunningCases::Run> RunningCases::NewlySlow(Clock::time_point now,
                                                       std::chrono::seconds after) {
  std::vector<Run> slow;
  // Without this, zero would name every run as soon as the clock moved.
  if (after.count() == 0) return slow;
  for (Run& run : runs_) {
    // Strictly longer: with 60 seconds, a run at exactly 60 is not yet slow.
    if (run.named_slow || now - run.started <= after) continue;
    run.named_slow = true;
    slow.push_back(run);
  }
  return slow;
}

}  // namespace harness
