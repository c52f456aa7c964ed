// What a surrounding test runner tells the suite through the environment:
// sharding, a name filter, and files to write. A variable that is unset or
// empty counts as not given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "harness/shard.h"

namespace harness {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment (platform::EnvironmentValue), empty values
// as unset. Throws UsageError for a value the suite cannot hold.
std::optional<std::string> ProcessEnvironment(std::string_view name);

// TEST_TOTAL_SHARDS with TEST_SHARD_INDEX, or else GTEST_TOTAL_SHARDS with
// GTEST_SHARD_INDEX. Throws UsageError for a variable without its partner or
// with a bad value.
std::optional<Shard> EnvironmentShard(const EnvironmentLookup& lookup);

struct RunnerEnvironment {
  // TEST_SHARD_STATUS_FILE or GTEST_SHARD_STATUS_FILE: touched to say that the
  // suite shards.
  std::optional<std::string> shard_status_file;
  std::optional<std::string> name_filter;          // TESTBRIDGE_TEST_ONLY
  std::optional<std::string> junit_file;           // XML_OUTPUT_FILE
  std::optional<std::string> premature_exit_file;  // TEST_PREMATURE_EXIT_FILE
};

RunnerEnvironment ReadRunnerEnvironment(const EnvironmentLookup& lookup);

}  // namespace harness
