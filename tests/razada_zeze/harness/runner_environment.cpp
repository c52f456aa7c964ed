/*
 * Turns environment variables into an optional shard and a set of optional settings.
 * EnvironmentShard and ReadRunnerEnvironment take the lookup as a parameter, so they work on any
 * source of values; ProcessEnvironment is a lookup over the real environment. ShardFrom tells "not
 * sharded" from "half configured" by which of its two values are absent.
 */
#include "harness/runner_environment.h"

#include "harness/usage_error.h"
#include "platform/environment.h"

namespace harness {
namespace {

std::optional<Shard> ShardFrom(const EnvironmentLookup& lookup, std::string_view index_name,
                               std::string_view total_name) {
  const std::optional<std::string> index = lookup(index_name);
  const std::optional<std::string> total = lookup(total_name);
  if (!index && !total) return std::nullopt;
  if (!index || !total) {
    // With only TEST_SHARD_INDEX set, the message reads "TEST_SHARD_INDEX is set but
    // TEST_TOTAL_SHARDS is not".
    const std::string_view given = index ? index_name : total_name;
    const std::string_view missing = index ? total_name : index_name;
    throw UsageError(std::string(given) + " is set but " + std::string(missing) + " is not");
  }
  return MakeShard(*index, *total, index_name, total_name);
}

}  // namespace

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  std::optional<std::string> value;
  try {
    value = platform::EnvironmentValue(std::string(name).c_str());
  } catch (const platform::UnrepresentableValue& error) {
    throw UsageError(error.what());
  }
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<Shard> EnvironmentShard(const EnvironmentLookup& lookup) {
  // Both pairs are read before one is chosen, so a half-set GTEST pair throws even when the TEST
  // pair is complete.
  std::optional<Shard> shard = ShardFrom(lookup, "TEST_SHARD_INDEX", "TEST_TOTAL_SHARDS");
  std::optional<Shard> gtest_shard = ShardFrom(lookup, "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS");
  return shard ? shard : gtest_shard;
}

RunnerEnvironment ReadRunnerEnvironment(const EnvironmentLookup& lookup) {
  RunnerEnvironment environment;
  environment.shard_status_file = lookup("TEST_SHARD_STATUS_FILE");
  // The GTEST name is asked for only when the first gives nothing.
  if (!environment.shard_status_file) {
    environment.shard_status_file = lookup("GTEST_SHARD_STATUS_FILE");
  }
  environment.name_filter = lookup("TESTBRIDGE_TEST_ONLY");
  environment.junit_file = lookup("XML_OUTPUT_FILE");
  environment.premature_exit_file = lookup("TEST_PREMATURE_EXIT_FILE");
  return environment;
}

}  // namespace harness
