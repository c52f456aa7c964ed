/*
 * Keeps a bounded list sorted by falling duration, inserting each new result at its place.
 */
#include "harness/slowest_cases.h"

#include <algorithm>

namespace harness {

void SlowestCases::Add(std::string_view name, std::chrono::duration<double> duration) {
  ++added_;
  // The strict comparison places a tie behind equal durations added earlier.
  const auto place = std::find_if(slowest_.begin(), slowest_.end(),
                                  [duration](const auto& kept) { return kept.second < duration; });
  if (static_cast<std::size_t>(place - slowest_.begin()) >= keep_) return;
  slowest_.insert(place, {name, duration});
  if (slowest_.size() > keep_) slowest_.pop_back();
}

}  // namespace harness
