/*
 * Turns the counts of case runs and the set of those still running into text for a terminal.
 * Started and Ended update running_ and the counters; NewlySlowLines and Status read them at the
 * time the caller passes in, and leave the writing to the caller.
 */
#include "harness/progress_line.h"

namespace harness {
namespace {

constexpr std::string_view kEllipsis = "...";

// `name` in at most `width` characters: its head and "..." when longer.
std::string Shortened(std::string_view name, std::size_t width) {
  if (name.size() <= width) return std::string(name);
  // Status asks for less than the whole name only when it has at least 7 characters of room, so
  // this unsigned subtraction cannot wrap.
  return std::string(name.substr(0, width - kEllipsis.size())) + std::string(kEllipsis);
}

}  // namespace

std::string SlowRunLine(const RunningCases::Run& run, std::chrono::seconds after, bool repeated) {
  return run.name + (repeated ? " (iteration " + std::to_string(run.iteration) + ")" : "") +
         " has been running for over " + std::to_string(after.count()) + " seconds";
}

void ProgressLine::Started(std::string_view name, int iteration, Clock::time_point now) {
  running_.Started(name, iteration, now);
}

void ProgressLine::Ended(std::string_view name, int iteration, bool failed) {
  ++done_;
  if (failed) ++failed_;
  running_.Ended(name, iteration);
}

std::vector<std::string> ProgressLine::NewlySlowLines(Clock::time_point now) {
  std::vector<std::string> lines;
  for (const RunningCases::Run& run : running_.NewlySlow(now, slow_after_)) {
    lines.push_back(SlowRunLine(run, slow_after_, repeated_));
  }
  return lines;
}

std::string ProgressLine::Status(Clock::time_point now, std::size_t width) const {
  if (now - start_ < kQuietStart) return {};
  std::string status = std::to_string(done_) + "/" + std::to_string(total_) + " done, " +
                       std::to_string(failed_) + " failed";
  if (const RunningCases::Run* longest = running_.Longest()) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - longest->started);
    const std::string time =
        " (" + (repeated_ ? "iteration " + std::to_string(longest->iteration) + ", " : "") +
        std::to_string(seconds.count()) + " s)";
    // The name gives way first, down to a few characters; then the label.
    constexpr std::size_t kShortestName = 4 + kEllipsis.size();
    // At width 40, "3/10 done, 1 failed" (19), a 20-character name and " (5 s)" (6) leave room 0
    // with the first label, 4 with the second and 13 with the last, so the name shows as 10
    // characters and "...".
    for (std::string_view label : {"; running longest: ", "; longest: ", "; "}) {
      const std::size_t fixed = status.size() + label.size() + time.size();
      const std::size_t room = width > fixed ? width - fixed : 0;
      if (room >= std::min(kShortestName, longest->name.size())) {
        return status + std::string(label) + Shortened(longest->name, room) + time;
      }
    }
  }
  // No label left enough room, or nothing is running: the counts stand alone.
  if (status.size() > width) status.resize(width);
  return status;
}

}  // namespace harness
