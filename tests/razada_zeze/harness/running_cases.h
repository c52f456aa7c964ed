// The case runs that have started and not yet ended, each by its name and
// iteration (under --repeat one case runs several times at once), for the
// progress line and for the note on a case that runs long.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

class RunningCases {
 public:
  using Clock = std::chrono::steady_clock;

  struct Run {
    std::string name;
    int iteration = 1;
    Clock::time_point started;
    bool named_slow = false;
  };

  void Started(std::string_view name, int iteration, Clock::time_point now);
  void Ended(std::string_view name, int iteration);

  // The run that started first of those still running.
  const Run* Longest() const { return runs_.empty() ? nullptr : &runs_.front(); }

  // The runs that have passed `after` since they started and were not
  // returned before, in the order they started. Zero `after`: none ever.
  std::vector<Run> NewlySlow(Clock::time_point now, std::chrono::seconds after);

 private:
  std::vector<Run> runs_;  // in the order they started
};

}  // namespace harness
