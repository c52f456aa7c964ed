/*
 * Checks how a test run is split into shards: reading an index and a total from a command-line
 * option or from environment variables, and picking the cases that belong to one shard. The
 * environment tests keep their variables in maps; LookupIn wraps such a map as the lookup function
 * that the code under test calls. Input that cannot name a shard must end in a UsageError, whether
 * it came from the option or from a variable. The last suite joins the shards of one table again
 * and counts how often each case was taken.
 */
#include "harness/shard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/runner_environment.h"
#include "harness/usage_error.h"
#include "row_name.h"

namespace harness {
namespace {

void NoBody(RunContext&) {}

TEST(ShardOptionTest, ReadsIndexAndTotal) {
  const Shard shard = ParseShardOption("2/3");
  EXPECT_EQ(shard.index, 2u);
  EXPECT_EQ(shard.total, 3u);
  EXPECT_EQ(ParseShardOption("0/1").total, 1u);
}

class BadShardOptionTest : public testing::TestWithParam<const char*> {};

TEST_P(BadShardOptionTest, IsAUsageError) {
  EXPECT_THROW(ParseShardOption(GetParam()), UsageError);
}

// "value_" and the value spelt out: "1//3" is value_1_slash_slash_3.
std::string ShardOptionName(const testing::TestParamInfo<const char*>& info) {
  // gtest allows only letters, digits and underscores in these names and wants each one unique, so
  // the signs are spelt out: "-1/3" becomes value_minus_1_slash_3.
  std::string name = "value";
  if (*info.param == '\0') name += "_empty";
  for (const char* c = info.param; *c != '\0'; ++c) {
    if (*c == '/') {
      name += "_slash";
    } else if (*c == '-') {
      name += "_minus";
    } else {
      if (name.back() < '0' || name.back() > '9') name += '_';
      name += *c;
    }
  }
  return name;
}

// 3/3 is the nearest index out of range, since three shards end at 2, and 0/0 has no valid index
// at all.
INSTANTIATE_TEST_SUITE_P(Values, BadShardOptionTest,
                         testing::Values("", "1", "0/0", "3/3", "4/3", "-1/3", "1/-3", "a/3",
                                         "1/3x", "1//3", "/3", "1/"),
                         ShardOptionName);

using Variables = std::map<std::string, std::string, std::less<>>;

// The returned lookup refers to the map and does not copy it, so the map must outlive every call.
EnvironmentLookup LookupIn(const Variables& variables) {
  return [&variables](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

struct EnvironmentShardCase {
  std::string_view name;  // the row's test name
  Variables variables;
  std::optional<std::pair<std::size_t, std::size_t>> shard;  // unset: none
};

void PrintVariables(const Variables& variables, std::ostream* out) {
  for (const auto& [name, value] : variables) *out << name << '=' << value << ' ';
}

void PrintTo(const EnvironmentShardCase& shard, std::ostream* out) {
  PrintVariables(shard.variables, out);
}

class EnvironmentShardTest : public testing::TestWithParam<EnvironmentShardCase> {};

TEST_P(EnvironmentShardTest, ReadsTheRunnersVariables) {
  const std::optional<Shard> shard = EnvironmentShard(LookupIn(GetParam().variables));
  // This must be an ASSERT: after it, a shard that was found implies an expected one, so
  // GetParam().shard can be dereferenced.
  ASSERT_EQ(shard.has_value(), GetParam().shard.has_value());
  if (shard) {
    EXPECT_EQ(shard->index, GetParam().shard->first);
    EXPECT_EQ(shard->total, GetParam().shard->second);
  }
}

// In test_pair_wins the pairs differ in both numbers, so a result that mixed them, such as 1 of 5,
// would fail.
INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentShardTest,
    testing::Values(EnvironmentShardCase{"none", {}, std::nullopt},
                    EnvironmentShardCase{"test_pair",
                                         {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}},
                                         std::pair<std::size_t, std::size_t>{1, 3}},
                    EnvironmentShardCase{"gtest_pair",
                                         {{"GTEST_TOTAL_SHARDS", "4"}, {"GTEST_SHARD_INDEX", "0"}},
                                         std::pair<std::size_t, std::size_t>{0, 4}},
                    // The first pair wins over the second.
                    EnvironmentShardCase{"test_pair_wins",
                                         {{"TEST_TOTAL_SHARDS", "2"},
                                          {"TEST_SHARD_INDEX", "1"},
                                          {"GTEST_TOTAL_SHARDS", "5"},
                                          {"GTEST_SHARD_INDEX", "4"}},
                                         std::pair<std::size_t, std::size_t>{1, 2}}),
    test_support::RowName{});

struct BadEnvironmentCase {
  std::string_view name;  // the row's test name
  Variables variables;
  std::string message;
};

void PrintTo(const BadEnvironmentCase& bad, std::ostream* out) { *out << bad.message; }

class BadEnvironmentShardTest : public testing::TestWithParam<BadEnvironmentCase> {};

TEST_P(BadEnvironmentShardTest, IsAUsageErrorNamingTheVariable) {
  try {
    EnvironmentShard(LookupIn(GetParam().variables));
    // Reached only when nothing was thrown. An exception of another type is not caught below, and
    // gtest reports it as a failure.
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

// Half a pair is refused whichever half is missing, and the message names the variable that is set
// before the one that is not. Index 3 of 3 fails because the last valid index is 2.
INSTANTIATE_TEST_SUITE_P(
    Variables, BadEnvironmentShardTest,
    testing::Values(
        BadEnvironmentCase{"total_without_index",
                           {{"TEST_TOTAL_SHARDS", "3"}},
                           "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not"},
        BadEnvironmentCase{"index_without_total",
                           {{"GTEST_SHARD_INDEX", "0"}},
                           "GTEST_SHARD_INDEX is set but GTEST_TOTAL_SHARDS is not"},
        BadEnvironmentCase{"total_zero",
                           {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
                           "invalid TEST_TOTAL_SHARDS: 0 (there must be at least one shard)"},
        BadEnvironmentCase{"index_past_total",
                           {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
                           "invalid TEST_SHARD_INDEX: 3 (shards are counted from 0 and "
                           "TEST_TOTAL_SHARDS is 3)"},
        BadEnvironmentCase{"total_not_a_number",
                           {{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}},
                           "invalid TEST_TOTAL_SHARDS: \"three\" (expected a whole number)"},
        // A broken second pair is an error even beside a good first pair.
        BadEnvironmentCase{
            "broken_second_pair",
            {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}, {"GTEST_TOTAL_SHARDS", "2"}},
            "GTEST_TOTAL_SHARDS is set but GTEST_SHARD_INDEX is not"}),
    test_support::RowName{});

TEST(RunnerEnvironmentTest, ReadsFilesAndFilter) {
  const Variables variables = {{"TEST_SHARD_STATUS_FILE", "/out/status"},
                               {"GTEST_SHARD_STATUS_FILE", "/out/other"},
                               {"TESTBRIDGE_TEST_ONLY", "golden_list_empty"},
                               {"XML_OUTPUT_FILE", "/out/test.xml"},
                               {"TEST_PREMATURE_EXIT_FILE", "/out/premature"}};
  const RunnerEnvironment environment = ReadRunnerEnvironment(LookupIn(variables));
  EXPECT_EQ(environment.shard_status_file, "/out/status");
  EXPECT_EQ(environment.name_filter, "golden_list_empty");
  EXPECT_EQ(environment.junit_file, "/out/test.xml");
  EXPECT_EQ(environment.premature_exit_file, "/out/premature");

  const Variables gtest_only = {{"GTEST_SHARD_STATUS_FILE", "/out/other"}};
  EXPECT_EQ(ReadRunnerEnvironment(LookupIn(gtest_only)).shard_status_file, "/out/other");
  // The temporary map lives until the end of this statement, which is as long as the lookup needs
  // it.
  const RunnerEnvironment none = ReadRunnerEnvironment(LookupIn({}));
  EXPECT_FALSE(none.shard_status_file || none.name_filter || none.junit_file ||
               none.premature_exit_file);
}

class ShardPartitionTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ShardPartitionTest, ShardsTogetherTakeEachCaseExactlyOnce) {
  std::vector<TestCase> table;
  for (int index = 0; index < 14; ++index) {
    // All cases share one name, so the test tells them apart by address.
    table.push_back({.name = "case", .body = &NoBody});
  }
  std::vector<const TestCase*> selected;
  // The pointers are taken only once the table is full, because push_back may move its elements
  // while it grows.
  for (const TestCase& test_case : table) selected.push_back(&test_case);

  const std::size_t total = GetParam();
  std::map<const TestCase*, int> taken;
  for (std::size_t index = 0; index < total; ++index) {
    const std::vector<const TestCase*> shard = CasesOfShard(selected, {index, total});
    for (std::size_t position = 0; position < shard.size(); ++position) {
      // The selection follows the table, so a case's offset in the table is also its position p.
      // With 3 shards, shard 1 takes positions 1, 4, 7, 10 and 13.
      ++taken[shard[position]];
      // Position p of the selection goes to shard p % total.
      EXPECT_EQ(static_cast<std::size_t>(shard[position] - table.data()) % total, index);
    }
  }
  // A case that no shard took has no entry in the map, so the size shows a gap and the counts show
  // a case taken twice.
  EXPECT_EQ(taken.size(), table.size());
  for (const auto& [test_case, count] : taken) {
    EXPECT_EQ(count, 1) << "case " << test_case - table.data();
  }
}

// 14 gives each shard one case; 20 is more than the cases, so shards 14 to 19 must come out empty.
INSTANTIATE_TEST_SUITE_P(Totals, ShardPartitionTest, testing::Values(1, 2, 3, 14, 20),
                         test_support::NumberName{"shards"});

}  // namespace
}  // namespace harness
