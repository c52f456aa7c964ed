// The few cases of a run that took longest, kept as results arrive: memory
// does not grow with the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

class SlowestCases {
 public:
  explicit SlowestCases(std::size_t keep) : keep_(keep) {}

  void Add(std::string_view name, std::chrono::duration<double> duration);

  // Slowest first; of equal durations, the one added first.
  const std::vector<std::pair<std::string_view, std::chrono::duration<double>>>& slowest() const {
    return slowest_;
  }
  std::size_t added() const { return added_; }

 private:
  std::size_t keep_;
  std::size_t added_ = 0;
  std::vector<std::pair<std::string_view, std::chrono::duration<double>>> slowest_;
};

}  // namespace harness
