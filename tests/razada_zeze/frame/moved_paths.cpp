/*
 * Swaps a recorded leading directory of a path for its copy, trying the pairs in the order they
 * were added, so the first match wins.
 */
#include "frame/moved_paths.h"

#include <filesystem>

namespace frame {

void MovedPaths::Add(std::string sandbox, std::string copy) {
  moved_.emplace_back(std::move(sandbox), std::move(copy));
}

std::string MovedPaths::operator()(std::string_view path) const {
  for (const auto& [sandbox, copy] : moved_) {
    if (!path.starts_with(sandbox)) continue;
    const std::string_view rest = path.substr(sandbox.size());
    // The prefix must end at a component boundary: with /t/a added, /t/a/x is moved but /t/ab is
    // not.
    if (rest.empty() || rest.front() == '/' ||
        rest.front() == static_cast<char>(std::filesystem::path::preferred_separator)) {
      return copy + std::string(rest);
    }
  }
  return std::string(path);
}

}  // namespace frame
