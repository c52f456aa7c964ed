/*
 * Turns shard numbers given as text into a checked Shard and picks that shard's cases by striding
 * through the selection. ParseShardOption only splits its text and leaves the checks to MakeShard,
 * which throws UsageError for a total of 0 or an index not below the total.
 */
#include "harness/shard.h"

#include <charconv>
#include <string>

#include "harness/usage_error.h"

namespace harness {
namespace {

std::size_t ParseCount(std::string_view text, std::string_view name) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // For an unsigned type from_chars takes no sign and no leading space; comparing stop with end
  // also rejects trailing text, as in "3x".
  if (text.empty() || error != std::errc() || stop != end) {
    throw UsageError("invalid " + std::string(name) + ": \"" + std::string(text) +
                     "\" (expected a whole number)");
  }
  return value;
}

}  // namespace

Shard MakeShard(std::string_view index_text, std::string_view total_text,
                std::string_view index_name, std::string_view total_name) {
  const Shard shard{ParseCount(index_text, index_name), ParseCount(total_text, total_name)};
  if (shard.total == 0) {
    throw UsageError("invalid " + std::string(total_name) +
                     ": 0 (there must be at least one shard)");
  }
  if (shard.index >= shard.total) {
    throw UsageError("invalid " + std::string(index_name) + ": " + std::to_string(shard.index) +
                     " (shards are counted from 0 and " + std::string(total_name) + " is " +
                     std::to_string(shard.total) + ")");
  }
  return shard;
}

Shard ParseShardOption(std::string_view text) {
  // Only the first slash splits: "1/2/3" gives "1" and "2/3", and ParseCount rejects the latter.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    throw UsageError("invalid value for --shard: \"" + std::string(text) +
                     "\" (expected INDEX/TOTAL)");
  }
  return MakeShard(text.substr(0, slash), text.substr(slash + 1), "shard index in --shard",
                   "shard total in --shard");
}

std::vector<const TestCase*> CasesOfShard(const std::vector<const TestCase*>& selected,
                                          Shard shard) {
  std::vector<const TestCase*> cases;
  // Index 1 of total 3 over seven cases takes positions 1 and 4. A total of 0 would never advance;
  // an index past the selection gives an empty shard.
  for (std::size_t position = shard.index; position < selected.size(); position += shard.total) {
    cases.push_back(selected[position]);
  }
  return cases;
}

}  // namespace harness
