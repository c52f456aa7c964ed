#include "harness/start_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

namespace harness {
namespace {

constexpr TestCase Case(std::string_view name) { return {.name = name}; }

constexpr std::array kTable = {Case("alpha"), Case("bravo"),   Case("charlie"), Case("delta"),
                               Case("echo"),  Case("foxtrot"), Case("golf"),    Case("hotel")};

std::vector<const TestCase*> AllCases() {
  std::vector<const TestCase*> cases;
  for (const TestCase& test_case : kTable) cases.push_back(&test_case);
  return cases;
}

// The names in the order StartOrder gives.
std::vector<std::string> Names(const std::vector<const TestCase*>& cases,
                               std::optional<std::uint64_t> seed, int iteration) {
  std::vector<std::string> names;
  for (std::size_t index : StartOrder(cases, seed, iteration)) {
    names.emplace_back(cases[index]->name);
  }
  return names;
}

TEST(StartOrderTest, WithoutASeedTheGivenOrder) {
  const std::vector<std::size_t> order = StartOrder(AllCases(), std::nullopt, 3);
  std::vector<std::size_t> given(kTable.size());
  std::iota(given.begin(), given.end(), std::size_t{0});
  EXPECT_EQ(order, given);
}

TEST(StartOrderTest, ASeedGivesEveryCaseOnceTheSameWayEachTime) {
  for (std::uint64_t seed : {0u, 1u, 8812u}) {
    std::vector<std::size_t> order = StartOrder(AllCases(), seed, 1);
    EXPECT_EQ(StartOrder(AllCases(), seed, 1), order) << seed;
    std::sort(order.begin(), order.end());
    std::vector<std::size_t> every(kTable.size());
    std::iota(every.begin(), every.end(), std::size_t{0});
    EXPECT_EQ(order, every) << seed;
  }
}

// A shuffle that left the table order, or drew the same order for every
// seed or iteration, would hunt no order-dependent flake.
TEST(StartOrderTest, SeedsAndIterationsDrawDifferentOrders) {
  const std::vector<const TestCase*> cases = AllCases();
  const std::vector<std::string> first = Names(cases, 8812, 1);
  int other_iterations = 0;
  int other_seeds = 0;
  for (int step = 2; step <= 6; ++step) {
    if (Names(cases, 8812, step) != first) ++other_iterations;
    if (Names(cases, 8812 + step, 1) != first) ++other_seeds;
  }
  EXPECT_GE(other_iterations, 4);
  EXPECT_GE(other_seeds, 4);
  EXPECT_NE(first, Names(cases, std::nullopt, 1));
}

// What the rerun line relies on: the failed cases alone, with the same seed,
// start in the order they had among all the cases.
TEST(StartOrderTest, FewerCasesKeepTheirOrderAmongAll) {
  const std::vector<const TestCase*> all = AllCases();
  const std::vector<const TestCase*> some = {&kTable[1], &kTable[4], &kTable[5], &kTable[7]};
  for (int iteration = 1; iteration <= 5; ++iteration) {
    std::vector<std::string> among_all;
    for (const std::string& name : Names(all, 31337, iteration)) {
      if (name == "bravo" || name == "echo" || name == "foxtrot" || name == "hotel") {
        among_all.push_back(name);
      }
    }
    EXPECT_EQ(Names(some, 31337, iteration), among_all) << "iteration " << iteration;
  }
}

// A printed seed promises its order on every platform and build, which is
// why the rule uses no library shuffle: these are the orders it drew when it
// was written, and a change to it shows here.
TEST(StartOrderTest, TheOrderOfASeedIsFixed) {
  const std::vector<const TestCase*> cases = AllCases();
  EXPECT_EQ(Names(cases, 8812, 1), (std::vector<std::string>{"golf", "charlie", "hotel", "bravo",
                                                             "foxtrot", "alpha", "echo", "delta"}));
  EXPECT_EQ(Names(cases, 8812, 17), (std::vector<std::string>{"delta", "bravo", "foxtrot", "alpha",
                                                              "charlie", "hotel", "echo", "golf"}));
}

TEST(StartOrderTest, RandomSeedsDiffer) {
  const std::uint64_t first = RandomSeed();
  int differing = 0;
  for (int draw = 0; draw < 5; ++draw) differing += RandomSeed() != first;
  EXPECT_GE(differing, 4);
}

}  // namespace
}  // namespace harness
