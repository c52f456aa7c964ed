#include "harness/nearest_name.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace harness {
namespace {

// Single-character insertions, deletions and substitutions that turn
// `pattern` into `name` (with `anywhere`, into some part of `name`: its
// characters before and after that part cost nothing).
std::size_t EditDistance(std::string_view pattern, std::string_view name, bool anywhere) {
  // row[j]: the distance of the pattern's prefix so far to name[0, j), or,
  // anywhere, to the best part of name that ends at j.
  std::vector<std::size_t> row(name.size() + 1);
  if (!anywhere) std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= name.size(); ++j) {
      const std::size_t above = row[j];
      row[j] =
          std::min({above + 1, row[j - 1] + 1, diagonal + (pattern[i - 1] == name[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return anywhere ? *std::min_element(row.begin(), row.end()) : row.back();
}

}  // namespace

std::optional<std::string_view> NearestName(std::span<const TestCase> table,
                                            std::string_view pattern, bool exact) {
  if (pattern.empty()) return std::nullopt;
  const std::size_t close = std::max<std::size_t>(1, pattern.size() / 3);
  std::optional<std::string_view> nearest;
  // Of names as close, the one nearest as a whole: "passes" before
  // "logs_and_passes" for "pases".
  std::pair<std::size_t, std::size_t> nearest_distance;
  for (const TestCase& test_case : table) {
    const std::string_view name = test_case.name;
    const std::size_t whole = EditDistance(pattern, name, false);
    const std::size_t distance = exact ? whole : EditDistance(pattern, name, true);
    const bool contains = exact && name.find(pattern) != std::string_view::npos;
    if (distance > close && !contains) continue;
    if (!nearest || std::pair(distance, whole) < nearest_distance) {
      nearest = name;
      nearest_distance = {distance, whole};
    }
  }
  return nearest;
}

}  // namespace harness
