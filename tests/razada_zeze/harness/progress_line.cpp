#include "harness/progress_line.h"

#include <algorithm>

namespace harness {

void ProgressLine::Started(std::string_view name, Clock::time_point now) {
  running_.push_back({std::string(name), now});
}

void ProgressLine::Ended(std::string_view name, bool failed) {
  ++done_;
  if (failed) ++failed_;
  const auto found = std::find_if(running_.begin(), running_.end(),
                                  [name](const Running& running) { return running.name == name; });
  if (found != running_.end()) running_.erase(found);
}

std::vector<std::string> ProgressLine::NewlySlowLines(Clock::time_point now) {
  std::vector<std::string> lines;
  for (Running& running : running_) {
    if (running.named_slow || now - running.started <= kSlowCase) continue;
    running.named_slow = true;
    lines.push_back(running.name + " has been running for over " +
                    std::to_string(kSlowCase.count()) + " seconds");
  }
  return lines;
}

std::string ProgressLine::Status(Clock::time_point now, std::size_t width) const {
  if (now - start_ < kQuietStart) return {};
  std::string status = std::to_string(done_) + "/" + std::to_string(total_) + " done, " +
                       std::to_string(failed_) + " failed";
  // The one that started first has run longest.
  if (!running_.empty()) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - running_.front().started);
    status += "; running longest: " + running_.front().name + " (" +
              std::to_string(seconds.count()) + " s)";
  }
  if (status.size() > width) status.resize(width);
  return status;
}

}  // namespace harness
