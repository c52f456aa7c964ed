// What a person at a terminal sees while a run goes on: a status line kept
// at the bottom (cases done of all, failures so far, the case running
// longest and for how long), and a line of its own for a case that runs
// past a minute. Only the text and its timing are here; times come from the
// caller, so the rules can be checked without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // No status line for a run younger than this: a quick run stays quiet.
  static constexpr std::chrono::seconds kQuietStart{1};
  // A case running longer than this is named on a line of its own, once.
  static constexpr std::chrono::seconds kSlowCase{60};

  ProgressLine(std::size_t total, Clock::time_point start) : total_(total), start_(start) {}

  void Started(std::string_view name, Clock::time_point now);
  void Ended(std::string_view name, bool failed);

  // "NAME has been running for over 60 seconds" for each running case that
  // passed kSlowCase since the last call.
  std::vector<std::string> NewlySlowLines(Clock::time_point now);

  // The status, at most `width` characters; empty before kQuietStart.
  std::string Status(Clock::time_point now, std::size_t width) const;

 private:
  struct Running {
    std::string name;
    Clock::time_point started;
    bool named_slow = false;
  };

  std::size_t total_;
  Clock::time_point start_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::vector<Running> running_;  // in the order they started
};

}  // namespace harness
